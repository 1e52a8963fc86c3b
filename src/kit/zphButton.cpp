#include "zphButton.h"

#include <QMouseEvent>
#include <QPainter>

zphButton::zphButton(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
}

void zphButton::setImage(const QPixmap &image) {
    image_ = image;
    current = image;
    update();
}

void zphButton::paintEvent(QPaintEvent *) {
    if (current.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), current);
}

void zphButton::enterEvent(QEnterEvent *) {
    current = imageOver_.isNull() ? image_ : imageOver_;
    update();
}

void zphButton::leaveEvent(QEvent *) {
    current = image_;
    update();
}

void zphButton::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && onClick) onClick();
}
