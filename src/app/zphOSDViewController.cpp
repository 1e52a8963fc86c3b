#include "zphOSDViewController.h"

#include <QFont>
#include <QTimer>

#include "ui_zphOSDViewController.h"
#include "kit/zphBox.h"
#include "kit/zphImageView.h"
#include "kit/zphNSColors.h"
#include "platform/ui/zphUiTime.h"

namespace {

// Sizes are in the window's points, one pixel each at a scale of 1.
QFont verdana(int points) {
    QFont font("Verdana");
    font.setPixelSize(points);
    return font;
}

}  // namespace

zphOSDViewController::zphOSDViewController(QObject *parent)
    : zphViewController(parent), ui(std::make_unique<Ui::zphOSDViewController>()) {
    ui->setupUi(view());
    label_ = ui->label;
    imgView_ = ui->imgView;
    background_ = ui->background;
    background_->setBackgroundColor(zphNSColors::blackWithAlpha(0.55));
    background_->setLineColor(zphNSColors::whiteWithAlpha(0.8));
    background_->setCornerRadious(12);
    view()->setAttribute(Qt::WA_TransparentForMouseEvents);
    view()->setFocusPolicy(Qt::NoFocus);
    effect = new QGraphicsOpacityEffect(view());
    view()->setGraphicsEffect(effect);
    // Loaded: visible, the view hidden at alpha 0, no message yet.
    visible_ = true;
    effect->setOpacity(0);
    view()->hide();
}

zphOSDViewController::~zphOSDViewController() = default;

void zphOSDViewController::setIcon(const QPixmap &image) {
    if (!image.isNull()) {
        imgView_->setImage(image);
        const QSizeF size = image.deviceIndependentSize();
        imgView_->setFixedWidth(int(size.width() * 60.0 / size.height()));
    } else {
        imgView_->setImage(QPixmap());
        imgView_->setFixedWidth(0);
    }
}

void zphOSDViewController::fade(double to, double seconds, std::function<void()> then) {
    if (animation) animation->stop();
    auto *a = new QPropertyAnimation(effect, "opacity", this);
    a->setDuration(zphUiMs(seconds));
    a->setStartValue(effect->opacity());
    a->setEndValue(to);
    if (then) connect(a, &QPropertyAnimation::finished, this, std::move(then));
    animation = a;
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

void zphOSDViewController::showMessage(const QString &text, uint32_t size, const QPixmap &image) {
    if (!visible_) return;
    ++mid_;
    timedShown_ = true;
    view()->show();
    label_->setFont(verdana(int(size)));
    label_->setText(text);
    setIcon(image);
    const int64_t remembered = mid_;
    if (animation) animation->stop();
    effect->setOpacity(0);
    fade(1, 2.0, [this, remembered] {
        QTimer::singleShot(zphUiMs(2.0), this, [this, remembered] {
            if (mid_ != remembered) return;
            timedShown_ = false;
            if (!fixedText_.isNull()) fixedText(fixedText_, fixedImage_);
            else fade(0, 2.0, nullptr);
        });
    });
}

void zphOSDViewController::fixedText(const QString &text, const QPixmap &image) {
    fixedText_ = text;
    fixedImage_ = image;
    // Clearing the persistent text while a timed message is on leaves that
    // message its hold and fade ("Tape stopped" when the stop also ends
    // warp), rather than hiding it before it is seen.
    if (text.isNull() && timedShown_) return;
    timedShown_ = false;
    label_->setFont(verdana(22));
    setIcon(image);
    // A fade under way would otherwise carry the persistent text with it.
    if (animation) animation->stop();
    if (!text.isNull()) {
        label_->setText(text);
        view()->setHidden(!visible_);
        effect->setOpacity(visible_ ? 1 : 0);
    } else {
        view()->hide();
    }
}
