// zephyrine: the emulator. Opens the launcher with the machines library;
// with --model, one machine window of that model instead, without the
// library (its snapshots and key map are kept in the data folder's
// Models/CLASS). "zephyrine --help" lists the options, the models and the ROM
// folders.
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
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/ui/zphApplication.h"
#include "platform/zphAudioOutput.h"
#include "platform/zphException.h"
#include "platform/zphStartupClock.h"
#include "zphAppDelegate.h"
#include "zphMainWindowController.h"
#include "host/audio/zphAudioEngine.h"
#include "host/zphMainView.h"
#include "misc/zphCommandLine.h"
#include "misc/zphDataFolder.h"
#include "spectrum/zphModelRegistry.h"
#include "zphMonitorWindowController.h"
#include "spectrum/zphRomLoader.h"
#include "spectrum/zphMachineProtocol.h"

namespace {

constexpr zphCommandOption kOptions[] = {
    {"--model", "CLASS", "runs one machine of this class in a window, without the library (classes below)"},
    {"--roms", "DIR", "looks for the ROM images in DIR first"},
    {"--null-sink", nullptr, "runs without the sound card, paced in real time"},
    {"--seconds", "N", "quits after N seconds (saving every machine), printing a machine window's title"},
    {"--screenshot", "FILE", "with --seconds, saves the front window's picture before quitting"},
    {"--help", nullptr, "prints this help and exits"},
};

int usage(const std::string &message) {
    std::fprintf(stderr, "zephyrine: %s (see zephyrine --help)\n", message.c_str());
    return 2;
}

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
std::shared_ptr<void> launch(zphApplication &app, bool nullSink, double seconds, const std::string &screenshot) {
    auto delegate = std::make_shared<zphAppDelegate>();
    delegate->useNullSink = nullSink;
    try {
        delegate->awakeFromNib();
    } catch (const zphException &e) {
        std::fprintf(stderr, "zephyrine: %s\n", e.reason().c_str());
        QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
        return nullptr;
    }
    std::weak_ptr<zphAppDelegate> weak = delegate;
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
    std::string model, roms, screenshot;
    double seconds = 0;
    bool nullSink = false, help = false;
    const std::string error = zphReadCommandLine(
        argc, argv, kOptions, [&](const std::string &name, const char *value) -> std::string {
            if (name == "--model") model = value;
            else if (name == "--roms") roms = value;
            else if (name == "--screenshot") screenshot = value;
            else if (name == "--null-sink") nullSink = true;
            else if (name == "--help") help = true;
            else if (name == "--seconds") {
                char *end = nullptr;
                seconds = std::strtod(value, &end);
                if (end == value || *end || !(seconds > 0 && seconds < 1e6))
                    return std::string("--seconds needs a number of seconds, not ") + value;
            }
            return {};
        });
    if (!error.empty()) return usage(error);
    if (!roms.empty()) {
        if (!std::filesystem::is_directory(roms)) return usage("no ROM folder " + roms);
        zphSetRomFolder(roms);
    }
    if (help) {
        std::printf("zephyrine: the ZX Spectrum emulator.\n%s%s", zphCommandHelp("zephyrine", kOptions).c_str(),
                    zphModelsAndRomsHelp().c_str());
        return 0;
    }
    // Everything the user makes is kept in the data folder: without one,
    // nothing starts (and nothing is written in another place).
    std::string dataFolder, problem;
    if (!zphMakeDataFolder(dataFolder, problem)) {
        std::fprintf(stderr, "zephyrine: %s\n", problem.c_str());
        return 1;
    }
    // The sound card's set-up runs beside the machine's, Qt's and the
    // window's; the panels' sounds want it even with --null-sink.
    zphAudioOutput::prepare();
    const auto machine = model.empty() ? nullptr : zphCreateMachine(model);
    if (machine) zphStartupClock::mark("machine");
    if (!model.empty() && !machine) return usage("unknown model " + model);

    return zphApplicationMain(argc, argv, [&](zphApplication &app) -> std::shared_ptr<void> {
        zphAudioEngine::setNoSoundHandler([](const std::string &message) {
            std::fprintf(stderr, "zephyrine: %s\n", message.c_str());
        });
        if (!machine) return launch(app, nullSink, seconds, screenshot);
        // Missing ROM images are told in the window (and on stderr).
        auto window = zphAppDelegate::modelWindow(machine, nullSink);
        if (zphStartupClock::enabled()) {
            // The picture view says when the first frame is on the screen.
            zphStartupClock::mark("window");
            QPointer<QWidget> shown = window->window();
            zphStartupClock::setQuitHandler([shown] {
                if (shown) shown->close();
            });
        }
        if (seconds > 0) {
            QTimer::singleShot(int(seconds * 1000), &app, [window, screenshot] {
                std::fprintf(stderr, "zephyrine: %s\n", window->window()->windowTitle().toUtf8().constData());
                if (!screenshot.empty() && !zphMainView::grabWindow(window->window()).save(QString::fromStdString(screenshot)))
                    std::fprintf(stderr, "zephyrine: cannot write %s\n", screenshot.c_str());
                window->window()->close();
            });
        }
        return window;
    });
}
