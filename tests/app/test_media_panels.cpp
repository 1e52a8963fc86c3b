// The tape deck and the +3 drives in a machine window on a real display
// (Xvfb): tapes loaded through the panel and LOADed by the ROM, the deck's
// transport, group search and sounds, block deletion, and disks through the
// drive panel, saved when they leave the controller. Pictures go to the
// build tree's screenshots folder.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QButtonGroup>
#include <QLabel>

#include <QApplication>
#include <QTest>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>

#include "media/disk/zphDskDecoder.h"
#include "shared_data.h"
#include "media/tape/zphTapeDecoderFactory.h"
#include "media/tape/zphTapeDecoderProtocol.h"
#include "platform/zphFairGate.h"
#include "devices/zphKeyboard.h"
#include "spectrum/zphMachineProtocol.h"
#include "host/zphMainView.h"
#include "kit/zphImageView.h"
#include "platform/ui/zphImageNamed.h"
#include "panels/zphMediaChooser.h"
#include "spectrum/zphModelRegistry.h"
#include "app/zphMonitorWindowController.h"
#include "panels/zphNewDiskWindowController.h"
#include "app/zphOSDViewController.h"
#include "panels/zphSound.h"
#include "panels/zphPlus2DatacorderViewController.h"
#include "panels/zphPlus3FddViewController.h"
#include "spectrum/zphRomLoader.h"
#include "zph-run/zphScreenText.h"
#include "panels/zphTapeView.h"
#include "spectrum/zphSpectrumRecord.h"
#include "spectrum/zphZXSpectrumPlus3.h"
#include "app/zphSelectMediaWindowController.h"
#include "kit/zphAlphaButton.h"
#include "machine_time.h"
#include "temp_folder.h"
#include "ui_zphSelectMediaWindowController.h"

extern bool zphTestHasDisplay;

namespace {

namespace fs = std::filesystem;

// A copy of a shared file that its owner may write (the shared files are
// read-only, and a read-only file is never replaced by a save).
void writableCopy(const fs::path &from, const fs::path &to) {
    fs::copy_file(from, to);
    fs::permissions(to, fs::perms::owner_write, fs::perm_options::add);
}

// A tape of block groups starting at 0, 5 and 10 and ending at 12, whose
// moves are only counted.
class GroupTape : public zphTapeDecoderProtocol {
public:
    GroupTape() {
        player.numberOfBlocks = 12;
        player.totalTStates = 1200;
        for (uint32_t i : {0u, 5u, 10u}) rows.push_back({"group", i, 0, {}});
        rows.push_back({"End of tape", 12, 0, {}});
    }
    bool load(const std::string &) override { return true; }
    void reset() override {}
    double progress() override { return 0; }
    double length() override { return 1200; }
    void go(uint32_t index) override {
        if (index > player.numberOfBlocks) return;
        player.blockIndex = index;
        player.currentT = index * 100;
        gone.push_back(index);
    }
    void removeFromBlock(uint32_t, uint32_t) override {}
    bool saveFile() override { return true; }
    zphTapeDecoderProtocolS *decoder() override { return &player; }
    std::vector<zphTapeBlockDescription> tapeBlocksDescription() override { return rows; }
    std::shared_ptr<zphCassetteViewProtocol> cassetteView() const override { return view; }
    void setCassetteView(std::shared_ptr<zphCassetteViewProtocol> v) override { view = std::move(v); }
    bool writeProtected() const override { return protect; }
    void setWriteProtected(bool on) override { protect = on; }
    std::string path() const override { return {}; }
    void setPath(const std::string &) override {}
    std::string image() const override { return "TAPCassette"; }
    void setImage(const std::string &) override {}

    zphTapeDecoderProtocolS player{};
    std::vector<zphTapeBlockDescription> rows;
    std::vector<uint32_t> gone;
    std::shared_ptr<zphCassetteViewProtocol> view;
    bool protect = true;
};

using zphtest::waitFor;

// Frames for the pictures to settle before a screenshot (the panels' fades
// and the deck's first drawing); the pictures decide no result.
constexpr int kSettleFrames = 30;

std::vector<char> bytes(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct MediaWindow : ::testing::Test {
    void open(const std::string &model, const char *rom, const char *bootText) {
        if (!zphTestHasDisplay) GTEST_SKIP() << "no display or OpenGL: run under xvfb-run -a";
        const auto romFile = zphtest::sharedFile(std::string("roms/") + rom);
        ZPH_REQUIRE_SHARED(romFile);
        zphSetRomFolder(romFile.parent_path().string());
        zphSound::setMuted(true);
        zphSound::clearLog();
        if (!folder) {  // kept when a test opens a second window
            folder.emplace("media-" + model);
            dir = folder->path();
        }
        zphSetFileChooser([this](QWidget *, zphChooseMode, const QStringList &, std::function<void(const QString &)> done) {
            done(nextPath);
        });
        machine = zphCreateMachine(model);
        ASSERT_NE(machine, nullptr) << model;
        machine->setRunning(true);
        for (int i = 0; i < 100; ++i) machine->doFrame(true);
        window = std::make_unique<zphMonitorWindowController>();
        window->setUseNullSink(true);
        window->setMachine(machine);
        window->showWindow();
        window->window()->resize(1100, 700);
        if (!QTest::qWaitForWindowExposed(window->window(), zphtest::kPatience))
            GTEST_SKIP() << "the window was never shown";
        window->resume();
        ASSERT_TRUE(waitFor([&] { return screen().find(bootText) != std::string::npos; })) << screen();
        window->loadPanels();  // built after the first frame otherwise; the tests reach into them at once
    }
    void TearDown() override {
        window.reset();
        zphSetFileChooser(nullptr);
    }
    std::string screen() {
        zphFairGate::Pass pass(window->machineGate().get());
        std::lock_guard<std::recursive_mutex> lock(machine->monitor);
        return zphScreenText(*machine);
    }
    // Keys pressed together ("SS+P") on the Spectrum's keyboard, through
    // the host keys that stand for them: held for kKeyFrames emulated frames
    // and let go by the machine, then up for as many. The ROM frees a key's
    // slot only after five scans without it, so the same key again needs
    // more than five frames up to be seen as a new press.
    static constexpr int kKeyFrames = 6;
    void press(const std::string &keys) {
        std::vector<uint8_t> codes;
        size_t from = 0;
        while (true) {
            const size_t plus = keys.find('+', from);
            uint8_t code = 0;
            ASSERT_TRUE(zphtest::hostCodeForSpectrumKey(window.get(), keys.substr(from, plus - from), code)) << keys;
            codes.push_back(code);
            if (plus == std::string::npos) break;
            from = plus + 1;
        }
        ASSERT_TRUE(zphtest::tapKeys(window.get(), codes, kKeyFrames)) << "the machine stopped with " << keys << " down";
    }
    void save(const char *name) {
        const fs::path out = ZPH_SCREENSHOT_DIR;
        fs::create_directories(out);
        EXPECT_TRUE(zphMainView::grabWindow(window->window()).save(QString::fromStdString((out / name).string())));
        std::printf("saved %s\n", (out / name).c_str());
    }
    zphPlus2DatacorderViewController *tape() {
        return dynamic_cast<zphPlus2DatacorderViewController *>(window->tapeController);
    }
    void showPanel(zphTransitionViewController *panel) {
        window->togglePanel(panel);
        ASSERT_TRUE(waitFor([&] { return window->currentPanel() == panel && !window->isTransitioning(); }));
    }
    // Plays the tape, in warp once the header is in and until the tape's
    // end, then until one of `shown` is on the screen (the program running,
    // or its end). Warp ends with the tape: a program's screens last only a
    // few warp frames, which a loaded host's looks at the screen could miss.
    void loadAndRun(const std::string &header, const std::vector<std::string> &shown) {
        auto *deck = tape()->datacorder();
        deck->onPlay();
        ASSERT_TRUE(waitFor([&] { return screen().find(header) != std::string::npos; })) << screen();
        const auto shows = [&] {
            const std::string text = screen();
            return std::any_of(shown.begin(), shown.end(),
                               [&](const std::string &t) { return text.find(t) != std::string::npos; });
        };
        const auto tapeAtEnd = [&] {
            zphFairGate::Pass pass(window->machineGate().get());
            std::lock_guard<std::recursive_mutex> lock(machine->monitor);
            const zphTapeDecoderProtocolS *player = machine->tapeDecoder()->decoder();
            return player->blockIndex >= player->numberOfBlocks;
        };
        window->toggleWarp();
        ASSERT_TRUE(waitFor([&] { return tapeAtEnd() || shows(); }, 2 * zphtest::kPatience)) << screen();
        if (window->warping()) window->toggleWarp();
        ASSERT_TRUE(waitFor(shows)) << screen();
        EXPECT_EQ(screen().find("Tape loading error"), std::string::npos) << screen();
    }
    void typeLoad() {
        press("J");
        press("SS+P");
        press("SS+P");
        press("ENTER");
    }
    // SAVE "name", recorded onto the deck's tape until the ROM is done.
    void recordSave(const std::string &name) {
        press("S");
        press("SS+P");
        for (char c : name) press(std::string(1, char(std::toupper(c))));
        press("SS+P");
        press("ENTER");
        ASSERT_TRUE(waitFor([&] { return screen().find("Start tape") != std::string::npos; })) << screen();
        tape()->datacorder()->onRec(tape()->recB);
        ASSERT_EQ(tape()->datacorder()->state(), 4u);
        press("ENTER");
    }

    std::optional<zphtest::TempFolder> folder;  // first, so that it goes last
    fs::path dir;
    QString nextPath;
    std::shared_ptr<zphMachineProtocol> machine;
    std::unique_ptr<zphMonitorWindowController> window;
};

}  // namespace

TEST_F(MediaWindow, A48kLoadsATzxThroughThePanelAndRunsIt) {
    ZPH_ASSERT_SET_UP(open("zphZXSpectrum48k", "ZXSpectrum48k.rom", "1982 Sinclair Research Ltd"));
    ASSERT_NE(tape(), nullptr);
    EXPECT_EQ(tape()->nibName(), "zphRecorderViewController");
    const auto file = zphtest::sharedFile("testdata/tapes/elautobus.tzx");
    ZPH_REQUIRE_SHARED(file);
    showPanel(tape());
    // Capital extension: read by the TZX decoder.
    const fs::path upper = dir / "ELAUTOBUS.TZX";
    fs::copy_file(file, upper);
    nextPath = QString::fromStdString(upper.string());
    tape()->loadMedia(0);
    ASSERT_NE(machine->tapeDecoder(), nullptr);
    EXPECT_EQ(machine->tapeDecoder()->image(), "TZXCassette");
    EXPECT_TRUE(tape()->writeCheck()->isEnabled());
    EXPECT_TRUE(tape()->writeCheck()->isChecked()) << "a loaded tape is write-protected";
    EXPECT_EQ(tape()->datacorder()->cassetteTitle(), "ELAUTOBUS");
    zphtest::waitFrames(window.get(), kSettleFrames);
    save("media_48k_recorder_tzx.png");
    tape()->onBrowser(true);
    EXPECT_TRUE(tape()->browser()->isVisible());
    EXPECT_FALSE(tape()->browserB->isChecked()) << "the browser button returns to off";
    EXPECT_GT(tape()->browserList()->topLevelItemCount(), 1);
    zphtest::waitFrames(window.get(), kSettleFrames);
    save("media_48k_browser.png");
    tape()->browser()->hide();
    // Recording onto the protected tape is refused with the release sound.
    zphSound::clearLog();
    tape()->datacorder()->onRec(tape()->recB);
    EXPECT_EQ(tape()->datacorder()->state(), 0u);
    EXPECT_EQ(zphSound::log(), std::vector<std::string>{"play Cassette sounds/Release"});

    typeLoad();
    // The game's first room, or any of its prompts (in warp they follow each
    // other fast, and scroll the room away).
    loadAndRun("Program:", {"principio de la", "Es tu turno", "Haz algo", "Alguna otra idea", "Venga,despierta"});
}

TEST_F(MediaWindow, AnUnknownExtensionLoadsNothingAndSaysSo) {
    ZPH_ASSERT_SET_UP(open("zphZXSpectrum48k", "ZXSpectrum48k.rom", "1982 Sinclair Research Ltd"));
    const fs::path wav = dir / "game.wav";
    std::ofstream(wav) << "RIFF";
    nextPath = QString::fromStdString(wav.string());
    zphSound::clearLog();
    tape()->loadMedia(0);
    EXPECT_EQ(machine->tapeDecoder(), nullptr);
    EXPECT_FALSE(tape()->writeCheck()->isEnabled());
    const auto log = zphSound::log();
    EXPECT_EQ(log.back(), "play Cassette sounds/Release");
    EXPECT_TRUE(waitFor([&] { return window->osdController()->label()->text() == "Not a tape file: game.wav"; }))
        << window->osdController()->label()->text().toStdString();

    // A tape file that does not read loads as an empty tape, and says so.
    const fs::path bad = dir / "junk.tzx";
    std::ofstream(bad) << "not a tape";
    nextPath = QString::fromStdString(bad.string());
    tape()->loadMedia(0);
    ASSERT_NE(machine->tapeDecoder(), nullptr);
    EXPECT_EQ(tape()->datacorder()->blockDescription().size(), 1u) << "only the end of the tape";
    EXPECT_TRUE(waitFor([&] { return window->osdController()->label()->text().startsWith("Cannot read junk.tzx"); }))
        << window->osdController()->label()->text().toStdString();
}

TEST_F(MediaWindow, APlus2ALoadsATapThroughItsDatacorder) {
    ZPH_ASSERT_SET_UP(open("zphZxSpectrumPlus2A", "ZXSpectrumPlus3.4.0-0.rom", ""));
    ASSERT_NE(tape(), nullptr);
    EXPECT_EQ(tape()->nibName(), "zphPlus2ADatacorderViewController");
    const auto file = zphtest::sharedFile("testdata/tapes/sierpinsky.tap");
    ZPH_REQUIRE_SHARED(file);
    showPanel(tape());
    nextPath = QString::fromStdString(file.string());
    tape()->loadMedia(0);
    ASSERT_NE(machine->tapeDecoder(), nullptr);
    zphtest::waitFrames(window.get(), kSettleFrames);
    save("media_plus2a_datacorder_tap.png");
    // The menu's "Tape Loader" item: Enter at the boot menu, once it shows.
    ASSERT_TRUE(waitFor([&] { return screen().find("Loader") != std::string::npos; })) << screen();
    press("ENTER");
    loadAndRun("Program: sierpinsky", {"0 OK, 0:1"});  // the program drew and ended
}

TEST_F(MediaWindow, APlus2ShowsItsOwnDatacorder) {
    ZPH_ASSERT_SET_UP(open("zphZxSpectrumPlus2", "ZXSpectrumPlus2.0.rom", ""));
    ASSERT_NE(tape(), nullptr);
    EXPECT_EQ(tape()->nibName(), "zphPlus2DatacorderViewController");
    const auto file = zphtest::sharedFile("testdata/tapes/worldspace.tzx");
    ZPH_REQUIRE_SHARED(file);
    showPanel(tape());
    nextPath = QString::fromStdString(file.string());
    tape()->loadMedia(0);
    tape()->datacorder()->onPlay();
    EXPECT_TRUE(waitFor([&] { return tape()->datacorder()->wheelAngle() != 0; })) << "the wheels turn";
    save("media_plus2_datacorder_playing.png");
    tape()->datacorder()->onStop();
}

TEST_F(MediaWindow, SaveRecordedOnNewTapesLoadsBackInAFreshMachine) {
    ZPH_ASSERT_SET_UP(open("zphZXSpectrum48k", "ZXSpectrum48k.rom", "1982 Sinclair Research Ltd"));
    press("1");  // a program to save: 1 REM
    press("E");
    press("ENTER");
    for (const char *format : {"tap", "pzx"}) {
        const fs::path made = dir / (std::string("x.") + format);
        nextPath = QString::fromStdString(made.string());
        tape()->newCassete(format);
        ASSERT_NE(machine->tapeDecoder(), nullptr);
        EXPECT_FALSE(tape()->writeCheck()->isChecked()) << "a new tape records at once";
        recordSave("x");
        ASSERT_TRUE(waitFor([&] { return screen().find("0 OK") != std::string::npos; })) << screen();
        tape()->datacorder()->onStop();
        ASSERT_TRUE(fs::exists(made)) << format;
        EXPECT_GE(tape()->datacorder()->blockDescription().size(), 2u) << "the saved group and the end";
    }
    // Each file, through the panel of a fresh machine, LOADs back.
    for (const char *format : {"tap", "pzx"}) {
        window.reset();
        ZPH_ASSERT_SET_UP(open("zphZXSpectrum48k", "ZXSpectrum48k.rom", "1982 Sinclair Research Ltd"));
        nextPath = QString::fromStdString((dir / (std::string("x.") + format)).string());
        tape()->loadMedia(0);
        ASSERT_NE(machine->tapeDecoder(), nullptr);
        typeLoad();
        loadAndRun("Program: x", {"0 OK"});
        EXPECT_NE(screen().find("0 OK"), std::string::npos) << screen();
    }
}

TEST_F(MediaWindow, ARecordingEndsInTheFileWhenEjectedOrWhenTheWindowCloses) {
    ZPH_ASSERT_SET_UP(open("zphZXSpectrum48k", "ZXSpectrum48k.rom", "1982 Sinclair Research Ltd"));
    const fs::path ejected = dir / "ejected.tzx";
    nextPath = QString::fromStdString(ejected.string());
    tape()->newCassete("tzx");
    recordSave("e");
    ASSERT_TRUE(waitFor([&] { return screen().find("0 OK") != std::string::npos; })) << screen();
    tape()->onEject();
    EXPECT_EQ(machine->tapeDecoder(), nullptr);
    ASSERT_TRUE(fs::exists(ejected));
    auto back = zphTapeDecoderForPath(ejected.string());
    ASSERT_TRUE(back->load(ejected.string()));
    EXPECT_GE(back->decoder()->numberOfBlocks, 2u);

    const fs::path closed = dir / "closed.pzx";
    nextPath = QString::fromStdString(closed.string());
    tape()->newCassete("pzx");
    press("CS+SPACE");
    recordSave("c");
    ASSERT_TRUE(waitFor([&] { return screen().find("0 OK") != std::string::npos; })) << screen();
    window.reset();  // closing (as quitting does) while the deck records
    ASSERT_TRUE(fs::exists(closed));
    back = zphTapeDecoderForPath(closed.string());
    ASSERT_TRUE(back->load(closed.string()));
    EXPECT_GE(back->decoder()->numberOfBlocks, 2u);
}

TEST(Deck, GroupSearchAndTheTimedWinding) {
    zphSound::setMuted(true);
    zphPlus2DatacorderView deck(zphPlus2DatacorderView::plus2Skin());
    auto tape = std::make_shared<GroupTape>();
    deck.setDecoder(tape);
    struct Case {
        uint32_t from, rew, fwd;
    };
    // Rewinding from the middle or the start of a group goes to the start
    // of the group before; forward to the next group or the end.
    for (const Case c : {Case{7, 0, 10}, Case{10, 5, 12}, Case{12, 10, 12}, Case{0, 0, 5}, Case{5, 0, 10}}) {
        EXPECT_EQ(deck.prevBlock(c.from), c.rew) << c.from;
        EXPECT_EQ(deck.nextBlock(c.from), c.fwd) << c.from;
    }
    QAbstractButton *key = new QPushButton(&deck);
    key->setCheckable(true);
    tape->player.blockIndex = 7;
    key->setChecked(true);
    zphSound::clearLog();
    deck.onRew(key);
    EXPECT_EQ(deck.state(), 2u);
    EXPECT_EQ(tape->gone, std::vector<uint32_t>{0});
    EXPECT_TRUE(waitFor([&] { return deck.state() == 0; })) << "stops 250 ms later";
    EXPECT_FALSE(key->isChecked()) << "the key is released";
    EXPECT_EQ(deck.blockTitle(), "1: group") << "numbered as the browser numbers its rows";
    EXPECT_EQ(zphSound::log(),
              (std::vector<std::string>{"play Cassette sounds/Button", "loop Cassette sounds/Rew",
                                        "stop Cassette sounds/Playing", "stop Cassette sounds/Rew",
                                        "play Cassette sounds/Release"}));

    // At the end, forward is refused; at 0, rewind is.
    tape->player.blockIndex = 12;
    zphSound::clearLog();
    deck.onFwd(key);
    tape->player.blockIndex = 0;
    deck.onRew(key);
    EXPECT_EQ(deck.state(), 0u);
    EXPECT_EQ(zphSound::log(),
              (std::vector<std::string>{"play Cassette sounds/Release", "play Cassette sounds/Release"}));

    // A jump while the deck moves only stops it; the write-protected tape
    // refuses recording.
    deck.onPlay();
    deck.go(10);
    EXPECT_EQ(deck.state(), 0u);
    EXPECT_EQ(tape->gone.back(), 0u) << "no jump";
    deck.onRec(key);
    EXPECT_EQ(deck.state(), 0u);
    EXPECT_EQ(tape->player.recording, false);

    // Reels: 72 points empty, 130 from 15 minutes of tape on.
    EXPECT_EQ(zphPlus2DatacorderView::reelDiameter(0), 72);
    EXPECT_EQ(zphPlus2DatacorderView::reelDiameter(3150000000.0), 130);
    EXPECT_NEAR(zphPlus2DatacorderView::reelDiameter(1575000000.0), 101, 1e-9);
}

TEST(DriveViews, LightsAndDiskPictures) {
    EXPECT_DOUBLE_EQ(zphPlus3FddView::ledLevel(0), 0.5);
    EXPECT_DOUBLE_EQ(zphPlus3FddView::ledLevel(35454), 1.0);
    EXPECT_DOUBLE_EQ(zphPlus3FddView::ledLevel(100000), 1.0);
    zphDiskView disk;
    disk.clear();
    EXPECT_EQ(disk.imageName(), "NoDisk");
    EXPECT_EQ(disk.labelFrame(), QRectF(20, 35, 220, 40));
    const struct {
        uint32_t tracks, type;
        const char *image;
    } cases[] = {{42, 0, "DiskDsk40"}, {80, 0, "DiskDsk80"}, {40, 1, "DiskEDsk40"}, {46, 1, "DiskEDsk80"}, {80, 7, "NoDisk"}};
    for (const auto &c : cases) {
        disk.setTracks(c.tracks, c.type, "d");
        EXPECT_EQ(disk.imageName(), c.image) << c.tracks << " " << c.type;
    }
    zphTapeView tape;
    EXPECT_TRUE(tape.detailsHidden());
    EXPECT_EQ(tape.chassisFrame(), QRectF(0, 0, 312, 198)) << "before first use";
    tape.setCassetteImage({}, 0, {});
    EXPECT_EQ(tape.chassisFrame(), QRectF(57, 0, 198, 198));
    tape.setCassetteImage("TZXCassette", 4e9, "game");
    EXPECT_FALSE(tape.detailsHidden());
    EXPECT_EQ(tape.length(), 130);
}

TEST_F(MediaWindow, DeckTransportGroupSearchSoundsAndDeletion) {
    ZPH_ASSERT_SET_UP(open("zphZXSpectrum48k", "ZXSpectrum48k.rom", "1982 Sinclair Research Ltd"));
    auto *deck = tape()->datacorder();
    zphSound::clearLog();
    deck->onStop();
    EXPECT_TRUE(zphSound::log().empty()) << "stop on a stopped deck does nothing";
    deck->onPlay();
    EXPECT_EQ(deck->state(), 1u);
    deck->onStop();
    EXPECT_EQ(zphSound::log(),
              (std::vector<std::string>{"play Cassette sounds/Button", "loop Cassette sounds/Playing",
                                        "stop Cassette sounds/Playing", "stop Cassette sounds/Rew",
                                        "play Cassette sounds/Release"}));

    // A real tape's list: the search reads its top level.
    const auto file = zphtest::sharedFile("testdata/tapes/3dbasic.tap");
    ZPH_REQUIRE_SHARED(file);
    const fs::path copy = dir / "3dbasic.tap";
    writableCopy(file, copy);
    nextPath = QString::fromStdString(copy.string());
    tape()->loadMedia(0);
    const auto rows = deck->blockDescription();
    ASSERT_GE(rows.size(), 2u);
    const uint32_t end = rows.back().index;
    EXPECT_EQ(deck->nextBlock(0), rows.size() > 1 ? rows[1].index : 0);
    EXPECT_EQ(deck->nextBlock(end), end);
    EXPECT_EQ(deck->prevBlock(end), rows[rows.size() - 2].index);
    EXPECT_EQ(deck->prevBlock(0), 0u);

    // Deleting: protected gives Funk; while moving gives Funk; else the
    // file is rewritten without the group.
    const auto before = bytes(copy);
    zphSound::clearLog();
    EXPECT_FALSE(deck->onDelete(rows[0]));
    EXPECT_EQ(zphSound::log(), std::vector<std::string>{"play Funk"});
    tape()->writeCheck()->click();
    EXPECT_FALSE(machine->tapeDecoder()->writeProtected());
    deck->onPlay();
    zphSound::clearLog();
    EXPECT_FALSE(deck->onDelete(rows[0])) << "refused while the tape moves";
    EXPECT_EQ(zphSound::log(), std::vector<std::string>{"play Funk"});
    deck->onStop();
    const uint32_t blocksBefore = machine->tapeDecoder()->decoder()->numberOfBlocks;
    EXPECT_FALSE(deck->onDelete(rows.back())) << "End of tape stays";
    ASSERT_TRUE(deck->onDelete(rows[0]));
    EXPECT_LT(machine->tapeDecoder()->decoder()->numberOfBlocks, blocksBefore);
    EXPECT_LT(bytes(copy).size(), before.size()) << "the file was rewritten";
    EXPECT_EQ(tape()->browserList()->topLevelItemCount(), int(deck->blockDescription().size()));
}

TEST_F(MediaWindow, APlus3DiskInDriveAShowsItsDirectoryAndIsSavedWhenItLeaves) {
    ZPH_ASSERT_SET_UP(open("zphZXSpectrumPlus3", "ZXSpectrumPlus3.4.0-0.rom", ""));
    auto *disks = dynamic_cast<zphPlus3FddViewController *>(window->diskController);
    ASSERT_NE(disks, nullptr);
    const auto file = zphtest::sharedFile("testdata/disks/testdsk.dsk");
    ZPH_REQUIRE_SHARED(file);
    const fs::path copy = dir / "testdsk.dsk";
    writableCopy(file, copy);
    showPanel(disks);
    nextPath = QString::fromStdString(copy.string());
    disks->loadMedia(0);
    ASSERT_NE(disks->disk(0), nullptr);
    EXPECT_TRUE(disks->fdd()->diskShown());
    EXPECT_EQ(disks->fdd()->diskTitle(), "testdsk");
    disks->onEject(0);
    EXPECT_GT(disks->dirList()->topLevelItemCount(), 0);
    zphtest::waitFrames(window.get(), kSettleFrames);
    save("media_plus3_drives_dir.png");

    // A written disk is saved when it is ejected.
    const auto before = bytes(copy);
    {
        std::lock_guard<std::recursive_mutex> g(machine->monitor);
        disks->disk(0)->handle()->writeProtect = false;
        disks->disk(0)->handle()->dirty = 10;
    }
    disks->onEjectMedia();
    const auto after = bytes(copy);
    ASSERT_GE(after.size(), 8u);
    EXPECT_EQ(std::string(after.begin(), after.begin() + 8), "EXTENDED") << "rewritten as EDSK";
    EXPECT_FALSE(disks->fdd()->diskShown());

    // The new-disk sheet: each layout made, inserted writable.
    for (int tag = 1; tag <= 7; ++tag) {
        disks->onNewDisk();
        auto *sheet = disks->newDiskSheet();
        ASSERT_NE(sheet, nullptr);
        sheet->onTypeSelected(tag >= 6 ? sheet->selector80 : sheet->selector40);
        sheet->formatGroup->button(tag)->setChecked(true);
        sheet->done(0);
        const fs::path made = dir / ("new" + std::to_string(tag) + ".dsk");
        auto disk = sheet->makeDisk(QString::fromStdString(made.string()));
        ASSERT_NE(disk, nullptr) << tag;
        EXPECT_TRUE(fs::exists(made)) << tag;
        EXPECT_EQ(disks->disk(0), disk) << tag;
        EXPECT_FALSE(disk->handle()->writeProtect) << tag;
    }
    // 40 tracks refuse the 80-track layouts.
    auto *sheet = disks->newDiskSheet();
    sheet->onTypeSelected(sheet->selector80);
    sheet->formatGroup->button(7)->setChecked(true);
    sheet->onTypeSelected(sheet->selector40);
    EXPECT_EQ(sheet->formatGroup->checkedId(), 1);
    EXPECT_FALSE(sheet->formatGroup->button(7)->isEnabled());
}

// A +3 boots the disk in drive A through the Loader, then SAVEs: each
// written disk reaches its file 64 frames after the write, and at once when
// it is ejected, when drive B is switched off, at power-off and when the
// window closes. Drive A's light follows the controller.
struct Plus3Disks : MediaWindow {
    void SetUp() override {
        ZPH_ASSERT_SET_UP(open("zphZXSpectrumPlus3", "ZXSpectrumPlus3.4.0-0.rom", "Loader"));
        disks = dynamic_cast<zphPlus3FddViewController *>(window->diskController);
        ASSERT_NE(disks, nullptr);
        // Called on the thread that saved.
        machine->setDiskSaveObserver([this](uint32_t, const std::string &, bool ok) {
            (ok ? saves : failed).fetch_add(1);
        });
    }
    fs::path insert(uint32_t drive, const char *name) {
        const auto file = zphtest::sharedFile("testdata/disks/testdsk.dsk");
        const fs::path copy = dir / name;
        writableCopy(file, copy);
        nextPath = QString::fromStdString(copy.string());
        disks->loadMedia(int(drive));
        disks->onEject(drive);
        disks->writeProtected()->click();  // cleared
        EXPECT_FALSE(disks->disk(drive)->handle()->writeProtect);
        return copy;
    }
    // SAVE "name", until "0 OK"; the light's brightest red meanwhile.
    double save(const std::string &name, bool clearReport = true) {
        if (clearReport) {
            press("ENTER");  // the first key after a report only clears it
            zphtest::waitFrames(window.get(), kEditorFrames);
        }
        type("SAVE \"" + name + "\"");
        double red = 0;
        auto *a = disks->fdd();
        press("ENTER");
        EXPECT_TRUE(waitFor([&] {
            red = std::max(red, double(a->ledColor().redF()));
            return screen().find("0 OK") != std::string::npos;
        })) << screen();
        return red;
    }
    // A line typed key by key (letters, digits, space, quotes, colons).
    void type(const std::string &text) {
        for (char c : text) {
            if (c == ' ') press("SPACE");
            else if (c == '"') press("SS+P");
            else if (c == ':') press("SS+Z");
            else press(std::string(1, char(std::toupper(static_cast<unsigned char>(c)))));
        }
    }
    static bool lists(const fs::path &image, const std::string &file) {
        auto disk = zphDskDecoder::loadDisk(image.string());
        disk->parseDirectory();
        for (const auto &e : *disk->dirEntries())
            if (e.filename.find(file) != std::string::npos) return true;
        return false;
    }
    // The editor's own frames after a key that clears a report or enters a
    // line, before the next key (the ROM redraws the edit area meanwhile).
    static constexpr int kEditorFrames = 15;
    std::atomic<int> saves{0}, failed{0};
    zphPlus3FddViewController *disks = nullptr;
};

TEST_F(Plus3Disks, BootsDriveAAndSavesEveryWrittenDiskBeforeItIsLost) {
    const fs::path a = insert(0, "a.dsk");
    disks->onDriveBSwitch(true);  // on before the ROM looks for drives
    const fs::path b = insert(1, "b.dsk");
    press("ENTER");  // Loader: boots the disk in drive A
    ASSERT_TRUE(waitFor([&] { return screen().find("RUN PROGRAM OK") != std::string::npos; })) << screen();
    ASSERT_TRUE(waitFor([&] { return screen().find("STOP statement") != std::string::npos; })) << screen();
    // A reset keeps the disks; then +3 BASIC from the menu.
    window->hardReset();
    ASSERT_TRUE(waitFor([&] { return screen().find("Calculator") != std::string::npos; })) << screen();
    zphtest::waitFrames(window.get(), kEditorFrames);
    press("CS+6");
    press("ENTER");
    ASSERT_TRUE(waitFor([&] { return screen().find("+3 BASIC") != std::string::npos; })) << screen();

    // 64 frames after the write.
    saves = 0;
    const double red = save("f");
    EXPECT_GT(red, 0.55) << "drive A's light lit while writing";
    ASSERT_TRUE(waitFor([&] { return saves > 0; })) << "saved without being asked";
    EXPECT_EQ(failed, 0);
    EXPECT_TRUE(lists(a, "F")) << "the file on disk holds F";
    EXPECT_TRUE(waitFor([&] { return disks->fdd()->ledColor().redF() < 0.55; })) << "the light goes idle";

    // At once when ejected.
    save("g");
    disks->onEject(0);  // the popover on drive A
    saves = 0;
    disks->onEjectMedia();
    EXPECT_GT(saves, 0) << "saved while ejecting";
    EXPECT_TRUE(lists(a, "G"));

    // At once when drive B is switched off.
    save("b:h");
    saves = 0;
    disks->onDriveBSwitch(false);
    EXPECT_GT(saves, 0) << "saved while switching B off";
    EXPECT_TRUE(lists(b, "H"));
    EXPECT_NE(disks->disk(1), nullptr) << "the panel keeps B's disk";

    // At once when the window closes (as at quit, which closes it).
    const fs::path c = insert(0, "c.dsk");
    save("k");
    window.reset();
    EXPECT_TRUE(lists(c, "K"));
}

TEST_F(Plus3Disks, PowerOffSavesTheWrittenDisk) {
    const fs::path a = insert(0, "a.dsk");
    press("CS+6");
    press("ENTER");  // +3 BASIC
    ASSERT_TRUE(waitFor([&] { return screen().find("Loader") == std::string::npos; })) << screen();
    save("p");
    window->onStartStop();  // power off, on the work queue
    EXPECT_TRUE(waitFor([&] { return lists(a, "P"); }));
}

TEST_F(Plus3Disks, ANewDiskFromTheSheetTakesSaves) {
    press("CS+6");
    press("ENTER");  // +3 BASIC
    ASSERT_TRUE(waitFor([&] { return screen().find("Loader") == std::string::npos; })) << screen();
    disks->onEject(0);
    disks->onNewDisk();
    auto *sheet = disks->newDiskSheet();
    sheet->onTypeSelected(sheet->selector40);
    sheet->formatGroup->button(1)->setChecked(true);
    sheet->done(0);
    const fs::path made = dir / "made.dsk";
    ASSERT_NE(sheet->makeDisk(QString::fromStdString(made.string())), nullptr);
    save("n");
    disks->onEjectMedia();
    EXPECT_TRUE(lists(made, "N"));
}

// The window's Tape menu: each command says so on the screen, then the deck
// plays or stops as its own keys make it; without a tape the deck still
// runs (sounds and wheels), and a stop ends warp.
TEST_F(MediaWindow, TheTapeMenuPlaysAndStopsTheDeck) {
    ZPH_ASSERT_SET_UP(open("zphZXSpectrum48k", "ZXSpectrum48k.rom", "1982 Sinclair Research Ltd"));
    QWidget *w = window->window();
    auto *play = w->findChild<QAction *>("actionPlayTape");
    auto *stop = w->findChild<QAction *>("actionStopTape");
    ASSERT_TRUE(play && stop);
    auto *menu = w->findChild<QMenu *>("menuTape");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), "Tape");
    EXPECT_TRUE(menu->actions().contains(play) && menu->actions().contains(stop));
    // No two commands of the window share a shortcut.
    std::set<QString> keys;
    for (QAction *a : w->findChildren<QAction *>()) {
        if (a->shortcut().isEmpty()) continue;
        EXPECT_TRUE(keys.insert(a->shortcut().toString()).second) << a->shortcut().toString().toStdString();
    }
    EXPECT_TRUE(keys.count(play->shortcut().toString()) && keys.count(stop->shortcut().toString()));

    auto *deck = tape()->datacorder();
    auto *osd = window->osdController();
    const QImage tapeIcon = zphImageNamed("tape").toImage();
    struct Step {
        QAction *action;
        const char *message;
        uint32_t state;
        std::vector<std::string> sounds;
    };
    const std::vector<std::string> stopSounds{"stop Cassette sounds/Playing", "stop Cassette sounds/Rew",
                                              "play Cassette sounds/Release"};
    const Step steps[] = {
        {play, "Tape playing", 1, {"play Cassette sounds/Button", "loop Cassette sounds/Playing"}},
        {play, "Tape playing", 0, stopSounds},  // play on a moving deck stops it
        {stop, "Tape stopped", 0, {}},          // stop on a stopped deck: no sound
        {play, "Tape playing", 1, {"play Cassette sounds/Button", "loop Cassette sounds/Playing"}},
        {stop, "Tape stopped", 0, stopSounds},
    };
    for (const Step &s : steps) {
        zphSound::clearLog();
        s.action->trigger();
        EXPECT_EQ(osd->label()->text(), s.message);
        EXPECT_FALSE(osd->view()->isHidden()) << s.message;
        EXPECT_EQ(osd->imgView()->image().toImage(), tapeIcon) << s.message;
        EXPECT_EQ(deck->state(), s.state) << s.message;
        EXPECT_EQ(zphSound::log(), s.sounds) << s.message;
    }
    EXPECT_EQ(machine->tapeDecoder(), nullptr) << "no tape: the deck touched no decoder";
    // The shortcuts reach the commands past the picture, which takes every
    // other key for the Spectrum. A window's shortcuts answer only while it
    // is the active one, which the display may make it some time after the
    // window is shown.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w, zphtest::kPatience)) << "the window never became the active one";
    window->monitor()->setFocus();
    QTest::keyClick(window->monitor(), Qt::Key_T, Qt::MetaModifier);
    EXPECT_EQ(deck->state(), 1u) << "Meta+T";
    QTest::keyClick(window->monitor(), Qt::Key_T, Qt::MetaModifier | Qt::ShiftModifier);
    EXPECT_EQ(deck->state(), 0u) << "Meta+Shift+T";
    // The menu as the user sees it.
    menu->popup(w->mapToGlobal(QPoint(60, 20)));
    ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }));
    zphtest::waitFrames(window.get(), kSettleFrames);  // its first painting, for the picture
    {
        const fs::path out = ZPH_SCREENSHOT_DIR;
        fs::create_directories(out);
        EXPECT_TRUE(menu->grab().save(QString::fromStdString((out / "tape_menu.png").string())));
    }
    menu->hide();

    // With a tape: the player runs and stops; a stop ends warp.
    const auto file = zphtest::sharedFile("testdata/tapes/elautobus.tzx");
    ZPH_REQUIRE_SHARED(file);
    nextPath = QString::fromStdString(file.string());
    tape()->loadMedia(0);
    ASSERT_NE(machine->tapeDecoder(), nullptr);
    play->trigger();
    EXPECT_TRUE(machine->tapeDecoder()->decoder()->running);
    ASSERT_TRUE(waitFor([&] { return osd->alpha() > 0.99; }));
    save("tape_menu_playing_48k_tzx.png");
    window->toggleWarp();
    ASSERT_TRUE(window->warping());
    stop->trigger();
    EXPECT_FALSE(window->warping());
    EXPECT_TRUE(osd->fixedText().isEmpty()) << "\"Warping...\" is gone";
    EXPECT_FALSE(machine->tapeDecoder()->decoder()->running);
    EXPECT_EQ(osd->label()->text(), "Tape stopped");
    EXPECT_FALSE(osd->view()->isHidden()) << "the stop's message is seen";
}

// Open... from the window's menu: a +3 asks tape or disk in the select-media
// sheet, and the choice runs that real panel's open flow a quarter second
// later, into the machine; a 48K goes straight to its tape panel.
TEST_F(MediaWindow, OpenReachesTheRealTapeAndDiskPanels) {
    ZPH_ASSERT_SET_UP(open("zphZXSpectrumPlus3", "ZXSpectrumPlus3.4.0-0.rom", "Loader"));
    auto *plus3 = dynamic_cast<zphZXSpectrumPlus3 *>(machine.get());
    auto *disks = dynamic_cast<zphPlus3FddViewController *>(window->diskController);
    ASSERT_TRUE(plus3 && disks && tape());
    auto *openAction = window->window()->findChild<QAction *>("actionOpen");
    ASSERT_NE(openAction, nullptr);
    const auto tapeFile = zphtest::sharedFile("testdata/tapes/sierpinsky.tap");
    const auto diskFile = zphtest::sharedFile("testdata/disks/testdsk.dsk");
    ZPH_REQUIRE_SHARED(tapeFile);
    ZPH_REQUIRE_SHARED(diskFile);
    const fs::path diskA = dir / "a.dsk", diskB = dir / "b.dsk";
    writableCopy(diskFile, diskA);
    writableCopy(diskFile, diskB);

    // The sheet's two buttons, clicked as the user does.
    const auto choose = [&](bool tapeButton, const fs::path &file) {
        nextPath = QString::fromStdString(file.string());
        openAction->trigger();
        auto *sheet = window->selectMedia();
        ASSERT_TRUE(sheet && sheet->window()->isVisible());
        QWidget *button = tapeButton ? static_cast<QWidget *>(sheet->form()->tapeButton)
                                     : static_cast<QWidget *>(sheet->form()->diskButton);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        EXPECT_FALSE(sheet->window()->isVisible()) << "the sheet goes at once";
    };
    choose(true, tapeFile);
    EXPECT_EQ(machine->tapeDecoder(), nullptr) << "the panel runs a quarter second later";
    ASSERT_TRUE(waitFor([&] { return machine->tapeDecoder() != nullptr; }));
    EXPECT_EQ(tape()->datacorder()->decoder(), machine->tapeDecoder());
    EXPECT_EQ(tape()->datacorder()->cassetteTitle(), "sierpinsky");
    EXPECT_EQ(plus3->disk(0), nullptr);

    choose(false, diskA);
    ASSERT_TRUE(waitFor([&] { return disks->disk(0) != nullptr; }));
    EXPECT_EQ(plus3->disk(0), disks->disk(0)) << "drive A, unit 0";
    EXPECT_EQ(plus3->disk(2), disks->disk(0)) << "and unit 2";
    EXPECT_EQ(disks->fdd()->diskTitle(), "a");
    EXPECT_NE(machine->tapeDecoder(), nullptr) << "the tape stays";

    // Drive B from its own popover, once switched on.
    disks->onDriveBSwitch(true);
    disks->onEject(1);
    nextPath = QString::fromStdString(diskB.string());
    disks->onInsertMedia();
    ASSERT_NE(disks->disk(1), nullptr);
    EXPECT_EQ(plus3->disk(1), disks->disk(1));
    EXPECT_EQ(plus3->disk(0), disks->disk(0)) << "A keeps its disk";
    EXPECT_EQ(disks->fddB()->diskTitle(), "b");

    // A 48K has no disk panel: Open loads a tape at once, with no sheet.
    window.reset();
    ZPH_ASSERT_SET_UP(open("zphZXSpectrum48k", "ZXSpectrum48k.rom", "1982 Sinclair Research Ltd"));
    nextPath = QString::fromStdString(tapeFile.string());
    window->window()->findChild<QAction *>("actionOpen")->trigger();
    EXPECT_EQ(window->selectMedia(), nullptr);
    ASSERT_NE(machine->tapeDecoder(), nullptr);
    EXPECT_EQ(tape()->datacorder()->decoder(), machine->tapeDecoder());
}

// A disk made by the new-disk sheet in drive A, formatted again by +3 BASIC:
// FORMAT wipes what the disk held, SAVE writes a program, CAT lists it, and
// the image file holds the formatted directory with the program alone.
TEST_F(Plus3Disks, BasicFormatsTheNewDiskSavesAndCatalogues) {
    disks->onEject(0);
    disks->onNewDisk();
    auto *sheet = disks->newDiskSheet();
    ASSERT_TRUE(sheet && sheet->isVisible());
    sheet->onTypeSelected(sheet->selector40);
    sheet->formatGroup->button(1)->setChecked(true);
    const fs::path made = dir / "formatted.dsk";
    nextPath = QString::fromStdString(made.string());
    sheet->findChild<QPushButton *>("ok")->click();
    ASSERT_TRUE(waitFor([&] { return disks->disk(0) != nullptr; })) << "the file panel a moment later";
    ASSERT_TRUE(fs::exists(made));

    press("CS+6");
    press("ENTER");  // +3 BASIC
    ASSERT_TRUE(waitFor([&] { return screen().find("Loader") == std::string::npos; })) << screen();
    save("old");
    ASSERT_TRUE(waitFor([&] { return lists(made, "OLD"); })) << "written back before the format";

    press("ENTER");  // the first key after a report only clears it
    zphtest::waitFrames(window.get(), kEditorFrames);
    type("FORMAT \"a:\"");
    press("ENTER");
    window->toggleWarp();
    // A disk that holds a format is only formatted again when asked.
    ASSERT_TRUE(waitFor([&] {
        const std::string text = screen();
        return text.find("abandon") != std::string::npos || text.find("0 OK") != std::string::npos;
    })) << screen();
    window->toggleWarp();
    if (screen().find("abandon") != std::string::npos) {
        // As a user reads the question, then answers it (not in warp: a key
        // held through many frames repeats). A key that comes before the
        // ROM begins to wait goes unseen, and the question stays: the user
        // presses again. Taken, the question is cleared at once.
        zphtest::waitFrames(window.get(), kSettleFrames);
        for (int tries = 0; tries < 5 && screen().find("abandon") != std::string::npos; ++tries) {
            press("Y");
            for (int f = 0; f < kSettleFrames && screen().find("abandon") != std::string::npos; f += 5)
                zphtest::waitFrames(window.get(), 5);
        }
        ASSERT_EQ(screen().find("abandon"), std::string::npos) << "Y was never taken";
        window->toggleWarp();
        ASSERT_TRUE(waitFor([&] { return screen().find("0 OK") != std::string::npos; })) << screen();
        window->toggleWarp();
    }

    press("ENTER");
    zphtest::waitFrames(window.get(), kEditorFrames);
    type("10 REM formatted");
    press("ENTER");
    save("prog");
    press("ENTER");
    zphtest::waitFrames(window.get(), kEditorFrames);
    type("CAT");
    press("ENTER");
    ASSERT_TRUE(waitFor([&] { return screen().find("free") != std::string::npos; })) << screen();
    const std::string listing = screen();
    EXPECT_NE(listing.find("PROG"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("OLD"), std::string::npos) << listing;
    zphtest::waitFrames(window.get(), kSettleFrames);
    MediaWindow::save("plus3_format_cat.png");

    // The image, read back: the directory of the format, the program alone.
    ASSERT_TRUE(waitFor([&] { return lists(made, "PROG"); }));
    EXPECT_FALSE(lists(made, "OLD")) << "FORMAT wiped the first program";
    EXPECT_EQ(failed, 0);
    auto back = zphDskDecoder::loadDisk(made.string());
    back->parseDirectory();
    std::vector<std::string> files;  // the rows above the closing rows
    for (const auto &e : *back->dirEntries()) {
        if (!e.hasSize) break;
        files.push_back(e.filename);
    }
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0].find("PROG"), std::string::npos) << files[0];
}
