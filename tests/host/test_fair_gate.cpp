// The hand-over between a loop that takes a lock back to back and a thread
// that needs it now and then: every announced waiter gets the lock while
// the loop runs, and the loop never waits for a waiter that has gone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "patience.h"
#include "platform/zphFairGate.h"

TEST(FairGate, WaitersGetTheLockBetweenTheLoopsTurns) {
    zphFairGate gate;
    std::recursive_mutex monitor;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> turns{0};
    std::thread loop([&] {
        while (!stop) {
            {
                // A "frame": the lock is held far longer than it is free.
                std::lock_guard<std::recursive_mutex> lock(monitor);
                const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
                while (std::chrono::steady_clock::now() < end) {
                }
                turns.fetch_add(1);
            }
            gate.letWaitersIn();
        }
    });
    while (turns.load() < 100) std::this_thread::yield();  // the loop is turning
    // Now and then, as key presses come: the pause between two entries is
    // the scenario (a waiter that is not always there), not a wait for a
    // result; the entries go on until a hand-over is seen or the deadline.
    int entries = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(zphtest::kPatience);
    for (int i = 0; i < 100 || (gate.handovers() == 0 && std::chrono::steady_clock::now() < deadline); ++i) {
        {
            zphFairGate::Pass pass(&gate);
            std::lock_guard<std::recursive_mutex> lock(monitor);
            ++entries;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const uint64_t seen = turns.load();
    while (turns.load() < seen + 100) std::this_thread::yield();  // the loop goes on without waiters
    stop = true;
    loop.join();
    EXPECT_GE(entries, 100);
    EXPECT_EQ(gate.waiters(), 0);
    EXPECT_GT(gate.handovers(), 0u);
}

TEST(FairGate, ANullGatePassesAndNobodyWaitingCostsNothing) {
    { zphFairGate::Pass pass(nullptr); }
    zphFairGate gate;
    gate.letWaitersIn();
    EXPECT_EQ(gate.handovers(), 0u);
}
