// Snapshots taken and loaded on one thread while frames run on another, and
// the display takes frames on a third. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "spectrum_fixture.h"
#include "misc/zphTripleBuffer.h"

namespace {

using namespace zphtest;

TEST(SnapshotStress, SnapshotsWhileFramesRun) {
    auto m = makeMachine();
    int announced = 0;
    m->setOnFastSnap([&](const zphImage &) { ++announced; });
    std::atomic<bool> stop{false};
    std::thread frames([&] {
        for (int i = 0; i < 300 && !stop; ++i) {
            m->doFrame(i % 3 == 0);
            m->tripleBuffer()->swap();
        }
    });
    std::thread display([&] {
        while (!stop) m->tripleBuffer()->get();
    });
    zphMachineSnapshot last;
    for (int i = 0; i < 100; ++i) {
        {
            std::lock_guard<std::recursive_mutex> lock(m->monitor);
            last = i % 2 ? m->createFastSnapshot() : m->createSnapshot();
        }
        if (i % 5 == 0) {
            EXPECT_TRUE(m->loadSnapshot(last));
        }
    }
    stop = true;
    frames.join();
    display.join();
    EXPECT_EQ(announced, 50);
}

}  // namespace
