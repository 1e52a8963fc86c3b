// The picture is drawn for each frame of the machine that changes it, and
// not for one that leaves it as the screen shows it; not at all while its
// window is hidden or minimised, where the frame published meanwhile is the
// one drawn when the window comes back.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "booted_machine.h"
#include "host/zphMainView.h"
#include "misc/zphTripleBuffer.h"
#include "patience.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphRomLoader.h"
#include "z80/z80.h"

namespace {

// A booted 48K whose frames the test makes one by one, shown in a view.
struct ViewDraws : ::testing::Test {
    void SetUp() override {
        ZPH_ASSERT_SET_UP(zphtest::bootShown48k(machine));
        window = zphtest::viewWindow(machine, 768, 576, view);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), zphtest::kPatience));
        QObject::connect(view, &zphMainView::frameSwapped, view, [this] { ++swaps; });
        view->run(true);
        ASSERT_TRUE(zphtest::waitFor([&] { return view->uploads() >= 1; })) << "the booted frame is drawn";
    }

    // One more frame of the machine, published for the view to take.
    void frame() { machine->doFrame(false); }
    // One more, and the view has taken it (drawn it, or not).
    bool frameTaken() {
        const uint64_t taken = view->taken();
        frame();
        return zphtest::waitFor([&] { return view->taken() > taken; });
    }
    // Frames until the picture rests (one frame taken and not drawn).
    bool settle() {
        for (int i = 0; i < 10; ++i) {
            const uint64_t rested = view->rested();
            if (!frameTaken()) return false;
            if (view->rested() > rested) return true;
        }
        return false;
    }
    // A byte of the machine's memory, as its processor would write it.
    void poke(uint16_t address, uint8_t value) {
        machine->cpuRecord()->writePages[address >> 14][address & 0x3FFF] = value;
    }
    uint8_t peek(uint16_t address) { return machine->cpuRecord()->writePages[address >> 14][address & 0x3FFF]; }

    std::shared_ptr<zphMachineProtocol> machine;
    std::unique_ptr<QWidget> window;
    zphMainView *view = nullptr;
    uint64_t swaps = 0;
};

// A frame that changes the picture is drawn, and so is the next one (the
// interlace mix with the frame before settles, unless the interlace at 1
// gives that frame no weight); while the frames stay the same nothing is
// drawn or swapped. A setting draws at once; noise and line
// jitter move with time, so every frame is drawn while they are on.
TEST_F(ViewDraws, EachChangeIsDrawnAndAPictureAtRestIsNot) {
    struct Case {
        const char *name;
        std::function<void(ViewDraws &)> change;
        uint64_t atOnce, overFrames;  // draws before a frame, and over 12 frames
    };
    const Case cases[] = {
        {"nothing", [](ViewDraws &) {}, 0, 0},
        {"a byte of the bitmap", [](ViewDraws &t) { t.poke(0x4000, uint8_t(~t.peek(0x4000))); }, 0, 2},
        {"an attribute", [](ViewDraws &t) { t.poke(0x5AFF, uint8_t(t.peek(0x5AFF) ^ 0x3F)); }, 0, 2},
        // With the interlace at 1 the frame before has no weight: a change
        // is drawn once (and the setting at once).
        {"a byte with the interlace at 1",
         [](ViewDraws &t) {
             t.view->setInterlaced(1.0);
             t.poke(0x4000, uint8_t(~t.peek(0x4000)));
         },
         1, 1},
        {"a picture setting", [](ViewDraws &t) { t.view->setSaturation(t.view->saturation() == 1.0 ? 0.8 : 1.0); },
         1, 0},
        {"the overscan", [](ViewDraws &t) { t.view->setOverscan(t.view->overscan() == 0.0 ? 0.35 : 0.0); }, 1, 0},
        {"noise", [](ViewDraws &t) { t.view->setNoise(0.15); }, 1, 12},
        {"line jitter", [](ViewDraws &t) { t.view->setOffset(0.001); }, 1, 12},
    };
    ASSERT_TRUE(settle()) << "the booted picture rests";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t draws = view->draws(), swapped = swaps;
        c.change(*this);
        if (c.atOnce) {
            EXPECT_TRUE(zphtest::waitFor([&] { return view->draws() == draws + c.atOnce && swaps == swapped + 1; }));
        } else {
            QCoreApplication::processEvents();
            EXPECT_EQ(view->draws(), draws) << "drawn without a frame";
        }
        const uint64_t before = view->draws(), rested = view->rested();
        for (int i = 0; i < 12; ++i) ASSERT_TRUE(frameTaken()) << "frame " << i;
        EXPECT_EQ(view->draws() - before, c.overFrames) << "rested " << view->rested() - rested;
        EXPECT_TRUE(zphtest::waitFor([&] { return swaps - swapped == view->draws() - draws; }))
            << "a swap for each draw: " << swaps - swapped << " for " << view->draws() - draws;
        view->setNoise(0);
        view->setOffset(0);
        view->setInterlaced(0.6);
        ASSERT_TRUE(settle());
    }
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
        // takes no other meanwhile. Each frame changes the picture (the
        // first published may be the one the screen shows, which rests).
        for (int i = 0; i < 50; ++i) {
            poke(0x4000, uint8_t(peek(0x4000) + 1));
            frame();
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(view->draws(), draws) << "drawn while out of view";
        EXPECT_EQ(view->uploads(), uploads);
        window->showNormal();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), zphtest::kPatience));
        EXPECT_TRUE(zphtest::waitFor([&] { return view->uploads() > uploads && view->draws() > draws; }))
            << "the frame published meanwhile is drawn when the window is back: uploads " << view->uploads() - uploads
            << ", draws " << view->draws() - draws << ", rested " << view->rested() << ", exposed "
            << window->windowHandle()->isExposed();
    }
}

}  // namespace
