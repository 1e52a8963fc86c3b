// A rounded push button filled with a gradient, in three looks: normal
// (black to gray, white title and outline), mouse over (gray to black,
// yellow title) and pressed or on (red to orange, black title, yellow
// outline). Gradient angles are in degrees counter-clockwise from the
// x axis, 90 running from the bottom (first colour) to the top.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>

class zphRoundedButtonCell : public QAbstractButton {
    Q_OBJECT

public:
    explicit zphRoundedButtonCell(QWidget *parent = nullptr);

    struct Gradient {
        QColor from, to;
    };
    struct Look {
        Gradient gradient;
        double angle;
        QColor color, lineColor;
        double lineWidth;
    };

    double angle = 90, angleOver = 90, angleHighlighted = 90;
    double roundCorner = 10;
    Gradient backgroundGradient, overGradient, highlightedGradient;
    QColor color, colorOver, colorHighlighted;
    QColor lineColor, lineOverColor, lineHighlightedColor;
    double lineWidth = 2, lineOverWidth = 2, lineHighlightedWidth = 2;
    QPixmap image;

    bool over() const { return over_; }
    // The look drawn now.
    Look currentLook() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool over_ = false;
};
