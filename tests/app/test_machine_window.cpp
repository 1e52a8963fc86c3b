// The machine window with a booted 48K on a real display (Xvfb): power,
// pause, hard reset, warp, a panel transition, the control bar, typing on
// the keyboard (Caps Lock too), and closing. Pictures of each state go to
// the build tree's screenshots folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMainWindow>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QTest>

#include <filesystem>
#include <memory>

#include "machine_time.h"
#include "machine_window.h"
#include "shared_data.h"
#include "host/audio/zphAudioEngine.h"
#include "kit/zphBackgroundViewDraw.h"
#include "kit/zphBox.h"
#include "platform/zphFairGate.h"
#include "kit/zphJumpingButton.h"
#include "host/zphMainView.h"
#include "spectrum/zphModelRegistry.h"
#include "app/zphMonitorWindowController.h"
#include "app/zphOSDControlViewController.h"
#include "app/zphOSDViewController.h"
#include "platform/ui/zphResponder.h"
#include "spectrum/zphRomLoader.h"
#include "zph-run/zphScreenText.h"
#include "platform/zphSerialQueue.h"
#include "panels/zphTransitionViewController.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphSpectrumRecord.h"

extern bool zphTestHasDisplay;

namespace {

using zphtest::waitFor;

// A panel of the tests' own: a dark pane with a title on the left and the
// placeholder, where the picture goes, on the right.
class TestPanel : public zphTransitionViewController {
public:
    TestPanel() : zphTransitionViewController("zphTestPanel") {
        QPalette p = view()->palette();
        p.setColor(QPalette::Window, QColor(0x1d, 0x27, 0x33));
        view()->setPalette(p);
        view()->setAutoFillBackground(true);
        auto *layout = new QHBoxLayout(view());
        layout->setContentsMargins(24, 24, 24, 24);
        auto *title = new QLabel("Test panel", view());
        title->setStyleSheet("color: white; font: 20px 'DejaVu Sans';");
        layout->addWidget(title, 1);
        holder = new QWidget(view());
        layout->addWidget(holder, 2);
        setPlaceHolder(holder);
    }
    QAbstractAnimation *animateIn() override {
        ++ins;
        return nullptr;
    }
    QAbstractAnimation *animateOut() override {
        ++outs;
        return nullptr;
    }
    QWidget *holder;
    int ins = 0, outs = 0;
};

struct WindowFixture : ::testing::Test {
    void SetUp() override {
        if (!zphTestHasDisplay) GTEST_SKIP() << "no display or OpenGL: run under xvfb-run -a";
        const auto rom = zphtest::sharedFile("roms/ZXSpectrum48k.rom");
        ZPH_REQUIRE_SHARED(rom);
        zphSetRomFolder(rom.parent_path().string());
        machine = zphtest::bootingMachine("zphZXSpectrum48k");
        window = zphtest::showMachineWindow(machine);
        if (!window) GTEST_SKIP() << "the window was never shown";
        ASSERT_TRUE(waitFor([&] { return screen().find("1982 Sinclair Research Ltd") != std::string::npos; }))
            << screen();
        ASSERT_TRUE(waitFor([&] { return window->monitor()->taken() > 5; })) << "frames reach the picture";
    }
    void TearDown() override { window.reset(); }

    // The screen as text, read between frames (also during warp, whose
    // loop lets waiters for the machine's monitor in).
    std::string screen() {
        zphFairGate::Pass pass(window->machineGate().get());
        std::lock_guard<std::recursive_mutex> lock(machine->monitor);
        return zphScreenText(*machine);
    }
    QImage grab() { return zphMainView::grabWindow(window->window()).convertToFormat(QImage::Format_RGB32); }
    void save(const char *name) {
        const std::filesystem::path dir = ZPH_SCREENSHOT_DIR;
        std::filesystem::create_directories(dir);
        const auto path = dir / name;
        EXPECT_TRUE(grab().save(QString::fromStdString(path.string())));
        std::printf("saved %s\n", path.c_str());
    }
    // The mean of one channel over the picture area.
    double mean(const QImage &image, int channel) {
        const QRect area(window->mainView()->mapTo(window->window(), QPoint(0, 0)), window->mainView()->size());
        double sum = 0;
        int n = 0;
        for (int y = area.top() + 100; y < area.bottom() - 100; y += 3)
            for (int x = area.left() + 10; x < area.right() - 10; x += 3, ++n) {
                const QRgb p = image.pixel(x, y);
                sum += channel == 0 ? qRed(p) : channel == 1 ? qGreen(p) : qBlue(p);
            }
        return sum / n;
    }
    QString title() { return window->window()->windowTitle(); }
    // The percentage of the latest frame-rate title, or -1.
    int titlePercent() {
        // "<machine> — Zephyrine fps:50 (100%)"
        static const QRegularExpression format(R"(^.+ \x{2014} Zephyrine fps:(\d+) \((\d+)%\)$)");
        const auto m = format.match(title());
        if (!m.hasMatch()) return -1;
        EXPECT_EQ(m.captured(2).toInt(), 2 * m.captured(1).toInt()) << "the percentage is twice the count";
        return m.captured(2).toInt();
    }
    void key(QEvent::Type type, int qtKey, quint32 scan, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget *target = window->window()->focusWidget();
        ASSERT_EQ(target, window->monitor()) << "the picture has the keyboard";
        QKeyEvent event(type, qtKey, mods, scan, 0, 0);
        QApplication::sendEvent(target, &event);
    }
    bool osdShows(const QString &text) {
        zphOSDViewController *osd = window->osdController();
        return !osd->view()->isHidden() && osd->label()->text() == text && osd->alpha() > 0.99;
    }

    std::shared_ptr<zphMachineProtocol> machine;
    std::unique_ptr<zphMonitorWindowController> window;
};

}  // namespace

TEST_F(WindowFixture, BootsAtFiftyFramesASecondInTheTitle) {
    save("window_running.png");
    // The first frame reports 0 at once; the next report counts the whole
    // second after it.
    ASSERT_TRUE(waitFor([&] { return titlePercent() > 0; })) << title().toStdString();
    std::printf("title: %s\n", title().toUtf8().constData());
    EXPECT_TRUE(title().startsWith(QString::fromUtf8("Zx Spectrum 48k \u2014 Zephyrine fps:"))) << "named by its model";
    EXPECT_TRUE(window->audioEngine()->playing());
    EXPECT_TRUE(window->osdController()->view()->isHidden()) << "no message on a running machine";
}

TEST_F(WindowFixture, PowerOffShowsNoiseAndTheHintPowerOnRestartsTheRom) {
    window->osdControl()->powerB->onClick(window->osdControl()->powerB);
    EXPECT_EQ(window->osdController()->fixedText(), zphMonitorWindowController::kPowerOffText)
        << "the hint shows at once";
    EXPECT_EQ(window->osdControl()->imageNameOf(window->osdControl()->powerB), "osdPowerOff");
    window->warpQueue()->sync([] {});
    EXPECT_FALSE(machine->running());
    const uint64_t draws = window->monitor()->draws();
    ASSERT_TRUE(waitFor([&] { return window->monitor()->draws() > draws + 3; }));
    const QImage noise = grab();
    save("window_power_off.png");
    EXPECT_NEAR(mean(noise, 0), 127, 35) << "white noise";
    EXPECT_NEAR(mean(noise, 0), mean(noise, 2), 3) << "grey";
    EXPECT_TRUE(osdShows(zphMonitorWindowController::kPowerOffText));

    // Clicking pause while off does nothing.
    window->osdControl()->pauseB->onClick(window->osdControl()->pauseB);
    window->warpQueue()->sync([] {});
    EXPECT_FALSE(machine->paused());

    window->osdControl()->powerB->onClick(window->osdControl()->powerB);
    EXPECT_TRUE(window->osdController()->fixedText().isNull());
    window->warpQueue()->sync([] {});
    EXPECT_TRUE(machine->running());
    EXPECT_FALSE(machine->paused());
    ASSERT_TRUE(waitFor([&] { return osdShows("Power On"); }));
    save("window_power_on.png");
    // The ROM starts again from its reset: the copyright screen comes back
    // after the memory test.
    ASSERT_TRUE(waitFor([&] { return screen().find("Sinclair") == std::string::npos; }))
        << "the screen is cleared by the restart";
    ASSERT_TRUE(waitFor([&] { return screen().find("1982 Sinclair Research Ltd") != std::string::npos; }));
}

TEST_F(WindowFixture, PauseShowsThePausedPictureAndStopsTheFrames) {
    const QImage running = grab();
    window->osdControl()->pauseB->onClick(window->osdControl()->pauseB);
    EXPECT_EQ(window->osdControl()->imageNameOf(window->osdControl()->pauseB), "osdPlay");
    window->warpQueue()->sync([] {});
    EXPECT_TRUE(machine->paused());
    ASSERT_TRUE(waitFor([&] { return osdShows("Paused"); }));
    const uint64_t uploads = window->monitor()->uploads(), draws = window->monitor()->draws();
    ASSERT_TRUE(waitFor([&] { return window->monitor()->draws() > draws + 5; }));
    EXPECT_LE(window->monitor()->uploads(), uploads + 1) << "no frames while paused";
    const uint64_t taken = window->monitor()->taken();
    const QImage paused = grab();
    save("window_paused.png");
    EXPECT_GE(mean(paused, 0), mean(paused, 1)) << "sepia: red over green";
    EXPECT_GE(mean(paused, 1), mean(paused, 2)) << "sepia: green over blue";
    EXPECT_LT(mean(paused, 1), mean(running, 1)) << "darker than the running picture";

    window->onPauseRun();
    window->warpQueue()->sync([] {});
    EXPECT_FALSE(machine->paused());
    EXPECT_TRUE(waitFor([&] { return osdShows("Running"); }));
    EXPECT_TRUE(waitFor([&] { return window->monitor()->taken() > taken + 5; })) << "frames again";
}

TEST_F(WindowFixture, WarpRunsFastFramesAndEndsOnToggleResetPowerAndPause) {
    window->toggleWarp();
    EXPECT_TRUE(window->warping());
    EXPECT_FALSE(window->audioEngine()->playing()) << "sound stops in warp";
    EXPECT_EQ(window->osdController()->fixedText(), "Warping...");
#if defined(NDEBUG)
    const int fast = 1000;  // over ten times the real speed
#else
    const int fast = 200;  // unoptimised, sanitised builds run far slower, the more so on a loaded host
#endif
    ASSERT_TRUE(waitFor([&] { return titlePercent() > fast; })) << title().toStdString();
    std::printf("title in warp: %s\n", title().toUtf8().constData());
    const uint64_t taken = window->monitor()->taken();
    EXPECT_TRUE(waitFor([&] { return window->monitor()->taken() > taken + 2; }))
        << "a displayed frame every 50 ms keeps the picture alive";
    save("window_warp.png");

    // Keys are not starved by the loop: ENTER leaves the copyright screen.
    ASSERT_EQ(window->window()->focusWidget(), window->monitor()) << "the picture has the keyboard";
    ASSERT_TRUE(zphtest::typeKey(window.get(), Qt::Key_Return));
    EXPECT_TRUE(waitFor([&] { return screen().find("Sinclair") == std::string::npos; }));
    // Whoever reads the machine stands at the loop's gate too; a reader that
    // finds the monitor free between two frames goes in without a hand-over,
    // so the count is awaited over readings rather than taken once.
    EXPECT_TRUE(waitFor([&] {
        screen();
        return window->machineGate()->handovers() > 0;
    })) << "the loop stands still for those who wait at its gate";

    window->toggleWarp();
    EXPECT_FALSE(window->warping());
    EXPECT_TRUE(window->audioEngine()->playing());
    EXPECT_TRUE(window->osdController()->fixedText().isNull());
    EXPECT_TRUE(window->osdController()->view()->isHidden());
    EXPECT_TRUE(waitFor([&] { return titlePercent() > 0 && titlePercent() < 500; }))
        << "paced by the sound again: " << title().toStdString();

    // A hard reset during warp ends it and restarts the ROM.
    window->toggleWarp();
    window->hardReset();
    EXPECT_FALSE(window->warping());
    EXPECT_TRUE(window->audioEngine()->playing());
    EXPECT_TRUE(window->osdController()->view()->isHidden());
    EXPECT_TRUE(waitFor([&] { return screen().find("1982 Sinclair Research Ltd") != std::string::npos; }));

    // Power and pause during warp take effect at once, not when warp ends.
    window->toggleWarp();
    window->onPauseRun();
    EXPECT_FALSE(window->warping());
    window->warpQueue()->sync([] {});
    EXPECT_TRUE(machine->paused());
    window->onPauseRun();
    window->toggleWarp();
    window->onStartStop();
    EXPECT_FALSE(window->warping());
    window->warpQueue()->sync([] {});
    EXPECT_FALSE(machine->running());
    EXPECT_EQ(window->osdController()->fixedText(), zphMonitorWindowController::kPowerOffText);

    // The tape deck's "onWarpOff:" reaches the window up the chain.
    window->onStartStop();
    window->toggleWarp();
    EXPECT_TRUE(zphSendAction("onWarpOff:", nullptr, window->monitor()));
    EXPECT_FALSE(window->warping());
    EXPECT_TRUE(window->audioEngine()->playing());
}

TEST_F(WindowFixture, APanelSlidesInTakesThePictureAndAClickClosesIt) {
    auto panel = std::make_unique<TestPanel>();
    window->addPanel(panel.get());
    EXPECT_TRUE(panel->view()->isHidden());
    window->onDiskPanel();  // a 48K has no disk panel: nothing
    EXPECT_FALSE(window->isTransitioning());

    window->transitionTo(panel.get());
    EXPECT_TRUE(window->isTransitioning());
    EXPECT_TRUE(window->monitor()->isViewPaused()) << "the picture stops drawing while it moves";
    window->transitionTo(nullptr);  // dropped: one transition at a time
    const QRect full = window->mainView()->rect();
    if (waitFor([&] { return window->contentView()->geometry() != full; }) && window->isTransitioning())
        save("window_panel_moving.png");
    ASSERT_TRUE(waitFor([&] { return !window->isTransitioning(); }));
    EXPECT_EQ(window->currentPanel(), panel.get());
    EXPECT_EQ(panel->ins, 1);
    const QRect holder(panel->holder->mapTo(window->mainView(), QPoint(0, 0)), panel->holder->size());
    EXPECT_EQ(window->contentView()->geometry(), holder) << "the picture sits in the placeholder";
    EXPECT_TRUE(window->osdControl()->view()->isHidden()) << "no control bar over a panel";
    EXPECT_FALSE(window->monitor()->isViewPaused());
    const uint64_t taken = window->monitor()->taken();
    ASSERT_TRUE(waitFor([&] { return window->monitor()->taken() > taken + 2; })) << "frames reach its new place";
    save("window_panel.png");

    // Resizing keeps the picture in the placeholder.
    window->window()->resize(900, 700);
    ASSERT_TRUE(waitFor([&] {
        const QRect h(panel->holder->mapTo(window->mainView(), QPoint(0, 0)), panel->holder->size());
        return window->contentView()->geometry() == h && h.width() > holder.width();
    }));

    QTest::mouseClick(window->contentView(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_TRUE(waitFor([&] { return !window->isTransitioning() && !window->currentPanel(); }));
    EXPECT_EQ(panel->outs, 1);
    EXPECT_EQ(window->contentView()->geometry(), window->mainView()->rect());
    EXPECT_FALSE(window->osdControl()->view()->isHidden());
    EXPECT_TRUE(window->osdControl()->visible());
    EXPECT_TRUE(panel->view()->isHidden());
    EXPECT_EQ(machine->debugging(), 0u);
}

TEST_F(WindowFixture, ThePanelsComeAfterTheFirstFrameOrAtOnceWhenOneIsAskedFor) {
    // This window's were built by themselves once its frames were drawn.
    EXPECT_TRUE(window->panelsLoaded());
    EXPECT_NE(window->tapeController, nullptr);
    EXPECT_NE(window->audioController, nullptr);
    EXPECT_NE(window->debugController, nullptr);

    // Another window, asked for its tape panel before it has drawn a frame.
    auto other = std::make_unique<zphMonitorWindowController>();
    other->setUseNullSink(true);
    other->setMachine(zphCreateMachine("zphZXSpectrum48k"));
    other->showWindow();
    EXPECT_FALSE(other->panelsLoaded()) << "only the picture and its overlay before the first frame";
    EXPECT_EQ(other->debugController, nullptr);
    other->perform("onCassettePanel:", nullptr);
    EXPECT_TRUE(other->panelsLoaded());
    ASSERT_NE(other->tapeController, nullptr);
    ASSERT_TRUE(waitFor([&] { return !other->isTransitioning() && other->currentPanel(); }));
    EXPECT_EQ(other->currentPanel(), other->tapeController);
    EXPECT_NE(other->debugController, nullptr);
}

TEST_F(WindowFixture, TheControlBarAppearsOnMouseMovementAndHidesAgain) {
    zphOSDControlViewController *bar = window->osdControl();
    EXPECT_EQ(bar->alpha(), 0.0);
    EXPECT_TRUE(bar->diskB->isHidden()) << "a 48K has no disk drives";
    QMouseEvent move(QEvent::MouseMove, QPointF(200, 200), window->monitor()->mapToGlobal(QPointF(200, 200)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    const zphtest::OpacityWatch watch(bar->view());
    QApplication::sendEvent(window->monitor(), &move);
    EXPECT_TRUE(window->osdTimerActive());
    ASSERT_TRUE(waitFor([&] { return watch.reachedFull(); })) << "shown in full before it fades";
    save("window_control_bar.png");
    const QRect geometry = bar->view()->geometry();
    EXPECT_EQ(geometry.size(), QSize(706, 70));
    EXPECT_EQ(geometry.bottom() + 1, window->mainView()->height() - 6);
    // The mouse rests: the bar fades out within two ticks.
    ASSERT_TRUE(waitFor([&] { return bar->alpha() == 0.0; }));
    EXPECT_FALSE(window->osdTimerActive());

    // With the mouse on the bar it stays.
    QApplication::sendEvent(window->monitor(), &move);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), bar->view()->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(bar->view(), &enter);
    ASSERT_TRUE(waitFor([&] { return bar->alpha() == 1.0; }));
    ASSERT_TRUE(waitFor([&] { return !window->osdTimerActive(); }));
    ASSERT_TRUE(zphtest::waitFrames(window.get(), 10));
    EXPECT_EQ(bar->alpha(), 1.0) << "ten frames later it is still shown";

    // The joystick menu: the item chosen shows in the button's picture.
    bar->onJoyEmu(bar->joyEmuItem(zphOSDControlViewController::kJoyEmuOff));
    EXPECT_EQ(bar->imageNameOf(bar->joyEmuB), "osdJoyEmu");
    bar->onJoyEmu(bar->joyEmuItem(zphOSDControlViewController::kInterfaceII1));
    EXPECT_EQ(bar->imageNameOf(bar->joyEmuB), "osdJoyEmu On");
    EXPECT_TRUE(bar->joyEmuItem(zphOSDControlViewController::kInterfaceII1)->isChecked());
    EXPECT_FALSE(bar->joyEmuItem(zphOSDControlViewController::kJoyEmuOff)->isChecked());
}

// The picture rests while it does not change: the 48K's copyright screen is
// taken frame after frame and not drawn, while the prompt's flashing cursor
// is drawn at each change (and the frame after, as the interlace settles,
// where it weighs the frame before).
// What comes over the picture is drawn: the control bar's fade, a message's
// fade, a panel sliding in; and a preset with noise draws every frame.
TEST_F(WindowFixture, AnIdlePictureRestsAndItsChangesAndWhatComesOverItAreDrawn) {
    zphMainView *view = window->monitor();
    zphOSDControlViewController *bar = window->osdControl();
    const auto drawsOver = [&](int frames) {
        const uint64_t draws = view->draws();
        EXPECT_TRUE(zphtest::waitFrames(window.get(), frames));
        return view->draws() - draws;
    };
    ASSERT_TRUE(waitFor([&] { return bar->alpha() == 0.0 && window->osdController()->view()->isHidden(); }));
    const uint64_t rested = view->rested();
    ASSERT_TRUE(waitFor([&] { return view->rested() > rested + 5; })) << "the copyright screen rests";
    EXPECT_EQ(drawsOver(50), 0u) << "the copyright screen drawn again";

    // ENTER: the prompt, its cursor flashing every 16 frames.
    ASSERT_TRUE(zphtest::typeKey(window.get(), Qt::Key_Return));
    ASSERT_TRUE(waitFor([&] { return screen().find("Sinclair") == std::string::npos; })) << screen();
    ASSERT_TRUE(zphtest::waitFrames(window.get(), 20));
    // Six changes of the cursor, each drawn once and, unless the interlace
    // at 1 gives the frame before no weight, once more as the mix settles.
    const uint64_t each = view->interlaced() == 1.0 ? 1 : 2;
    const uint64_t flashes = drawsOver(96);
    EXPECT_GE(flashes, 5 * each);
    EXPECT_LE(flashes, 7 * each);

    // The bar fades in over the picture and out again.
    QMouseEvent move(QEvent::MouseMove, QPointF(200, 200), view->mapToGlobal(QPointF(200, 200)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    const zphtest::OpacityWatch watch(bar->view());
    uint64_t draws = view->draws();
    QApplication::sendEvent(view, &move);
    ASSERT_TRUE(waitFor([&] { return watch.reachedFull(); }));
    EXPECT_GE(view->draws() - draws, 2u) << "the bar's fade in";
    draws = view->draws();
    ASSERT_TRUE(waitFor([&] { return bar->alpha() == 0.0; }));
    EXPECT_GE(view->draws() - draws, 2u) << "the bar's fade out";

    // A message fades in.
    draws = view->draws();
    window->osdController()->showMessage("Tape playing", QPixmap());
    ASSERT_TRUE(waitFor([&] { return osdShows("Tape playing"); }));
    EXPECT_GE(view->draws() - draws, 2u) << "the message's fade in";

    // The picture panel slides in; its preset with noise ("Soft", the one
    // after "Clean") draws every frame, and the picture rests again with
    // "Clean".
    draws = view->draws();
    window->onVideoPanel();
    ASSERT_TRUE(waitFor([&] { return !window->isTransitioning() && window->currentPanel() == window->videoController; }));
    EXPECT_GE(view->draws() - draws, 2u) << "the panel's slide";
    auto *preset = window->videoController->view()->findChild<QComboBox *>("presetButton");
    ASSERT_TRUE(preset);
    ASSERT_EQ(preset->currentText(), "Clean") << "a window without a document";
    preset->setFocus();
    QTest::keyClick(preset, Qt::Key_Down);
    ASSERT_EQ(preset->currentText(), "Soft");
    EXPECT_GT(view->noise(), 0.0);
    // The picture keeps being drawn and no frame rests (how many frames a
    // draw takes depends on how busy the host is, so the draws are waited
    // for, not counted against the frames).
    const uint64_t restedWithNoise = view->rested(), taken = view->taken(), drawnWithNoise = view->draws();
    EXPECT_TRUE(waitFor([&] { return view->draws() >= drawnWithNoise + 15; })) << "noise moves with time";
    EXPECT_EQ(view->rested(), restedWithNoise) << "rested with noise, " << view->taken() - taken << " taken";
    QTest::keyClick(preset, Qt::Key_Up);
    ASSERT_EQ(preset->currentText(), "Clean");
    const uint64_t restedAgain = view->rested();
    EXPECT_TRUE(waitFor([&] { return view->rested() > restedAgain + 5; })) << "at rest again";
    window->closePanel();
    ASSERT_TRUE(waitFor([&] { return !window->isTransitioning() && !window->currentPanel(); }));
}

TEST_F(WindowFixture, TypingPrintTwoPlusTwoShowsFour) {
    ASSERT_EQ(window->window()->focusWidget(), window->monitor()) << "the picture has the keyboard";
    auto *w = window.get();
    ASSERT_TRUE(zphtest::typeKey(w, Qt::Key_P));  // PRINT in keyword mode
    ASSERT_TRUE(zphtest::typeKey(w, Qt::Key_2));
    ASSERT_TRUE(zphtest::typeChord(w, {Qt::Key_Control, Qt::Key_K}));  // Symbol Shift + K: +
    ASSERT_TRUE(zphtest::typeKey(w, Qt::Key_2));
    ASSERT_TRUE(waitFor([&] { return screen().find("PRINT 2+2") != std::string::npos; })) << screen();
    ASSERT_TRUE(zphtest::typeKey(w, Qt::Key_Return));
    ASSERT_TRUE(waitFor([&] { return screen().rfind("4", 0) == 0; })) << screen();
    EXPECT_NE(screen().find("0 OK, 0:1"), std::string::npos) << screen();
    save("window_print_2_plus_2.png");
}

// Caps Lock typed on the picture reaches the ROM: its CAPS LOCK flag turns
// on with one toggle and off with the next, also when the machine runs no
// frame for a while after the key (paused here, as a busy host may leave
// it), which a press timed by the host's clock would not outlast.
TEST_F(WindowFixture, EachCapsLockToggleReachesTheRomEvenWhenNoFrameRunsForAWhile) {
    auto capsLock = [&] {
        constexpr uint16_t kFlags2 = 23658;  // bit 3: CAPS LOCK
        zphFairGate::Pass pass(window->machineGate().get());
        std::lock_guard<std::recursive_mutex> lock(machine->monitor);
        const auto memory = machine->createSnapshot().memory;  // ram0 is 0x4000-0x7FFF
        return (memory.at(0).at(kFlags2 - 0x4000) & 0x08) != 0;
    };
    ASSERT_EQ(window->window()->focusWidget(), window->monitor()) << "the picture has the keyboard";
    ASSERT_FALSE(capsLock()) << "off after the boot";
    ASSERT_TRUE(zphtest::typeKey(window.get(), Qt::Key_CapsLock));
    ASSERT_TRUE(waitFor([&] { return capsLock(); })) << "the first toggle turns it on";
    // The ROM takes a key for let go once its scans have missed it for five
    // frames: the next press must come after that to be a new one.
    ASSERT_TRUE(zphtest::waitFrames(window.get(), 10));

    // The next toggle while paused: no frame runs until the machine goes on
    // again a fifth of a second later in the host's time, longer than a
    // press measured by the host's clock would last; the ROM still sees it.
    window->onPauseRun();
    ASSERT_TRUE(waitFor([&] { return machine->paused(); }));
    QWindow *handle = window->window()->windowHandle();
    QTest::keyPress(handle, Qt::Key_CapsLock);
    QTest::keyRelease(handle, Qt::Key_CapsLock);
    ASSERT_TRUE(zphtest::timersPast(200));  // decides nothing for a machine that counts its own frames
    EXPECT_TRUE(capsLock()) << "nothing ran while paused";
    window->onPauseRun();
    ASSERT_TRUE(zphtest::waitFrames(window.get(), 2 * zphtest::kTapFrames));
    EXPECT_TRUE(waitFor([&] { return !capsLock(); })) << "the second toggle turns it off";
}

TEST_F(WindowFixture, ClosingWhileWarpingStopsEverythingBeforeTheMachineGoes) {
    window->toggleWarp();
    ASSERT_TRUE(waitFor([&] { return window->warpFrames() > 100; }));
    window->window()->close();
    EXPECT_FALSE(window->warping());
    EXPECT_FALSE(window->audioEngine()->playing());
    EXPECT_TRUE(machine->paused()) << "paused between frames before the answer";
    EXPECT_TRUE(window->window()->isHidden());
    // Destroying the window and dropping the machine: no frame may run on it
    // afterwards (the sanitiser build would see it).
    std::weak_ptr<zphMachineProtocol> weak = machine;
    machine->setPaused(false);
    window.reset();
    machine.reset();
    EXPECT_TRUE(weak.expired());
    // Runs anything still queued for the machine (posted events, deferred
    // deletions) while the sanitisers watch for it.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

namespace {

// The control bar's joystick menu reaches the machine: with Kempston chosen
// the cursor keys move the Kempston reading instead of typing.
TEST_F(WindowFixture, TheJoystickMenuPutsTheCursorKeysOnKempston) {
    auto kempston = [&] {
        zphFairGate::Pass pass(window->machineGate().get());
        std::lock_guard<std::recursive_mutex> lock(machine->monitor);
        return machine->spectrum()->joyState;
    };
    QAction *choice = nullptr;
    for (QAction *action : window->osdControl()->joyEmuMenu()->actions())
        if (action->data().toInt() == 0) choice = action;
    ASSERT_TRUE(choice);
    choice->trigger();
    EXPECT_EQ(machine->joyEmuType(), 0u);
    key(QEvent::KeyPress, Qt::Key_Left, 113);
    EXPECT_EQ(kempston(), 0x02);
    key(QEvent::KeyPress, Qt::Key_Up, 111);
    EXPECT_EQ(kempston(), 0x0A);
    key(QEvent::KeyRelease, Qt::Key_Left, 113);
    key(QEvent::KeyRelease, Qt::Key_Up, 111);
    EXPECT_EQ(kempston(), 0x00);
    EXPECT_EQ(machine->spectrum()->keyboard[0] & 1, 1) << "no Caps Shift: the arrows did not type";
}

}  // namespace
