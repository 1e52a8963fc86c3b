// A picture that acts as a button: half transparent until the mouse is
// over it (fading to opaque and back over 0.5 s), a click runs onClick and
// the second press of a double click onDoubleClick, each with the button.
#pragma once

#include <QPixmap>
#include <QPropertyAnimation>
#include <QWidget>

#include <functional>

class zphAlphaButton : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double alpha READ alpha WRITE setAlpha NOTIFY alphaChanged)

public:
    explicit zphAlphaButton(QWidget *parent = nullptr);

    const QPixmap &image() const { return image_; }
    void setImage(const QPixmap &image);
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);

    std::function<void(zphAlphaButton *)> onClick, onDoubleClick;

signals:
    // Every step of the fade; a picture drawn by a child (a live machine
    // picture) follows it.
    void alphaChanged(double alpha);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void fadeTo(double alpha);
    QPixmap image_;
    double alpha_ = 0.5;
    QPropertyAnimation fade;
};
