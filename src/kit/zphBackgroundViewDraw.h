// A flat colour with a click closure; the machine window's black content
// view, which closes an open panel when clicked.
#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

class zphBackgroundViewDraw : public QWidget {
    Q_OBJECT

public:
    explicit zphBackgroundViewDraw(QWidget *parent = nullptr);

    // Invalid (the default): nothing is filled.
    QColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor &color);

    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QColor backgroundColor_;
};
