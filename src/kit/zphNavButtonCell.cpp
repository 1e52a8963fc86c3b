#include "zphNavButtonCell.h"

#include <QPainter>

#include "platform/ui/zphImageNamed.h"

zphNavButtonCell::zphNavButtonCell(QWidget *parent) : QAbstractButton(parent) { setAttribute(Qt::WA_Hover); }

void zphNavButtonCell::setImageName(const QString &name) {
    imageName_ = name;
    front = zphImageNamed(name + " Front");
    inter = zphImageNamed(name + " Inter");
    back = zphImageNamed(name + " Back");
    frontOver = zphImageNamed(name + " Front Over");
    interOver = zphImageNamed(name + " Inter Over");
    backOver = zphImageNamed(name + " Back Over");
    update();
}

QSize zphNavButtonCell::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text()) + 40, 32};
}

void zphNavButtonCell::slices(const QSize &size, QRectF out[3]) const {
    const double h = size.height();
    const double fw = front.isNull() ? 0 : front.deviceIndependentSize().width() * h / front.deviceIndependentSize().height();
    const double bw = back.isNull() ? 0 : back.deviceIndependentSize().width() * h / back.deviceIndependentSize().height();
    out[0] = QRectF(0, 0, fw, h);
    out[1] = QRectF(fw, 0, std::max(0.0, size.width() - fw - bw), h);
    out[2] = QRectF(size.width() - bw, 0, bw, h);
}

void zphNavButtonCell::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QRectF r[3];
    slices(size(), r);
    const QPixmap *pictures[3] = {over_ ? &frontOver : &front, over_ ? &interOver : &inter, over_ ? &backOver : &back};
    for (int i = 0; i < 3; ++i)
        if (!pictures[i]->isNull()) painter.drawPixmap(r[i], *pictures[i], pictures[i]->rect());
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(QRectF(0, 0, width(), height() - 4), Qt::AlignCenter, text());
}

void zphNavButtonCell::enterEvent(QEnterEvent *event) {
    over_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void zphNavButtonCell::leaveEvent(QEvent *event) {
    over_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}
