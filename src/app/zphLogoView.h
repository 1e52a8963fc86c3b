// The launcher's animated logo: the picture "mainLogo" (553 x 532 points)
// drawn centred at a scale and an opacity.
#pragma once

#include <QPixmap>
#include <QWidget>

class zphLogoView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double scale READ scale WRITE setScale)
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity)

public:
    static constexpr int kWidth = 553, kHeight = 532;

    explicit zphLogoView(QWidget *parent = nullptr);
    double scale() const { return scale_; }
    void setScale(double scale);
    double opacity() const { return opacity_; }
    void setOpacity(double opacity);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap picture;
    double scale_ = 4, opacity_ = 0;
};
