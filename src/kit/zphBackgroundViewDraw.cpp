#include "zphBackgroundViewDraw.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

zphBackgroundViewDraw::zphBackgroundViewDraw(QWidget *parent) : QWidget(parent) {}

void zphBackgroundViewDraw::setBackgroundColor(const QColor &color) {
    backgroundColor_ = color;
    update();
}

void zphBackgroundViewDraw::paintEvent(QPaintEvent *event) {
    if (!backgroundColor_.isValid()) return;
    QPainter painter(this);
    painter.fillRect(event->rect(), backgroundColor_);
}

void zphBackgroundViewDraw::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && onClick) onClick();
    QWidget::mousePressEvent(event);
}
