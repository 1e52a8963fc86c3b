// The small cassette at the head of the tape browser: the tape's own
// cassette picture, its wheels, the tape wound on the supply reel in
// proportion to the tape's length, and its name; always shown rewound.
// Without a tape only the "NoTape" picture, square and moved right.
#pragma once

#include <QPixmap>
#include <QWidget>

class zphTapeView : public QWidget {
    Q_OBJECT

public:
    explicit zphTapeView(QWidget *parent = nullptr);

    // image: a picture name ("TZXCassette"), empty for no tape.
    void setCassetteImage(const QString &image, double tstates, const QString &name);
    void setChassisImage(const QString &image);
    void setLength(double tstates);
    double length() const { return length_; }
    // The cassette picture's rectangle (origin at the bottom left, points).
    QRectF chassisFrame() const { return frame; }
    bool detailsHidden() const { return hidden; }
    QString label() const { return label_; }
    QSize sizeHint() const override { return {312, 198}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString label_;
    QPixmap picture, wheel;
    QRectF frame{0, 0, 312, 198};
    double length_ = 100;
    bool hidden = true;
};
