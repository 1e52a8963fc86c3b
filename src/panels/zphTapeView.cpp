#include "zphTapeView.h"

#include <QPainter>
#include <QPainterPath>

#include "platform/ui/zphImageNamed.h"
#include "kit/zphNSColors.h"
#include "zphPlus2DatacorderView.h"

namespace {
constexpr double kHeight = 198;
const QPointF kWheel1(91.5, 110.5), kWheel2(220.5, 110.5);
}  // namespace

zphTapeView::zphTapeView(QWidget *parent) : QWidget(parent) {
    picture = zphImageNamed("NoTape");
    wheel = zphImageNamed("cassetteWheel");
    setMinimumSize(312, 198);
}

void zphTapeView::setCassetteImage(const QString &image, double tstates, const QString &name) {
    label_ = name;
    setChassisImage(image);
    setLength(tstates);
}

void zphTapeView::setChassisImage(const QString &image) {
    if (!image.isEmpty()) {
        frame = {0, 0, 312, 198};
        picture = zphImageNamed(image);
        hidden = false;
    } else {
        frame = {57, 0, 198, 198};
        picture = zphImageNamed("NoTape");
        hidden = true;
    }
    update();
}

void zphTapeView::setLength(double tstates) {
    length_ = zphPlus2DatacorderView::reelDiameter(tstates);
    update();
}

void zphTapeView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double scale = std::min(width() / 312.0, height() / kHeight);
    p.translate((width() - 312 * scale) / 2, (height() - kHeight * scale) / 2);
    p.scale(scale, scale);
    auto flip = [](QPointF c) { return QPointF(c.x(), kHeight - c.y()); };
    if (!hidden) {
        const QColor tape = QColor::fromRgbF(0.23f, 0.13f, 0.0f, 1.0f);
        for (auto [c, r] : {std::pair{kWheel1, length_ / 2}, std::pair{kWheel2, 36.0}}) {
            QPainterPath ring;
            ring.setFillRule(Qt::OddEvenFill);
            ring.addEllipse(flip(c), r, r);
            ring.addEllipse(flip(c), 36, 36);
            p.fillPath(ring, tape);
        }
        for (QPointF c : {kWheel1, kWheel2})
            p.drawPixmap(QRectF(flip(c) - QPointF(43, 43), QSizeF(86, 86)), wheel, QRectF(wheel.rect()));
    }
    const QRectF r(frame.x(), kHeight - frame.y() - frame.height(), frame.width(), frame.height());
    p.drawPixmap(r, picture, QRectF(picture.rect()));
    if (!hidden) {
        QFont font("AmericanTypewriter");
        font.setPixelSize(12);
        p.setFont(font);
        p.setPen(zphNSColors::navy());
        const QRectF l(44, kHeight - 164 - 14, 210, 14);
        p.drawText(l, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(font).elidedText(label_, Qt::ElideRight, 210));
    }
}
