// A layout of pinned children: per child and per axis an optional distance
// from the leading and the trailing edge, a fixed size, and a centre tied to
// the parent's centre (times a multiplier, plus a constant). A child pinned
// to both edges stretches; one with a fixed size keeps it; a child with
// neither keeps its size hint. AutolayoutExtension fills it from visual
// format strings.
#pragma once

#include <QLayout>
#include <QList>
#include <QRect>

#include <optional>

class zphConstraintLayout : public QLayout {
    Q_OBJECT

public:
    struct Axis {
        std::optional<int> lead, trail, size;
        std::optional<double> centreMultiplier, centreConstant;
    };
    struct Pins {
        Axis h, v;
    };

    explicit zphConstraintLayout(QWidget *parent = nullptr);
    ~zphConstraintLayout() override;

    // The pins of `widget` (a child of the layout's widget), added to the
    // layout on first use.
    Pins &pins(QWidget *widget);
    // Where `widget` goes in a parent of `size`.
    static QRect place(const Pins &pins, const QSize &size, const QSize &hint);

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    struct Entry {
        QLayoutItem *item;
        Pins pins;
    };
    QList<Entry> entries;
};
