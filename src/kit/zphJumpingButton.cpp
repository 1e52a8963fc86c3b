#include "zphJumpingButton.h"

#include <QMouseEvent>
#include <QPropertyAnimation>

#include "platform/ui/zphUiTime.h"

zphJumpingButton::zphJumpingButton(QWidget *parent) : zphImageView(parent) {
    setCursor(Qt::PointingHandCursor);
}

void zphJumpingButton::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return;
    if (onClick) onClick(this);
    // A click during a jump lands first, so the button never drifts.
    if (isJumping()) {
        jump.stop();
        move(rest);
    }
    jump.clear();
    rest = pos();
    auto *up = new QPropertyAnimation(this, "pos");
    up->setDuration(zphUiMs(0.25));
    up->setStartValue(rest);
    up->setEndValue(rest - QPoint(0, 20));  // up the screen
    up->setEasingCurve(QEasingCurve::OutQuad);
    auto *down = new QPropertyAnimation(this, "pos");
    down->setDuration(zphUiMs(0.25));
    down->setStartValue(rest - QPoint(0, 20));
    down->setEndValue(rest);
    down->setEasingCurve(QEasingCurve::InQuad);
    jump.addAnimation(up);
    jump.addAnimation(down);
    jump.start();
}

// A fast second click is one more click, not a double click.
void zphJumpingButton::mouseDoubleClickEvent(QMouseEvent *event) { mousePressEvent(event); }
