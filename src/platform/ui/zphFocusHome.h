// Where the keyboard goes back to when a sheet, file panel or alert on a
// window closes: the widget that had the focus before, with the window
// activated again (without a window manager nothing else would). A window
// with a policy of its own (a machine window gives the keyboard back to its
// picture unless a panel on show holds it) applies it when it is activated.
//
//   QPointer<QWidget> before = zphFocusBefore(window);   // as the sheet opens
//   zphReturnFocus(window, before);                      // as it closes
#pragma once

#include <QPointer>

class QWidget;

// The widget of the window that has the focus now, if any.
QPointer<QWidget> zphFocusBefore(QWidget *window);
void zphReturnFocus(QWidget *window, const QPointer<QWidget> &before = {});
