// zephyrine: the emulator. Opens the launcher with the machines library;
// with --model, one machine window of that model instead, without a
// library.
//
//   zephyrine [--model zphZXSpectrum48k] [--roms DIR] [--null-sink]
//             [--seconds N] [--screenshot FILE]
//
// --null-sink runs without the sound card (paced in real time); --seconds
// quits after N seconds (saving every machine), saving the front window's
// picture with --screenshot.
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "zphAppDelegate.h"
#include "zphApplication.h"
#include "zphAudioEngine.h"
#include "zphException.h"
#include "zphMainWindowController.h"
#include "zphModelRegistry.h"
#include "zphMonitorWindowController.h"
#include "zphRomLoader.h"
#include "zphMachineProtocol.h"

namespace {

void usage(const std::string &error) {
    std::fprintf(stderr,
                 "zephyrine: %s\nusage: zephyrine [--model NAME] [--roms DIR] [--null-sink] [--seconds N] "
                 "[--screenshot FILE]\n",
                 error.c_str());
    QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(2); }, Qt::QueuedConnection);
}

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
    delegate->applicationDidFinishLaunching();
    if (seconds > 0) {
        std::weak_ptr<zphAppDelegate> weak = delegate;
        QTimer::singleShot(int(seconds * 1000), &app, [weak, screenshot] {
            const auto d = weak.lock();
            if (!d) return;
            QWidget *front = QApplication::activeWindow() ? QApplication::activeWindow() : d->mainWindow()->window();
            if (!screenshot.empty() && !front->grab().save(QString::fromStdString(screenshot)))
                std::fprintf(stderr, "zephyrine: cannot write %s\n", screenshot.c_str());
            d->applicationShouldTerminate();
        });
    }
    return delegate;
}

}  // namespace

int main(int argc, char **argv) {
    return zphApplicationMain(argc, argv, [](zphApplication &app) -> std::shared_ptr<void> {
        std::string model, roms, screenshot;
        double seconds = 0;
        bool nullSink = false;
        const QStringList args = app.arguments();
        for (int i = 1; i < args.size(); ++i) {
            const std::string arg = args[i].toStdString();
            const bool hasValue = i + 1 < args.size();
            if (arg == "--model" && hasValue) model = args[++i].toStdString();
            else if (arg == "--roms" && hasValue) roms = args[++i].toStdString();
            else if (arg == "--screenshot" && hasValue) screenshot = args[++i].toStdString();
            else if (arg == "--seconds" && hasValue) seconds = std::atof(args[++i].toStdString().c_str());
            else if (arg == "--null-sink") nullSink = true;
            else {
                usage("unknown option " + arg);
                return nullptr;
            }
        }
        if (!roms.empty()) {
            if (!std::filesystem::is_directory(roms)) {
                usage("no ROM folder " + roms);
                return nullptr;
            }
            zphSetRomFolder(roms);
        }
        zphAudioEngine::setNoSoundHandler([](const std::string &message) {
            std::fprintf(stderr, "zephyrine: %s\n", message.c_str());
        });
        if (model.empty()) return launch(app, nullSink, seconds, screenshot);
        std::shared_ptr<zphMachineProtocol> machine = zphCreateMachine(model);
        if (!machine) {
            usage("unknown model " + model);
            return nullptr;
        }
        for (const auto &error : machine->romErrors()) std::fprintf(stderr, "zephyrine: %s\n", error.c_str());

        auto window = std::make_shared<zphMonitorWindowController>();
        window->setUseNullSink(nullSink);
        window->setMachine(machine);
        machine->setRunning(true);  // a new machine is switched on
        window->showWindow();
        window->resume();
        if (seconds > 0) {
            QTimer::singleShot(int(seconds * 1000), &app, [window, screenshot] {
                std::fprintf(stderr, "zephyrine: %s\n", window->window()->windowTitle().toUtf8().constData());
                if (!screenshot.empty() && !window->window()->grab().save(QString::fromStdString(screenshot)))
                    std::fprintf(stderr, "zephyrine: cannot write %s\n", screenshot.c_str());
                window->window()->close();
            });
        }
        return window;
    });
}
