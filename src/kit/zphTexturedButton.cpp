#include "zphTexturedButton.h"

#include <QPainter>

#include "platform/ui/zphImageNamed.h"

zphTexturedButton::zphTexturedButton(QWidget *parent) : QAbstractButton(parent) { setAttribute(Qt::WA_Hover); }

void zphTexturedButton::setImageName(const QString &name) {
    imageName_ = name;
    images.clear();
    update();
}

QString zphTexturedButton::currentImageName() const {
    if (isDown() || isChecked()) return imageName_ + " on";
    if (over_ && useHover_) return imageName_ + " over";
    return imageName_;
}

const QPixmap &zphTexturedButton::cached(const QString &name) {
    auto it = images.find(name);
    if (it == images.end()) it = images.insert(name, zphImageNamed(name));
    return *it;
}

QSize zphTexturedButton::sizeHint() const { return {48, 48}; }

void zphTexturedButton::paintEvent(QPaintEvent *) {
    const QPixmap &picture = cached(currentImageName());
    if (picture.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), picture);
}

void zphTexturedButton::enterEvent(QEnterEvent *event) {
    over_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void zphTexturedButton::leaveEvent(QEvent *event) {
    over_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}
