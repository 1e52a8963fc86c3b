// A slider that keeps an exact double, as the settings dictionaries store
// it: setDoubleValue clamps to [minimum, maximum] and keeps the number bit
// for bit; the integer position underneath only draws the knob and turns a
// drag into a value.
//
//   auto *s = new zphDoubleSlider(Qt::Horizontal);
//   s->setDoubleRange(0, 0.002);
//   s->setDoubleValue(0.00045);   // doubleValue() == 0.00045 exactly
//   connect(s, &zphDoubleSlider::doubleValueChanged, ...);  // the user moved it
#pragma once

#include <QSlider>

class zphDoubleSlider : public QSlider {
    Q_OBJECT

public:
    static constexpr int kSteps = 10000;

    explicit zphDoubleSlider(Qt::Orientation orientation = Qt::Horizontal, QWidget *parent = nullptr);

    double doubleValue() const { return value_; }
    // Stores the value (clamped to the range) without sending
    // doubleValueChanged.
    void setDoubleValue(double value);
    void setDoubleRange(double minimum, double maximum);

signals:
    // The user moved the knob (the value is the knob's position).
    void doubleValueChanged(double value);

private:
    int position(double value) const;
    double min_ = 0, max_ = 1, value_ = 0;
    bool setting = false;
};
