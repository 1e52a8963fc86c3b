#include "zphImageView.h"

#include <QMouseEvent>
#include <QPainter>

zphImageView::zphImageView(QWidget *parent) : QWidget(parent) {}

void zphImageView::setImage(const QPixmap &image) {
    image_ = image;
    update();
}

QRectF zphImageView::fitRect(const QSizeF &bounds, const QSizeF &picture) {
    const double W = bounds.width(), H = bounds.height(), w = picture.width(), h = picture.height();
    if (w <= 0 || h <= 0) return {};
    if (H < W / w * h) {
        const double width = H / h * w;
        return {(W - width) / 2, 0, width, H};
    }
    const double height = W / w * h;
    return {0, (H - height) / 2, W, height};
}

void zphImageView::paintEvent(QPaintEvent *) {
    if (image_.isNull()) return;
    const QRectF target = fitRect(size(), image_.deviceIndependentSize());
    if (target.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, image_, image_.rect());
}

void zphImageView::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && onClick) onClick(this);
}

void zphImageView::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && onDoubleClick) onDoubleClick(this);
}
