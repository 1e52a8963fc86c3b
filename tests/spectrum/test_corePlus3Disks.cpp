// The +3's disk write-back: a disk the controller wrote is saved 64 frames
// after the last write, at once when it leaves the drive, the drives change
// or the machine pauses, powers off or closes; a failed save keeps the disk
// dirty and is reported.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "spectrum/cores/corePlus3.h"
#include "media/disk/zphDskDecoder.h"
#include "spectrum_fixture.h"
#include "spectrum/zphZXSpectrumPlus3.h"
#include "temp_folder.h"

namespace {

using namespace zphtest;
namespace fs = std::filesystem;

struct Save {
    uint32_t unit;
    std::string path;
    bool ok;
};

class DiskWriteBack : public ::testing::Test {
protected:
    void SetUp() override {
        image = sharedFile("testdata/disks/testdsk.dsk");
        if (!fs::exists(image)) GTEST_SKIP() << "shared test data absent";
        folder = temp.path();
        machine = std::dynamic_pointer_cast<zphZXSpectrumPlus3>(makeMachine("zphZXSpectrumPlus3"));
        machine->setDiskSaveObserver([this](uint32_t unit, const std::string &path, bool ok) {
            saves.push_back({unit, path, ok});
        });
    }
    void TearDown() override { machine.reset(); }

    // A writable copy of the shared image in drive A (units 0 and 2).
    std::shared_ptr<zphDskDecoder> diskInDriveA(const std::string &name = "a.dsk") {
        const fs::path copy = folder / name;
        fs::copy_file(image, copy);
        // The shared image is read-only, and so is its copy until its owner may write it.
        fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
        std::shared_ptr<zphDskDecoder> disk = zphDskDecoder::loadDisk(copy.string());
        disk->handle()->writeProtect = false;
        machine->insertDisk(disk, 0);
        machine->insertDisk(disk, 2);
        return disk;
    }
    // A WRITE DATA of the first sector through the controller's ports (the
    // controller counts 64 frames down to the save from here); the bytes,
    // which nobody gives it in time, are put into the sector directly.
    void write(zphDskDecoder &disk, uint8_t value) {
        _z80 *cpu = machine->cpuRecord();
        // Results of an earlier command first.
        for (int i = 0; i < 16 && (sPlus3_in(cpu, 0x2FFD) & 0x40); ++i) sPlus3_in(cpu, 0x3FFD);
        zphDskSectorInfoS *s = disk.handle()->tracks[0]->sectors[0];
        disk.handle()->dirty = 0;
        for (uint8_t v : {0x45, 0x00, int(s->track), int(s->side), int(s->sID), int(s->sSize), int(s->sID), 0x2A, 0xFF})
            sPlus3_out(cpu, 0x3FFD, static_cast<uint8_t>(v));
        ASSERT_EQ(disk.handle()->dirty, 64) << "the controller took the write";
        s->data[0] = value;
    }
    static uint8_t firstByteOnFile(const std::string &path) {
        auto disk = zphDskDecoder::loadDisk(path);
        return disk->handle()->tracks[0]->sectors[0]->data[0];
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) machine->doFrame(true);
    }

    zphtest::TempFolder temp{"plus3"};  // first, so that it goes last
    fs::path image, folder;
    std::shared_ptr<zphZXSpectrumPlus3> machine;
    std::vector<Save> saves;
};

TEST_F(DiskWriteBack, SavedExactly64FramesAfterTheLastWrite) {
    auto disk = diskInDriveA();
    const uint8_t original = disk->handle()->tracks[0]->sectors[0]->data[0];
    write(*disk, static_cast<uint8_t>(original + 1));
    frames(40);
    write(*disk, static_cast<uint8_t>(original + 2));  // restarts the count
    frames(63);
    EXPECT_TRUE(saves.empty());
    EXPECT_EQ(firstByteOnFile(disk->path()), original);
    frames(1);
    ASSERT_EQ(saves.size(), 1u) << "one save for the disk in both units";
    EXPECT_EQ(saves[0].unit, 0u);
    EXPECT_EQ(saves[0].path, disk->path());
    EXPECT_TRUE(saves[0].ok);
    EXPECT_EQ(disk->handle()->dirty, 0);
    EXPECT_EQ(firstByteOnFile(disk->path()), static_cast<uint8_t>(original + 2));
    frames(100);
    EXPECT_EQ(saves.size(), 1u);
}

TEST_F(DiskWriteBack, DebuggerFramesCountDownToo) {
    auto disk = diskInDriveA();
    write(*disk, 0x99);
    for (int i = 0; i < 63; ++i) machine->doFrameDebug();
    EXPECT_TRUE(saves.empty());
    machine->doFrameDebug();
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(firstByteOnFile(disk->path()), 0x99);
}

TEST_F(DiskWriteBack, EveryChangeOfDriveOrPowerSavesFirst) {
    const struct {
        const char *what;
        std::function<void(zphZXSpectrumPlus3 &)> act;
    } cases[] = {
        {"eject", [](zphZXSpectrumPlus3 &m) { m.insertDisk(nullptr, 0); }},
        {"insert another", [](zphZXSpectrumPlus3 &m) { m.insertDisk(std::make_shared<zphDskDecoder>(), 0); }},
        {"drive B on", [](zphZXSpectrumPlus3 &m) { m.enableDrive(1); }},
        {"drive B off", [](zphZXSpectrumPlus3 &m) { m.disableDrive(1); }},
        {"pause", [](zphZXSpectrumPlus3 &m) { m.setPaused(true); }},
        {"power off", [](zphZXSpectrumPlus3 &m) { m.setRunning(false); }},
        {"flush", [](zphZXSpectrumPlus3 &m) { EXPECT_TRUE(m.flushDisks()); }},
    };
    int n = 0;
    for (const auto &c : cases) {
        machine->setPaused(false);
        machine->setRunning(true);
        machine->insertDisk(nullptr, 0);
        machine->insertDisk(nullptr, 2);
        auto disk = diskInDriveA(std::to_string(n++) + ".dsk");
        saves.clear();
        write(*disk, 0xA5);
        frames(10);
        c.act(*machine);
        ASSERT_EQ(saves.size(), 1u) << c.what;
        EXPECT_TRUE(saves[0].ok) << c.what;
        EXPECT_EQ(firstByteOnFile(disk->path()), 0xA5) << c.what;
        EXPECT_EQ(disk->handle()->dirty, 0) << c.what;
    }
}

TEST_F(DiskWriteBack, ClosingTheMachineSaves) {
    auto disk = diskInDriveA();
    write(*disk, 0x3C);
    const std::string path = disk->path();
    disk.reset();
    machine.reset();
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(firstByteOnFile(path), 0x3C);
}

TEST_F(DiskWriteBack, FailedSaveKeepsTheDiskDirtyAndIsReported) {
    auto disk = diskInDriveA();
    // The image's folder is a regular file now: nothing can be written there.
    const fs::path blocker = folder / "not-a-folder";
    std::ofstream(blocker) << "x";
    disk->setPath((blocker / "a.dsk").string());
    write(*disk, 0x77);
    frames(64);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_FALSE(saves[0].ok);
    EXPECT_EQ(saves[0].path, disk->path());
    EXPECT_NE(disk->handle()->dirty, 0) << "still to be saved";
    EXPECT_EQ(disk->handle()->tracks[0]->sectors[0]->data[0], 0x77) << "nothing lost in memory";
    EXPECT_FALSE(machine->flushDisks());
    ASSERT_EQ(saves.size(), 2u);
    // Tried again 64 frames after the failure; once the path works it saves.
    const fs::path good = folder / "moved.dsk";
    disk->setPath(good.string());
    frames(64);
    ASSERT_EQ(saves.size(), 3u);
    EXPECT_TRUE(saves[2].ok);
    EXPECT_EQ(firstByteOnFile(good.string()), 0x77);
    EXPECT_EQ(disk->handle()->dirty, 0);
}

}  // namespace
