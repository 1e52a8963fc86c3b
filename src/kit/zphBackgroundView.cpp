#include "zphBackgroundView.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include "zphBackgroundViewDelegate.h"
#include "zphNSColors.h"

zphBackgroundView::zphBackgroundView(QWidget *parent) : QWidget(parent), backColor_(zphNSColors::transparent()) {}

void zphBackgroundView::setBackColor(const QColor &color) {
    backColor_ = color;
    pattern = false;
    update();
}

void zphBackgroundView::setBackColor2(const QColor &color) {
    backColor2_ = color;
    update();
}

void zphBackgroundView::setBackgroundImage(const QPixmap &image) {
    backgroundImage_ = image;
    pattern = !image.isNull();
    update();
}

void zphBackgroundView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    if (pattern) {
        painter.fillRect(rect(), QBrush(backgroundImage_));
    } else if (backColor2_.isValid()) {
        // The gradient runs from the bottom edge (backColor) to the top.
        QLinearGradient gradient(0, height(), 0, 0);
        gradient.setColorAt(0, backColor_);
        gradient.setColorAt(1, backColor2_);
        painter.fillRect(rect(), gradient);
    } else {
        painter.fillRect(rect(), backColor_);
    }
}

void zphBackgroundView::mousePressEvent(QMouseEvent *event) {
    if (mouseDelegate_) mouseDelegate_->zphMouseDown(this);
    QWidget::mousePressEvent(event);
}
