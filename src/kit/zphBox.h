// A rounded, translucent box: the background behind on-screen messages and
// console text.
#pragma once

#include <QColor>
#include <QWidget>

class zphBox : public QWidget {
    Q_OBJECT

public:
    explicit zphBox(QWidget *parent = nullptr);

    QColor backgroundColor() const { return backgroundColor_; }
    // Stored only: the next redraw uses it.
    void setBackgroundColor(const QColor &color) { backgroundColor_ = color; }
    QColor lineColor() const { return lineColor_; }
    void setLineColor(const QColor &color) { lineColor_ = color; }
    double cornerRadious() const { return cornerRadious_; }
    void setCornerRadious(double radius);
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor backgroundColor_, lineColor_;
    double cornerRadious_ = 6, lineWidth_ = 2;
};
