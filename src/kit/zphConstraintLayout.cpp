#include "zphConstraintLayout.h"

#include <QWidget>

#include <cmath>

zphConstraintLayout::zphConstraintLayout(QWidget *parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }

zphConstraintLayout::~zphConstraintLayout() {
    while (!entries.isEmpty()) delete entries.takeFirst().item;
}

zphConstraintLayout::Pins &zphConstraintLayout::pins(QWidget *widget) {
    for (Entry &e : entries)
        if (e.item->widget() == widget) return e.pins;
    addChildWidget(widget);
    entries.append(Entry{new QWidgetItem(widget), Pins{}});
    return entries.last().pins;
}

void zphConstraintLayout::addItem(QLayoutItem *item) { entries.append(Entry{item, Pins{}}); }

QLayoutItem *zphConstraintLayout::itemAt(int index) const {
    return index >= 0 && index < entries.size() ? entries[index].item : nullptr;
}

QLayoutItem *zphConstraintLayout::takeAt(int index) {
    if (index < 0 || index >= entries.size()) return nullptr;
    return entries.takeAt(index).item;
}

int zphConstraintLayout::count() const { return int(entries.size()); }

QSize zphConstraintLayout::sizeHint() const { return {100, 100}; }

namespace {

// Position and length along one axis of length `total`.
std::pair<int, int> placeAxis(const zphConstraintLayout::Axis &a, int total, int hint) {
    int length = a.size ? *a.size : hint;
    if (a.lead && a.trail && !a.size) {
        length = std::max(0, total - *a.lead - *a.trail);
        return {*a.lead, length};
    }
    if (a.lead) return {*a.lead, length};
    if (a.trail) return {total - *a.trail - length, length};
    if (a.centreMultiplier) {
        const double centre = total / 2.0 * *a.centreMultiplier + a.centreConstant.value_or(0);
        return {int(std::lround(centre - length / 2.0)), length};
    }
    return {0, length};
}

}  // namespace

QRect zphConstraintLayout::place(const Pins &pins, const QSize &size, const QSize &hint) {
    const auto [x, w] = placeAxis(pins.h, size.width(), hint.width());
    const auto [y, h] = placeAxis(pins.v, size.height(), hint.height());
    return {x, y, w, h};
}

void zphConstraintLayout::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    for (const Entry &e : entries) {
        if (e.item->isEmpty() && !e.item->widget()) continue;
        const QSize hint = e.item->sizeHint().isValid() ? e.item->sizeHint() : QSize(0, 0);
        e.item->setGeometry(place(e.pins, rect.size(), hint).translated(rect.topLeft()));
    }
}
