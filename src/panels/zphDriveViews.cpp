#include "zphDriveViews.h"

#include <QPainter>

#include <algorithm>

#include "platform/ui/zphImageNamed.h"
#include "kit/zphNSColors.h"
#include "zphSound.h"

namespace {
constexpr double kFrameTStates = 70908;  // one +3 frame
}

zphPlus3FddView::zphPlus3FddView(QWidget *parent) : zphPlus3FddView(parent, false) {}

zphPlus3FddView::zphPlus3FddView(QWidget *parent, bool driveB) : QWidget(parent), isB(driveB) {
    if (!driveB) {
        frame = {0, 0, 379, 210};
        ledFrame = {85, 34, 15, 5};
        lomeFrame = {79, 57, 275, 18};
        nameFrame = {130, 55, 170, 18};
        chasis = zphImageNamed("Plus3Fdd");
        ledColor_ = zphNSColors::darkRed();
    } else {
        frame = {0, 0, 379, 215};
        ledFrame = {85, 40, 15, 5};
        lomeFrame = {75, 61, 275, 18};
        nameFrame = {126, 59, 170, 18};
        chasis = zphImageNamed("FddDrive");
        ledColor_ = zphNSColors::darkGreen();
    }
    lome = zphImageNamed("DiskLome");
    setMinimumSize(190, 105);
}

void zphPlus3FddView::showDisk() {
    shown = true;
    zphSound::named("Disk Sounds/Insert").play();
    update();
}

void zphPlus3FddView::hideDisk() {
    if (!shown) return;
    shown = false;
    zphSound::named("Disk Sounds/Eject").play();
    update();
}

void zphPlus3FddView::setDiskTitle(const QString &t) {
    title = t;
    update();
}

double zphPlus3FddView::ledLevel(uint32_t n) { return std::min(1.0, 0.5 + n / kFrameTStates); }

void zphPlus3FddView::led(uint32_t n) {
    const double v = ledLevel(n);
    ledColor_ = isB ? QColor::fromRgbF(0, float(v), 0, 1) : QColor::fromRgbF(float(v), 0, 0, 1);
    update();
}

void zphPlus3FddView::animateIn() {
    opacity = 1;
    update();
}

void zphPlus3FddView::animateOut() {
    opacity = 0;
    update();
}

QRectF zphPlus3FddView::toQt(const QRectF &r) const {
    return {r.x(), frame.height() - r.y() - r.height(), r.width(), r.height()};
}

void zphPlus3FddView::paintEvent(QPaintEvent *) {
    if (opacity <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double scale = std::min(width() / frame.width(), height() / frame.height());
    p.translate((width() - frame.width() * scale) / 2, (height() - frame.height() * scale) / 2);
    p.scale(scale, scale);
    p.drawPixmap(toQt(frame), chasis, QRectF(chasis.rect()));
    p.fillRect(toQt(ledFrame), ledColor_);
    if (shown) {
        p.drawPixmap(toQt(lomeFrame), lome, QRectF(lome.rect()));
        QFont font("AmericanTypewriter");
        font.setPixelSize(12);
        p.setFont(font);
        p.setPen(zphNSColors::navy());
        const QRectF r = toQt(nameFrame);
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(font).elidedText(title, Qt::ElideRight, int(r.width())));
    }
}

zphFddDriveView::zphFddDriveView(QWidget *parent) : zphPlus3FddView(parent, true), power(zphNSColors::sienna()) {}

void zphFddDriveView::playSwitch() {
    zphSound &sound = zphSound::named("Disk Sounds/Switch");
    sound.stop();
    sound.play();
}

void zphFddDriveView::setPowerLed(const QColor &color) {
    power = color;
    update();
}

void zphFddDriveView::paintEvent(QPaintEvent *event) {
    zphPlus3FddView::paintEvent(event);
    if (opacity <= 0) return;
    QPainter p(this);
    const double scale = std::min(width() / frame.width(), height() / frame.height());
    p.translate((width() - frame.width() * scale) / 2, (height() - frame.height() * scale) / 2);
    p.scale(scale, scale);
    p.fillRect(toQt({30, 30, 15, 5}), power);
}

zphDiskView::zphDiskView(QWidget *parent) : QWidget(parent) {
    setMinimumSize(200, 200);
    clear();
}

void zphDiskView::setTracks(uint32_t tracks, uint32_t type, const QString &name) {
    const bool small = tracks < 46;
    if (type == 0) image = small ? "DiskDsk40" : "DiskDsk80";
    else if (type == 1) image = small ? "DiskEDsk40" : "DiskEDsk80";
    else image = "NoDisk";
    label = small ? QRectF(20, 35, 220, 40) : QRectF(35, 120, 185, 40);
    name_ = name;
    picture = zphImageNamed(image);
    update();
}

void zphDiskView::paintEvent(QPaintEvent *) {
    if (picture.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF ps = picture.deviceIndependentSize();
    const double h = width() * ps.height() / ps.width();
    const double y = (height() - h) / 2;
    p.drawPixmap(QRectF(0, y, width(), h), picture, QRectF(picture.rect()));
    // The label frame is in the picture's points, bottom-left origin.
    const double s = width() / ps.width();
    const QRectF l(label.x() * s, y + h - (label.y() + label.height()) * s, label.width() * s, label.height() * s);
    QFont font("AmericanTypewriter");
    font.setPixelSize(12);
    p.setFont(font);
    p.setPen(zphNSColors::navy());
    p.drawText(l, Qt::AlignCenter, QFontMetrics(font).elidedText(name_, Qt::ElideRight, int(l.width())));
}
