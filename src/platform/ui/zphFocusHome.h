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

// The buttons, sliders, pop-up menus and scroll areas under root take the
// keyboard by Tab only, not by a click, as controls do on the Mac: a click
// on a panel's control leaves the keys with whatever had them (a machine's
// picture, whose Space and cursor keys would otherwise press the button,
// move the slider or change the choice). Text fields and lists keep theirs.
void zphControlsTakeNoClickFocus(QWidget *root);
