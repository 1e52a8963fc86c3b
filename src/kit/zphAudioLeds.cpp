#include "zphAudioLeds.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "zphNSColors.h"

namespace {

QColor towardBlack(const QColor &c) { return QColor::fromRgbF(c.redF() * 0.25f, c.greenF() * 0.25f, c.blueF() * 0.25f); }

}  // namespace

zphAudioLeds::zphAudioLeds(QWidget *parent) : QWidget(parent) {}

const std::vector<QColor> &zphAudioLeds::litColors() {
    static const std::vector<QColor> colors{zphNSColors::lime(), zphNSColors::gold(), zphNSColors::red()};
    return colors;
}

const std::vector<QColor> &zphAudioLeds::dimColors() {
    static const std::vector<QColor> colors{towardBlack(litColors()[0]), towardBlack(litColors()[1]),
                                            towardBlack(litColors()[2])};
    return colors;
}

void zphAudioLeds::setValue(double level) {
    const double v = (1.0 - factor_) * level + factor_ * value_;
    value_ = (v >= 0) ? std::min(v, 1.0) : 0.0;  // NaN fails the test too
    update();
}

void zphAudioLeds::setSegmentWidth(double width) {
    width_ = width;
    updateGeometry();
    update();
}

void zphAudioLeds::setHorizontal(bool horizontal) {
    horizontal_ = horizontal;
    updateGeometry();
    update();
}

QSize zphAudioLeds::sizeHint() const {
    const int length = int(std::ceil(width_ * 5.5 + width_ / 3));
    return horizontal_ ? QSize(length, int(std::ceil(width_))) : QSize(int(std::ceil(width_)), length);
}

int zphAudioLeds::litSegments() const {
    const double lit = litLength();
    if (lit <= 1) return 0;
    int n = 0;
    for (int i = 0; i < kSegments; ++i)
        if (i * width_ / 2 < lit) ++n;
    return n;
}

QRectF zphAudioLeds::segment(int i) const {
    // Along the meter from the bottom (vertical) or the left (horizontal);
    // widget coordinates put y = 0 at the top, so vertical meters mirror.
    const double at = i * width_ / 2, thick = width_ / 3;
    if (horizontal_) return {at, 0, thick, width_};
    return {0, height() - at - thick, width_, thick};
}

void zphAudioLeds::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    for (int i = 0; i < kSegments; ++i) path.addRect(segment(i));
    // The gradients run over the whole meter, bottom to top or left to right.
    const double length = width_ * 5.5 + width_ / 3;
    auto gradient = [&](const std::vector<QColor> &colors) {
        QLinearGradient g = horizontal_ ? QLinearGradient(0, 0, length, 0)
                                        : QLinearGradient(0, height(), 0, height() - length);
        for (size_t i = 0; i < colors.size(); ++i) g.setColorAt(double(i) / double(colors.size() - 1), colors[i]);
        return g;
    };
    painter.fillPath(path, gradient(dimColors()));
    const double lit = litLength();
    if (lit > 1) {
        painter.setClipRect(horizontal_ ? QRectF(0, 0, lit, width_) : QRectF(0, height() - lit, width_, lit));
        painter.fillPath(path, gradient(litColors()));
    }
}
