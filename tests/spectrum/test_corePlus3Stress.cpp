// The +3's drives under contention: frames (with the write-back countdown
// and the lights) on one thread while another inserts, ejects and flushes
// disks the controller writes to, and switches drive B. Run under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <unistd.h>

#include "temp_folder.h"
#include "media/disk/zphDskDecoder.h"
#include "spectrum_fixture.h"
#include "spectrum/zphZXSpectrumPlus3.h"

namespace {

using namespace zphtest;
namespace fs = std::filesystem;

struct Lights : zphDriveLightObserver {
    std::atomic<int> changes{0};
    void led(uint32_t, uint32_t) override { ++changes; }
};

TEST(Plus3Stress, FramesAndDiskChangesFromTwoThreads) {
    const zphtest::TempFolder scratch("plus3-stress");
    const fs::path &folder = scratch.path();
    auto m = std::dynamic_pointer_cast<zphZXSpectrumPlus3>(makeMachine("zphZXSpectrumPlus3"));
    std::atomic<int> saves{0};
    m->setDiskSaveObserver([&](uint32_t, const std::string &, bool) { ++saves; });
    auto lights = std::make_shared<Lights>();
    m->setDriveLightObserver(lights);
    std::atomic<bool> stop{false};
    std::thread frames([&] {
        for (int i = 0; i < 400 && !stop; ++i) m->doFrame(i % 2 == 0);
    });
    for (int i = 0; i < 200; ++i) {
        // A new formatted disk, marked written as the controller does it.
        std::string name = "d0.dsk";
        name[1] = static_cast<char>('0' + i % 4);
        auto disk = zphDskDecoder::new40Track((folder / name).string());
        ASSERT_TRUE(disk);
        std::shared_ptr<zphDskDecoder> shared(std::move(disk));
        {
            std::lock_guard<std::recursive_mutex> lock(m->monitor);
            shared->handle()->dirty = static_cast<uint8_t>(1 + i % 3);
        }
        m->insertDisk(shared, 0);
        m->insertDisk(shared, 2);
        if (i % 5 == 0) m->enableDrive(1);
        if (i % 5 == 2) m->disableDrive(1);
        if (i % 7 == 0) m->flushDisks();
        if (i % 11 == 0) m->insertDisk(nullptr, 0);
    }
    stop = true;
    frames.join();
    m.reset();
    EXPECT_GT(saves.load(), 0);
}

}  // namespace
