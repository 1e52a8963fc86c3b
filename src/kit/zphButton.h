// A picture button with a second picture while the mouse is over it; a
// click runs onClick.
#pragma once

#include <QPixmap>
#include <QWidget>

#include <functional>

class zphButton : public QWidget {
    Q_OBJECT

public:
    explicit zphButton(QWidget *parent = nullptr);

    const QPixmap &image() const { return image_; }
    void setImage(const QPixmap &image);
    void setImageOver(const QPixmap &image) { imageOver_ = image; }
    const QPixmap &currentImage() const { return current; }

    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QPixmap image_, imageOver_, current;
};
