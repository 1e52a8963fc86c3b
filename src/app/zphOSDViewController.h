// The on-screen display: short messages over the picture, a line of text
// with an optional icon 60 points high, and a persistent text that stays
// until it is cleared ("Warping...", the power-off hint).
//
//   osd->showMessage("Paused", zphImageNamed("osdPause"));    // 2 s in, 2 s, 2 s out
//   osd->fixedText("Warping...", zphImageNamed("osdWarp"));   // until fixedText({}, {})
//
// A timed message fades in over 2 s, holds 2 s, then fades out over 2 s, or
// gives way to the persistent text when there is one. A newer message
// restarts the cycle; the older one's pending hold does nothing. Main
// thread only. Interface file "zphOSDViewController".
#pragma once

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPropertyAnimation>

#include <cstdint>
#include <memory>

#include "platform/ui/zphViewController.h"

class zphBox;
class zphImageView;
namespace Ui {
class zphOSDViewController;
}

class zphOSDViewController : public zphViewController {
    Q_OBJECT

public:
    explicit zphOSDViewController(QObject *parent = nullptr);
    ~zphOSDViewController() override;

    void showMessage(const QString &text, uint32_t size, const QPixmap &image);
    void showMessage(const QString &text, const QPixmap &image) { showMessage(text, 22, image); }
    // A null text clears the persistent message and hides the view at once,
    // unless a timed message is on: that one holds and fades out as usual.
    void fixedText(const QString &text, const QPixmap &image);

    QString fixedText() const { return fixedText_; }
    QLabel *label() const { return label_; }
    zphImageView *imgView() const { return imgView_; }
    zphBox *background() const { return background_; }
    bool visible() const { return visible_; }
    void setVisible(bool visible) { visible_ = visible; }
    int64_t mid() const { return mid_; }
    // The view's alpha, 0 to 1.
    double alpha() const { return effect->opacity(); }

private:
    void setIcon(const QPixmap &image);
    void fade(double to, double seconds, std::function<void()> then);

    std::unique_ptr<Ui::zphOSDViewController> ui;
    int64_t mid_ = 0;
    QLabel *label_;
    zphImageView *imgView_;
    zphBox *background_;
    QString fixedText_;
    QPixmap fixedImage_;
    bool visible_ = false;
    bool timedShown_ = false;  // a timed message is fading in or held
    QGraphicsOpacityEffect *effect;
    QPointer<QPropertyAnimation> animation;
};
