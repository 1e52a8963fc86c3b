// The shader layers on a real GL context (Mesa under Xvfb): the plasma view
// animates by itself and covers itself after a resize; two snow layers show
// the live pictures of two running machines, each in its own machine window,
// turn to noise when their machine is switched off and back when it runs;
// and the GUI thread's longest stall while all of it runs is printed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "booted_machine.h"
#include "shared_data.h"
#include "host/audio/zphAudioEngine.h"
#include "spectrum/zphMachineProtocol.h"
#include "host/zphMainView.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphRomLoader.h"
#include "platform/zphSerialQueue.h"
#include "host/zphShaderLayer.h"
#include "host/zphShaderView.h"
#include "host/zphSnowLayer.h"
#include "misc/zphTripleBuffer.h"
#include "patience.h"

extern bool zphTestHasDisplay;

namespace {

using zphtest::waitFor;

// Mean absolute difference per channel of two pictures of one size, leaving
// out a margin (the rounded corners).
double difference(const QImage &a, const QImage &b, int margin) {
    double sum = 0;
    int n = 0;
    for (int y = margin; y < a.height() - margin; ++y)
        for (int x = margin; x < a.width() - margin; ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            n += 3;
        }
    return n ? sum / n : 0;
}

// The mean of one channel (0 red, 1 green, 2 blue) inside the corners.
double mean(const QImage &image, int channel) {
    double sum = 0;
    int n = 0;
    for (int y = 8; y < image.height() - 8; ++y)
        for (int x = 8; x < image.width() - 8; ++x, ++n) {
            const QRgb p = image.pixel(x, y);
            sum += channel == 0 ? qRed(p) : channel == 1 ? qGreen(p) : qBlue(p);
        }
    return n ? sum / n : 0;
}

bool isGrey(const QImage &image) {
    for (int y = 20; y < image.height() - 20; y += 5)
        for (int x = 20; x < image.width() - 20; x += 5) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p)) return false;
        }
    return true;
}

// One machine in a window of its own: the machine, its emulation view and
// the audio engine (null sink) that runs its frames.
struct MachineWindow {
    std::shared_ptr<zphMachineProtocol> machine;
    std::unique_ptr<QWidget> window;
    zphMainView *view = nullptr;
    std::shared_ptr<zphSerialQueue> queue;
    std::shared_ptr<zphAudioEngine> engine;

    MachineWindow(const char *model, int x) {
        machine = zphtest::bootedMachine(model);
        window = std::make_unique<QWidget>();
        window->setGeometry(x, 0, 384, 288);
        view = new zphMainView(window.get());
        view->setGeometry(0, 0, 384, 288);
        view->setMachine(machine);
        queue = std::make_shared<zphSerialQueue>("WarpQueue");
        engine = zphAudioEngine::create();
        engine->setMainView(view->producer());
        engine->setup(queue, zphAudioOutput::Kind::nullSink);
        window->show();
    }
    void run() {
        view->run(true);
        engine->play();
    }
    ~MachineWindow() {
        engine->stop();
        queue->sync([] {});
        engine->setMainView(nullptr);
        window.reset();
    }
    void power(bool on) {
        queue->sync([&] { machine->setRunning(on); });
    }
    // The frame the window's display took last, at `size`.
    QImage selected(QSize size) {
        const zphImage frame = machine->tripleBuffer()->snapshot();
        const QImage image(reinterpret_cast<const uchar *>(frame.pixels.data()), int(frame.width),
                           int(frame.height), QImage::Format_RGBA8888);
        return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB32);
    }
};

QImage grab(zphSnowLayer *layer) { return layer->grabFramebuffer().convertToFormat(QImage::Format_RGB32); }

}  // namespace

TEST(ShaderLayers, APlasmaViewAnimatesByItselfAndCoversItselfAfterAResize) {
    if (!zphTestHasDisplay) GTEST_SKIP() << "no display or OpenGL: run under xvfb-run -a";
    QWidget window;
    window.resize(400, 300);
    auto *view = new zphShaderView(&window);
    view->setGeometry(0, 0, 200, 150);
    view->setProgramName("plasma");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, zphtest::kPatience));
    ASSERT_TRUE(waitFor([&] { return view->shaderL()->draws() > 3; })) << "it redraws on its own";
    EXPECT_TRUE(view->shaderL()->isInit());
    EXPECT_EQ(view->programName(), "plasma");
    const QImage first = view->shaderL()->grabFramebuffer();
    const uint64_t drawn = view->shaderL()->draws();
    ASSERT_TRUE(waitFor([&] { return view->shaderL()->draws() > drawn + 2; }));
    EXPECT_NE(first, view->shaderL()->grabFramebuffer()) << "the plasma moves";

    // Grown after its set-up, the quad still reaches every edge.
    view->setGeometry(0, 0, 400, 300);
    const uint64_t draws = view->shaderL()->draws();
    ASSERT_TRUE(waitFor([&] { return view->shaderL()->draws() > draws + 2; }));
    const QImage grown = view->shaderL()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(grown.size(), QSize(400, 300));
    int black = 0, counted = 0;
    for (int y = 0; y < 300; y += 3)
        for (int x = 300; x < 400; x += 3) {
            black += (grown.pixel(x, y) & 0xFFFFFF) == 0;
            ++counted;
        }
    EXPECT_LT(black, counted / 10) << "the right quarter is drawn";
}

TEST(ShaderLayers, TwoSnowLayersShowTwoRunningMachinesWithoutStallingTheGui) {
    if (!zphTestHasDisplay) GTEST_SKIP() << "no display or OpenGL: run under xvfb-run -a";
    const auto rom48 = zphtest::sharedFile("roms/ZXSpectrum48k.rom");
    const auto rom128 = zphtest::sharedFile("roms/ZXSpectrum128k.0.rom");
    ZPH_REQUIRE_SHARED(rom48);
    ZPH_REQUIRE_SHARED(rom128);
    zphSetRomFolder(rom48.parent_path().string());

    MachineWindow a("zphZXSpectrum48k", 0), b("zphZXSpectrum128k", 400);
    // The library: two running items on a dark background.
    const QColor behind(40, 44, 52);
    QWidget library;
    library.setGeometry(0, 320, 360, 140);
    library.setAutoFillBackground(true);
    QPalette palette = library.palette();
    palette.setColor(QPalette::Window, behind);
    library.setPalette(palette);
    zphSnowLayer *snow[2] = {zphSnowLayer::snowLayer(&library), zphSnowLayer::snowLayer(&library)};
    for (int i = 0; i < 2; ++i) {
        snow[i]->setGeometry(10 + i * 180, 10, 160, 120);
        snow[i]->setCornerRadius(8);
        snow[i]->setCornerColor(behind);
    }
    EXPECT_EQ(std::unique_ptr<zphSnowLayer>(zphSnowLayer::snowLayer())->cornerRadius(), 20)
        << "a new layer's own corner";
    library.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&library, zphtest::kPatience));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(a.window.get(), zphtest::kPatience));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(b.window.get(), zphtest::kPatience));

    // No machine yet: noise.
    ASSERT_TRUE(waitFor([&] { return snow[0]->draws() > 2; }));
    EXPECT_TRUE(isGrey(grab(snow[0])));
    EXPECT_EQ(snow[0]->uploads(), 0u);

    snow[0]->setMachine(a.machine);
    snow[1]->setMachine(b.machine);
    a.run();
    b.run();
    ASSERT_TRUE(waitFor([&] { return a.view->taken() > 5 && b.view->taken() > 5; })) << "both windows draw";

    // The GUI thread's longest gap between two turns of its event loop
    // while both machines run, their windows draw and both layers refresh,
    // over as long as the layers take to draw 50 times each (a second or so
    // on a quiet host; the report is only printed).
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed(), longest = 0, turns = 0;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        ++turns;
    });
    const uint64_t draws0[2] = {snow[0]->draws(), snow[1]->draws()};
    const uint64_t frames0 = a.view->taken() + b.view->taken();
    probe.start();
    ASSERT_TRUE(waitFor([&] {
        return snow[0]->draws() > draws0[0] + 50 && snow[1]->draws() > draws0[1] + 50 && snow[0]->uploads() > 10u &&
               snow[1]->uploads() > 10u;
    })) << "both layers draw their machines' pictures";
    probe.stop();
    const double seconds = clock.nsecsElapsed() / 1e9;
    std::printf("GUI thread, two machines running with two snow layers: longest stall %.1f ms over %.1f s "
                "(%lld turns); snow draws/s %.0f and %.0f; window frames/s %.0f\n",
                longest / 1e6, seconds, static_cast<long long>(turns), (snow[0]->draws() - draws0[0]) / seconds,
                (snow[1]->draws() - draws0[1]) / seconds,
                (a.view->taken() + b.view->taken() - frames0) / seconds);
    EXPECT_GT(snow[0]->draws(), draws0[0] + 10);
    EXPECT_GT(snow[1]->draws(), draws0[1] + 10);
    EXPECT_GT(snow[0]->uploads(), 10u);
    EXPECT_GT(snow[1]->uploads(), 10u);

    // Each layer shows its own machine's latest displayed frame.
    const QImage pictures[2] = {grab(snow[0]), grab(snow[1])};
    std::filesystem::create_directories(ZPH_SCREENSHOT_DIR);
    const QImage frames[2] = {a.selected(QSize(160, 120)), b.selected(QSize(160, 120))};
    pictures[0].save(QString(ZPH_SCREENSHOT_DIR) + "/snow_48k.png");
    pictures[1].save(QString(ZPH_SCREENSHOT_DIR) + "/snow_128k.png");
    EXPECT_LT(difference(pictures[0], frames[0], 8), 6);
    EXPECT_LT(difference(pictures[1], frames[1], 8), 6);
    EXPECT_GT(difference(frames[0], frames[1], 8), 2) << "the two screens differ";
    // The rounded corners take the colour behind.
    EXPECT_EQ(QColor(pictures[0].pixel(0, 0)), behind);
    EXPECT_EQ(QColor(pictures[0].pixel(159, 119)), behind);
    EXPECT_NE(QColor(pictures[0].pixel(8, 8)), behind);

    // Off: noise at the next draw, the other layer unchanged; on again: the
    // picture.
    a.power(false);
    const uint64_t before = snow[0]->draws();
    ASSERT_TRUE(waitFor([&] { return snow[0]->draws() > before + 2; }));
    const QImage noise1 = grab(snow[0]);
    const uint64_t drawn = snow[0]->draws();
    ASSERT_TRUE(waitFor([&] { return snow[0]->draws() > drawn + 1; }));
    const QImage noise2 = grab(snow[0]);
    noise1.save(QString(ZPH_SCREENSHOT_DIR) + "/snow_off.png");
    EXPECT_TRUE(isGrey(noise1));
    EXPECT_EQ(QColor(noise1.pixel(0, 0)), behind) << "noise has the corners too";
    EXPECT_NE(noise1, noise2) << "the noise moves";
    EXPECT_GT(difference(noise1, frames[0], 8), 20);
    EXPECT_LT(difference(grab(snow[1]), b.selected(QSize(160, 120)), 8), 6);
    a.power(true);
    ASSERT_TRUE(waitFor([&] { return difference(grab(snow[0]), a.selected(QSize(160, 120)), 8) < 6; }))
        << "the picture is back";

    // Half opaque: the picture blends into the colour behind.
    const QImage full = grab(snow[1]);
    snow[1]->setOpacity(0.5);
    const QImage half = grab(snow[1]);
    for (int channel = 0; channel < 3; ++channel) {
        SCOPED_TRACE(channel);
        const int behindValue = channel == 0 ? behind.red() : channel == 1 ? behind.green() : behind.blue();
        EXPECT_NEAR(mean(half, channel), (mean(full, channel) + behindValue) / 2, 2);
    }
}
