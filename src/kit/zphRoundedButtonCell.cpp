#include "zphRoundedButtonCell.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "zphNSColors.h"

zphRoundedButtonCell::zphRoundedButtonCell(QWidget *parent)
    : QAbstractButton(parent),
      backgroundGradient{zphNSColors::black(), zphNSColors::gray()},
      overGradient{zphNSColors::gray(), zphNSColors::black()},
      highlightedGradient{zphNSColors::red(), zphNSColors::orange()},
      color(zphNSColors::white()),
      colorOver(zphNSColors::yellow()),
      colorHighlighted(zphNSColors::black()),
      lineColor(zphNSColors::white()),
      lineOverColor(zphNSColors::white()),
      lineHighlightedColor(zphNSColors::yellow()) {
    setAttribute(Qt::WA_Hover);
}

zphRoundedButtonCell::Look zphRoundedButtonCell::currentLook() const {
    if (isDown() || isChecked())
        return {highlightedGradient, angleHighlighted, colorHighlighted, lineHighlightedColor, lineHighlightedWidth};
    if (over_) return {overGradient, angleOver, colorOver, lineOverColor, lineOverWidth};
    return {backgroundGradient, angle, color, lineColor, lineWidth};
}

QSize zphRoundedButtonCell::sizeHint() const {
    const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
    return {text.width() + 32, std::max(32, text.height() + 14)};
}

void zphRoundedButtonCell::paintEvent(QPaintEvent *) {
    const Look look = currentLook();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double inset = look.lineWidth / 2;
    const QRectF frame = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    path.addRoundedRect(frame, roundCorner, roundCorner);
    // The gradient's line through the centre at the angle, y pointing up.
    const double radians = look.angle * M_PI / 180.0;
    const QPointF centre = frame.center();
    const double reach = (std::abs(std::cos(radians)) * frame.width() + std::abs(std::sin(radians)) * frame.height()) / 2;
    const QPointF along(std::cos(radians) * reach, -std::sin(radians) * reach);
    QLinearGradient gradient(centre - along, centre + along);
    gradient.setColorAt(0, look.gradient.from);
    gradient.setColorAt(1, look.gradient.to);
    painter.fillPath(path, gradient);
    painter.strokePath(path, QPen(look.lineColor, 1.0));
    if (!image.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(frame, image, image.rect());
    } else {
        painter.setPen(look.color);
        painter.drawText(frame, Qt::AlignCenter, text());
    }
}

void zphRoundedButtonCell::enterEvent(QEnterEvent *event) {
    over_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void zphRoundedButtonCell::leaveEvent(QEvent *event) {
    over_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}
