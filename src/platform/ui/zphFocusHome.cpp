#include "zphFocusHome.h"

#include <QVariant>
#include <QWidget>

namespace {
constexpr const char *kHome = "zphFocusHome";
}

void zphSetFocusHome(QWidget *window, QWidget *home) {
    if (window) window->window()->setProperty(kHome, QVariant::fromValue(QPointer<QWidget>(home)));
}

QWidget *zphFocusHome(QWidget *window) {
    if (!window) return nullptr;
    return window->window()->property(kHome).value<QPointer<QWidget>>();
}

QPointer<QWidget> zphFocusBefore(QWidget *window) {
    return window ? QPointer<QWidget>(window->window()->focusWidget()) : QPointer<QWidget>();
}

void zphReturnFocus(QWidget *window, const QPointer<QWidget> &before) {
    if (!window) return;
    QWidget *top = window->window();
    if (!top->isVisible()) return;
    top->activateWindow();
    QWidget *to = zphFocusHome(top);
    if (!to || !to->isVisible()) to = before;
    if (to && to->isVisible()) to->setFocus(Qt::OtherFocusReason);
}
