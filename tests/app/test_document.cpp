// The model catalogue and the machine document: the twenty leaves and what
// they make, packages read back (off, running, with snapshots), the packages
// that must be refused, one document per package, and saves that survive a
// kill at any moment with unchanged snapshot files kept as the same files.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "shared_data.h"
#include "temp_folder.h"
#include "app/zphArchitecture.h"
#include "media/gzip/zphGzip.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphMachineSnapshot.h"
#include "spectrum/zphRomLoader.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct CatalogueRow {
    std::vector<int> path;
    const char *leaf, *cls, *model, *image;
};

const CatalogueRow kRows[] = {
    {{0, 0, 0}, "Zx Spectrum 16k", "zphZXSpectrum16k", "Zx Spectrum", "speccy 16k"},
    {{0, 0, 1}, "Zx Spectrum 48k", "zphZXSpectrum48k", "Zx Spectrum", "speccy 48k"},
    {{0, 0, 2}, "Zx Spectrum +", "zphZXSpectrumPlus", "Zx Spectrum", "speccy +"},
    {{0, 0, 3}, "Zx Spectrum 16k issue 2", "zphZXSpectrum16kIssue2", "Zx Spectrum", "speccy 16k i2"},
    {{0, 0, 4}, "Zx Spectrum 48k issue 2", "zphZXSpectrum48kIssue2", "Zx Spectrum", "speccy 48k i2"},
    {{0, 1, 0}, "Zx Spectrum 128k", "zphZXSpectrum128k", "Zx Spectrum 128k", "speccy 128k"},
    {{0, 1, 1}, "Zx Spectrum 128k Spanish", "zphZXSpectrum128kSpa", "Zx Spectrum 128k", "speccy 128k spa"},
    {{0, 2, 0}, "Zx Spectrum +2", "zphZxSpectrumPlus2", "Zx Spectrum +2", "speccy +2"},
    {{0, 2, 1}, "Zx Spectrum +2 Spanish", "zphZxSpectrumPlus2Spa", "Zx Spectrum +2", "speccy +2 spa"},
    {{0, 2, 2}, "Zx Spectrum +2 French", "zphZXSpectrumPlus2Fr", "Zx Spectrum +2", "speccy +2 fr"},
    {{0, 3, 0}, "Zx Spectrum +2A v4.0", "zphZxSpectrumPlus2A", "Zx Spectrum +2A", "speccy +2A v4.0"},
    {{0, 3, 1}, "Zx Spectrum +2A v4.0 Spanish", "zphZxSpectrumPlus2ASpa", "Zx Spectrum +2A", "speccy +2A v4.0 spa"},
    {{0, 3, 2}, "Zx Spectrum +2E", "zphZXSpectrumPlus2E", "Zx Spectrum +2A", "speccy +2E"},
    {{0, 3, 3}, "Zx Spectrum +2A v4.1", "zphZXSpectrumPlus2Av41", "Zx Spectrum +2A", "speccy +2A v4.1"},
    {{0, 3, 4}, "Zx Spectrum +2A v4.1 Spanish", "zphZxSpectrumPlus2Av41Spa", "Zx Spectrum +2A", "speccy +2A v4.1 spa"},
    {{0, 4, 0}, "Zx Spectrum +3 v4.0", "zphZXSpectrumPlus3", "Zx Spectrum +3", "speccy +3 v4.0"},
    {{0, 4, 1}, "Zx Spectrum +3 v4.0 Spanish", "zphZxSpectrumPlus3Spa", "Zx Spectrum +3", "speccy +3 v4.0 spa"},
    {{0, 4, 2}, "Zx Spectrum +3 v4.1", "zphZxSpectrumPlus3v41", "Zx Spectrum +3", "speccy +3 v4.1"},
    {{0, 4, 3}, "Zx Spectrum +3 v4.1 Spanish", "zphZxSpectrumPlus3v41Spa", "Zx Spectrum +3", "speccy +3 v4.1 spa"},
    {{0, 4, 4}, "Zx Spectrum +3E", "zphZxSpectrumPlus3E", "Zx Spectrum +3", "speccy +3E"},
};

std::vector<uint8_t> gz(const std::string &text) {
    return *GZIP::gzip(std::span(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
}

json readMachineFile(const fs::path &package) {
    const auto bytes = zphtest::readFile(package / "machine");
    const auto text = GZIP::gunzip(bytes);
    return json::parse(text->begin(), text->end());
}

void writeMachineFile(const fs::path &package, const std::vector<uint8_t> &bytes) {
    std::ofstream(package / "machine", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

ino_t inode(const fs::path &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

struct DocumentFixture : ::testing::Test {
    void SetUp() override {
        const auto roms = zphtest::sharedFile("roms/ZXSpectrum48k.rom");
        ZPH_REQUIRE_SHARED(roms);
        zphSetRomFolder(roms.parent_path().string());
        zphDocumentController::shared().setFactory([] { return std::make_shared<zphArchitecture>(); });
        dir = folder.path();
    }
    void TearDown() override { zphFileWrapper::setWriteHook(nullptr); }
    // A new document of the leaf, saved at dir/name.
    std::shared_ptr<zphArchitecture> make(const std::vector<int> &path, const std::string &name) {
        auto doc = zphArchitecture::newArchitecture(path);
        EXPECT_TRUE(doc);
        std::string error;
        EXPECT_TRUE(doc->saveToURL((dir / name).string(), &error)) << error;
        return doc;
    }
    zphDocumentController::Opened open(const std::string &name) {
        return zphDocumentController::shared().openDocument((dir / name).string());
    }
    // A running machine with a pattern in its RAM.
    static void runWithPattern(zphMachineProtocol &m, uint8_t seed) {
        m.setRunning(true);
        for (int i = 0; i < 20; ++i) m.doFrame(true);
        zphMachineSnapshot s = m.createSnapshot();
        for (size_t b = 0; b < s.memory.size(); ++b)
            for (size_t i = 0x2000; i < 0x2100 && i < s.memory[b].size(); ++i) s.memory[b][i] = uint8_t(seed + b + i);
        ASSERT_TRUE(m.loadSnapshot(s));
    }
    zphtest::TempFolder folder{"doc"};  // first, so that it goes last
    fs::path dir;
};

}  // namespace

TEST(Catalogue, TwentyLeavesEachMakeTheirMachine) {
    ASSERT_EQ(zphArchitecture::directArch().size(), 20u);
    for (const auto &row : kRows) {
        SCOPED_TRACE(row.leaf);
        const auto &leaf = *zphArchitecture::directArch().at(row.leaf);
        EXPECT_EQ(leaf.cls, row.cls);
        EXPECT_EQ(leaf.image, row.image);
        EXPECT_FALSE(leaf.machineImage.empty());
        EXPECT_NE(leaf.desc.find("<b>Cpu:</b>"), std::string::npos);
        const auto doc = zphArchitecture::newArchitecture(row.path);
        ASSERT_TRUE(doc && doc->machine());
        EXPECT_STREQ(doc->machine()->className(), row.cls);
        EXPECT_EQ(doc->properties()["submodel"], row.leaf);
        EXPECT_EQ(doc->properties()["model"], row.model);
        EXPECT_EQ(doc->title(), row.model) << "a new machine is titled by its model";
        EXPECT_EQ(doc->image(), row.image);
        EXPECT_EQ(doc->properties()["audio"], zphArchitecture::defaultAudio());
        EXPECT_EQ(doc->properties()["video"], zphArchitecture::defaultVideo());
        EXPECT_EQ(zphBase64Decode(doc->properties()["keyboard"].get<std::string>())->size(), 8192u);
        EXPECT_FALSE(doc->properties().contains("title"));
    }
    EXPECT_EQ(zphArchitecture::directArch().at("Zx Spectrum +2A v4.0")->desc,
              "<b>Cpu:</b> Z80A @3.54690Mhz</br><b>Ram:</b> 128Kb</br><b>Rom:</b> 64Kb</br><b>Standard ULA</b></br>"
              "<b>Integrated datacorder</b></br><b>Rom Version:<b> 4.0 English</br>");
    EXPECT_EQ(zphArchitecture::directArch().at("Zx Spectrum 16k issue 2")->desc,
              "<b>Cpu:</b> Z80A @3.5Mhz</br><b>Ram:</b> 16Kb</br><b>Rom:</b> 16Kb</br><b>Standard ULA</b></br>"
              "<b>Issue 2 Motherboard</b>");
    for (const std::vector<int> &bad : {std::vector<int>{0, 1}, {0, 5, 0}, {1, 0, 0}, {0, 1, 2}, {0, -1, 0}})
        EXPECT_FALSE(zphArchitecture::newArchitecture(bad));
}

TEST_F(DocumentFixture, OffAndRunningMachinesReadBackAsStored) {
    // Off: settings and key map come back, the machine stays off.
    auto off = make({0, 0, 1}, "off.zphmachine");
    off->properties()["video"]["preset"] = 7;
    off->properties()["audio"]["extra"] = json::array({1, 2});
    std::vector<uint8_t> keys = off->machine()->machineKeysSnap();
    std::swap_ranges(keys.begin(), keys.begin() + 32, keys.begin() + 32 * 12);  // two keys trade places
    off->machine()->loadMachineKeys(&keys);
    ASSERT_TRUE(off->saveMain());
    EXPECT_FALSE(readMachineFile(dir / "off.zphmachine").contains("snap"));
    off->close();
    auto reopened = open("off.zphmachine");
    ASSERT_TRUE(reopened.document) << reopened.error;
    auto *back = static_cast<zphArchitecture *>(reopened.document.get());
    EXPECT_FALSE(back->machine()->running());
    EXPECT_EQ(back->properties()["video"]["preset"], 7);
    EXPECT_EQ(back->properties()["audio"]["extra"], json::array({1, 2}));
    EXPECT_EQ(back->machine()->machineKeysSnap(), keys);

    // Running, 128K: back running and paused with the same RAM and CPU.
    auto on = make({0, 1, 0}, "on.zphmachine");
    runWithPattern(*on->machine(), 3);
    const zphMachineSnapshot before = on->machine()->createSnapshot();
    ASSERT_TRUE(on->saveMain());
    on->close();
    auto running = open("on.zphmachine");
    ASSERT_TRUE(running.document) << running.error;
    const auto machine = static_cast<zphArchitecture *>(running.document.get())->machine();
    EXPECT_TRUE(machine->running());
    EXPECT_TRUE(machine->paused());
    const zphMachineSnapshot after = machine->createSnapshot();
    EXPECT_EQ(after.memory, before.memory);
    EXPECT_EQ(after.cpu, before.cpu);
    EXPECT_EQ(after.spectrum.memory7f, before.spectrum.memory7f);
}

TEST_F(DocumentFixture, VersionsAndDamagedPackagesAreRefused) {
    auto doc = make({0, 0, 1}, "good.zphmachine");
    runWithPattern(*doc->machine(), 1);
    ASSERT_TRUE(doc->saveMain());
    doc->close();
    const json good = readMachineFile(dir / "good.zphmachine");
    auto with = [&](const std::function<void(json &)> &edit) {
        json j = good;
        edit(j);
        return gz(j.dump());
    };
    struct Case {
        const char *name;
        std::vector<uint8_t> machine;  // empty: no "machine" file
        bool accepted;
    };
    const Case cases[] = {
        {"version 0.7", with([](json &j) { j["version"] = {{"major", 0}, {"minor", 7}}; }), true},
        {"no version", with([](json &j) { j.erase("version"); }), true},
        {"version 1.1", with([](json &j) { j["version"]["minor"] = 1; }), false},
        {"version 2.0", with([](json &j) { j["version"] = {{"major", 2}, {"minor", 0}}; }), false},
        {"version a string", with([](json &j) { j["version"] = "1.0"; }), false},
        {"major negative", with([](json &j) { j["version"]["major"] = -1; }), false},
        {"no machine file", {}, false},
        {"not gzip", {'n', 'o', 't', ' ', 'g', 'z'}, false},
        {"truncated gzip", [&] { auto b = gz(good.dump()); b.resize(b.size() / 2); return b; }(), false},
        {"not JSON", gz("{\"version\": "), false},
        {"a JSON array", gz("[]"), false},
        {"properties a string", with([](json &j) { j["properties"] = "x"; }), false},
        {"no properties", with([](json &j) { j.erase("properties"); }), false},
        {"unknown submodel", with([](json &j) { j["properties"]["submodel"] = "Zx Spectrum 99k"; }), false},
        {"unknown architecture", with([](json &j) { j["properties"]["architecture"] = "Zx81"; }), false},
        {"submodel a number", with([](json &j) { j["properties"]["submodel"] = 48; }), false},
        {"snap a string", with([](json &j) { j["snap"] = "x"; }), false},
        {"snap of another family", with([](json &j) { j["snap"]["model"]["model"] = "Plus3"; }), false},
        {"snap beam outside the frame", with([](json &j) { j["snap"]["spectrum"]["line"] = 100000; }), false},
        {"snap interrupt mode 7", with([](json &j) { j["snap"]["cpu"]["imodew"] = 7; }), false},
        {"snap bank too long", with([](json &j) { j["snap"]["memory"]["ram1"] = zphBase64Encode(std::vector<uint8_t>(20000)); }), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path package = dir / "case.zphmachine";
        fs::remove_all(package);
        fs::copy(dir / "good.zphmachine", package, fs::copy_options::recursive);
        if (c.machine.empty()) fs::remove(package / "machine");
        else writeMachineFile(package, c.machine);
        auto opened = open("case.zphmachine");
        EXPECT_EQ(bool(opened.document), c.accepted) << opened.error;
        if (!c.accepted) {
            EXPECT_FALSE(opened.error.empty());
        }
        if (opened.document) opened.document->close();
    }
    // A 128K package whose paging byte names any bank still opens and runs.
    auto k128 = make({0, 1, 0}, "paging.zphmachine");
    runWithPattern(*k128->machine(), 2);
    ASSERT_TRUE(k128->saveMain());
    k128->close();
    json paged = readMachineFile(dir / "paging.zphmachine");
    paged["snap"]["spectrum"]["memory7f"] = 255;
    paged["snap"]["spectrum"]["aySelect"] = 200;
    writeMachineFile(dir / "paging.zphmachine", gz(paged.dump()));
    auto opened = open("paging.zphmachine");
    ASSERT_TRUE(opened.document) << opened.error;
    const auto m = static_cast<zphArchitecture *>(opened.document.get())->machine();
    m->setPaused(false);
    for (int i = 0; i < 5; ++i) m->doFrame(false);

    // "machine" as a folder, and "snap" as a file.
    fs::remove_all(dir / "odd.zphmachine");
    fs::copy(dir / "good.zphmachine", dir / "odd.zphmachine", fs::copy_options::recursive);
    fs::remove(dir / "odd.zphmachine" / "machine");
    fs::create_directory(dir / "odd.zphmachine" / "machine");
    EXPECT_FALSE(open("odd.zphmachine").document);
    fs::remove_all(dir / "odd.zphmachine");
    fs::copy(dir / "good.zphmachine", dir / "odd.zphmachine", fs::copy_options::recursive);
    fs::remove_all(dir / "odd.zphmachine" / "snap");
    std::ofstream(dir / "odd.zphmachine" / "snap") << "x";
    auto snapFile = open("odd.zphmachine");
    ASSERT_TRUE(snapFile.document) << "a \"snap\" file counts as no snapshots";
    ASSERT_TRUE(static_cast<zphArchitecture *>(snapFile.document.get())->saveMain());
    EXPECT_TRUE(fs::is_directory(dir / "odd.zphmachine" / "snap"));
    EXPECT_FALSE(open("missing.zphmachine").document);
    EXPECT_FALSE(zphDocumentController::shared().openDocument((dir / "x.tzx").string()).document);
}

// Settings that are missing, or not numbers, take their defaults; others
// stay as they are.
TEST_F(DocumentFixture, MissingSettingsTakeTheirDefaults) {
    auto doc = make({0, 1, 0}, "settings.zphmachine");
    ASSERT_TRUE(doc->saveMain());
    doc->close();
    const json good = readMachineFile(dir / "settings.zphmachine");
    struct Case {
        json audio, video, audioRead, videoRead;
    };
    json halfAudio = zphArchitecture::defaultAudio();
    halfAudio["volume"] = 0.5;
    const Case cases[] = {
        {json::object(), json::object(), zphArchitecture::defaultAudio(), zphArchitecture::defaultVideo()},
        {nullptr, "x", zphArchitecture::defaultAudio(), zphArchitecture::defaultVideo()},
        {{{"volume", "loud"}, {"extra", {1, 2}}}, {{"preset", 5}},
         [] { json a = zphArchitecture::defaultAudio(); a["extra"] = {1, 2}; return a; }(),
         [] { json v = zphArchitecture::defaultVideo(); v["preset"] = 5; return v; }()},
        {{{"volume", 0.5}}, zphArchitecture::defaultVideo(), halfAudio, zphArchitecture::defaultVideo()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.audio.dump() + " " + c.video.dump());
        json j = good;
        j["properties"]["audio"] = c.audio;
        j["properties"]["video"] = c.video;
        writeMachineFile(dir / "settings.zphmachine", gz(j.dump()));
        auto opened = open("settings.zphmachine");
        ASSERT_TRUE(opened.document) << opened.error;
        auto *read = static_cast<zphArchitecture *>(opened.document.get());
        EXPECT_EQ(read->properties()["audio"], c.audioRead);
        EXPECT_EQ(read->properties()["video"], c.videoRead);
        opened.document->close();
    }
}

// A key map that is short, huge, not base64 or not text does not make the
// machine unopenable: it opens with its state and the model's keys, the
// damaged value is kept in the package, and the user is told once.
TEST_F(DocumentFixture, ADamagedKeyMapOpensWithTheModelsKeysAndIsKeptAside) {
    auto doc = make({0, 0, 1}, "keys.zphmachine");
    runWithPattern(*doc->machine(), 2);
    const std::vector<uint8_t> standard = doc->machine()->machineKeysSnap();
    ASSERT_TRUE(doc->saveMain());
    doc->close();
    const json good = readMachineFile(dir / "keys.zphmachine");
    const json damaged[] = {"AAAA", zphBase64Encode(std::vector<uint8_t>(3 << 20, 7)), "!!not base64!!", 5,
                            json::array({1, 2})};
    for (const json &value : damaged) {
        SCOPED_TRACE(value.dump().substr(0, 40));
        json j = good;
        j["properties"]["keyboard"] = value;
        writeMachineFile(dir / "keys.zphmachine", gz(j.dump()));
        auto opened = open("keys.zphmachine");
        ASSERT_TRUE(opened.document) << opened.error;
        auto *read = static_cast<zphArchitecture *>(opened.document.get());
        EXPECT_TRUE(read->machine()->running()) << "its state loaded";
        EXPECT_EQ(read->machine()->machineKeysSnap(), standard);
        EXPECT_EQ(read->properties()["keyboard.bad"], value);
        const std::string warning = read->takeReadWarning();
        EXPECT_NE(warning.find("\"keyboard.bad\""), std::string::npos) << warning;
        EXPECT_EQ(read->takeReadWarning(), "") << "told once";
        ASSERT_TRUE(read->saveMain());
        opened.document->close();
        // Saved: a sound key map, and the damaged one beside it.
        const json saved = readMachineFile(dir / "keys.zphmachine");
        EXPECT_EQ(saved["properties"]["keyboard.bad"], value);
        EXPECT_EQ(zphBase64Decode(saved["properties"]["keyboard"].get<std::string>()), standard);
        auto again = open("keys.zphmachine");
        ASSERT_TRUE(again.document);
        EXPECT_EQ(static_cast<zphArchitecture *>(again.document.get())->takeReadWarning(), "");
        again.document->close();
    }
}

TEST_F(DocumentFixture, OnePackageOneDocument) {
    auto doc = make({0, 0, 1}, "one.zphmachine");
    auto again = open("one.zphmachine");
    EXPECT_TRUE(again.alreadyOpen);
    EXPECT_EQ(again.document.get(), doc.get());
    EXPECT_TRUE(zphDocumentController::shared().openDocument((dir / "." / "one.zphmachine/").string()).alreadyOpen)
        << "the same package by another spelling of its path";
    auto other = zphArchitecture::newArchitecture({0, 1, 0});
    std::string error;
    EXPECT_FALSE(other->saveToURL((dir / "one.zphmachine").string(), &error));
    EXPECT_EQ(error, "Document already open.");
    EXPECT_EQ(readMachineFile(dir / "one.zphmachine")["properties"]["submodel"], "Zx Spectrum 48k");
    doc->close();
    EXPECT_FALSE(open("one.zphmachine").alreadyOpen);
    EXPECT_EQ(zphDocumentController::shared().typeForContentsOfURL("/a/B.ZphMachine"), zphArchitecture::kType);
}

TEST_F(DocumentFixture, SnapshotsKeepTheirFilesAcrossSaves) {
    auto doc = make({0, 1, 0}, "snaps.zphmachine");
    runWithPattern(*doc->machine(), 5);
    const zphMachineSnapshot snap = doc->machine()->createSnapshot();
    EXPECT_EQ(doc->snapshotPath("snapshot"), "snapshot");
    ASSERT_TRUE(doc->saveSnapshot(snap, doc->snapshotPath("snapshot")));
    ASSERT_TRUE(doc->saveSnapshot(snap, doc->snapshotPath("snapshot")));
    EXPECT_EQ(doc->snapshotPath("snapshot"), "snapshot (2)");
    ASSERT_TRUE(doc->saveSnapshot(snap, doc->snapshotPath("snapshot")));
    doc->getSnapshots()->removeFileWrapper("snapshot (1)");
    EXPECT_EQ(doc->snapshotPath("snapshot"), "snapshot (1)");

    const fs::path package = dir / "snaps.zphmachine";
    const ino_t first = inode(package / "snap" / "snapshot");
    ASSERT_TRUE(doc->saveMain());
    ASSERT_TRUE(doc->saveMain());
    EXPECT_EQ(inode(package / "snap" / "snapshot"), first) << "an unchanged snapshot is the same file";
    EXPECT_FALSE(fs::exists(package / "snap" / "snapshot (1)"));
    EXPECT_TRUE(fs::exists(package / "snap" / "snapshot (2)"));
    for (const auto &entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().rfind(".", 0), std::string::npos) << entry.path();
    doc->close();
    auto back = open("snaps.zphmachine");
    ASSERT_TRUE(back.document);
    const auto stored = static_cast<zphArchitecture *>(back.document.get())->getSnapshots()->child("snapshot");
    const auto text = GZIP::gunzip(*stored->regularFileContents());
    EXPECT_EQ(zphMachineSnapshot::fromJsonText(std::string(text->begin(), text->end()))->memory, snap.memory);
}

TEST_F(DocumentFixture, AFailedSaveLeavesTheOldPackageAndSaysSo) {
    auto doc = make({0, 0, 1}, "fail.zphmachine");
    ASSERT_TRUE(doc->saveSnapshot(doc->machine()->createSnapshot(), "kept"));
    const fs::path package = dir / "fail.zphmachine";
    const auto oldMachine = zphtest::readFile(package / "machine");
    for (const char *step : {"machine", "link", "swap"}) {
        SCOPED_TRACE(step);
        zphFileWrapper::setWriteHook([step](const char *at) { return std::string(at) != step; });
        doc->properties()["title"] = step;
        std::string error;
        EXPECT_FALSE(doc->saveMain(&error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(zphtest::readFile(package / "machine"), oldMachine);
        EXPECT_TRUE(fs::exists(package / "snap" / "kept"));
        for (const auto &entry : fs::directory_iterator(dir)) EXPECT_EQ(entry.path(), package);
    }
    zphFileWrapper::setWriteHook(nullptr);
    // A folder that cannot be written to.
    auto stray = zphArchitecture::newArchitecture({0, 0, 1});
    std::string error;
    EXPECT_FALSE(stray->saveToURL((dir / "no" / "such" / "x.zphmachine").string(), &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(DocumentFixture, AnInterruptedSaveIsRepairedAtOpen) {
    auto doc = make({0, 0, 1}, "r.zphmachine");
    doc->close();
    const fs::path package = dir / "r.zphmachine";
    // Killed between moving the old package aside and moving the new one in.
    fs::create_directory(dir / ".r.zphmachine.tmp-abcdef");
    fs::rename(package, dir / ".r.zphmachine.old");
    ASSERT_TRUE(open("r.zphmachine").document);
    EXPECT_FALSE(fs::exists(dir / ".r.zphmachine.old"));
    EXPECT_FALSE(fs::exists(dir / ".r.zphmachine.tmp-abcdef"));
}

// Each try forks a child that saves a new title (and a new snapshot, beside
// unchanged ones) and is killed at a step of the save drawn at random, or
// lets it finish; the package must then open with the previous state or the
// new one, whole. The steps are counted, not timed: half the draws fall
// past the save's last step (each finished save tells how many it had), so
// both outcomes come however loaded the host.
TEST_F(DocumentFixture, SavesKilledAtRandomMomentsLeaveOldOrNew) {
    auto doc = make({0, 1, 0}, "kill.zphmachine");
    runWithPattern(*doc->machine(), 9);
    for (const char *name : {"a", "b"}) ASSERT_TRUE(doc->saveSnapshot(doc->machine()->createSnapshot(), name));
    const fs::path package = dir / "kill.zphmachine";
    const ino_t linkedA = inode(package / "snap" / "a");
    // The steps of a save such as the children's (a new title and a new
    // snapshot), counted in a child of its own: it exits with their number.
    const pid_t counter = ::fork();
    ASSERT_GE(counter, 0);
    if (counter == 0) {
        int step = 0;
        zphFileWrapper::setWriteHook([&step](const char *) { return ++step, true; });
        doc->properties()["title"] = "counted";
        doc->getSnapshots()->updateContents(gz("counted"), "new counted");
        _exit(doc->saveMain() ? std::min(step, 120) : 0);
    }
    int counted = 0;
    ::waitpid(counter, &counted, 0);
    ASSERT_TRUE(WIFEXITED(counted));
    int steps = WEXITSTATUS(counted);
    ASSERT_GT(steps, 0);
    doc->close();
    auto reopened = open("kill.zphmachine");
    ASSERT_TRUE(reopened.document) << reopened.error;
    doc = std::static_pointer_cast<zphArchitecture>(reopened.document);
    std::mt19937 random(12345);
    std::string last = "counted";
    int killed = 0, finished = 0;
    for (int attempt = 0; attempt < 200; ++attempt) {
        const std::string title = "try " + std::to_string(attempt);
        const int killAt = std::uniform_int_distribution<int>(1, 2 * steps)(random);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int step = 0;
            zphFileWrapper::setWriteHook([&step, killAt](const char *) {
                if (++step == killAt) ::raise(SIGKILL);
                return true;
            });
            doc->properties()["title"] = title;
            doc->getSnapshots()->updateContents(gz(title), "new " + title);
            _exit(doc->saveMain() ? std::min(step, 120) : 0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        if (WIFSIGNALED(status)) {
            ++killed;
        } else {
            ++finished;
            // The package keeps one more snapshot: the next save has a step more.
            if (WEXITSTATUS(status) > 0) steps = WEXITSTATUS(status) + 1;
        }

        doc->close();
        auto opened = open("kill.zphmachine");
        ASSERT_TRUE(opened.document) << attempt << ": " << opened.error;
        auto *back = static_cast<zphArchitecture *>(opened.document.get());
        const std::string now = back->properties().value("title", std::string("none"));
        ASSERT_TRUE(now == last || now == title) << attempt << ": " << now;
        const auto snaps = back->getSnapshots();
        ASSERT_TRUE(snaps->child("a") && snaps->child("b"));
        ASSERT_EQ(bool(snaps->child("new " + title)), now == title);
        ASSERT_TRUE(back->machine()->running());
        if (now == title) {
            EXPECT_EQ(inode(package / "snap" / "a"), linkedA) << "linked, not rewritten";
            ASSERT_EQ(*snaps->child("new " + title)->regularFileContents(), gz(title));
        }
        last = now;
        // The next child saves the package as it is now.
        doc = std::static_pointer_cast<zphArchitecture>(opened.document);
    }
    std::printf("%d saves killed, %d finished (a save has %d steps)\n", killed, finished, steps);
    EXPECT_GT(killed, 20);
    EXPECT_GT(finished, 20);
}

TEST_F(DocumentFixture, TheSnapshotStoreRenamesAndRemovesThroughThePackage) {
    auto doc = make({0, 0, 1}, "store.zphmachine");
    const fs::path snap = dir / "store.zphmachine" / "snap";
    const auto store = doc->snapshotStore();
    ASSERT_TRUE(store->saveSnapshot(doc->machine()->createSnapshot(), store->snapshotPath("snapshot")));
    std::string error;
    EXPECT_FALSE(store->saveSnapshot(doc->machine()->createSnapshot(), "../out", &error));
    EXPECT_FALSE(fs::exists(dir / "out"));

    // A save that fails keeps the snapshot under its old name, in the
    // package and in the document.
    zphFileWrapper::setWriteHook([](const char *at) { return std::string(at) != "swap"; });
    EXPECT_FALSE(store->renameSnapshot("snapshot", "first", &error));
    EXPECT_FALSE(store->removeSnapshot("snapshot", &error));
    zphFileWrapper::setWriteHook(nullptr);
    EXPECT_EQ(store->snapshotNames(), std::vector<std::string>{"snapshot"});
    EXPECT_TRUE(fs::is_regular_file(snap / "snapshot"));

    ASSERT_TRUE(store->renameSnapshot("snapshot", "first", &error)) << error;
    EXPECT_TRUE(fs::is_regular_file(snap / "first") && !fs::exists(snap / "snapshot"));
    ASSERT_TRUE(store->snapshotContents("first"));
    EXPECT_TRUE(zphReadStoredSnapshot(*store->snapshotContents("first")));
    ASSERT_TRUE(store->removeSnapshot("first", &error)) << error;
    EXPECT_TRUE(fs::is_empty(snap));
    EXPECT_TRUE(store->snapshotNames().empty());
}
