// A 12-segment LED level meter, vertical or horizontal: lit segments over
// dim ones, coloured by a lime-gold-red gradient that spans the whole
// meter, so a segment's colour depends on where it is, not on the level.
// The panels set a level once per frame; the meter smooths it:
//
//   meter->setFactor(0.5);   // weight of the previous value
//   meter->setValue(level);  // shown: (1 - f) * level + f * previous, in [0, 1]
//
// A segment is `width` long across the meter and width / 3 thick, and the
// segments repeat every width / 2.
#pragma once

#include <QColor>
#include <QWidget>

#include <vector>

class zphAudioLeds : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double width READ segmentWidth WRITE setSegmentWidth)
    Q_PROPERTY(double factor READ factor WRITE setFactor)
    Q_PROPERTY(bool horizontal READ horizontal WRITE setHorizontal)

public:
    static constexpr int kSegments = 12;

    explicit zphAudioLeds(QWidget *parent = nullptr);

    double value() const { return value_; }
    // Smooths `level` into the value (NaN and negative levels count as 0,
    // the result is at most 1) and redraws.
    void setValue(double level);
    double factor() const { return factor_; }
    void setFactor(double factor) { factor_ = factor; }
    double segmentWidth() const { return width_; }
    void setSegmentWidth(double width);
    bool horizontal() const { return horizontal_; }
    void setHorizontal(bool horizontal);

    // How many segments the value lights (the lit length is 19/3 x width x
    // value, measured from the bottom or the left).
    int litSegments() const;
    QSize sizeHint() const override;

    // The shared colour lists: lime, gold, red, and each of them 75 % of
    // the way to black.
    static const std::vector<QColor> &litColors();
    static const std::vector<QColor> &dimColors();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF segment(int i) const;
    double litLength() const { return width_ * 6.333333333333333 * value_; }

    double value_ = 0, factor_ = 0, width_ = 12;
    bool horizontal_ = false;
};
