#include "zphBox.h"

#include <QPainter>
#include <QPainterPath>

#include "zphNSColors.h"

zphBox::zphBox(QWidget *parent)
    : QWidget(parent),
      backgroundColor_(zphNSColors::whiteWithAlpha(0.15)),
      lineColor_(zphNSColors::whiteWithAlpha(0.8)) {}

void zphBox::setCornerRadious(double radius) {
    cornerRadious_ = radius;
    update();
}

void zphBox::setLineWidth(double width) {
    lineWidth_ = width;
    update();
}

void zphBox::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is centred on the edge: inset by half its width so it
    // stays inside the bounds.
    const double inset = lineWidth_ > 0 ? lineWidth_ / 2 : 0;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), cornerRadious_, cornerRadious_);
    painter.fillPath(path, backgroundColor_);
    if (lineWidth_ > 0) painter.strokePath(path, QPen(lineColor_, lineWidth_));
}
