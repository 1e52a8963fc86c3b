// The CRT picture drawn in the view's two passes (the picture's part at the
// frame's size, the screen's part over the window) against the same text in
// one pass over the window: the same picture, within one step of 255 per
// channel (the frame-sized pass is kept in 8 bits), at the window's default
// picture size, a smaller and a larger one, with overscan and the picture
// presets' settings.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "shared_data.h"
#include "host/shaders/zphShaders.h"
#include "host/zphMainView.h"
#include "patience.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphRomLoader.h"

extern bool zphTestHasDisplay;

namespace {

struct Look {
    const char *name;
    int width, height;
    double overscan, saturation, scanlines, interlaced, contrast, brightness;
};

// A booted 48K (the same frames every time) in a window's view of w x h.
struct Shown {
    std::shared_ptr<zphMachineProtocol> machine;
    std::unique_ptr<QWidget> window;
    zphMainView *view = nullptr;
};

std::unique_ptr<Shown> show(const Look &look, const char *crtText) {
    auto s = std::make_unique<Shown>();
    s->machine = zphCreateMachine("zphZXSpectrum48k");
    s->machine->setRunning(true);
    for (int i = 0; i < 150; ++i) s->machine->doFrame(false);
    s->window = std::make_unique<QWidget>();
    s->window->resize(look.width, look.height);
    s->view = new zphMainView(s->window.get());
    s->view->setGeometry(0, 0, look.width, look.height);
    if (crtText) s->view->setCrtShader(crtText);
    s->view->setMachine(s->machine);
    s->view->setOverscan(look.overscan);
    s->view->setSaturation(look.saturation);
    s->view->setScanlines(look.scanlines);
    s->view->setInterlaced(look.interlaced);
    s->view->setContrast(look.contrast);
    s->view->setBrightness(look.brightness);
    s->window->show();
    if (!QTest::qWaitForWindowExposed(s->window.get(), zphtest::kPatience)) return nullptr;
    s->view->run(true);
    return s;
}

TEST(CrtPasses, TwoPassesDrawTheOnePassPicture) {
    if (!zphTestHasDisplay) GTEST_SKIP() << "no display or OpenGL: run under xvfb-run -a";
    const auto rom = zphtest::sharedFile("roms/ZXSpectrum48k.rom");
    ZPH_REQUIRE_SHARED(rom);
    zphSetRomFolder(rom.parent_path().string());
    // The same text at another address: the view draws it in one pass.
    const std::string onePass = zphShader_crtFS;
    const Look looks[] = {
        {"default", 768, 576, 0.0, 1.0, 0.2, 0.6, 1.0, 0.0},
        {"preset 3, overscan 4", 768, 576, 0.35, 0.8, 0.15, 0.6, 1.0, 0.0},
        {"small", 512, 384, 0.2, 1.0, 0.2, 0.6, 1.3, -0.05},
        {"large", 1024, 768, 0.0, 0.5, 0.3, 1.0, 0.9, 0.1},
    };
    for (const Look &look : looks) {
        SCOPED_TRACE(look.name);
        auto two = show(look, nullptr), one = show(look, onePass.c_str());
        if (!two || !one) GTEST_SKIP() << "the window was never shown";
        ASSERT_TRUE(zphtest::waitFor([&] { return two->view->uploads() >= 1 && one->view->uploads() >= 1; }))
            << "the booted frame reaches both views";
        const QImage a = two->view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        const QImage b = one->view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(a.size(), b.size());
        if (std::string(look.name) == "default") {
            const auto dir = std::filesystem::path(ZPH_SCREENSHOT_DIR);
            std::filesystem::create_directories(dir);
            a.save(QString::fromStdString((dir / "crt_two_passes.png").string()));
            b.save(QString::fromStdString((dir / "crt_one_pass.png").string()));
        }
        int worst = 0, differing = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                        std::abs(qBlue(p) - qBlue(q))});
                worst = std::max(worst, d);
                differing += d > 0;
            }
        EXPECT_LE(worst, 1) << differing << " pixels differ";
        // The picture is there: the booted screen's paper, lit (half lit
        // where interlace mixes in the black frame before the first).
        double gray = 0;
        for (int y = 0; y < a.height(); y += 2) gray += qGray(a.pixel(a.width() / 2, y));
        EXPECT_GT(gray / ((a.height() + 1) / 2), 40.0);
    }
}

}  // namespace
