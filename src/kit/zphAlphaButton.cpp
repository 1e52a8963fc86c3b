#include "zphAlphaButton.h"

#include <QMouseEvent>
#include <QPainter>

#include "platform/ui/zphUiTime.h"

zphAlphaButton::zphAlphaButton(QWidget *parent) : QWidget(parent), fade(this, "alpha") {
    setAttribute(Qt::WA_Hover);
}

void zphAlphaButton::setImage(const QPixmap &image) {
    image_ = image;
    update();
}

void zphAlphaButton::setAlpha(double alpha) {
    alpha_ = alpha;
    update();
    emit alphaChanged(alpha);
}

void zphAlphaButton::fadeTo(double alpha) {
    fade.stop();
    fade.setDuration(zphUiMs(0.5));
    fade.setStartValue(alpha_);
    fade.setEndValue(alpha);
    fade.start();
}

void zphAlphaButton::paintEvent(QPaintEvent *) {
    if (image_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(alpha_);
    painter.drawPixmap(rect(), image_);
}

void zphAlphaButton::enterEvent(QEnterEvent *) { fadeTo(1.0); }

void zphAlphaButton::leaveEvent(QEvent *) { fadeTo(0.5); }

void zphAlphaButton::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && onClick) onClick(this);
}

void zphAlphaButton::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && onDoubleClick) onDoubleClick(this);
}
