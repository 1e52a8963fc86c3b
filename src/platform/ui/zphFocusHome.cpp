#include "zphFocusHome.h"

#include <QWidget>

QPointer<QWidget> zphFocusBefore(QWidget *window) {
    return window ? QPointer<QWidget>(window->window()->focusWidget()) : QPointer<QWidget>();
}

void zphReturnFocus(QWidget *window, const QPointer<QWidget> &before) {
    if (!window) return;
    QWidget *top = window->window();
    if (!top->isVisible()) return;
    top->activateWindow();
    if (before && before->isVisible() && before->window() == top) before->setFocus(Qt::OtherFocusReason);
}
