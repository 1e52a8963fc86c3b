// Where the keyboard goes back to when a sheet, file panel or alert on a
// window closes: the window's focus home (a machine window's picture, so
// that typing reaches the machine again), else the widget that had the
// focus before. The window is activated again too: without a window
// manager nothing else would.
//
//   zphSetFocusHome(window, picture);
//   QPointer<QWidget> before = zphFocusBefore(window);   // as the sheet opens
//   zphReturnFocus(window, before);                      // as it closes
#pragma once

#include <QPointer>

class QWidget;

void zphSetFocusHome(QWidget *window, QWidget *home);
QWidget *zphFocusHome(QWidget *window);
// The widget of the window that has the focus now, if any.
QPointer<QWidget> zphFocusBefore(QWidget *window);
void zphReturnFocus(QWidget *window, const QPointer<QWidget> &before = {});
