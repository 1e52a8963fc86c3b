// Lock order under contention: frames on one thread while another sends
// keys, single-steps and changes tapes. Run under ThreadSanitizer. Once both
// threads are done the machine must be in a state it could have reached on
// one thread: every frame counted, no key left down, the tape in its bounds,
// and a snapshot of it a machine of its own can carry on from.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "spectrum_fixture.h"
#include "temp_folder.h"
#include "media/tape/zphTAPDecoder.h"

namespace {

using namespace zphtest;

std::vector<uint8_t> keyboardOf(zphMachineProtocol &m) {
    std::lock_guard<std::recursive_mutex> lock(m.monitor);
    const _spectrum *s = m.spectrum();
    return {std::begin(s->keyboard), std::end(s->keyboard)};
}

TEST(MachineStress, FramesKeysStepsAndTapesFromTwoThreads) {
    auto m = makeMachine();
    const std::vector<uint8_t> keysAtRest = keyboardOf(*m);
    // A small TAP: one 3-byte data block.
    const TempFolder folder("stress");
    const uint8_t bytes[] = {5, 0, 0xFF, 1, 2, 3, 0xFF ^ 1 ^ 2 ^ 3};
    const std::string path = folder.write("one-block.tap", bytes).string();
    int32_t firstFrame;
    {
        std::lock_guard<std::recursive_mutex> lock(m->monitor);
        firstFrame = m->spectrum()->frame;
    }

    // The frame thread runs frames until kFrames of them have run (a frame
    // asked for while the other thread has the machine paused runs nothing),
    // each advancing the frame count by exactly one.
    constexpr int kFrames = 300;
    int framesRan = 0, framesAmiss = 0;
    std::atomic<bool> framesDone{false};
    std::thread frames([&] {
        for (int call = 0; framesRan < kFrames; ++call) {
            std::lock_guard<std::recursive_mutex> lock(m->monitor);
            const int32_t before = m->spectrum()->frame;
            m->doFrame(call % 2 == 0);
            const int32_t advanced = m->spectrum()->frame - before;
            if (advanced == 1) ++framesRan;
            else if (advanced != 0) ++framesAmiss;
        }
        framesDone = true;
    });

    // Meanwhile, for as long as the frames run (and at least 300 rounds):
    // keys down and up, a new playing tape every 10 rounds, a single step of
    // the paused machine every 7.
    int stepFrames = 0, stepsAmiss = 0, tapesRefused = 0;
    std::shared_ptr<zphTAPDecoder> lastTape;
    for (int i = 0; i < 300 || !framesDone; ++i) {
        m->keyDown(static_cast<uint8_t>(i % 50));
        m->keyUp(static_cast<uint8_t>(i % 50));
        if (i % 10 == 0) {
            auto tape = std::make_shared<zphTAPDecoder>();
            if (!tape->load(path)) ++tapesRefused;
            {
                std::lock_guard<std::recursive_mutex> lock(tape->monitor);
                tape->decoder()->running = true;
            }
            m->setTapeDecoder(tape);
            lastTape = tape;
        }
        if (i % 7 == 0) {
            m->setPaused(true);
            {
                // A step runs to the next instruction boundary; it may end
                // a frame, never two.
                std::lock_guard<std::recursive_mutex> lock(m->monitor);
                const int32_t before = m->spectrum()->frame;
                m->stepInstruction();
                const int32_t advanced = m->spectrum()->frame - before;
                stepFrames += advanced;
                if (!m->atInstructionBoundary() || advanced < 0 || advanced > 1) ++stepsAmiss;
            }
            m->setPaused(false);
        }
    }
    frames.join();

    EXPECT_EQ(framesAmiss, 0) << "a frame advanced the frame count by other than one";
    EXPECT_EQ(stepsAmiss, 0) << "a single step did not stop at an instruction boundary";
    EXPECT_EQ(tapesRefused, 0);
    {
        std::lock_guard<std::recursive_mutex> lock(m->monitor);
        EXPECT_EQ(m->spectrum()->frame - firstFrame, kFrames + stepFrames);
    }
    // Every key sent down was sent up: the matrix and the joystick at rest.
    EXPECT_EQ(keyboardOf(*m), keysAtRest);
    EXPECT_EQ(m->spectrum()->joyState, 0);

    // The tape in the machine is the last one inserted, its position within
    // the tape.
    ASSERT_TRUE(lastTape);
    EXPECT_EQ(m->tapeDecoder(), lastTape);
    {
        std::lock_guard<std::recursive_mutex> machine(m->monitor);
        std::lock_guard<std::recursive_mutex> tape(lastTape->monitor);
        const zphTapeDecoderProtocolS *player = lastTape->decoder();
        EXPECT_EQ(m->spectrum()->cassetteDecoder, player);
        EXPECT_GT(player->numberOfBlocks, 0u);
        EXPECT_LE(player->blockIndex, player->numberOfBlocks);
        EXPECT_LE(player->currentT, player->totalTStates);
        EXPECT_LE(lastTape->progress(), lastTape->length());
    }

    // A snapshot brings the CPU to an instruction boundary; a fresh machine
    // of the model takes it as it is, and both then run alike.
    m->setTapeDecoder(nullptr);
    const zphMachineSnapshot snap = m->createSnapshot();
    EXPECT_TRUE(m->atInstructionBoundary());
    EXPECT_EQ(m->createSnapshot(), snap) << "a snapshot at a boundary ran the machine";
    auto copy = makeMachine();
    std::string message;
    ASSERT_TRUE(copy->loadSnapshot(snap, &message)) << message;
    EXPECT_EQ(copy->createSnapshot(), snap);
    for (int i = 0; i < 5; ++i) {
        m->doFrame(true);
        copy->doFrame(true);
    }
    EXPECT_EQ(copy->createSnapshot(), m->createSnapshot());
}

}  // namespace
