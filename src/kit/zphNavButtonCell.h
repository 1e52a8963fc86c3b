// A three-slice push button: "<name> Front" at the left edge and "<name>
// Back" at the right edge at their own widths, "<name> Inter" stretched
// between them, each in its " Over" form while the mouse is over it; the
// title white and centred, 4 points above the middle of the frame.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

class zphNavButtonCell : public QAbstractButton {
    Q_OBJECT

public:
    explicit zphNavButtonCell(QWidget *parent = nullptr);

    QString imageName() const { return imageName_; }
    void setImageName(const QString &name);
    bool over() const { return over_; }
    // The three rectangles drawn for a frame of `size` (front, inter, back).
    void slices(const QSize &size, QRectF out[3]) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString imageName_;
    QPixmap front, inter, back, frontOver, interOver, backOver;
    bool over_ = false;
};
