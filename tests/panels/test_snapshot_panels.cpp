// The snapshot panel and the snapshot list over a package folder: names
// taken in order, sorting, renames (taken and unsafe names refused, the
// package tree unchanged), deletion, running, imports of the shared SNA and
// Z80 files, exports byte for byte the converters' output, failed exports
// told, damaged files and short thumbnails (no picture, nothing to run,
// never a crash), another model's snapshot refused.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "kit/zphImageView.h"
#include "kit/zphOutlineView.h"
#include "media/gzip/zphGzip.h"
#include "media/snap/zphSNADecoder.h"
#include "media/snap/zphZ80Decoder.h"
#include "misc/zphTripleBuffer.h"
#include "panels/zphSnapshotListViewController.h"
#include "panels/zphSnapshotStore.h"
#include "panels/zphSnapshotViewController.h"
#include "panels/zphSound.h"
#include "shared_data.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphRomLoader.h"
#include "spectrum/zphSpectrumRecord.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

struct SnapshotFixture : ::testing::Test {
    void SetUp() override {
        const auto rom = zphtest::sharedFile("roms/ZXSpectrum48k.rom");
        ZPH_REQUIRE_SHARED(rom);
        zphSetRomFolder(rom.parent_path().string());
        machine = zphCreateMachine("zphZXSpectrum48k");
        machine->setRunning(true);
        for (int i = 0; i < 150; ++i) machine->doFrame(false);  // the copyright screen
        dir = folder.path();
        fs::create_directories(dir / "48k.zphmachine" / "snap");
        store = std::make_shared<zphSnapshotFolder>((dir / "48k.zphmachine").string(), machine);
    }
    // The files of the package, recursively, with their sizes.
    std::set<std::pair<std::string, uintmax_t>> tree() const {
        std::set<std::pair<std::string, uintmax_t>> files;
        for (const auto &e : fs::recursive_directory_iterator(dir))
            files.insert({fs::relative(e.path(), dir).string(), e.is_regular_file() ? e.file_size() : 0});
        return files;
    }
    void store3(const std::vector<std::string> &names) {
        for (const auto &n : names) ASSERT_TRUE(store->saveSnapshot(machine->createSnapshot(), n));
    }
    // Accepts the alert on show (its first button, "Ok") and gives its texts.
    static std::pair<QString, QString> answerAlert(zphSnapshotListViewController &list, bool ok = true) {
        QMessageBox *box = list.alert();
        if (!box) return {};
        const std::pair<QString, QString> texts{box->text(), box->informativeText()};
        for (QAbstractButton *b : box->buttons())
            if (b->text() == (ok ? "Ok" : "Cancel")) b->click();
        QApplication::processEvents();
        return texts;
    }
    // Chooses `path` in the file panel on show.
    static void choose(zphSnapshotListViewController &list, const fs::path &path) {
        QFileDialog *panel = list.filePanel();
        ASSERT_NE(panel, nullptr);
        panel->selectFile(QString::fromStdString(path.string()));
        QMetaObject::invokeMethod(panel, "accept");
        QApplication::processEvents();
    }
    std::vector<uint8_t> ram(int bank) {
        zphMachineSnapshot s = machine->createSnapshot();
        return *s.bank(size_t(bank));
    }

    zphtest::TempFolder folder{"panels"};  // first, so that it goes last
    std::shared_ptr<zphMachineProtocol> machine;
    std::shared_ptr<zphSnapshotFolder> store;
    fs::path dir;
};

}  // namespace

TEST(SnapshotNames, OnlyNamesThatStayInTheFolderAreSafe) {
    for (const char *bad : {"", ".", "..", "../x", "a/b", "/etc/passwd", ".hidden", ".48k.tmp-1"})
        EXPECT_FALSE(zphSnapshotNameIsSafe(bad)) << bad;
    EXPECT_FALSE(zphSnapshotNameIsSafe(std::string("a\0b", 3)));
    EXPECT_FALSE(zphSnapshotNameIsSafe(std::string(256, 'x')));
    for (const char *good : {"snapshot", "snapshot (1)", "game.z80", "a..b", "ñandú", "x."})
        EXPECT_TRUE(zphSnapshotNameIsSafe(good)) << good;
    EXPECT_TRUE(zphSnapshotNameIsSafe(std::string(255, 'x')));
}

TEST_F(SnapshotFixture, ThreeSnapshotsTakeTheNextFreeNamesAndMiniShowsTheLast) {
    zphSnapshotViewController panel;
    panel.setMachine(machine);
    panel.setStore(store);
    panel.view()->resize(1024, 640);
    panel.view()->show();
    std::vector<std::string> stored;
    panel.onStored = [&](const std::string &name, const std::string &) { stored.push_back(name); };
    zphSound::clearLog();

    // Off: the button goes back off and nothing is stored.
    machine->setRunning(false);
    panel.snapButton->setChecked(true);
    panel.onSnapshot();
    EXPECT_FALSE(panel.snapButton->isChecked());
    EXPECT_TRUE(store->snapshotNames().empty());
    machine->setRunning(true);
    machine->doFrame(false);

    for (int i = 0; i < 3; ++i) {
        panel.snapButton->setChecked(true);
        panel.onSnapshot();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored.size() == 3 && !panel.overlayWindow(); }, 3000));
    EXPECT_EQ(stored, (std::vector<std::string>{"snapshot", "snapshot (1)", "snapshot (2)"}));
    for (const auto &name : stored) EXPECT_TRUE(fs::is_regular_file(dir / "48k.zphmachine" / "snap" / name));
    EXPECT_FALSE(panel.snapButton->isChecked());
    EXPECT_FALSE(panel.mini->image().isNull()) << "the last picture stays in the strip";
    EXPECT_EQ(zphSound::log().front(), "play Camera sounds/snapshot");
    EXPECT_TRUE(panel.click()->isLoaded()) << "the camera sound is ours, in the resources";

    // The stored snapshot reads back whole.
    const auto back = zphReadStoredSnapshot(*store->snapshotContents("snapshot (2)"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->thumb.w, 384u);
    EXPECT_EQ(*back->bank(0), ram(0));

    bool opened = false;
    panel.onOpenList = [&] { opened = true; };
    panel.mini->onClick(panel.mini);
    EXPECT_TRUE(opened) << "the picture opens the list";
}

TEST_F(SnapshotFixture, ListSortsRenamesDeletesAndRuns) {
    store3({"b", "a", "a (1)"});
    zphSnapshotListViewController list;
    list.view()->resize(1024, 640);
    list.view()->show();
    list.setDoc(store);
    EXPECT_EQ(list.snapsA(), (std::vector<std::string>{"a", "a (1)", "b"}));
    EXPECT_FALSE(list.runButton->isEnabled()) << "no row selected";
    EXPECT_FALSE(list.exportButton->isEnabled());

    list.select(2);
    EXPECT_TRUE(list.runButton->isEnabled());
    EXPECT_FALSE(list.imageView->image().isNull()) << "the thumbnail";

    // Taken and unsafe names are refused and the old name shown again; the
    // package does not change.
    const auto before = tree();
    struct Case {
        std::string to, informative;
    };
    const Case refusals[] = {
        {"a", "Already exist a snapshot called 'a'."},
        {"../outside", "'../outside' is not a valid snapshot name."},
        {"", "'' is not a valid snapshot name."},
        {"..", "'..' is not a valid snapshot name."},
        {".hidden", "'.hidden' is not a valid snapshot name."},
        {"x/y", "'x/y' is not a valid snapshot name."},
        {std::string(256, 'n'), std::string(1, '\'').append(256, 'n').append("' is not a valid snapshot name.")},
    };
    for (const Case &c : refusals) {
        list.controlTextDidEndEditing(2, QString::fromStdString(c.to));
        const auto [message, informative] = answerAlert(list);
        EXPECT_EQ(message, "Error") << c.to;
        EXPECT_EQ(informative.toStdString(), c.informative);
        EXPECT_EQ(list.listView->model()->index(2, 0).data().toString(), "b") << "the old name is back";
        EXPECT_EQ(tree(), before) << c.to;
    }
    EXPECT_FALSE(fs::exists(dir / "outside"));
    // Its own name changes nothing; a free name renames, and the list sorts.
    list.controlTextDidEndEditing(2, "b");
    EXPECT_EQ(list.alert(), nullptr);
    list.controlTextDidEndEditing(2, "0 first");
    EXPECT_EQ(list.snapsA(), (std::vector<std::string>{"0 first", "a", "a (1)"}));
    EXPECT_TRUE(fs::exists(dir / "48k.zphmachine" / "snap" / "0 first"));

    // Delete asks; Cancel keeps it, Ok removes it and clears the picture.
    list.select(1);
    list.onRemoveSnapshot(1);
    EXPECT_EQ(answerAlert(list, false).second, "The 'a' snapshot will be deleted. Are you sure?");
    EXPECT_EQ(list.snapsA().size(), 3u);
    list.onRemoveSnapshot(1);
    EXPECT_EQ(answerAlert(list).first, "Sure?");
    EXPECT_EQ(list.snapsA(), (std::vector<std::string>{"0 first", "a (1)"}));
    EXPECT_FALSE(fs::exists(dir / "48k.zphmachine" / "snap" / "a"));
    EXPECT_TRUE(list.imageView->image().isNull());
    EXPECT_FALSE(list.runButton->isEnabled());
    EXPECT_FALSE(list.selected());

    // Run: the machine resumes with the snapshot's RAM.
    std::vector<uint8_t> marked = ram(1);
    marked[0x1234] = 0xA5;
    zphMachineSnapshot snap = machine->createSnapshot();
    snap.setBank(1, marked);
    ASSERT_TRUE(store->saveSnapshot(snap, "marked"));
    list.setDoc(store);
    for (int i = 0; i < 20; ++i) machine->doFrame(false);
    EXPECT_NE(ram(1)[0x1234], 0xA5);
    list.select(2);
    ASSERT_EQ(list.snapsA()[2], "marked");
    list.onPlay();
    EXPECT_EQ(list.alert(), nullptr);
    EXPECT_EQ(ram(1), marked);
    EXPECT_TRUE(machine->running());
    EXPECT_FALSE(machine->paused()) << "the pause state is not changed";
    machine->doFrame(false);
    EXPECT_EQ(ram(1)[0x1234], 0xA5) << "and it runs on";
}

TEST_F(SnapshotFixture, ImportsTheSharedFilesAndExportsTheConvertersBytes) {
    const fs::path z80 = zphtest::sharedFile("testdata/media/libspectrum/empty.z80");
    const fs::path libspectrum = zphtest::sharedFile("testdata/media/libspectrum");
    ZPH_REQUIRE_SHARED(libspectrum / "sp-ffff.sna.gz");
    // The shared SNA files come gzipped; unpacked into the test's own folder.
    std::vector<fs::path> snas;
    for (const char *name : {"sp-ffff.sna", "sp-2000.sna"}) {
        const auto sna = GZIP::gunzip(zphtest::readFile(libspectrum / (std::string(name) + ".gz")));
        ASSERT_TRUE(sna);
        snas.push_back(dir / name);
        std::ofstream(snas.back(), std::ios::binary).write(reinterpret_cast<const char *>(sna->data()), std::streamsize(sna->size()));
    }

    zphSnapshotListViewController list;
    list.view()->resize(1024, 640);
    list.view()->show();
    list.setDoc(store);
    for (const fs::path &file : {z80, z80}) {
        list.onImport();
        choose(list, file);
    }
    EXPECT_EQ(list.snapsA(), (std::vector<std::string>{"empty.z80", "empty.z80 (1)"}));
    // Files the converters refuse add nothing, and the user is told why:
    // these SNA files' stacks lie outside RAM, the +3 file is another
    // model's.
    const std::pair<fs::path, std::string> refused[] = {
        {snas[0], "The SNA file's stack pointer does not point into RAM, so it holds no program counter."},
        {snas[1], "The SNA file's stack pointer does not point into RAM, so it holds no program counter."},
        {libspectrum / "plus3.z80", "This snapshot is of a Spectrum +3; this machine is a Spectrum 48K."},
    };
    for (const auto &[file, why] : refused) {
        list.importFile(file.string());
        EXPECT_EQ(list.snapsA().size(), 2u) << file;
        const auto [message, informative] = answerAlert(list);
        EXPECT_EQ(message, QString("'%1' could not be imported.").arg(QString::fromStdString(file.filename().string())));
        EXPECT_EQ(informative.toStdString(), why) << file;
    }
    // A snapshot of the machine itself, through an SNA file and back.
    ASSERT_TRUE(store->saveSnapshot(machine->createSnapshot(), "machine"));
    list.setDoc(store);
    list.select(2);
    ASSERT_EQ(list.snapsA()[2], "machine");
    list.onExportSna();
    choose(list, dir / "round trip.sna");
    list.importFile((dir / "round trip.sna").string());
    ASSERT_EQ(list.snapsA().size(), 4u);
    EXPECT_EQ(list.snapsA()[3], "round trip.sna");
    list.select(3);
    ASSERT_TRUE(list.selected());
    EXPECT_EQ(*list.selected()->bank(1), ram(1));

    // Export as SNA and Z80: exactly the converters' bytes.
    list.select(0);
    ASSERT_TRUE(list.selected());
    const zphMachineSnapshot selected = *list.selected();
    list.onExport();
    EXPECT_TRUE(list.popExport->isShown());
    list.onExportSna();
    EXPECT_FALSE(list.popExport->isShown()) << "the popover closes";
    choose(list, dir / "out.sna");
    EXPECT_EQ(zphtest::readFile(dir / "out.sna"), *zphSNADecoder::exportSNA(selected));
    list.onExportZ80();
    choose(list, dir / "out.z80");
    EXPECT_EQ(zphtest::readFile(dir / "out.z80"), zphZ80Decoder::exportZ80(selected));
    // Cancelling the save panel writes nothing and leaves no popover.
    list.onExport();
    list.onExportZ80();
    QMetaObject::invokeMethod(list.filePanel(), "reject");
    EXPECT_FALSE(list.popExport->isShown());

    // A failed export is told, not taken for done.
    list.onExportZ80();
    choose(list, dir / "no such folder" / "out.z80");
    const auto [message, informative] = answerAlert(list);
    EXPECT_EQ(message, "Error");
    EXPECT_TRUE(informative.contains("no such folder")) << informative.toStdString();
    EXPECT_FALSE(fs::exists(dir / "no such folder"));
}

TEST_F(SnapshotFixture, DamagedFilesShortThumbnailsAndOtherModelsNeverRunNorCrash) {
    const fs::path snap = dir / "48k.zphmachine" / "snap";
    auto write = [&](const std::string &name, const std::vector<uint8_t> &bytes) {
        std::ofstream(snap / name, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    };
    auto gz = [](const std::string &text) {
        return *GZIP::gzip(std::span(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
    };
    // A whole snapshot whose thumbnail claims 384 x 288 but carries 16 bytes.
    nlohmann::json shortThumb = machine->createSnapshot().toJson();
    shortThumb["thumb"]["payload"] = zphBase64Encode(std::vector<uint8_t>(16, 0xFF));
    // And one of another model.
    zphMachineSnapshot other = machine->createSnapshot();
    other.model = {"ZX Spectrum", "128k", "128k"};
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {"1 not gzip", {'h', 'e', 'l', 'l', 'o'}},
        {"2 truncated", [&] { auto b = zphStoredSnapshot(machine->createSnapshot()); b.resize(b.size() / 2); return b; }()},
        {"3 not json", gz("{{{{ not json")},
        {"4 json array", gz("[1, 2, 3]")},
        {"5 empty object", gz("{}")},
        {"6 empty file", {}},
        {"7 short thumbnail", gz(shortThumb.dump())},
        {"8 other model", zphStoredSnapshot(other)},
    };
    for (const auto &[name, bytes] : files) write(name, bytes);
    fs::create_directory(snap / "9 a folder");

    zphSnapshotListViewController list;
    list.view()->resize(1024, 640);
    list.view()->show();
    list.setDoc(store);
    ASSERT_EQ(list.snapsA().size(), files.size()) << "a folder is no snapshot";
    const auto before = ram(1);
    for (int row = 0; row < int(files.size()); ++row) {
        list.select(row);
        const std::string &name = list.snapsA()[size_t(row)];
        // The other model's picture is fine, and the short thumbnail's
        // snapshot is whole but for its picture.
        if (name != "8 other model") {
            EXPECT_TRUE(list.imageView->image().isNull()) << name;
        }
        if (name != "7 short thumbnail") {
            EXPECT_FALSE(list.runButton->isEnabled()) << name;
        }
        list.onPlay();  // even if asked
        answerAlert(list);
        if (name != "7 short thumbnail") {
            EXPECT_EQ(ram(1), before) << name;
        }
    }
    // The short thumbnail's snapshot is otherwise whole: it exports.
    list.select(6);
    EXPECT_TRUE(list.exportButton->isEnabled());

    // The picture guard itself.
    zphSnapshotThumb thumb{384, 288, std::vector<uint8_t>(384 * 4 * 287)};
    EXPECT_TRUE(zphThumbnailImage(thumb).isNull()) << "a row short";
    thumb.payload.resize(384 * 4 * 288);
    EXPECT_EQ(zphThumbnailImage(thumb).size(), QSize(384, 288));
    EXPECT_TRUE(zphThumbnailImage({0, 288, thumb.payload}).isNull());
    EXPECT_TRUE(zphThumbnailImage({100000, 100000, thumb.payload}).isNull());
    EXPECT_TRUE(zphThumbnailImage({0x40000000, 4, thumb.payload}).isNull()) << "no overflow";
    EXPECT_TRUE(zphPictureImage(zphImage{384, 288, std::vector<uint32_t>(10)}).isNull());
}
