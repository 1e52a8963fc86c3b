#include "zphLogoView.h"

#include <QPainter>

#include "platform/ui/zphImageNamed.h"

zphLogoView::zphLogoView(QWidget *parent) : QWidget(parent), picture(zphImageNamed("mainLogo")) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

void zphLogoView::setScale(double scale) {
    scale_ = scale;
    update();
}

void zphLogoView::setOpacity(double opacity) {
    opacity_ = opacity;
    update();
}

void zphLogoView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(opacity_);
    const QSizeF size(kWidth * scale_, kHeight * scale_);
    const QRectF target(QPointF(width() - size.width(), height() - size.height()) / 2, size);
    if (!picture.isNull()) painter.drawPixmap(target, picture, QRectF(picture.rect()));
}
