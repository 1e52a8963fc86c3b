// zph-view: a machine in a window of its own, seen through the emulation
// view and heard through the audio engine, paced by the sound card.
//
//   zph-view [--model zphZXSpectrum48k] [--roms DIR] [--null-sink]
//            [--seconds N] [--png FILE]
//
// --seconds quits after N seconds; --png saves the view's picture at quit.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "zphAbsoluteTime.h"
#include "zphAudioEngine.h"
#include "zphMainView.h"
#include "zphModelRegistry.h"
#include "zphRomLoader.h"
#include "zphSerialQueue.h"
#include "zphZXSpectrum48k.h"

namespace {

int usage(const char *error) {
    std::fprintf(stderr, "zph-view: %s\nusage: zph-view [--model NAME] [--roms DIR] [--null-sink] "
                         "[--seconds N] [--png FILE]\n", error);
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    std::string model = "zphZXSpectrum48k", roms, png;
    double seconds = 0;
    bool nullSink = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const std::string arg = args[i].toStdString();
        auto value = [&](std::string &out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i].toStdString();
            return true;
        };
        std::string number;
        if (arg == "--model" && value(model)) continue;
        if (arg == "--roms" && value(roms)) continue;
        if (arg == "--png" && value(png)) continue;
        if (arg == "--seconds" && value(number)) {
            seconds = std::atof(number.c_str());
            continue;
        }
        if (arg == "--null-sink") {
            nullSink = true;
            continue;
        }
        return usage(("unknown option " + arg).c_str());
    }
    if (!roms.empty()) {
        if (!std::filesystem::is_directory(roms)) return usage(("no ROM folder " + roms).c_str());
        zphSetRomFolder(roms);
    }
    std::shared_ptr<zphZXSpectrum48k> machine = zphCreateMachine(model);
    if (!machine) return usage(("unknown model " + model).c_str());
    for (const auto &error : machine->romErrors()) std::fprintf(stderr, "zph-view: %s\n", error.c_str());

    zphAudioEngine::setNoSoundHandler([](const std::string &message) {
        QMetaObject::invokeMethod(qApp, [message] {
            std::fprintf(stderr, "zph-view: %s\n", message.c_str());
            if (QGuiApplication::platformName() != QLatin1String("offscreen"))
                QMessageBox::information(nullptr, "Zephyrine", QString::fromStdString(message));
        }, Qt::QueuedConnection);
    });

    auto queue = std::make_shared<zphSerialQueue>("WarpQueue");
    machine->setQueue([queue](std::function<void()> block) { queue->async(std::move(block)); });
    machine->setMainQueue([](std::function<void()> block) {
        QMetaObject::invokeMethod(qApp, std::move(block), Qt::QueuedConnection);
    });

    auto window = std::make_unique<QWidget>();
    window->setStyleSheet("background: black");
    window->resize(768, 576);
    auto *view = new zphMainView(window.get());
    view->setMachine(machine);
    view->setGeometry(zphMainView::fitRect(768, 576));

    // The frame rate in the title, once a second.
    int frames = 0;
    uint64_t since = zphGetTime();
    QWidget *top = window.get();
    view->setOnFrameDone([&frames, &since, top] {
        ++frames;
        const uint64_t now = zphGetTime();
        const double elapsed = zphGetTimeDiffNs(since, now) * 1e-9;
        if (elapsed >= 1.0) {
            const double fps = frames / elapsed;
            top->setWindowTitle(QString::asprintf("Zephyrine fps:%d (%.0f%%)", int(fps + 0.5), fps * 2.0));
            frames = 0;
            since = now;
        }
    });

    auto engine = zphAudioEngine::create();
    engine->setMainView(view->producer());
    engine->setup(queue, nullSink ? zphAudioOutput::Kind::nullSink : zphAudioOutput::Kind::device);

    window->show();
    view->setFocus();
    // Resume: the view draws, the machine runs, the sound card paces it.
    view->run(true);
    machine->setPaused(false);
    machine->setRunning(true);
    engine->play();

    if (seconds > 0) QTimer::singleShot(int(seconds * 1000), &app, [] { QCoreApplication::quit(); });
    const int code = app.exec();

    if (!png.empty() && code == 0) {
        const QImage picture = view->grabFramebuffer();
        if (!picture.save(QString::fromStdString(png))) std::fprintf(stderr, "zph-view: cannot write %s\n", png.c_str());
    }
    // Close as the machine window does: sound off, the machine paused on
    // its queue, then the view and the engine go.
    engine->stop();
    queue->sync([machine] { machine->setPaused(true); });
    engine->setMainView(nullptr);
    window.reset();
    engine.reset();
    return code;
}
