// The on-screen control bar: a row of picture buttons over the bottom of
// the picture (power, pause, reset, picture, sound, tape, disk, snapshot,
// warp, configuration and the keyboard joystick menu), each sending its
// command to the machine window. It fades in when the mouse moves and out
// when the mouse rests (the window drives both); the mouse on the bar keeps
// it shown. Main thread only. Interface file "zphOSDControlViewController".
#pragma once

#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QPointer>
#include <QPropertyAnimation>
#include <QStringList>

#include <atomic>
#include <memory>
#include <vector>

#include "platform/ui/zphViewController.h"

class zphJumpingButton;
class zphMonitorWindowController;
namespace Ui {
class zphOSDControlViewController;
}

class zphOSDControlViewController : public zphViewController {
    Q_OBJECT

public:
    // The joystick emulation menu's tags.
    enum : int { kKempston = 0, kInterfaceII1 = 1, kInterfaceII2 = 2, kCursor = 3, kJoyEmuOff = 256 };

    explicit zphOSDControlViewController(QObject *parent = nullptr);
    ~zphOSDControlViewController() override;
    // The pictures the bar shows when it is first built.
    static QStringList pictureNames();

    void setMonitor(zphMonitorWindowController *monitor) { monitor_ = monitor; }
    zphMonitorWindowController *monitor() const { return monitor_; }

    // The power and pause pictures from the machine's state.
    void setupOSD();
    void onJoyEmu(QAction *item);
    void hideDisk();
    // The bar's opacity has one animation at a time, made here: a new fade
    // (the mouse, the window's auto-hide, a panel sliding in) takes over
    // from the one running, from where it got to.
    void fadeTo(double to, double seconds);
    // Shown on movement (1 s) and hidden on rest (1 s, unless the pointer is
    // on the bar); neither while the bar is not `visible` (a panel is open
    // or opening).
    void showShadowed();
    void hideShadowed();

    bool visible() const { return visible_.load(); }
    void setVisible(bool visible) { visible_ = visible; }
    bool inside() const { return inside_; }
    double alpha() const { return effect->opacity(); }
    void setAlpha(double alpha);
    // The picture name each state button shows.
    QString imageNameOf(const zphJumpingButton *button) const;
    int joyEmuTag() const { return joyEmuTag_; }

    zphJumpingButton *powerB, *pauseB, *resetB, *videoB, *audioB, *tapeB, *diskB, *photoB, *warpB, *gearB,
        *joyEmuB;
    QMenu *joyEmuMenu() const { return joyEmuMenu_.get(); }
    QAction *joyEmuItem(int tag) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void show(zphJumpingButton *button, const QString &image);
    void layoutButtons();

    std::unique_ptr<Ui::zphOSDControlViewController> ui;
    QPointer<zphMonitorWindowController> monitor_;
    bool inside_ = false;
    std::atomic<bool> visible_{false};
    std::unique_ptr<QMenu> joyEmuMenu_;
    int joyEmuTag_ = kJoyEmuOff;
    QGraphicsOpacityEffect *effect;
    QPointer<QPropertyAnimation> animation;
    std::vector<zphJumpingButton *> buttons;
};
