// zephyrine: the emulator. Opens the launcher with the machines library;
// with --model, one machine window of that model instead, without the
// library (its snapshots and key map are kept in the data folder's
// Models/CLASS). "zephyrine --help" lists the options, the models and the ROM
// folders.
//
// Machine packages named on the command line are added to the library and
// opened. One program runs the library of a data folder: started again on
// it, the program hands its packages to the running one, whose launcher
// comes forward, and ends (platform/zphSingleInstance.h).
//
// --null-sink runs without the sound card (paced in real time); --seconds
// quits after N seconds (saving every machine), saving the front window's
// picture with --screenshot.
//
// The command line is read, and the machine made, before the application
// object exists, so that --help and mistakes need no display.
//
// ZEPHYRINE_FIRST_FRAME=print (or quit) prints how long the program took to
// put its first picture on the screen (platform/zphStartupClock.h).
#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/zphApplication.h"
#include "platform/zphAudioOutput.h"
#include "platform/zphException.h"
#include "platform/zphSingleInstance.h"
#include "platform/zphStartupClock.h"
#include "zphAppDelegate.h"
#include "zphMainWindowController.h"
#include "host/audio/zphAudioEngine.h"
#include "host/zphMainView.h"
#include "misc/zphCommandLine.h"
#include "misc/zphDataFolder.h"
#include "misc/zphPrintable.h"
#include "spectrum/zphModelRegistry.h"
#include "zphMonitorWindowController.h"
#include "spectrum/zphRomLoader.h"
#include "spectrum/zphMachineProtocol.h"

namespace {

// What the command line asks for.
struct Settings {
    std::string model, roms, screenshot;
    double seconds = 0;
    bool nullSink = false, help = false;
    std::vector<std::string> packages;  // machine packages to open
};

// The options, each with its help and how it is taken.
std::vector<zphCommandOption> commandOptions(Settings &s) {
    return {
        {"--model", "CLASS", "runs one machine of this class in a window, without the library (classes below)",
         zphTakeText(s.model)},
        {"--roms", "DIR", "looks for the ROM images in DIR first", zphTakeText(s.roms)},
        {"--null-sink", nullptr, "runs without the sound card, paced in real time", zphTakeSwitch(s.nullSink)},
        {"--seconds", "N", "quits after N seconds (saving every machine), printing a machine window's title",
         [&s](const char *value) {
             char *end = nullptr;
             s.seconds = std::strtod(value, &end);
             if (end == value || *end || !(s.seconds > 0 && s.seconds < 1e6))
                 return std::string("--seconds needs a number of seconds, not ") + value;
             return std::string();
         }},
        {"--screenshot", "FILE", "with --seconds, saves the front window's picture before quitting",
         zphTakeText(s.screenshot)},
        {"--help", nullptr, "prints this help and exits", zphTakeSwitch(s.help)},
    };
}

int usage(const std::string &message) { return zphUsage("zephyrine", message); }

// Tells the start-up clock when `window` has first been painted (and so
// flushed to the screen, which follows the paint at once).
class FirstPaintWatch : public QObject {
public:
    explicit FirstPaintWatch(QWidget *window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                zphStartupClock::shown();
                deleteLater();
            });
        }
        return false;
    }
};

// The launcher and its library; every machine is saved when the program
// quits (after --seconds, when asked).
std::shared_ptr<void> launch(zphApplication &app, const Settings &s, zphSingleInstance *instance) {
    const double seconds = s.seconds;
    const std::string screenshot = s.screenshot;
    auto delegate = std::make_shared<zphAppDelegate>();
    delegate->useNullSink = s.nullSink;
    try {
        delegate->awakeFromNib();
    } catch (const zphException &e) {
        std::fprintf(stderr, "zephyrine: %s\n", e.reason().c_str());
        QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
        return nullptr;
    }
    std::weak_ptr<zphAppDelegate> weak = delegate;
    // Packages given now, and those later programs hand over.
    if (!s.packages.empty()) delegate->openFiles(s.packages);
    if (std::string problem; instance && !instance->listen(problem)) {
        std::fprintf(stderr, "zephyrine: %s\n", problem.c_str());
    } else if (instance) {
        auto *requests = new QSocketNotifier(instance->descriptor(), QSocketNotifier::Read, &app);
        QObject::connect(requests, &QSocketNotifier::activated, &app, [weak, instance] {
            std::vector<std::string> files;
            if (!instance->takeRequest(files)) return;
            if (const auto d = weak.lock()) d->openFiles(files);
        });
    }
    if (zphStartupClock::enabled()) {
        zphStartupClock::mark("window");
        zphStartupClock::setQuitHandler([weak] {
            if (const auto d = weak.lock()) d->applicationShouldTerminate();
        });
        new FirstPaintWatch(delegate->mainWindow()->window());
    }
    if (seconds > 0) {
        QTimer::singleShot(int(seconds * 1000), &app, [weak, screenshot] {
            const auto d = weak.lock();
            if (!d) return;
            QWidget *front = QApplication::activeWindow() ? QApplication::activeWindow() : d->mainWindow()->window();
            if (!screenshot.empty() && !zphMainView::grabWindow(front).save(QString::fromStdString(screenshot)))
                std::fprintf(stderr, "zephyrine: cannot write %s\n", screenshot.c_str());
            d->applicationShouldTerminate();
        });
    }
    return delegate;
}

}  // namespace

int main(int argc, char **argv) {
    zphStartupClock::mark("main");
    Settings s;
    const std::vector<zphCommandOption> options = commandOptions(s);
    const std::string error = zphReadCommandLine(argc, argv, options, &s.packages);
    if (!error.empty()) return usage(error);
    if (!s.roms.empty()) {
        if (!std::filesystem::is_directory(s.roms)) return usage("no ROM folder " + s.roms);
        zphSetRomFolder(s.roms);
    }
    if (s.help) {
        std::printf("zephyrine: the ZX Spectrum emulator.\n%s%s", zphCommandHelp("zephyrine", options, "[PACKAGE.zphmachine...]").c_str(),
                    zphModelsAndRomsHelp().c_str());
        return 0;
    }
    if (!s.model.empty() && !s.packages.empty()) return usage("machine packages open in the library, not with --model");
    // Everything the user makes is kept in the data folder: without one,
    // nothing starts (and nothing is written in another place).
    std::string dataFolder, problem;
    if (!zphMakeDataFolder(dataFolder, problem)) {
        std::fprintf(stderr, "zephyrine: %s\n", problem.c_str());
        return 1;
    }
    for (std::string &package : s.packages) package = std::filesystem::absolute(package).lexically_normal().string();
    // The library is one program's per data folder: a second start hands its
    // packages to the first, which brings its launcher forward.
    std::unique_ptr<zphSingleInstance> instance;
    if (s.model.empty()) {
        long holder = 0;
        switch (zphSingleInstance::claim(dataFolder, instance, problem, holder)) {
        case zphSingleInstance::Claim::claimed:
            break;
        case zphSingleInstance::Claim::failed:
            std::fprintf(stderr, "zephyrine: %s\n", zphPrintable(problem).c_str());
            return 1;
        case zphSingleInstance::Claim::heldElsewhere:
            if (!zphHandOver(dataFolder, s.packages, holder, problem)) {
                std::fprintf(stderr, "zephyrine: the program already runs on the data folder %s (process %ld), but %s\n",
                             zphPrintable(dataFolder).c_str(), holder, problem.c_str());
                return 1;
            }
            std::fprintf(stderr, "zephyrine: the program already runs on the data folder %s (process %ld): %s\n",
                         zphPrintable(dataFolder).c_str(), holder,
                         s.packages.empty() ? "its launcher comes forward" : "it opens the machines there");
            return 0;
        }
    }
    // The sound card's set-up runs beside the machine's, Qt's and the
    // window's; the panels' sounds want it even with --null-sink.
    zphAudioOutput::prepare();
    const auto machine = s.model.empty() ? nullptr : zphCreateMachine(s.model);
    if (machine) zphStartupClock::mark("machine");
    if (!s.model.empty() && !machine) return usage("unknown model " + s.model);

    return zphApplicationMain(argc, argv, [&](zphApplication &app) -> std::shared_ptr<void> {
        zphAudioEngine::setNoSoundHandler([](const std::string &message) {
            std::fprintf(stderr, "zephyrine: %s\n", message.c_str());
        });
        if (!machine) return launch(app, s, instance.get());
        // Missing ROM images are told in the window (and on stderr).
        auto window = zphAppDelegate::modelWindow(machine, s.nullSink);
        if (zphStartupClock::enabled()) {
            // The picture view says when the first frame is on the screen.
            zphStartupClock::mark("window");
            QPointer<QWidget> shown = window->window();
            zphStartupClock::setQuitHandler([shown] {
                if (shown) shown->close();
            });
        }
        if (s.seconds > 0) {
            QTimer::singleShot(int(s.seconds * 1000), &app, [window, screenshot = s.screenshot] {
                std::fprintf(stderr, "zephyrine: %s\n", window->window()->windowTitle().toUtf8().constData());
                if (!screenshot.empty() && !zphMainView::grabWindow(window->window()).save(QString::fromStdString(screenshot)))
                    std::fprintf(stderr, "zephyrine: cannot write %s\n", screenshot.c_str());
                window->window()->close();
            });
        }
        return window;
    });
}
