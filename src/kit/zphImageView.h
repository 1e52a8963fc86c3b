// A picture fitted into the view keeping its proportions and centred, with
// click closures: a click runs onClick, the second press of a double click
// runs onDoubleClick, each with the view.
#pragma once

#include <QPixmap>
#include <QRectF>
#include <QWidget>

#include <functional>

class zphImageView : public QWidget {
    Q_OBJECT

public:
    explicit zphImageView(QWidget *parent = nullptr);

    const QPixmap &image() const { return image_; }
    void setImage(const QPixmap &image);

    std::function<void(zphImageView *)> onClick, onDoubleClick;

    // Where a picture of `picture` size goes in `bounds`: the full height
    // when the bounds are wider than the picture's proportions, else the
    // full width; centred. Null for an empty picture.
    static QRectF fitRect(const QSizeF &bounds, const QSizeF &picture);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QPixmap image_;
};
