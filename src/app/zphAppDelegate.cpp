#include "zphAppDelegate.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>

#include "media/disk/zphDskDecoder.h"
#include "misc/zphPrintable.h"
#include "zphAboutWindowController.h"
#include "platform/ui/zphAlert.h"
#include "platform/ui/zphApplication.h"
#include "zphArchitecture.h"
#include "platform/zphFairGate.h"
#include "platform/ui/zphImageNamed.h"
#include "host/input/zphInputManager.h"
#include "panels/zphZxSpectrum48kConfigViewController.h"
#include "panels/zphSnapshotStore.h"
#include "panels/zphZxSpectrum48kKeyboardConfigViewController.h"
#include "spectrum/zphMachineProtocol.h"
#include "zphMachinesCollectionViewController.h"
#include "zphMainWindowController.h"
#include "host/zphMainView.h"
#include "zphMonitorWindowController.h"
#include "zphOSDViewController.h"
#include "platform/ui/zphUiTime.h"

namespace {

// The game pads' polling: while one is plugged in, and while none is.
constexpr int kPadPollMs = 8, kPadWatchMs = 100;

zphAppDelegate *theDelegate = nullptr;

// "The machine 'A' could not be saved: REASON.", one line per machine.
QString notSaved(const std::vector<std::string> &titles, const std::vector<std::string> &reasons) {
    QStringList lines;
    for (size_t i = 0; i < titles.size(); ++i) {
        QString reason = i < reasons.size() ? QString::fromStdString(reasons[i]).trimmed() : QString();
        while (reason.endsWith('.')) reason.chop(1);
        lines << QString("The machine '%1' could not be saved%2.")
                     .arg(QString::fromStdString(titles[i]), reason.isEmpty() ? QString() : ": " + reason);
    }
    return lines.join("\n");
}

}  // namespace

zphAppDelegate::zphAppDelegate() {
    theDelegate = this;
    // The end of the responder chain.
    if (auto *app = qobject_cast<zphApplication *>(QCoreApplication::instance()))
        app->setActionHandler([this](const std::string &action, QObject *sender, bool perform) {
            if (!respondsTo(action)) return false;
            if (perform) this->perform(action, sender);
            return true;
        });
    zphDocumentController::shared().setFactory([] { return std::make_shared<zphArchitecture>(); });
    // exit, not quit: quit would first ask every window to close.
    finished = [] { QCoreApplication::exit(0); };
}

zphAppDelegate::~zphAppDelegate() {
    // The windows stop (sound, display tick, work queue) before anything
    // they use goes; then the launcher and its documents.
    delete openP.data();
    delete saveP.data();
    stopAll();
    windows.clear();
    about.reset();
    main.reset();
    if (auto *app = qobject_cast<zphApplication *>(QCoreApplication::instance())) app->setActionHandler(nullptr);
    if (theDelegate == this) theDelegate = nullptr;
}

zphAppDelegate *zphAppDelegate::instance() { return theDelegate; }

void zphAppDelegate::awakeFromNib() {
    // The launcher's pictures (the icon, the title, the library's
    // decoration) are drawn on worker threads while its widgets are built.
    zphPrefetchImages({"zephyrine", "zephyrineTitle", "libraryDecoration"});
    main = std::make_unique<zphMainWindowController>();
    main->window();
    main->machines()->openWindow = [this](std::shared_ptr<zphArchitecture> doc) { newWindow(doc); };
    main->machines()->loadRecentMachines();
    main->showWindow();
    if (const QPixmap icon = zphImageNamed("zephyrine"); !icon.isNull()) QApplication::setWindowIcon(QIcon(icon));
    inputM = startGamepads(this, [this] { return keyMonitor(); });
    about = std::make_unique<zphAboutWindowController>();
}

void zphAppDelegate::installKeyboardAndPadPanels(zphMonitorWindowController &window, zphInputManager &input) {
    auto *config = new zphZxSpectrum48kConfigViewController(window.machine(), input, &window);
    auto *keyboard = new zphZxSpectrum48kKeyboardConfigViewController(window.machine(), &window);
    window.configView = config;
    window.keyboardController = keyboard;
    window.addPanel(config);
    window.addPanel(keyboard);
    // The key-mapping panel opens from the configuration panel and returns to it.
    QPointer<zphMonitorWindowController> target(&window);
    config->showKeyboardPanel = [target, keyboard] {
        if (target) target->transitionTo(keyboard);
    };
    keyboard->onCloseBlock = [target, config] {
        if (target) target->transitionTo(config);
    };
}

zphInputManager *zphAppDelegate::startGamepads(QObject *owner, std::function<zphMonitorWindowController *()> key) {
    zphInputManager *input = &zphInputManager::manager();
    // Each event goes to the machine window that is key at that moment.
    input->setOnJoyPlugged([key](const std::shared_ptr<zphGamepad> &pad) {
        if (zphMonitorWindowController *w = key()) w->joyPlugged(*pad);
    });
    input->setOnJoyUnplugged([key](const std::shared_ptr<zphGamepad> &pad) {
        if (zphMonitorWindowController *w = key()) w->joyUnplugged(*pad);
    });
    input->setOnJoy([key](const std::shared_ptr<zphGamepad> &pad, uint32_t element, uint32_t value) {
        if (zphMonitorWindowController *w = key(); w && w->machine()) w->machine()->joy(pad, element, value);
    });
    input->setOnSaveFailed([key](const std::string &message) {
        if (zphMonitorWindowController *w = key(); w && w->osdController())
            w->osdController()->showMessage(QString::fromStdString(message), QPixmap());
    });
    // The pads are polled on the main thread: every 8 ms while one is
    // plugged in, otherwise ten times a second to find one plugged in (the
    // faster poll woke an idle window's main thread 125 times a second).
    // The matching starts at the first poll, after the window's first
    // frame: opening the platform's joysticks waits for its sound to be
    // ready and enumerates the devices, which no first frame needs.
    auto *poll = new QTimer(owner);
    QObject::connect(poll, &QTimer::timeout, owner, [input, poll] {
        if (!input->matching()) input->setup();
        input->poll();
        const int interval = input->padCount() ? kPadPollMs : kPadWatchMs;
        if (poll->interval() != interval) poll->setInterval(interval);
    });
    poll->start(kPadWatchMs);
    return input;
}

void zphAppDelegate::tellMissingRoms(zphMonitorWindowController &window) {
    const std::vector<std::string> missing = window.machine()->romErrors();
    if (missing.empty()) return;
    QStringList lines;
    bool unusable = false;
    for (const std::string &m : missing) {
        std::fprintf(stderr, "zephyrine: %s\n", zphPrintable(m).c_str());
        unusable |= m.find(" is not usable: ") != std::string::npos;
        // "...; looked for: a, b" as one file a line.
        QString text = QString::fromStdString(zphPrintable(m));
        const int list = text.indexOf("; looked for:");
        if (list >= 0) {
            const QStringList files = text.mid(list + 13).trimmed().split(", ", Qt::SkipEmptyParts);
            text = text.left(list) + ". Looked for:\n    " + files.join("\n    ");
        }
        lines << text;
    }
    const bool standsIn = std::all_of(missing.begin(), missing.end(), [](const std::string &m) {
        return m.find(" stands in") != std::string::npos || m.find(" is used instead") != std::string::npos;
    });
    zphAlert(window.window(), unusable ? "The machine's ROM is not usable." : "The machine's ROM is missing.",
             lines.join("\n\n") +
                 (standsIn ? QString("\n\nThe machine runs on what stands in until the file is put right.")
                           : "\n\nUntil " + QString(missing.size() > 1 ? "these images are" : "this image is") +
                                 " in one of these folders, the machine has nothing to run and its screen stays "
                                 "black."));
}

void zphAppDelegate::showMachineWindow(zphMonitorWindowController &window) {
    window.showWindow();
    window.resume();
    window.window()->activateWindow();
    window.monitor()->setFocus(Qt::OtherFocusReason);
}

QString zphAppDelegate::modelSnapshotFolder(const std::string &className) {
    return zphMachinesCollectionViewController::applicationSupportFolder() + "/Models/" +
           QString::fromStdString(className);
}

std::shared_ptr<zphMonitorWindowController> zphAppDelegate::modelWindow(std::shared_ptr<zphMachineProtocol> machine,
                                                                        bool nullSink) {
    auto window = std::make_shared<zphMonitorWindowController>();
    window->setUseNullSink(nullSink);
    window->setMachine(machine);
    machine->setRunning(true);  // a new machine is switched on
    // No document: the snapshots live in a folder of their own, kept for
    // the next run of the same model.
    auto store = std::make_shared<zphSnapshotFolder>(modelSnapshotFolder(machine->className()).toStdString(), machine);
    window->setSnapshotStore(store);
    machine->setOnPadSnapshot([store](const zphMachineSnapshot &snapshot) {
        const std::string name = store->snapshotPath("snapshot");
        return store->saveSnapshot(snapshot, name) ? name : std::string();
    });
    // So is its key map, read back when the same model starts again.
    const QString keyFile = modelSnapshotFolder(machine->className()) + "/keyboard";
    if (QFile file(keyFile); file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.read(1 << 16);
        const std::vector<uint8_t> keys(bytes.begin(), bytes.end());
        if (keys.size() == machine->machineKeysSnap().size()) machine->loadMachineKeys(&keys);
    }
    std::weak_ptr<zphMachineProtocol> weakMachine = machine;
    machine->setOnKeysChanged([weakMachine, keyFile] {
        QMetaObject::invokeMethod(
            qApp,
            [weakMachine, keyFile] {
                const auto m = weakMachine.lock();
                if (!m) return;
                const std::vector<uint8_t> keys = m->machineKeysSnap();
                QDir().mkpath(QFileInfo(keyFile).absolutePath());
                QSaveFile file(keyFile);
                if (!file.open(QIODevice::WriteOnly) ||
                    file.write(reinterpret_cast<const char *>(keys.data()), qint64(keys.size())) != qint64(keys.size()) ||
                    !file.commit())
                    std::fprintf(stderr, "zephyrine: cannot write %s\n", keyFile.toUtf8().constData());
            },
            Qt::QueuedConnection);
    });
    QPointer<zphMonitorWindowController> self(window.get());
    zphInputManager *input = startGamepads(window.get(), [self]() -> zphMonitorWindowController * {
        return self && self->isWindowLoaded() && QApplication::activeWindow() == self->window() ? self.data()
                                                                                                : nullptr;
    });
    window->setPanelMaker([input](zphMonitorWindowController &w) { installKeyboardAndPadPanels(w, *input); });
    showMachineWindow(*window);
    tellMissingRoms(*window);
    return window;
}

zphMonitorWindowController *zphAppDelegate::keyMonitor() const {
    QWidget *active = QApplication::activeWindow();
    if (!active) return nullptr;
    for (const auto &w : windows)
        if (w.controller->isWindowLoaded() && w.controller->window() == active) return w.controller.get();
    return nullptr;
}

zphMonitorWindowController *zphAppDelegate::windowFor(const zphArchitecture *document) const {
    for (const auto &w : windows)
        if (w.document.get() == document) return w.controller.get();
    return nullptr;
}

zphMonitorWindowController *zphAppDelegate::newWindow(const std::shared_ptr<zphArchitecture> &document) {
    if (!document || !document->machine()) return nullptr;
    auto found = std::find_if(windows.begin(), windows.end(),
                              [&](const Window &w) { return w.document->machine() == document->machine(); });
    if (found == windows.end()) {
        auto controller = std::make_shared<zphMonitorWindowController>();
        controller->setUseNullSink(useNullSink);
        controller->setMachine(document->machine());
        // The picture and sound settings and the snapshots are the document's.
        controller->setMachinePanels(document->machinePanels());
        controller->setSnapshotStore(document->snapshotStore());
        // Built with the window's own panels, after its first frame.
        controller->setPanelMaker([self = QPointer<zphAppDelegate>(this)](zphMonitorWindowController &window) {
            if (self && self->inputM) installKeyboardAndPadPanels(window, *self->inputM);
        });
        std::weak_ptr<zphArchitecture> weak = document;
        QPointer<zphAppDelegate> self(this);
        // A changed key map is stored at once.
        document->machine()->setOnKeysChanged([weak, self] {
            QMetaObject::invokeMethod(
                qApp,
                [weak, self] {
                    if (const auto doc = weak.lock(); doc && self) {
                        std::string error;
                        if (!doc->saveMain(&error)) self->alertSaveFailed({doc->title()}, error);
                    }
                },
                Qt::QueuedConnection);
        });
        // A pad's fast snapshot goes into the document under a free name.
        document->machine()->setOnPadSnapshot([weak](const zphMachineSnapshot &snapshot) {
            const auto doc = weak.lock();
            if (!doc) return std::string();
            const std::string name = doc->snapshotPath("snapshot");
            return doc->saveSnapshot(snapshot, name) ? name : std::string();
        });
        windows.push_back({controller, document});
        const zphArchitecture *doc = document.get();
        controller->onDidClose = [self, doc] {
            if (!self) return;
            for (const auto &w : self->windows)
                if (w.document.get() == doc) return self->windowClosed(w);
        };
        showMachineWindow(*controller);
        tellMissingRoms(*controller);
        return controller.get();
    }
    zphMonitorWindowController *controller = found->controller.get();
    showMachineWindow(*controller);
    return controller;
}

bool zphAppDelegate::saveWindowDocument(const Window &window, std::string *error) {
    // What a deck or drive still holds is written first: disks with
    // pending writes.
    if (!window.document->machine()->flushDisks()) {
        if (error) {
            *error = "a disk could not be saved";
            for (uint32_t unit = 0; unit < 4; ++unit)
                if (const auto disk = window.document->machine()->disk(unit); disk && disk->handle()->dirty) {
                    *error = "its disk '" + zphPrintableName(disk->path()).toStdString() +
                             "' could not be saved: " + disk->saveError();
                    break;
                }
        }
        return false;
    }
    // Taken between two frames even while the machine warps.
    zphFairGate::Pass pass(window.controller->machineGate().get());
    return window.document->saveMain(error);
}

void zphAppDelegate::windowClosed(const Window &window) {
    // The user closed a machine window: its machine is paused; store it.
    std::string error;
    if (!saveWindowDocument(window, &error)) {
        std::fprintf(stderr, "zephyrine: %s: %s\n", window.document->fileURL().c_str(), error.c_str());
        alertSaveFailed({window.document->title()}, error);
    }
    if (main) main->machines()->machineWindowClosed(window.document.get());
    if (!quitting_ && !anyMachineWindowVisible() && main && !main->window()->isVisible())
        QTimer::singleShot(0, this, [this] { applicationShouldTerminate(); });
}

void zphAppDelegate::alertSaveFailed(const std::vector<std::string> &titles, const std::string &reason) {
    zphAlert(main ? main->window() : nullptr, "Error", notSaved(titles, {reason}));
}

void zphAppDelegate::onDebug() {
    if (auto *w = keyMonitor()) w->perform("onDebug:", this);
}

void zphAppDelegate::onMachineStopped(QObject *sender) {
    for (const auto &w : windows)
        if (w.controller.get() == sender && main) main->machines()->machineStopped(w.document.get());
}

void zphAppDelegate::onWindowMachinesMenu() {
    if (main) main->showWindow();
}

void zphAppDelegate::openFiles(const std::vector<std::string> &files) {
    if (!main) return;
    main->showWindow();
    main->window()->raise();
    main->window()->activateWindow();
    zphMachinesCollectionViewController *library = main->machines();
    for (const std::string &path : files) {
        const std::string key = zphDocumentController::canonicalPath(path);
        const auto &docs = library->machinesDocuments();
        const auto listed = std::find_if(docs.begin(), docs.end(), [&](const auto &doc) { return doc && doc->fileURL() == key; });
        // Opened as a double click opens it: its window, and the library's
        // running section.
        if (listed != docs.end()) library->itemSelected(0, "recent", listed->get());
        else if (library->addExisting(QString::fromStdString(path)))
            library->itemSelected(0, "recent", library->machinesDocuments().back().get());
    }
}

void zphAppDelegate::onAbout() {
    if (about) about->showWindow();
}

QFileDialog *zphAppDelegate::openPanel() {
    if (!openP) openP = zphMakePanel(false);
    return openP;
}

QFileDialog *zphAppDelegate::savePanel() {
    if (!saveP) saveP = zphMakePanel(true);
    return saveP;
}

bool zphAppDelegate::anyMachineWindowVisible() const {
    return std::any_of(windows.begin(), windows.end(), [](const Window &w) {
        return w.controller->isWindowLoaded() && w.controller->window()->isVisible();
    });
}

void zphAppDelegate::applicationShouldTerminate() {
    if (quitting_) return;
    quitting_ = true;
    std::vector<Window> failed;
    std::vector<std::string> titles, reasons;
    for (const auto &w : windows) {
        if (!w.controller->isWindowLoaded() || !w.controller->window()->isVisible()) continue;
        std::string error;
        if (saveWindowDocument(w, &error)) {
            w.controller->close();
        } else {
            std::fprintf(stderr, "zephyrine: %s: %s\n", w.document->fileURL().c_str(), error.c_str());
            failed.push_back(w);
            titles.push_back(w.document->title());
            reasons.push_back(error);
        }
    }
    if (failed.empty()) {
        QTimer::singleShot(zphUiMs(0.1), this, [this] { waitAllWindowsClose(); });
        return;
    }
    if (main && !main->window()->isVisible()) main->showWindow();
    quitAlert_ = zphAlert(nullptr, "Error", notSaved(titles, reasons), {"Quit anyway", "Cancel"});
    connect(quitAlert_, &QMessageBox::finished, this, [this, failed](int button) {
        const bool anyway = button == 0;
        quitAlert_ = nullptr;
        if (!anyway) {
            quitting_ = false;  // the windows that could not be saved stay
            return;
        }
        for (const auto &w : failed) w.controller->close();
        QTimer::singleShot(zphUiMs(0.1), this, [this] { waitAllWindowsClose(); });
    }, Qt::SingleShotConnection);
}

void zphAppDelegate::waitAllWindowsClose() {
    if (anyMachineWindowVisible()) {
        QTimer::singleShot(zphUiMs(0.1), this, [this] { waitAllWindowsClose(); });
        return;
    }
    // A list whose last write failed is tried once more.
    if (main) main->machines()->saveUnsavedList();
    stopAll();
    if (finished) finished();
}

void zphAppDelegate::stopAll() {
    for (const auto &w : windows) w.controller->shutdown();
}

bool zphAppDelegate::respondsTo(const std::string &action) const {
    // Asked by the launcher as it closes.
    if (action == "hasMachineWindows:") return anyMachineWindowVisible();
    static const char *const names[] = {"onDebug:", "onMachineStopped:", "onWindowMachinesMenu:", "onAbout:",
                                        "onQuit:"};
    return std::any_of(std::begin(names), std::end(names), [&](const char *n) { return action == n; });
}

void zphAppDelegate::perform(const std::string &action, QObject *sender) {
    if (action == "onDebug:") onDebug();
    else if (action == "onMachineStopped:") onMachineStopped(sender);
    else if (action == "onWindowMachinesMenu:") onWindowMachinesMenu();
    else if (action == "onAbout:") onAbout();
    else if (action == "onQuit:") applicationShouldTerminate();
}
