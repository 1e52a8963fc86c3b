#include "zphFocusHome.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QScrollArea>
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

void zphControlsTakeNoClickFocus(QWidget *root) {
    if (!root) return;
    auto tabOnly = [](QWidget *control) {
        if (control->focusPolicy() & Qt::ClickFocus) control->setFocusPolicy(Qt::TabFocus);
    };
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) tabOnly(button);
    for (QAbstractSlider *slider : root->findChildren<QAbstractSlider *>()) tabOnly(slider);
    for (QComboBox *choice : root->findChildren<QComboBox *>())
        if (!choice->isEditable()) tabOnly(choice);
    // A click the control refuses goes to the nearest ancestor that takes
    // it: the scroll area a list of controls sits in.
    for (QScrollArea *area : root->findChildren<QScrollArea *>()) tabOnly(area);
}
