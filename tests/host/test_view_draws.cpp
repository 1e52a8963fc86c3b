// The picture is drawn once for each new frame of the machine, and not at
// all while its window is hidden or minimised; the frame published meanwhile
// is the one drawn when the window comes back.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <memory>
#include <string>

#include "booted_machine.h"
#include "shared_data.h"
#include "host/zphMainView.h"
#include "misc/zphTripleBuffer.h"
#include "patience.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphRomLoader.h"

extern bool zphTestHasDisplay;

namespace {

// A booted 48K whose frames the test makes one by one, shown in a view.
class ViewDraws : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zphTestHasDisplay) GTEST_SKIP() << "no display or OpenGL: run under xvfb-run -a";
        const auto rom = zphtest::sharedFile("roms/ZXSpectrum48k.rom");
        ZPH_REQUIRE_SHARED(rom);
        machine = zphtest::bootedMachine("zphZXSpectrum48k", rom.parent_path().string());
        window = zphtest::viewWindow(machine, 768, 576, view);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), zphtest::kPatience));
        view->run(true);
        ASSERT_TRUE(zphtest::waitFor([&] { return view->uploads() >= 1; })) << "the booted frame is drawn";
    }

    // One more frame of the machine, published for the view to take.
    void frame() { machine->doFrame(false); }

    std::shared_ptr<zphMachineProtocol> machine;
    std::unique_ptr<QWidget> window;
    zphMainView *view = nullptr;
};

TEST_F(ViewDraws, EachNewFrameIsDrawnOnce) {
    const uint64_t draws = view->draws(), uploads = view->uploads();
    constexpr int kFrames = 40;
    for (int i = 1; i <= kFrames; ++i) {
        frame();
        ASSERT_TRUE(zphtest::waitFor([&] { return view->uploads() == uploads + i && view->draws() >= draws + i; }))
            << "frame " << i << ": uploads " << view->uploads() - uploads << ", draws " << view->draws() - draws;
    }
    // A repaint the window system asks for (an expose) may come on top; the
    // display's own refreshes without a new frame must not.
    EXPECT_LE(view->draws() - draws, uint64_t(kFrames) + 2);
}

TEST_F(ViewDraws, AHiddenOrMinimisedWindowDrawsNothingUntilItIsBack) {
    struct Case {
        const char *name;
        void (*away)(QWidget *);
        bool (*gone)(QWidget *);
    };
    const Case cases[] = {
        {"hidden", [](QWidget *w) { w->hide(); }, [](QWidget *w) { return !w->isVisible(); }},
        {"minimised", [](QWidget *w) { w->showMinimized(); },
         [](QWidget *w) { return w->windowHandle() && !w->windowHandle()->isExposed(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without a window manager nothing minimises a window.
        const char *wm = std::getenv("ZPH_WINDOW_MANAGER");
        if (std::string(c.name) == "minimised" && (!wm || !*wm)) continue;
        c.away(window.get());
        ASSERT_TRUE(zphtest::waitFor([&] { return c.gone(window.get()); })) << "the window is out of view";
        const uint64_t draws = view->draws(), uploads = view->uploads();
        // The view keeps the first frame it takes for its next draw and
        // takes no other meanwhile.
        for (int i = 0; i < 50; ++i) frame();
        QCoreApplication::processEvents();
        EXPECT_EQ(view->draws(), draws) << "drawn while out of view";
        EXPECT_EQ(view->uploads(), uploads);
        window->showNormal();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), zphtest::kPatience));
        EXPECT_TRUE(zphtest::waitFor([&] { return view->uploads() > uploads && view->draws() > draws; }))
            << "the frame published meanwhile is drawn when the window is back";
    }
}

}  // namespace
