#include "zphMonitorWindowController.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QWindow>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "debugger/zphDebugViewController.h"
#include "media/disk/zphDskDecoder.h"
#include "misc/zphPrintable.h"
#include "platform/ui/zphAlert.h"
#include "platform/ui/zphRunPanel.h"
#include "zphAppDelegate.h"
#include "kit/AutolayoutExtension.h"
#include "ui_zphMonitorWindowController.h"
#include "misc/zphAbsoluteTime.h"
#include "host/audio/zphAudioEngine.h"
#include "kit/zphBackgroundViewDraw.h"
#include "platform/zphFairGate.h"
#include "platform/ui/zphFocusHome.h"
#include "platform/ui/zphImageNamed.h"
#include "host/zphMainView.h"
#include "kit/zphNSColors.h"
#include "zphArchitecture.h"
#include "zphOSDControlViewController.h"
#include "zphOSDViewController.h"
#include "zphSelectMediaWindowController.h"
#include "platform/zphSerialQueue.h"
#include "panels/zphMediaPanel.h"
#include "panels/zphTransitionViewController.h"
#include "platform/ui/zphUiTime.h"
#include "spectrum/zphMachineProtocol.h"
#include "panels/zphPlus2DatacorderViewController.h"
#include "kit/zphImageView.h"
#include "panels/zphAudioViewController.h"
#include "panels/zphMachinePanels.h"
#include "panels/zphOSDLastSnapshot.h"
#include "panels/zphSnapshotListViewController.h"
#include "panels/zphSnapshotViewController.h"
#include "panels/zphVideoViewController.h"

namespace {

// A loader for the select-media sheet over a media panel the window owns:
// nothing once the panel is gone.
std::shared_ptr<zphMediaLoader> zphPanelLoader(zphTransitionViewController *panel) {
    struct Loader : zphMediaLoader {
        QPointer<zphTransitionViewController> panel;
        void loadMedia(int drive) override {
            if (auto *loader = dynamic_cast<zphMediaLoader *>(panel.data())) loader->loadMedia(drive);
        }
    };
    if (!dynamic_cast<zphMediaLoader *>(panel)) return nullptr;
    auto loader = std::make_shared<Loader>();
    loader->panel = panel;
    return loader;
}

// In warp a frame is displayed every 50 ms, or less often where drawing one
// takes long (a single core, a software rasteriser): the next waits at least
// kWarpDrawsApart times as long as the last one took to reach the screen, so
// that the picture keeps a small share of the time (about a ninth where the
// draw keeps a core busy) and the fast frames the rest; and never more than
// a second.
constexpr double kWarpDisplayNs = 50'000'000.0, kWarpDisplayMostNs = 1'000'000'000.0;
constexpr double kWarpDrawsApart = 8.0;

// How often the window looks whether the machine was paused, resumed or
// switched off by someone else than its own commands.
constexpr int kStateWatchMs = 200;

QPixmap osdPicture(const zphOsdImage &image) {
    if (!image.resource.empty()) return zphImageNamed(QString::fromStdString(image.resource));
    if (image.picture.width == 0 || image.picture.height == 0 ||
        image.picture.pixels.size() < size_t(image.picture.width) * image.picture.height)
        return {};
    const QImage picture(reinterpret_cast<const uchar *>(image.picture.pixels.data()), int(image.picture.width),
                         int(image.picture.height), QImage::Format_RGBA8888);
    return QPixmap::fromImage(picture.copy());
}

}  // namespace

zphMonitorWindowController::zphMonitorWindowController(QObject *parent)
    : zphWindowController(parent), gate(std::make_shared<zphFairGate>()) {}

zphMonitorWindowController::~zphMonitorWindowController() { shutdown(); }

void zphMonitorWindowController::setMachine(std::shared_ptr<zphMachineProtocol> machine) {
    machine_ = std::move(machine);
    QPointer<zphMonitorWindowController> self(this);
    machine_->setOnOsdEvent([self](const std::string &text, uint32_t size, const zphOsdImage &image) {
        if (!self || !self->osdController_) return;
        self->osdController_->showMessage(QString::fromStdString(text), size, osdPicture(image));
        if (self->machine_) self->showLastSnapshot(self->machine_->paused());
    });
    machine_->setOnFastSnap([self](const zphImage &picture) {
        if (self && self->osdLast_) self->osdLast_->imageView()->setImage(QPixmap::fromImage(zphPictureImage(picture)));
    });
}

std::unique_ptr<QWidget> zphMonitorWindowController::loadWindow() {
    // The control bar's pictures are drawn while the window is built.
    zphPrefetchImages(zphOSDControlViewController::pictureNames());
    ui = std::make_unique<Ui::zphMonitorWindowController>();
    auto window = std::make_unique<QMainWindow>();
    ui->setupUi(window.get());
    return window;
}

void zphMonitorWindowController::watchMouse(QWidget *widget) {
    widget->setMouseTracking(true);
    widget->installEventFilter(this);
}

void zphMonitorWindowController::windowDidLoad() {
    // A window loaded again after it was shut down is shut down again when
    // it goes.
    shutDown = false;
    mainView_ = ui->mainView;
    QMainWindow *window = static_cast<QMainWindow *>(this->window());

    // The work queue of every frame of this machine.
    warpQueue_ = std::make_shared<zphSerialQueue>("WarpQueue");
    std::weak_ptr<zphSerialQueue> queue = warpQueue_;
    machine_->setQueue([queue](std::function<void()> block) {
        if (const auto q = queue.lock()) q->async(std::move(block));
    });
    QPointer<zphMonitorWindowController> self(this);
    machine_->setMainQueue([self](std::function<void()> block) {
        if (self) QMetaObject::invokeMethod(self, std::move(block), Qt::QueuedConnection);
    });
    // Disk write-backs run on the work queue; a failure is told here.
    std::weak_ptr<zphMachineProtocol> weakMachine = machine_;
    machine_->setDiskSaveObserver([self, weakMachine](uint32_t unit, const std::string &path, bool ok) {
        const auto m = weakMachine.lock();
        std::shared_ptr<zphDskDecoder> disk = m ? m->disk(unit) : nullptr;
        if (!disk) return;
        const bool changed = disk->fileChanged();
        const std::string reason = ok ? std::string() : disk->saveError();
        QMetaObject::invokeMethod(
            qApp,
            [self, disk, path, ok, changed, reason] {
                if (!self) return;
                auto &told = self->toldDisks_;
                if (ok) told.erase(std::remove(told.begin(), told.end(), disk.get()), told.end());
                else self->diskSaveFailed(disk, path, changed, reason);
            },
            Qt::QueuedConnection);
    });

    // The black screen holding the picture; it moves and shrinks when a
    // panel opens, and a click on it closes the panel.
    contentView_ = new zphBackgroundViewDraw(mainView_);
    contentView_->setObjectName("contentView");
    contentView_->setGeometry(mainView_->rect());
    contentView_->setBackgroundColor(zphNSColors::black());
    monitor_ = new zphMainView(contentView_);
    monitor_->setObjectName("monitor");
    monitor_->setMachine(machine_);
    monitor_->setMachineGate(gate);
    monitor_->resizeWithOldSuperviewSize();
    monitor_->setOnFrameDone([this] { frameDone(); });

    // The sound, which paces the frames.
    audioEngine_ = zphAudioEngine::create();
    audioEngine_->setMainView(monitor_->producer());
    audioEngine_->setup(warpQueue_, nullSink ? zphAudioOutput::Kind::nullSink : zphAudioOutput::Kind::device);
    audioEngine_->play();

    // The overlay: the on-screen display and the control bar float over
    // the picture as children of the picture area, placed by constraints.
    osdController_ = std::make_unique<zphOSDViewController>();
    QWidget *osd = osdController_->view();
    osd->setParent(mainView_);
    AutolayoutExtension::addStringConstraints(mainView_, {"V:|-32-[osd(64)]", "[osd(700)]"}, {{"osd", osd}});
    AutolayoutExtension::addCenterConstraint(mainView_, osd, Qt::Horizontal, 1, 1);

    osdControl_ = std::make_unique<zphOSDControlViewController>();
    osdControl_->setMonitor(this);
    if (machine_->traits().diskPanel.empty()) osdControl_->hideDisk();
    osdControl_->setupOSD();
    QWidget *bar = osdControl_->view();
    bar->setParent(mainView_);
    AutolayoutExtension::addStringConstraints(mainView_, {"V:[osd(70)]-6-|", "[osd(706)]"}, {{"osd", bar}});
    AutolayoutExtension::addCenterConstraint(mainView_, bar, Qt::Horizontal, 1, 1);

    installLastSnapshot();

    // Mouse movement anywhere over the picture area shows the bar.
    for (QWidget *w : {mainView_, static_cast<QWidget *>(contentView_), static_cast<QWidget *>(monitor_), bar})
        watchMouse(w);
    for (QWidget *w : bar->findChildren<QWidget *>()) watchMouse(w);

    contentView_->show();
    contentView_->raise();
    osd->raise();
    bar->show();
    bar->raise();
    contentView_->onClick = [self] {
        if (self && self->currentPanel_) self->transitionTo(nullptr);
    };

    buildMenus(window);
    mainView_->installEventFilter(this);

    if (!machine_->running()) osdController_->fixedText(kPowerOffText, zphImageNamed("osdPowerOff"));
    lastRate = -1;
    updateTitle();
    if (!stateWatch) {
        stateWatch = new QTimer(this);
        stateWatch->setInterval(kStateWatchMs);
        connect(stateWatch, &QTimer::timeout, this, [this] {
            if (shutDown || !isWindowLoaded() || !machine_) return;
            if (machine_->running() != shownRunning || machine_->paused() != shownPaused) machineStateChanged();
        });
    }
    stateWatch->start();
    // The picture takes every key but the window's own.
    monitor_->setWindowKeys([this](const QKeyEvent &key) { return isWindowKey(key); });
    window->installEventFilter(this);
    // A dialog, sheet or popup of this window that goes away without the
    // display giving the window back its activation (a bare X server has no
    // window manager to do it) leaves the keys nowhere: take it back. But
    // while a dialog of this window is still up (a popup such as a file
    // panel's list of completions went from over it), the keys are the
    // dialog's: the window it blocks would drop them.
    auto ownFocus = std::make_shared<bool>(false);
    auto watched = std::make_shared<std::vector<QPointer<QWindow>>>();
    const auto owned = [this](QWindow *w) {
        QWindow *own = this->window()->windowHandle();
        QWindow *parent = w ? w->transientParent() : nullptr;
        while (parent && parent != own) parent = parent->transientParent();
        return parent != nullptr;
    };
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this, ownFocus, watched, owned](QWindow *now) {
        if (shutDown || !isWindowLoaded() || !now) return;
        QWindow *own = this->window()->windowHandle();
        const bool popup = now->type() == Qt::Popup && *ownFocus;
        *ownFocus = now == own || owned(now) || popup;
        if (!*ownFocus || now == own || std::count(watched->begin(), watched->end(), now)) return;
        std::erase_if(*watched, [](const QPointer<QWindow> &w) { return !w; });
        watched->push_back(now);
        const auto gone = [this, owned] {
            QTimer::singleShot(0, this, [this, owned] {
                if (shutDown || !isWindowLoaded() || !this->window()->isVisible()) return;
                QWindow *focus = QGuiApplication::focusWindow();
                if (focus && focus->isVisible()) return;
                if (QWindow *modal = QGuiApplication::modalWindow(); modal && modal->isVisible() && owned(modal)) {
                    modal->requestActivate();
                    return;
                }
                this->window()->activateWindow();
                restoreFocus();
            });
        };
        connect(now, &QWindow::visibleChanged, this, [gone](bool visible) {
            if (!visible) gone();
        });
        connect(now, &QObject::destroyed, this, gone);
    });
    monitor_->setFocus();

    // The panels wait until the first frame is on the screen (or until
    // something asks for one).
    panelSteps = 0;
    auto first = std::make_shared<QMetaObject::Connection>();
    *first = connect(monitor_, &zphMainView::frameSwapped, this, [this, first] {
        const bool picture = monitor_->uploads() > 0 || !machine_->running() || machine_->paused();
        if (!picture) return;
        QObject::disconnect(*first);
        buildPanelsLater();
    });
}

// ---- menus and their keys ----

const std::vector<zphMonitorWindowController::Command> &zphMonitorWindowController::commands() {
    using W = zphMonitorWindowController;
    static const std::vector<Command> table = {
        {"Machine", "actionOpen", "Open...", "F3", "Meta+O", &W::openDocument},
        {"Machine", nullptr, nullptr, nullptr, nullptr, nullptr},
        {"Machine", "actionPower", "Power On/Off", "F2", "Meta+Return", &W::onStartStop},
        {"Machine", "actionPause", "Pause/Run", "F4", "Meta+P", &W::onPauseRun},
        {"Machine", "actionHardReset", "Hard Reset", "F5", "Meta+R", &W::hardReset},
        {"Machine", nullptr, nullptr, nullptr, nullptr, nullptr},
        {"Machine", "actionWarp", "Warp", "F9", "Meta+W", &W::toggleWarp},
        {"Machine", nullptr, nullptr, nullptr, nullptr, nullptr},
        {"Machine", "actionClose", "Close Window", "F10", "Meta+Q", &W::onCloseWindow},
        {"Tape", "actionPlayTape", "Play Tape", "F6", "Meta+T", &W::onCassettePlay},
        {"Tape", "actionStopTape", "Stop Tape", "F7", "Meta+Shift+T", &W::onCassetteStop},
        {"Panels", "actionVideoPanel", "Picture", "Shift+F1", nullptr, &W::onVideoPanel},
        {"Panels", "actionAudioPanel", "Sound", "Shift+F2", nullptr, &W::onAudioPanel},
        {"Panels", "actionCassettePanel", "Tape Deck", "Shift+F3", nullptr, &W::onCassettePanel},
        {"Panels", "actionDiskPanel", "Disk Drives", "Shift+F4", nullptr, &W::onDiskPanel},
        {"Panels", "actionSnapshotPanel", "Snapshots", "Shift+F5", nullptr, &W::onSnapshotPanel},
        {"Panels", "actionSnapshotListPanel", "Snapshot List", "Shift+F6", nullptr, &W::onSnapshotListPanel},
        {"Panels", "actionConfigPanel", "Configuration", "Shift+F7", nullptr, &W::onConfigPanel},
        {"Panels", "actionKeyboardPanel", "Key Mapping", "Shift+F8", nullptr, &W::onKeyboardPanel},
        {"Panels", "actionDebug", "Debugger", "F12", "Meta+D", &W::debug},
        {"Panels", nullptr, nullptr, nullptr, nullptr, nullptr},
        {"Panels", "actionClosePanel", "Close Panel", "Escape", nullptr, &W::closePanel},
        {"View", "actionFullScreen", "Full Screen", "F11", "Meta+F", &W::onFullscreen},
        {"View", nullptr, nullptr, nullptr, nullptr, nullptr},
        {"View", "actionMachines", "Machines", "F8", nullptr, &W::onMachinesWindow},
        {"Help", "actionAbout", "About Zephyrine", "F1", nullptr, &W::onAbout},
    };
    return table;
}

void zphMonitorWindowController::buildMenus(QMainWindow *window) {
    // No mnemonics: Alt is a Spectrum key.
    QMenuBar *bar = window->menuBar();
    bar->clear();
    commandActions.clear();
    std::map<std::string, QMenu *> menus;
    for (const Command &command : commands()) {
        QMenu *&menu = menus[command.menu];
        if (!menu) {
            menu = bar->addMenu(command.menu);
            menu->setObjectName(QString("menu") + command.menu);
            connect(menu, &QMenu::aboutToShow, this, [this] { updateCommands(); });
        }
        if (!command.name) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(command.text);
        action->setObjectName(command.name);
        QList<QKeySequence> keys;
        for (const char *key : {command.key, command.extra})
            if (key) keys << QKeySequence(QString::fromLatin1(key), QKeySequence::PortableText);
        action->setShortcuts(keys);
        const auto run = command.run;
        connect(action, &QAction::triggered, this, [this, run] { (this->*run)(); });
        commandActions.emplace_back(&command, action);
    }
    updateCommands();
}

void zphMonitorWindowController::updateCommands() {
    if (commandActions.empty()) return;
    const bool loaded = panelsLoaded();
    // A panel the machine lacks: none on a machine without drives; the
    // others are known once the panels are built.
    const auto have = [loaded](zphTransitionViewController *panel) { return !loaded || panel != nullptr; };
    const bool disk = !machine_->traits().diskPanel.empty();
    for (const auto &[command, action] : commandActions) {
        const std::string name = command->name;
        if (name == "actionDiskPanel") action->setVisible(disk);
        else if (name == "actionConfigPanel") action->setEnabled(have(configView));
        else if (name == "actionKeyboardPanel") action->setEnabled(have(keyboardController));
        else if (name == "actionSnapshotPanel" || name == "actionSnapshotListPanel")
            action->setEnabled(have(snapController));
        else if (name == "actionClosePanel") action->setEnabled(currentPanel_ != nullptr);
    }
}

bool zphMonitorWindowController::isWindowKey(const QKeyEvent &key) const {
    const QKeySequence pressed(key.keyCombination());
    for (const auto &[command, action] : commandActions)
        if (action->isEnabled() && action->isVisible() && action->shortcuts().contains(pressed)) return true;
    return false;
}

void zphMonitorWindowController::onAbout() {
    QWidget *w = window();
    zphSendAction("onAbout:", w, w);
}

void zphMonitorWindowController::onMachinesWindow() {
    QWidget *w = window();
    zphSendAction("onWindowMachinesMenu:", w, w);
}

void zphMonitorWindowController::onCloseWindow() { window()->close(); }

void zphMonitorWindowController::restoreFocus() {
    if (!isWindowLoaded() || !monitor_ || shutDown) return;
    QWidget *w = window();
    QWidget *focus = QApplication::focusWidget();
    // The keyboard stays where the user or the panel put it inside a panel
    // on show (a console line, a name being edited, the key-mapping
    // keyboard), the one sliding in included: the window can become active
    // in the middle of a transition. Anywhere else, or nowhere, it comes
    // back to the picture.
    const bool inPanel = focus && focus->isVisible() && std::any_of(panels.begin(), panels.end(), [focus](const auto &p) {
        return p && p->view()->isVisible() && p->view()->isAncestorOf(focus);
    });
    if (focus == monitor_ || inPanel) return;
    if (focus && focus->window() != w) return;  // another window holds it
    monitor_->setFocus(Qt::OtherFocusReason);
}

// ---- the machine's panels, built after the first frame ----

void zphMonitorWindowController::buildPanelStep(int step) {
    QPointer<zphMonitorWindowController> self(this);
    switch (step) {
    case 0: {
        // The machine's own tape and disk panels.
        const zphPanelMessage say = [self](const QString &text) {
            if (self && self->osdController_) self->osdController_->showMessage(text, {});
        };
        const zphModelTraits traits = machine_->traits();
        if (!tapeController) tapeController = zphMakeMediaPanel(traits.cassettePanel, machine_, say, gate, this);
        if (!diskController) diskController = zphMakeMediaPanel(traits.diskPanel, machine_, say, gate, this);
        addPanel(tapeController);
        addPanel(diskController);
        // The select-media sheet and Open reach the panels through loaders
        // that outlive neither them nor the window.
        if (!tapeLoader) tapeLoader = zphPanelLoader(tapeController);
        if (!diskLoader) diskLoader = zphPanelLoader(diskController);
        if (selectMedia_) selectMedia_->setLoaders(tapeLoader, diskLoader);
        break;
    }
    case 1:
        installPanels();
        break;
    case 2:
        // The debugger panel, given the machine.
        if (!debugController) {
            auto *debugger = new zphDebugViewController(nullptr, this);
            debugger->setMachine(machine_);
            debugController = debugger;
        }
        addPanel(debugController);
        break;
    case 3:
        if (panelMaker) panelMaker(*this);
        break;
    }
    if (panelsLoaded()) updateCommands();
}

void zphMonitorWindowController::buildPanelsLater() {
    // One step per turn of the event loop, so that frames go on between.
    QTimer::singleShot(0, this, [this] {
        if (shutDown || !isWindowLoaded() || panelSteps >= kPanelSteps) return;
        buildPanelStep(panelSteps++);
        if (panelSteps < kPanelSteps) buildPanelsLater();
    });
}

void zphMonitorWindowController::loadPanels() {
    if (shutDown || !isWindowLoaded()) return;
    while (panelSteps < kPanelSteps) buildPanelStep(panelSteps++);
}

// ---- running ----

void zphMonitorWindowController::resume() {
    monitor_->run(true);
    machine_->setPaused(false);
    audioEngine_->play();
    osdControl_->setupOSD();
    showLastSnapshot(false);
    updateTitle();
}

void zphMonitorWindowController::frameDone() {
    // The sound panel's meters, on the main thread, while it is shown; one
    // request at a time, so that warp's fast frames do not flood the queue.
    if (audioPanelShown.load() && !levelsPending.exchange(true)) {
        QPointer<zphMonitorWindowController> panelSelf(this);
        QMetaObject::invokeMethod(
            this,
            [panelSelf] {
                if (!panelSelf) return;
                panelSelf->levelsPending = false;
                if (panelSelf->audioController && panelSelf->currentPanel_ == panelSelf->audioController)
                    static_cast<zphAudioViewController *>(panelSelf->audioController)->setLevels();
            },
            Qt::QueuedConnection);
    }
    const std::optional<uint32_t> rate = frameRate_.frameDone(zphGetTime());
    if (!rate) return;
    lastRate = *rate;
    QPointer<zphMonitorWindowController> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self) self->updateTitle();
        },
        Qt::QueuedConnection);
}

QString zphMonitorWindowController::titleName() const {
    if (snapshotStore_)
        if (const std::string name = snapshotStore_->documentName(); !name.empty()) return QString::fromStdString(name);
    if (!machine_) return {};
    const std::string cls = machine_->className();
    for (const auto &[name, leaf] : zphArchitecture::directArch())
        if (leaf->cls == cls) return QString::fromStdString(name);
    return QString::fromStdString(cls);
}

QString zphMonitorWindowController::title() const {
    QString text = titleName();
    text += text.isEmpty() ? "Zephyrine" : QString::fromUtf8(" \u2014 Zephyrine");
    if (const int64_t count = lastRate.load(); count >= 0)
        text += QString::asprintf(" fps:%d (%.0f%%)", int(count), double(count) * 2.0);
    if (machine_ && !machine_->running()) text += " (off)";
    else if (machine_ && machine_->paused()) text += " (paused)";
    return text;
}

void zphMonitorWindowController::updateTitle() {
    if (!isWindowLoaded() || shutDown) return;
    shownRunning = machine_ && machine_->running();
    shownPaused = machine_ && machine_->paused();
    window()->setWindowTitle(title());
}

// ---- power, pause, reset, warp ----

void zphMonitorWindowController::endWarp() {
    if (eState.exchange(0) != 0) audioEngine_->play();
    osdController_->fixedText(QString(), QPixmap());
}

void zphMonitorWindowController::machineStateChanged() {
    osdControl_->setupOSD();
    updateTitle();
}

void zphMonitorWindowController::onStartStop() {
    // During warp the loop holds the work queue: end it first, so the toggle
    // runs after the frame in progress and not when warp would have ended.
    if (warping()) endWarp();
    if (machine_->running()) {
        osdController_->fixedText(kPowerOffText, zphImageNamed("osdPowerOff"));
    } else {
        osdController_->fixedText(QString(), QPixmap());
        osdController_->showMessage("Power On", zphImageNamed("osdPowerOn"));
    }
    const auto machine = machine_;
    QPointer<zphMonitorWindowController> self(this);
    warpQueue_->async([machine, self] {
        if (!machine->running()) machine->resetMachine();
        machine->setRunning(!machine->running());
        if (machine->running()) machine->setPaused(false);
        QMetaObject::invokeMethod(self, [self] { if (self) self->machineStateChanged(); }, Qt::QueuedConnection);
    });
}

void zphMonitorWindowController::onPauseRun() {
    if (warping()) endWarp();
    if (machine_->paused()) osdController_->showMessage("Running", zphImageNamed("osdPlay"));
    else osdController_->showMessage("Paused", zphImageNamed("osdPause"));
    showLastSnapshot(!machine_->paused());
    const auto machine = machine_;
    QPointer<zphMonitorWindowController> self(this);
    warpQueue_->async([machine, self] {
        machine->setPaused(!machine->paused());
        QMetaObject::invokeMethod(self, [self] { if (self) self->machineStateChanged(); }, Qt::QueuedConnection);
    });
}

void zphMonitorWindowController::hardReset() {
    eState = 0;
    const auto machine = machine_;
    const auto engine = audioEngine_;
    zphMainView *view = monitor_;
    warpQueue_->sync([&] {
        machine->resetMachine();
        engine->play();
        view->reset();
    });
    osdController_->fixedText(QString(), QPixmap());
}

void zphMonitorWindowController::toggleWarp() {
    if (warping()) {
        eState = 0;
        audioEngine_->play();
    } else {
        eState = 1;
        audioEngine_->stop();
        warpQueue_->async([this] { warp(); });
    }
    if (warping()) osdController_->fixedText("Warping...", zphImageNamed("osdWarp"));
    else osdController_->fixedText(QString(), QPixmap());
}

void zphMonitorWindowController::onWarpOff(QObject *) {
    if (warping()) {
        eState = 0;
        audioEngine_->play();
    }
    osdController_->fixedText(QString(), QPixmap());
}

void zphMonitorWindowController::warp() {
    if (eState == 0) return;
    const std::shared_ptr<zphFrameProducer> producer = monitor_->producer();
    const std::shared_ptr<zphMachineProtocol> machine = machine_;
    const zphMainView *view = monitor_;
    while (eState != 0) {
        if (!machine->running() || machine->paused()) {
            // Nothing to run: wait rather than spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        const uint64_t t = zphGetTime();
        const double apart = std::clamp(kWarpDrawsApart * view->drawNs(), kWarpDisplayNs, kWarpDisplayMostNs);
        if (zphGetTimeDiffNs(lastTime.load(), t) > apart) {
            lastTime = t;
            producer->render();
        } else {
            machine->doFrame(true);
            warpFrames_.fetch_add(1, std::memory_order_relaxed);
            frameDone();
        }
        // Between frames, whoever waits for the machine's monitor (keys,
        // clicks) goes first.
        gate->letWaitersIn();
    }
}

void zphMonitorWindowController::onFullscreen() {
    QWidget *w = window();
    if (w->isFullScreen()) w->showNormal();
    else w->showFullScreen();
}

// ---- panels ----

void zphMonitorWindowController::addPanel(zphTransitionViewController *panel) {
    if (!panel) return;
    window();
    QWidget *view = panel->view();
    view->setParent(mainView_);
    AutolayoutExtension::addStringConstraints(mainView_, {"|-0-[d]-0-|", "V:|-0-[d]-0-|"}, {{"d", view}});
    view->stackUnder(contentView_);
    mainView_->layout()->activate();
    view->hide();
    panels.push_back(panel);
}

void zphMonitorWindowController::togglePanel(zphTransitionViewController *panel) {
    if (!panel) return;
    loadPanels();
    transitionTo(panel == currentPanel_ ? nullptr : panel);
}

void zphMonitorWindowController::transitionTo(zphTransitionViewController *panel) { transitionTo(panel, 0.5); }

bool zphMonitorWindowController::hasPlaceHolder(zphTransitionViewController *panel) const {
    return panel && panel->placeHolder() && panel->view()->isAncestorOf(panel->placeHolder());
}

QRect zphMonitorWindowController::stripRect() const {
    // A 4:3 picture in the bottom right-hand corner, a fifth of the width.
    const QRect area = mainView_->rect();
    const int width = std::max(160, area.width() / 5), height = width * 3 / 4, margin = 12;
    return QRect(area.right() + 1 - margin - width, area.bottom() + 1 - margin - height, width, height);
}

QRect zphMonitorWindowController::placeHolderRect(zphTransitionViewController *panel) {
    QWidget *view = panel->view();
    view->show();
    // A view that was hidden has stale geometry: lay it out now.
    mainView_->layout()->setGeometry(mainView_->rect());
    if (view->layout()) view->layout()->activate();
    if (!hasPlaceHolder(panel)) return stripRect();
    QWidget *holder = panel->placeHolder();
    return QRect(holder->mapTo(mainView_, QPoint(0, 0)), holder->size());
}

void zphMonitorWindowController::transitionTo(zphTransitionViewController *panel, double speed) {
    monitor_->run(false);
    machine_->setDebugging(panel && panel == debugController ? 1 : 0);
    if (transitioning) return;
    if (panel == currentPanel_) {  // nothing to move
        monitor_->run(true);
        return;
    }
    transitioning = true;
    if (panel) zphControlsTakeNoClickFocus(panel->view());
    QWidget *bar = osdControl_->view();
    zphTransitionViewController *old = currentPanel_;
    if (!panel) {
        animateTransition(contentView_, true, mainView_->rect(), speed, {old->animateOut()}, [this, old, bar] {
            old->view()->hide();
            currentPanel_ = nullptr;
            audioPanelShown = false;
            bar->show();
            osdControl_->setVisible(true);
        });
    } else if (old) {
        const QRect to = placeHolderRect(panel);
        animateTransition(contentView_, true, to, speed, {old->animateOut(), panel->animateIn()},
                          [this, old, panel] {
                              old->view()->hide();
                              currentPanel_ = panel;
                              audioPanelShown = panel == audioController;
                          });
    } else {
        if (osdLast_) osdLast_->view()->hide();
        const QRect to = placeHolderRect(panel);
        // The bar fades out with its own animation, and takes no fade-in
        // from the mouse until the panel closes again.
        osdControl_->setVisible(false);
        osdControl_->fadeTo(0.0, speed);
        animateTransition(contentView_, true, to, speed, {panel->animateIn()}, [this, panel, bar] {
            bar->hide();
            currentPanel_ = panel;
            audioPanelShown = panel == audioController;
        });
    }
}

void zphMonitorWindowController::animateTransition(QWidget *view, bool shown, QRect to, double speed,
                                                   std::vector<QAbstractAnimation *> animations,
                                                   std::function<void()> completion) {
    view->setVisible(shown);
    view->raise();
    osdController_->view()->raise();
    osdControl_->view()->raise();
    auto *group = new QParallelAnimationGroup(this);
    if (shown) {
        auto *move = new QPropertyAnimation(view, "geometry");
        move->setDuration(zphUiMs(speed));
        move->setEndValue(to);
        move->setEasingCurve(QEasingCurve::InOutQuad);
        group->addAnimation(move);
    }
    for (QAbstractAnimation *a : animations)
        if (a) group->addAnimation(a);
    // The end, once, however the group stops: an animation started on the
    // same property elsewhere stops the group without finishing it.
    auto ended = [this, group, completion = std::move(completion), done = false]() mutable {
        if (done) return;
        done = true;
        group->deleteLater();
        transitioning = false;
        if (shutDown || !monitor_) return;  // the window went meanwhile
        completion();
        monitor_->run(true);
        // The picture where the panel wants it, even when the movement was
        // cut short.
        windowDidResize();
        osdControl_->setupOSD();
        updateCommands();
        restoreFocus();
    };
    connect(group, &QAbstractAnimation::stateChanged, this,
            [ended](QAbstractAnimation::State now, QAbstractAnimation::State) mutable {
                if (now == QAbstractAnimation::Stopped) ended();
            });
    group->start();
}

// ---- the machine's panels ----

void zphMonitorWindowController::installPanels() {
    if (!machinePanels_) machinePanels_ = std::make_shared<zphMachinePanels>(machine_);
    zphAudioViewController *audio = machinePanels_->audioController();
    audio->setEngine(audioEngine_);
    audioController = audio;
    addPanel(audio);
    zphVideoViewController *video = machinePanels_->videoController();
    video->setEmulationView(monitor_);
    videoController = video;
    addPanel(video);

    QPointer<zphMonitorWindowController> self(this);
    if (snapshotStore_) {
        snapPanel_ = std::make_unique<zphSnapshotViewController>();
        snapPanel_->setMachine(machine_);
        snapPanel_->setStore(snapshotStore_);
        snapPanel_->onOpenList = [self] {
            if (self) self->onSnapshotListPanel();
        };
        snapPanel_->onEndWarp = [self] {
            if (self && self->warping()) self->endWarp();
        };
        snapController = snapPanel_.get();
        addPanel(snapController);
        snapListPanel_ = std::make_unique<zphSnapshotListViewController>();
        snapListPanel_->setDoc(snapshotStore_);
        snapListController = snapListPanel_.get();
        addPanel(snapListController);
    }
}

void zphMonitorWindowController::installLastSnapshot() {
    QPointer<zphMonitorWindowController> self(this);
    // The last fast snapshot over the paused picture; a click goes back to it.
    osdLast_ = std::make_unique<zphOSDLastSnapshot>();
    QWidget *last = osdLast_->view();
    last->setParent(mainView_);
    AutolayoutExtension::addCenterConstraint(mainView_, last, Qt::Horizontal, 1, 0);
    AutolayoutExtension::addCenterConstraint(mainView_, last, Qt::Vertical, 1, 1);
    last->hide();
    osdLast_->imageView()->onClick = [self](zphImageView *) {
        if (!self) return;
        const auto snapshot = self->machine_->lastSnapshot();
        if (!snapshot) return;
        self->machine_->loadSnapshot(*snapshot);
        self->machine_->setPaused(false);
        self->osdLast_->view()->hide();
        self->osdControl_->setupOSD();
        self->osdController_->showMessage("Last snapshot loaded", zphImageNamed("photo"));
    };
}

void zphMonitorWindowController::showLastSnapshot(bool paused) {
    if (!osdLast_) return;
    QWidget *last = osdLast_->view();
    if (paused && !osdLast_->imageView()->image().isNull() && !currentPanel_) {
        last->show();
        last->raise();
    } else {
        last->hide();
    }
}

// ---- window events ----

void zphMonitorWindowController::windowDidResize() {
    if (!mainView_) return;
    if (transitioning) return;  // the transition places the screen when it ends
    if (currentPanel_) contentView_->setGeometry(placeHolderRect(currentPanel_));
    else contentView_->setGeometry(mainView_->rect());
}

void zphMonitorWindowController::mouseMoved(QWidget *from, const QPoint &pos) {
    QWidget *bar = osdControl_->view();
    // The bar is hidden while a panel is open or opening; movement then
    // does nothing.
    if (bar->isHidden() || !osdControl_->visible()) return;
    const QPoint inMain = from->mapTo(mainView_, pos);
    if (!mainView_->rect().contains(inMain)) return;
    if (timer) {
        osdShadow = true;
        return;
    }
    osdShadow = false;
    timer = new QTimer(this);
    timer->setInterval(zphUiMs(1.0));
    connect(timer, &QTimer::timeout, this, [this] { timerOsd(); });
    timer->start();
    osdControl_->showShadowed();
}

void zphMonitorWindowController::timerOsd() {
    if (osdShadow) {
        osdShadow = false;
        return;
    }
    timer->stop();
    timer->deleteLater();
    timer = nullptr;
    osdControl_->hideShadowed();
}

bool zphMonitorWindowController::eventFilter(QObject *watched, QEvent *event) {
    if (isWindowLoaded() && watched == window() && event->type() == QEvent::WindowActivate) {
        // Back from a dialog, a sheet or another window.
        QMetaObject::invokeMethod(this, [this] { restoreFocus(); }, Qt::QueuedConnection);
    } else if (watched == mainView_ && event->type() == QEvent::Resize) {
        QMetaObject::invokeMethod(this, [this] { windowDidResize(); }, Qt::QueuedConnection);
    } else if (event->type() == QEvent::MouseMove && watched->isWidgetType()) {
        mouseMoved(static_cast<QWidget *>(watched), static_cast<QMouseEvent *>(event)->position().toPoint());
    }
    return zphWindowController::eventFilter(watched, event);
}

bool zphMonitorWindowController::windowShouldClose() {
    // Warp ends before the machine is paused; the sound stops; the machine
    // is paused between frames on its queue.
    eState = 0;
    audioEngine_->stop();
    zphSendAction("onMachineStopped:", this, window());
    const auto machine = machine_;
    warpQueue_->sync([machine] { machine->setPaused(true); });
    if (onDidClose) QMetaObject::invokeMethod(this, [this] { if (onDidClose) onDidClose(); }, Qt::QueuedConnection);
    return true;
}

void zphMonitorWindowController::setMediaLoaders(std::shared_ptr<zphMediaLoader> tape,
                                                 std::shared_ptr<zphMediaLoader> disk) {
    tapeLoader = std::move(tape);
    diskLoader = std::move(disk);
    if (selectMedia_) selectMedia_->setLoaders(tapeLoader, diskLoader);
}

void zphMonitorWindowController::openDocument() {
    loadPanels();
    const zphModelTraits traits = machine_->traits();
    const bool tape = !traits.cassettePanel.empty(), disk = !traits.diskPanel.empty();
    if (tape && disk) {
        if (!selectMedia_) {
            selectMedia_ = std::make_unique<zphSelectMediaWindowController>();
            selectMedia_->setLoaders(tapeLoader, diskLoader);
        }
        selectMedia_->beginSheet(window());
    } else if (disk && diskLoader) {
        diskLoader->loadMedia(0);
    } else if (tapeLoader) {
        tapeLoader->loadMedia(0);
    }
}

zphPlus2DatacorderView *zphMonitorWindowController::datacorder() const {
    const auto *panel = qobject_cast<zphPlus2DatacorderViewController *>(tapeController);
    return panel ? panel->datacorder() : nullptr;
}

void zphMonitorWindowController::onCassettePlay() {
    osdController_->showMessage("Tape playing", zphImageNamed("tape"));
    if (auto *deck = datacorder()) deck->onPlay();
}

void zphMonitorWindowController::onCassetteStop() {
    osdController_->showMessage("Tape stopped", zphImageNamed("tape"));
    if (auto *deck = datacorder()) deck->onStop();
}

void zphMonitorWindowController::debug() {
    if (warping()) return;
    loadPanels();
    if (!debugController) return;
    if (auto *debugger = qobject_cast<zphDebugViewController *>(debugController)) debugger->update();
    togglePanel(debugController);
}

bool zphMonitorWindowController::respondsTo(const std::string &action) const {
    static const char *const names[] = {"onStartStop:", "onPauseRun:", "onHardReset:", "onWarp:",
                                        "onWarpOff:",   "onFullscreen:", "onAudioPanel:", "onVideoPanel:",
                                        "onCassettePanel:", "onDiskPanel:", "onConfigPanel:",
                                        "onSnapshotPanel:", "onSnapshotListPanel:", "openDocument:", "onDebug:",
                                        "onCassettePlay:", "onCassetteStop:"};
    for (const char *name : names)
        if (action == name) return true;
    return false;
}

void zphMonitorWindowController::perform(const std::string &action, QObject *sender) {
    if (action == "onStartStop:") onStartStop();
    else if (action == "onPauseRun:") onPauseRun();
    else if (action == "onHardReset:") onHardReset();
    else if (action == "onWarp:") onWarp();
    else if (action == "onWarpOff:") onWarpOff(sender);
    else if (action == "onFullscreen:") onFullscreen();
    else if (action == "onAudioPanel:") onAudioPanel();
    else if (action == "onVideoPanel:") onVideoPanel();
    else if (action == "onCassettePanel:") onCassettePanel();
    else if (action == "onDiskPanel:") onDiskPanel();
    else if (action == "onConfigPanel:") onConfigPanel();
    else if (action == "onSnapshotPanel:") onSnapshotPanel();
    else if (action == "onSnapshotListPanel:") onSnapshotListPanel();
    else if (action == "openDocument:") openDocument();
    else if (action == "onDebug:") debug();
    else if (action == "onCassettePlay:") onCassettePlay();
    else if (action == "onCassetteStop:") onCassetteStop();
}

// ---- closing down ----

void zphMonitorWindowController::shutdown() {
    if (shutDown) return;
    shutDown = true;
    // In order: warp ends, the sound stops (no more frame steps are asked
    // for), the display tick ends, the work queue finishes what it holds
    // (the last frame included) and its thread ends; only then do the view
    // and the machine go.
    eState = 0;
    // The panels finish what must not be lost (a recording, written disks)
    // while the machine is still whole.
    for (const auto &panel : panels)
        if (panel) panel->windowWillClose();
    if (timer) {
        timer->stop();
        delete timer;
        timer = nullptr;
    }
    if (stateWatch) stateWatch->stop();
    if (audioEngine_) {
        audioEngine_->stop();
        audioEngine_->setMainView(nullptr);
    }
    if (monitor_) {
        monitor_->run(false);
        monitor_->stopDisplayLink();
        monitor_->setOnFrameDone(nullptr);
    }
    if (warpQueue_) warpQueue_->sync([] {});
    if (machine_) {
        machine_->setQueue(nullptr);
        machine_->setMainQueue(nullptr);
        machine_->setOnOsdEvent(nullptr);
        machine_->setOnFastSnap(nullptr);
        machine_->setDiskSaveObserver(nullptr);
    }
    warpQueue_.reset();
    audioEngine_.reset();
    selectMedia_.reset();
    osdControl_.reset();
    osdController_.reset();
    snapPanel_.reset();
    snapListPanel_.reset();
    osdLast_.reset();
    // The panels belong to the machine (its settings, its tape and disks) and
    // outlive the window: a window opened again shows them as they were.
    for (zphTransitionViewController *panel :
         {audioController, videoController, tapeController, diskController, debugController})
        if (panel && panel->view()) {
            panel->view()->hide();
            panel->view()->setParent(nullptr);
        }
    panels.clear();
    destroyWindow();
    monitor_ = nullptr;
    contentView_ = nullptr;
    mainView_ = nullptr;
}

void zphMonitorWindowController::joyEmuType(int tag) {
    joyEmuTag = tag;
    if (machine_) machine_->setJoyEmuType(static_cast<uint32_t>(tag));
}

void zphMonitorWindowController::joyPlugged(const zphPadProtocol &pad) {
    if (osdController_) osdController_->showMessage("Joystick Plugged", 22, osdPicture(pad.gamepadImage()));
}

void zphMonitorWindowController::joyUnplugged(const zphPadProtocol &pad) {
    if (osdController_) osdController_->showMessage("Joystick Unplugged", 22, osdPicture(pad.gamepadImage()));
}

void zphMonitorWindowController::diskSaveFailed(const std::shared_ptr<zphDskDecoder> &disk, const std::string &path,
                                                bool changed, const std::string &reason) {
    if (shutDown || !isWindowLoaded() || !window()->isVisible()) return;  // the closing save tells it
    if (std::find(toldDisks_.begin(), toldDisks_.end(), disk.get()) != toldDisks_.end()) return;
    toldDisks_.push_back(disk.get());
    const QString name = zphPrintableName(path);
    const QString message = changed ? QString("The disk '%1' was changed by another program.").arg(name)
                                    : QString("The disk '%1' could not be saved.").arg(name);
    const QString informative =
        (changed ? QString("Its file is no longer the one the machine read, so it is not written over.")
                 : QString("The reason: %1.").arg(QString::fromStdString(reason))) +
        "\n\nThe machine keeps its disk with what it wrote; save it elsewhere to keep that.";
    std::fprintf(stderr, "zephyrine: cannot save the disk %s: %s\n", zphPrintable(path).c_str(), reason.c_str());
    QMessageBox *box = zphAlert(window(), message, informative, {"Save Elsewhere…", "Not Now"});
    if (!box) return;
    QPointer<zphMonitorWindowController> self(this);
    std::weak_ptr<zphDskDecoder> weak = disk;
    connect(box, &QMessageBox::finished, this, [self, weak](int button) {
        const auto d = weak.lock();
        if (!self || !d || button != 0) return;
        QFileDialog *panel = zphAppDelegate::instance() ? zphAppDelegate::instance()->savePanel()
                                                        : zphMakePanel(true, true);
        zphRunPanel(panel, self->window(), {"dsk"}, [self, weak](const QStringList &files) {
            const auto d = weak.lock();
            if (self && d && !files.isEmpty()) self->saveDiskElsewhere(d, files.first());
        });
    }, Qt::SingleShotConnection);
}

void zphMonitorWindowController::saveDiskElsewhere(const std::shared_ptr<zphDskDecoder> &disk, const QString &path) {
    bool ok;
    std::string reason;
    {
        std::lock_guard<std::recursive_mutex> lock(machine_->monitor);
        disk->setPath(path.toStdString());
        ok = disk->saveEDsk();
        if (ok) disk->handle()->dirty = 0;
        reason = disk->saveError();
    }
    toldDisks_.erase(std::remove(toldDisks_.begin(), toldDisks_.end(), disk.get()), toldDisks_.end());
    if (!ok) diskSaveFailed(disk, path.toStdString(), false, reason);
}
