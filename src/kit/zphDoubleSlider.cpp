#include "zphDoubleSlider.h"

#include <algorithm>
#include <cmath>

zphDoubleSlider::zphDoubleSlider(Qt::Orientation orientation, QWidget *parent) : QSlider(orientation, parent) {
    setRange(0, kSteps);
    connect(this, &QSlider::valueChanged, this, [this](int v) {
        if (setting) return;
        value_ = min_ + (max_ - min_) * double(v) / kSteps;
        emit doubleValueChanged(value_);
    });
}

int zphDoubleSlider::position(double value) const {
    if (max_ <= min_) return 0;
    return int(std::lround((value - min_) / (max_ - min_) * kSteps));
}

void zphDoubleSlider::setDoubleValue(double value) {
    if (std::isnan(value)) value = min_;
    value_ = std::clamp(value, min_, max_);
    setting = true;
    setValue(position(value_));
    setting = false;
}

void zphDoubleSlider::setDoubleRange(double minimum, double maximum) {
    min_ = minimum;
    max_ = std::max(minimum, maximum);
    setDoubleValue(value_);
}
