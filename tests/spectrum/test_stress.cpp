// Lock order under contention: frames on one thread while another sends
// keys, single-steps and changes tapes. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "spectrum_fixture.h"
#include "media/tape/zphTAPDecoder.h"

namespace {

using namespace zphtest;

TEST(MachineStress, FramesKeysStepsAndTapesFromTwoThreads) {
    auto m = makeMachine();
    // A small TAP: one 3-byte data block.
    const auto path = std::filesystem::temp_directory_path() / "zph-stress.tap";
    {
        std::ofstream out(path, std::ios::binary);
        const char bytes[] = {5, 0, char(0xFF), 1, 2, 3, char(0xFF ^ 1 ^ 2 ^ 3)};
        out.write(bytes, sizeof bytes);
    }
    std::atomic<bool> stop{false};
    std::thread frames([&] {
        for (int i = 0; i < 300 && !stop; ++i) m->doFrame(i % 2 == 0);
    });
    for (int i = 0; i < 300; ++i) {
        m->keyDown(static_cast<uint8_t>(i % 50));
        m->keyUp(static_cast<uint8_t>(i % 50));
        if (i % 10 == 0) {
            auto tape = std::make_shared<zphTAPDecoder>();
            tape->load(path.string());
            {
                std::lock_guard<std::recursive_mutex> lock(tape->monitor);
                tape->decoder()->running = true;
            }
            m->setTapeDecoder(tape);
        }
        if (i % 7 == 0) {
            m->setPaused(true);
            m->stepInstruction();
            m->setPaused(false);
        }
    }
    stop = true;
    frames.join();
    m->setTapeDecoder(nullptr);
    std::filesystem::remove(path);
    SUCCEED();
}

}  // namespace
