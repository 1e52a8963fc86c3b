#include "zphOSDControlViewController.h"

#include <QEvent>

#include <iterator>

#include "ui_zphOSDControlViewController.h"
#include "kit/zphBox.h"
#include "platform/ui/zphImageNamed.h"
#include "kit/zphJumpingButton.h"
#include "zphMonitorWindowController.h"
#include "kit/zphNSColors.h"
#include "platform/ui/zphUiTime.h"
#include "spectrum/zphMachineProtocol.h"

namespace {

constexpr int kButtonSize = 44, kButtonGap = 14, kButtonTop = 20;

// Each button's first picture and its tip, in the order of `buttons`.
struct Look {
    const char *image, *tip;
};
constexpr Look kLooks[] = {
    {"osdPowerOn", "Power"}, {"osdPause", "Pause"},       {"osdReset", "Hard reset"},   {"osdVideo", "Picture"},
    {"osdAudio", "Sound"},   {"osdTape", "Tape"},         {"osdDisk", "Disk drives"},   {"osdPhoto", "Snapshots"},
    {"osdWarp", "Warp"},     {"osdGear", "Configuration"}, {"osdJoyEmu", "Keyboard joystick"},
};

}  // namespace

QStringList zphOSDControlViewController::pictureNames() {
    QStringList names;
    for (const Look &look : kLooks) names << look.image;
    return names;
}

zphOSDControlViewController::zphOSDControlViewController(QObject *parent)
    : zphViewController(parent), ui(std::make_unique<Ui::zphOSDControlViewController>()) {
    ui->setupUi(view());
    powerB = ui->powerB;
    pauseB = ui->pauseB;
    resetB = ui->resetB;
    videoB = ui->videoB;
    audioB = ui->audioB;
    tapeB = ui->tapeB;
    diskB = ui->diskB;
    photoB = ui->photoB;
    warpB = ui->warpB;
    gearB = ui->gearB;
    joyEmuB = ui->joyEmuB;
    buttons = {powerB, pauseB, resetB, videoB, audioB, tapeB, diskB, photoB, warpB, gearB, joyEmuB};
    ui->background->setBackgroundColor(zphNSColors::blackWithAlpha(0.5));
    ui->background->setLineColor(zphNSColors::whiteWithAlpha(0.6));
    ui->background->setCornerRadious(14);

    for (size_t i = 0; i < buttons.size() && i < std::size(kLooks); ++i) {
        show(buttons[i], kLooks[i].image);
        buttons[i]->setToolTip(kLooks[i].tip);
        buttons[i]->setFocusPolicy(Qt::NoFocus);
    }
    layoutButtons();

    joyEmuMenu_ = std::make_unique<QMenu>();
    const struct {
        const char *title;
        int tag;
    } items[] = {{"Kempston", kKempston},
                 {"Interface II port 1", kInterfaceII1},
                 {"Interface II port 2", kInterfaceII2},
                 {"Cursor", kCursor},
                 {"Off", kJoyEmuOff}};
    for (const auto &item : items) {
        QAction *action = joyEmuMenu_->addAction(item.title);
        action->setData(item.tag);
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, action] { onJoyEmu(action); });
    }

    // The commands; the state pictures show where the toggle leads, since
    // the toggles themselves run later on the machine's work queue.
    powerB->onClick = [this](zphImageView *) {
        if (!monitor_) return;
        const bool wasRunning = monitor_->machine() && monitor_->machine()->running();
        monitor_->onStartStop();
        show(powerB, wasRunning ? "osdPowerOff" : "osdPowerOn");
        show(pauseB, "osdPause");
    };
    pauseB->onClick = [this](zphImageView *) {
        if (!monitor_ || !monitor_->machine() || !monitor_->machine()->running()) return;
        show(pauseB, monitor_->machine()->paused() ? "osdPause" : "osdPlay");
        monitor_->onPauseRun();
    };
    resetB->onClick = [this](zphImageView *) {
        if (monitor_) monitor_->hardReset();
    };
    videoB->onClick = [this](zphImageView *) {
        if (monitor_) monitor_->onVideoPanel();
    };
    audioB->onClick = [this](zphImageView *) {
        if (monitor_) monitor_->onAudioPanel();
    };
    tapeB->onClick = [this](zphImageView *) {
        if (monitor_) monitor_->onCassettePanel();
    };
    diskB->onClick = [this](zphImageView *) {
        if (monitor_) monitor_->onDiskPanel();
    };
    photoB->onClick = [this](zphImageView *) {
        if (monitor_) monitor_->onSnapshotPanel();
    };
    warpB->onClick = [this](zphImageView *) {
        if (monitor_) monitor_->toggleWarp();
    };
    gearB->onClick = [this](zphImageView *) {
        if (monitor_) monitor_->onConfigPanel();
    };
    joyEmuB->onClick = [this](zphImageView *) {
        // No item preselected; the menu opens at the button's origin.
        joyEmuMenu_->setActiveAction(nullptr);
        joyEmuMenu_->popup(view()->mapToGlobal(joyEmuB->geometry().topLeft()));
    };

    // Loaded: transparent, entry and exit watched always, visible.
    effect = new QGraphicsOpacityEffect(view());
    view()->setGraphicsEffect(effect);
    effect->setOpacity(0);
    view()->setAttribute(Qt::WA_Hover);
    view()->installEventFilter(this);
    view()->setFocusPolicy(Qt::NoFocus);
    visible_ = true;
}

zphOSDControlViewController::~zphOSDControlViewController() = default;

void zphOSDControlViewController::layoutButtons() {
    std::vector<zphJumpingButton *> shown;
    for (zphJumpingButton *b : buttons)
        if (!b->isHidden()) shown.push_back(b);
    const int width = int(shown.size()) * kButtonSize + (int(shown.size()) - 1) * kButtonGap;
    int x = (view()->width() - width) / 2;
    for (zphJumpingButton *b : shown) {
        b->setGeometry(x, kButtonTop, kButtonSize, kButtonSize);
        x += kButtonSize + kButtonGap;
    }
    const int margin = 18;
    const int boxLeft = (view()->width() - width) / 2 - margin;
    ui->background->setGeometry(boxLeft, kButtonTop - 8, width + 2 * margin, view()->height() - kButtonTop + 8);
}

void zphOSDControlViewController::show(zphJumpingButton *button, const QString &image) {
    button->setImage(zphImageNamed(image));
    button->setProperty("zphImageName", image);
}

QString zphOSDControlViewController::imageNameOf(const zphJumpingButton *button) const {
    return button->property("zphImageName").toString();
}

QAction *zphOSDControlViewController::joyEmuItem(int tag) const {
    for (QAction *a : joyEmuMenu_->actions())
        if (a->data().toInt() == tag) return a;
    return nullptr;
}

void zphOSDControlViewController::setupOSD() {
    if (!monitor_ || !monitor_->machine()) return;
    const auto machine = monitor_->machine();
    show(powerB, machine->running() ? "osdPowerOn" : "osdPowerOff");
    show(pauseB, machine->paused() ? "osdPlay" : "osdPause");
}

void zphOSDControlViewController::onJoyEmu(QAction *item) {
    for (QAction *a : joyEmuMenu_->actions()) a->setChecked(false);
    item->setChecked(true);
    joyEmuTag_ = item->data().toInt();
    show(joyEmuB, joyEmuTag_ < kJoyEmuOff ? "osdJoyEmu On" : "osdJoyEmu");
    if (monitor_) monitor_->joyEmuType(joyEmuTag_);
}

void zphOSDControlViewController::hideDisk() {
    diskB->hide();
    layoutButtons();
}

void zphOSDControlViewController::setAlpha(double alpha) {
    if (animation) animation->stop();
    effect->setOpacity(alpha);
}

void zphOSDControlViewController::fadeTo(double to, double seconds) {
    if (animation) animation->stop();
    auto *a = new QPropertyAnimation(effect, "opacity", this);
    a->setDuration(zphUiMs(seconds));
    a->setStartValue(effect->opacity());
    a->setEndValue(to);
    animation = a;
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

void zphOSDControlViewController::showShadowed() {
    if (visible_) fadeTo(1.0, 1.0);
}

void zphOSDControlViewController::hideShadowed() {
    if (!inside_ && visible_) fadeTo(0.0, 1.0);
}

bool zphOSDControlViewController::eventFilter(QObject *watched, QEvent *event) {
    if (watched == view()) {
        if (event->type() == QEvent::Enter) {
            inside_ = true;
            if (visible_) fadeTo(1.0, 0.5);
        } else if (event->type() == QEvent::Leave || event->type() == QEvent::Hide) {
            // Hidden under the pointer (a panel opens), the bar gets no exit.
            inside_ = false;
        } else if (event->type() == QEvent::Resize) {
            layoutButtons();
        }
    }
    return zphViewController::eventFilter(watched, event);
}
