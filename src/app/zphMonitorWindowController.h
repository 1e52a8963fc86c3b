// One emulated machine in one window. The controller owns the machine's
// work queue "WarpQueue", on which every frame of the machine runs; the
// emulation view (zphMainView) and the audio engine whose sound-card demand
// paces the frames; the panels that slide in by shrinking the picture into
// their placeholder; the on-screen display and control bar floating over
// the picture; and power, pause, hard reset, warp, the frame-rate title and
// closing.
//
//   auto window = std::make_shared<zphMonitorWindowController>();
//   window->setMachine(machine);   // before the window loads
//   window->showWindow();          // builds everything (windowDidLoad)
//   window->resume();              // picture, machine and sound run
//
// Threads: actions, panels, the overlay and the title on the main thread;
// frames, the warp loop and the power and pause toggles on the WarpQueue.
// The warp state and the frame counters are atomic values.
#pragma once

#include <QPointer>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "kit/zphBackgroundViewDelegate.h"
#include "zphFrameRate.h"
#include "panels/zphTransitionViewController.h"
#include "platform/ui/zphWindowController.h"

class QAbstractAnimation;
class QKeyEvent;
class QMainWindow;
class zphAudioEngine;
class zphBackgroundViewDraw;
class zphFairGate;
class zphMainView;
class zphOSDControlViewController;
class zphOSDViewController;
class zphSerialQueue;
class zphMachineProtocol;
class zphMachinePanels;
class zphDskDecoder;
class zphPadProtocol;
class zphMediaLoader;
class zphOSDLastSnapshot;
class zphPlus2DatacorderView;
class zphSelectMediaWindowController;
class zphSnapshotListViewController;
class zphSnapshotStore;
class zphSnapshotViewController;
namespace Ui {
class zphMonitorWindowController;
}

class zphMonitorWindowController : public zphWindowController, public zphBackgroundViewDelegate {
    Q_OBJECT

public:
    // The fixed text of a machine that is off; it names the power
    // command's key (the table below).
    static constexpr const char *kPowerOffText = "Power Off. Press F2 to power on.";

    // The window's commands, one table for its menus, their keys and the
    // README's list: the menu, the item's object name and text, its key and
    // a second key (portable key-sequence texts, none when null). A null
    // name is a separator. The keys are function keys (Shift+ for the
    // panels), which no Spectrum key needs, and Escape while a panel is open
    // (BREAK otherwise); the Meta keys are kept beside them, though most
    // desktops take Meta for themselves.
    struct Command {
        const char *menu, *name, *text, *key, *extra;
        void (zphMonitorWindowController::*run)();
    };
    static const std::vector<Command> &commands();
    // The window's title: the machine's name (its document's, else its
    // model's), the frame rate, and whether it is paused or off.
    QString titleName() const;
    QString title() const;

    explicit zphMonitorWindowController(QObject *parent = nullptr);
    ~zphMonitorWindowController() override;

    // Once, before the window loads: installs the machine's on-screen
    // message closure.
    void setMachine(std::shared_ptr<zphMachineProtocol> machine);
    // The picture draws, the machine runs unpaused, the sound plays.
    void resume();
    // The per-frame hook: counts frames and sets the title once a second.
    void frameDone();

    // Actions.
    void onStartStop();
    void onPauseRun();
    void onHardReset() { hardReset(); }
    void hardReset();
    void onWarp() { toggleWarp(); }
    void toggleWarp();
    void onWarpOff(QObject *sender = nullptr);
    void onFullscreen();
    // The tape play and stop commands: the on-screen message, then the tape
    // panel's deck plays (or stops, when it moves) or stops.
    void onCassettePlay();
    void onCassetteStop();
    // The tape panel's deck (none without a tape panel).
    zphPlus2DatacorderView *datacorder() const;
    // The debugger panel: refreshed and toggled; refused while warping.
    void debug();
    void onAudioPanel() {
        loadPanels();
        togglePanel(audioController);
    }
    void onVideoPanel() {
        loadPanels();
        togglePanel(videoController);
    }
    void onCassettePanel() {
        loadPanels();
        togglePanel(tapeController);
    }
    void onDiskPanel() {
        loadPanels();
        togglePanel(diskController);
    }
    void onConfigPanel() {
        loadPanels();
        togglePanel(configView);
    }
    void onSnapshotPanel() {
        loadPanels();
        togglePanel(snapController);
    }
    void onSnapshotListPanel() {
        loadPanels();
        if (snapController) togglePanel(snapListController);
    }
    void onKeyboardPanel() {
        loadPanels();
        togglePanel(keyboardController);
    }
    // Escape, or a click on the picture: the panel shown closes.
    void closePanel() {
        if (currentPanel_) transitionTo(nullptr);
    }
    // The machine's panels (tape and disk, sound and picture, snapshots,
    // the debugger) are built once the window's first frame is on the
    // screen, one group per turn of the event loop, so that they do not
    // hold the first picture back; the actions that show a panel, Open and
    // this build what is left at once. Until then their pointers below are
    // null.
    void loadPanels();
    bool panelsLoaded() const { return panelSteps >= kPanelSteps; }
    // Panels made elsewhere (the application's configuration panels) are
    // made by this, with the window's own; set before the window loads.
    void setPanelMaker(std::function<void(zphMonitorWindowController &)> maker) { panelMaker = std::move(maker); }
    // The keyboard joystick type chosen on the control bar.
    // The control bar's joystick emulation menu: the keyboard pad's
    // interface, or off (256).
    void joyEmuType(int tag);
    // A game pad came or went: "Joystick Plugged" / "Joystick Unplugged"
    // with the pad's picture.
    void joyPlugged(const zphPadProtocol &pad);
    void joyUnplugged(const zphPadProtocol &pad);
    void zphMouseDown(zphBackgroundView *) override {}

    // Panels: lays a panel's view over the picture area (hidden until a
    // transition shows it). The window's own panels go through it; so do
    // panels made elsewhere.
    void addPanel(zphTransitionViewController *panel);
    void togglePanel(zphTransitionViewController *panel);
    void transitionTo(zphTransitionViewController *panel);
    void transitionTo(zphTransitionViewController *panel, double speed);
    bool isTransitioning() const { return transitioning; }

    bool respondsTo(const std::string &action) const override;
    void perform(const std::string &action, QObject *sender) override;

    // Accessors.
    std::shared_ptr<zphMachineProtocol> machine() const { return machine_; }
    zphMainView *monitor() const { return monitor_; }
    zphTransitionViewController *currentPanel() const { return currentPanel_; }
    QWidget *mainView() const { return mainView_; }
    std::shared_ptr<zphAudioEngine> audioEngine() const { return audioEngine_; }
    zphOSDViewController *osdController() const { return osdController_.get(); }
    zphOSDControlViewController *osdControl() const { return osdControl_.get(); }
    zphBackgroundViewDraw *contentView() const { return contentView_; }
    std::shared_ptr<zphSerialQueue> warpQueue() const { return warpQueue_; }
    std::shared_ptr<zphFairGate> machineGate() const { return gate; }
    bool warping() const { return eState.load() != 0; }
    // Fast frames run by warp loops so far (benchmarks and tests).
    uint64_t warpFrames() const { return warpFrames_.load(); }
    // The control bar's auto-hide timer runs.
    bool osdTimerActive() const { return timer != nullptr; }
    // The machine's sound and picture panels (made here unless given) and
    // where its snapshots are kept (none: the snapshot panels are not
    // made); before the window loads.
    void setMachinePanels(std::shared_ptr<zphMachinePanels> panels) { machinePanels_ = std::move(panels); }
    std::shared_ptr<zphMachinePanels> machinePanels() const { return machinePanels_; }
    void setSnapshotStore(std::shared_ptr<zphSnapshotStore> store) { snapshotStore_ = std::move(store); }
    zphOSDLastSnapshot *osdLast() const { return osdLast_.get(); }
    // The sound output: the card (default) or the null sink; before the
    // window loads.
    void setUseNullSink(bool on) { nullSink = on; }
    // Called when the user has closed the window and the machine is paused
    // (the document then stores it).
    std::function<void()> onDidClose;
    // Opening a file: a machine with both a tape deck and disk drives asks
    // which one (the select-media sheet); otherwise the one it has loads.
    void openDocument();
    void setMediaLoaders(std::shared_ptr<zphMediaLoader> tape, std::shared_ptr<zphMediaLoader> disk);
    zphSelectMediaWindowController *selectMedia() const { return selectMedia_.get(); }
    // Stops the sound, the display tick and the work queue (the machine is
    // kept); the window goes.
    void shutdown();

    zphTransitionViewController *debugController = nullptr, *audioController = nullptr,
                                *videoController = nullptr, *tapeController = nullptr, *diskController = nullptr,
                                *configView = nullptr, *keyboardController = nullptr, *snapController = nullptr,
                                *snapListController = nullptr;

protected:
    std::unique_ptr<QWidget> loadWindow() override;
    void windowDidLoad() override;
    bool windowShouldClose() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void warp();
    void buildMenus(QMainWindow *window);
    // Which commands can run now (panels the machine has, a panel open).
    void updateCommands();
    // A key the window's commands take, not the Spectrum.
    bool isWindowKey(const QKeyEvent &key) const;
    // The keyboard goes back to the picture when nothing else in the
    // window wants it (after a dialog, a sheet, a popover or a panel).
    void restoreFocus();
    void updateTitle();
    // Power or pause changed on the work queue: the bar's pictures and the
    // title follow.
    void machineStateChanged();
    void onAbout();
    void onMachinesWindow();
    void onCloseWindow();
    // Where the picture goes for a panel: its placeholder, or, for a panel
    // without one, a strip in the corner that a click leaves the panel by.
    bool hasPlaceHolder(zphTransitionViewController *panel) const;
    QRect stripRect() const;
    void endWarp();
    void windowDidResize();
    void mouseMoved(QWidget *from, const QPoint &pos);
    void timerOsd();
    QRect placeHolderRect(zphTransitionViewController *panel);
    // Moves `view` to `to` (hidden when `shown` is false) beside the given
    // animations; `completion` runs once when they stop, finished or cut
    // short, and then the window takes panel requests again.
    void animateTransition(QWidget *view, bool shown, QRect to, double speed,
                           std::vector<QAbstractAnimation *> animations, std::function<void()> completion);
    void watchMouse(QWidget *widget);
    void installPanels();
    void installLastSnapshot();
    void buildPanelStep(int step);
    void buildPanelsLater();
    static constexpr int kPanelSteps = 4;
    int panelSteps = 0;
    std::function<void(zphMonitorWindowController &)> panelMaker;
    void showLastSnapshot(bool paused);
    // A disk could not be written back (told once until a save succeeds):
    // an alert that offers to save the disk elsewhere, through the shared
    // save panel.
    void diskSaveFailed(const std::shared_ptr<zphDskDecoder> &disk, const std::string &path, bool changed,
                        const std::string &reason);
    void saveDiskElsewhere(const std::shared_ptr<zphDskDecoder> &disk, const QString &path);
    std::vector<const zphDskDecoder *> toldDisks_;

    std::atomic<uint64_t> lastTime{0};
    std::atomic<int64_t> lastRate{-1};  // the latest second's frame count, -1 before the first
    std::vector<std::pair<const Command *, QAction *>> commandActions;
    zphFrameRate frameRate_;
    std::atomic<uint32_t> eState{0};
    std::shared_ptr<zphSerialQueue> warpQueue_;
    bool transitioning = false;
    bool osdShadow = false;
    QTimer *timer = nullptr;
    std::shared_ptr<zphMachineProtocol> machine_;
    zphMainView *monitor_ = nullptr;
    QPointer<zphTransitionViewController> currentPanel_;
    QWidget *mainView_ = nullptr;
    std::shared_ptr<zphAudioEngine> audioEngine_;
    std::unique_ptr<zphOSDViewController> osdController_;
    std::unique_ptr<zphOSDControlViewController> osdControl_;
    zphBackgroundViewDraw *contentView_ = nullptr;
    std::unique_ptr<Ui::zphMonitorWindowController> ui;
    std::shared_ptr<zphFairGate> gate;
    std::atomic<uint64_t> warpFrames_{0};
    std::vector<QPointer<zphTransitionViewController>> panels;
    bool nullSink = false;
    bool shutDown = false;
    // The power and pause the title and the bar last showed; a look a few
    // times a second catches a change made by anyone (the console, a
    // breakpoint, a game pad's Pause, the library).
    bool shownRunning = false, shownPaused = false;
    QTimer *stateWatch = nullptr;
    std::shared_ptr<zphMediaLoader> tapeLoader, diskLoader;
    std::unique_ptr<zphSelectMediaWindowController> selectMedia_;
    int joyEmuTag = 256;
    // The sound panel is the current one (read by frameDone on any queue);
    // a meter update is queued on the main thread.
    std::atomic<bool> audioPanelShown{false}, levelsPending{false};
    std::shared_ptr<zphMachinePanels> machinePanels_;
    std::shared_ptr<zphSnapshotStore> snapshotStore_;
    std::unique_ptr<zphSnapshotViewController> snapPanel_;
    std::unique_ptr<zphSnapshotListViewController> snapListPanel_;
    std::unique_ptr<zphOSDLastSnapshot> osdLast_;
};
