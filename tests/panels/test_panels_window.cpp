// The panels in a machine window on a display (Xvfb): the picture panel,
// the 48K sound panel whose meters move only while it is shown, the 128K
// mixer, the snapshot strip after three snapshots and the list with a
// thumbnail; a snapshot during warp ends warp; the last fast snapshot over
// the paused picture. Pictures of each go to the build tree's screenshots
// folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <memory>
#include <optional>

#include "app/zphMonitorWindowController.h"
#include "host/zphMainView.h"
#include "kit/zphAudioLeds.h"
#include "kit/zphImageView.h"
#include "machine_time.h"
#include "panels/zphAudioViewController.h"
#include "panels/zphMachinePanels.h"
#include "panels/zphOSDLastSnapshot.h"
#include "panels/zphSnapshotListViewController.h"
#include "panels/zphSnapshotStore.h"
#include "panels/zphSnapshotViewController.h"
#include "panels/zphVideoViewController.h"
#include "platform/zphSerialQueue.h"
#include "shared_data.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphRomLoader.h"
#include "temp_folder.h"

extern bool zphTestHasDisplay;

namespace fs = std::filesystem;

namespace {

struct PanelWindow : ::testing::Test {
    void open(const char *model, const char *rom) {
        if (!zphTestHasDisplay) GTEST_SKIP() << "no display or OpenGL: run under xvfb-run -a";
        const auto path = zphtest::sharedFile(std::string("roms/") + rom);
        ZPH_REQUIRE_SHARED(path);
        zphSetRomFolder(path.parent_path().string());
        machine = zphCreateMachine(model);
        machine->setRunning(true);
        for (int i = 0; i < 150; ++i) machine->doFrame(true);
        folder.emplace("panels-window");
        dir = folder->path();
        fs::create_directories(dir / "m.zphmachine" / "snap");
        store = std::make_shared<zphSnapshotFolder>((dir / "m.zphmachine").string(), machine);
        window = std::make_unique<zphMonitorWindowController>();
        window->setUseNullSink(true);
        window->setMachine(machine);
        window->setSnapshotStore(store);
        window->showWindow();
        window->window()->resize(1100, 700);
        if (!QTest::qWaitForWindowExposed(window->window(), zphtest::kPatience))
            GTEST_SKIP() << "the window was never shown";
        window->resume();
        ASSERT_TRUE(waitFor([&] { return window->monitor()->taken() > 5; }));
        window->loadPanels();  // built after the first frame otherwise; the tests reach into them at once
    }
    void TearDown() override {
        window.reset();
        folder.reset();
    }
    static bool waitFor(const std::function<bool()> &condition) { return zphtest::waitFor(condition); }
    // n more emulated frames, and then what those frames posted to the main
    // thread (the meters' levels, the picture's uploads) delivered: what
    // has not happened by then did not happen in those frames.
    bool frames(int n) {
        const bool ran = zphtest::waitFrames(window.get(), n);
        QCoreApplication::sendPostedEvents();
        return ran;
    }
    void show(zphTransitionViewController *panel) {
        window->transitionTo(panel);
        ASSERT_TRUE(waitFor([&] { return !window->isTransitioning() && window->currentPanel() == panel; }));
        ASSERT_TRUE(frames(3));  // its first frames drawn, for the pictures
    }
    void save(const char *name) {
        const fs::path out = ZPH_SCREENSHOT_DIR;
        fs::create_directories(out);
        EXPECT_TRUE(zphMainView::grabWindow(window->window()).save(QString::fromStdString((out / name).string())));
        std::printf("saved %s\n", (out / name).c_str());
    }
    zphAudioViewController *audio() { return static_cast<zphAudioViewController *>(window->audioController); }

    std::optional<zphtest::TempFolder> folder;  // first, so that it goes last
    std::shared_ptr<zphMachineProtocol> machine;
    std::shared_ptr<zphSnapshotFolder> store;
    std::unique_ptr<zphMonitorWindowController> window;
    fs::path dir;
};

}  // namespace

TEST_F(PanelWindow, PicturePanelPushesItsPresetToThePicture) {
    ZPH_ASSERT_SET_UP(open("zphZXSpectrum48k", "ZXSpectrum48k.rom"));
    auto *video = static_cast<zphVideoViewController *>(window->videoController);
    video->loadConfig({{"preset", 5}, {"overscanPreset", 4}});
    EXPECT_EQ(window->monitor()->ghostOffset(), 0.007);
    EXPECT_EQ(window->monitor()->overscan(), 0.35);
    show(video);
    video->onOverscan();
    EXPECT_TRUE(waitFor([&] { return video->overscanPop->isShown(); }));
    ASSERT_TRUE(frames(3));  // the popover drawn, for the picture
    save("panel_picture.png");
}

TEST_F(PanelWindow, SoundMetersMoveOnlyWhileTheSoundPanelIsShown) {
    ZPH_ASSERT_SET_UP(open("zphZXSpectrum48k", "ZXSpectrum48k.rom"));
    auto *panel = audio();
    ASSERT_EQ(panel->nibName(), "zphAudioViewController");
    // The beeper toggling every frame gives a level (a click's worth).
    const auto beep = [&] {
        std::lock_guard<std::recursive_mutex> lock(machine->monitor);
        machine->keyDown(35);  // P: the ROM's key click
    };
    beep();
    ASSERT_TRUE(frames(15));
    EXPECT_EQ(panel->lMaster->value(), 0.0) << "not shown: the meters rest";
    show(panel);
    ASSERT_TRUE(waitFor([&] {
        { std::lock_guard<std::recursive_mutex> lock(machine->monitor); machine->keyUp(35); machine->keyDown(35); }
        frames(2);
        return panel->lMaster->value() > 0.01 && panel->rMaster->value() > 0.01;
    })) << "the meters move";
    save("panel_sound_48k.png");
    window->transitionTo(nullptr);
    ASSERT_TRUE(waitFor([&] { return !window->isTransitioning() && !window->currentPanel(); }));
    ASSERT_TRUE(frames(5));  // a level asked for before the close has come
    const double rest = panel->lMaster->value();
    for (int i = 0; i < 5; ++i) {
        { std::lock_guard<std::recursive_mutex> lock(machine->monitor); machine->keyUp(35); machine->keyDown(35); }
        ASSERT_TRUE(frames(2));
    }
    EXPECT_EQ(panel->lMaster->value(), rest) << "closed: no more updates";
    std::lock_guard<std::recursive_mutex> lock(machine->monitor);
    machine->keyUp(35);
}

TEST_F(PanelWindow, The128kMixer) {
    ZPH_ASSERT_SET_UP(open("zphZXSpectrum128k", "ZXSpectrum128k.0.rom"));
    auto *panel = static_cast<zphAudioViewControllerZx128 *>(audio());
    ASSERT_EQ(panel->nibName(), "zphAudioViewControllerZx128");
    // The AY plays 440 Hz on channel A while the machine spins in RAM.
    {
        std::lock_guard<std::recursive_mutex> lock(machine->monitor);
        zphMachineSnapshot snap = machine->createSnapshot();
        std::vector<uint8_t> bank = *snap.bank(2);
        bank[0] = 0x18, bank[1] = 0xFE;  // JR $ at 0x8000
        snap.setBank(2, bank);
        snap.cpu.pc = 0x8000;
        snap.cpu.iffw = 0;
        zphSnapshotAyRegisters ay{};
        ay[0] = 252, ay[7] = 0x3E, ay[8] = 15;
        snap.spectrum.ay = ay;
        ASSERT_TRUE(machine->loadSnapshot(snap));
    }
    show(panel);
    panel->onMixer();
    EXPECT_TRUE(panel->mixerPop->isShown());
    ASSERT_TRUE(waitFor([&] { return panel->ayALed->value() > 0.05 && panel->lMaster->value() > 0.05; }))
        << "channel A and the left output move";
    EXPECT_LT(panel->rMaster->value(), 0.01) << "A sits on the left with the default preset";
    EXPECT_EQ(panel->ayBLed->value(), 0.0);
    ASSERT_TRUE(frames(5));  // the meters drawn, for the picture
    save("panel_mixer_128k.png");
}

TEST_F(PanelWindow, SnapshotStripListAndTheLastFastSnapshot) {
    ZPH_ASSERT_SET_UP(open("zphZXSpectrum48k", "ZXSpectrum48k.rom"));
    auto *snap = static_cast<zphSnapshotViewController *>(window->snapController);
    ASSERT_NE(snap, nullptr);
    show(snap);
    // During warp: warp ends first, and the snapshot is taken now.
    window->toggleWarp();
    ASSERT_TRUE(window->warping());
    std::vector<std::string> stored;
    snap->onStored = [&](const std::string &name, const std::string &) { stored.push_back(name); };
    for (int i = 0; i < 3; ++i) {
        snap->onSnapshot();
        ASSERT_TRUE(frames(1));  // quick clicks, a frame apart
    }
    EXPECT_FALSE(window->warping());
    ASSERT_TRUE(waitFor([&] { return stored.size() == 3 && !snap->overlayWindow(); }));
    EXPECT_EQ(stored, (std::vector<std::string>{"snapshot", "snapshot (1)", "snapshot (2)"}));
    save("panel_snapshot_strip.png");

    // The picture opens the list in place of the panel.
    snap->mini->onClick(snap->mini);
    ASSERT_TRUE(waitFor([&] { return !window->isTransitioning() && window->currentPanel() == window->snapListController; }));
    auto *list = static_cast<zphSnapshotListViewController *>(window->snapListController);
    EXPECT_EQ(list->snapsA().size(), 3u);
    list->select(1);
    EXPECT_FALSE(list->imageView->image().isNull());
    ASSERT_TRUE(frames(3));  // the thumbnail drawn, for the picture
    save("panel_snapshot_list.png");

    // Pausing shows the last fast snapshot; its click goes back to it.
    window->transitionTo(nullptr);
    ASSERT_TRUE(waitFor([&] { return !window->isTransitioning() && !window->currentPanel(); }));
    window->onPauseRun();
    window->warpQueue()->sync([] {});
    ASSERT_TRUE(waitFor([&] { return !window->osdLast()->view()->isHidden(); }));
    save("window_last_snapshot.png");
    zphImageView *last = window->osdLast()->imageView();
    last->onClick(last);
    EXPECT_FALSE(machine->paused());
    EXPECT_TRUE(window->osdLast()->view()->isHidden());
}
