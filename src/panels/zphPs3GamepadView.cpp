#include "zphPs3GamepadView.h"

#include <QPainter>
#include <QPainterPath>

#include <cstring>

namespace {
constexpr double kWidth = 730, kHeight = 457;  // the scale's height, above the 448 of the body
}

zphPs3GamepadView::zphPs3GamepadView(QWidget *parent) : QWidget(parent) { setObjectName("ps3Gamepad"); }

const std::vector<zphPadPart> &zphPs3GamepadView::parts() {
    static const std::vector<zphPadPart> list = {
        {"ltrigger", 81, 416, 127, 41}, {"rtrigger", 522, 416, 126, 41}, {"chasis", 0, 0, 730, 448},
        {"bs", 503, 239, 60, 60},       {"bc", 617, 239, 61, 60},        {"bx", 559, 183, 61, 60},
        {"bt", 559, 299, 61, 60},       {"cup", 108, 267, 58, 64},       {"cdw", 108, 197, 57, 65},
        {"clf", 69, 235, 63, 59},       {"cri", 139, 235, 63, 59},       {"bsel", 270, 238, 60, 43},
        {"bstr", 398, 237, 69, 46},     {"bps", 332, 188, 61, 60},       {"slf", 182, 107, 112, 112},
        {"sri", 422, 107, 112, 112},
    };
    return list;
}

QRectF zphPs3GamepadView::partRect(const zphPadPart &p) const {
    const double sx = width() / kWidth, sy = height() / kHeight;
    return QRectF(p.x * sx, (kHeight - p.y - p.h) * sy, p.w * sx, p.h * sy);
}

void zphPs3GamepadView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(width() / kWidth, height() / kHeight);
    const QColor body(34, 36, 40), edge(120, 124, 132), part(70, 73, 80);
    for (const zphPadPart &p : parts()) {
        const QRectF r(p.x, kHeight - p.y - p.h, p.w, p.h);
        const std::string name = p.name;
        painter.setPen(QPen(edge, 2));
        if (name == "chasis") {
            // Two grips under a bar.
            QPainterPath shape;
            shape.setFillRule(Qt::WindingFill);
            shape.addRoundedRect(QRectF(r.x() + 40, r.y() + 30, r.width() - 80, r.height() * 0.45), 90, 90);
            shape.addEllipse(QRectF(r.x(), r.y() + 60, r.width() * 0.42, r.height() - 60));
            shape.addEllipse(QRectF(r.right() - r.width() * 0.42, r.y() + 60, r.width() * 0.42, r.height() - 60));
            painter.setBrush(body);
            painter.drawPath(shape.simplified());
        } else if (name == "ltrigger" || name == "rtrigger") {
            painter.setBrush(part);
            painter.drawRoundedRect(r, 16, 16);
        } else if (name[0] == 'b' && name.size() == 2) {
            static const char *marks = "scxt";
            static const QColor colours[] = {QColor(230, 120, 200), QColor(240, 80, 80), QColor(110, 160, 240),
                                             QColor(80, 200, 160)};
            const int i = static_cast<int>(std::strchr(marks, name[1]) - marks);
            painter.setBrush(part);
            painter.drawEllipse(r.adjusted(4, 4, -4, -4));
            painter.setPen(QPen(colours[i], 4));
            painter.setBrush(Qt::NoBrush);
            const QRectF m = r.adjusted(18, 18, -18, -18);
            if (name[1] == 's') painter.drawRect(m);
            else if (name[1] == 'c') painter.drawEllipse(m);
            else if (name[1] == 'x') {
                painter.drawLine(m.topLeft(), m.bottomRight());
                painter.drawLine(m.topRight(), m.bottomLeft());
            } else {
                painter.drawPolygon(QPolygonF({QPointF(m.center().x(), m.top()), m.bottomRight(), m.bottomLeft()}));
            }
        } else if (name[0] == 'c') {
            painter.setBrush(part);
            painter.drawRoundedRect(r.adjusted(8, 8, -8, -8), 8, 8);
        } else if (name[0] == 's') {
            painter.setBrush(QColor(22, 23, 26));
            painter.drawEllipse(r);
            painter.setBrush(part);
            painter.drawEllipse(r.adjusted(18, 18, -18, -18));
        } else {
            painter.setBrush(part);
            painter.drawRoundedRect(r.adjusted(6, 10, -6, -10), 10, 10);
        }
    }
}
