// The serial work queue: order, sync, and a queue whose last reference goes
// inside one of its own closures (as when a closure holds the object that
// owns the queue and that object is let go meanwhile).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "patience.h"
#include "platform/zphSerialQueue.h"

TEST(SerialQueue, RunsInOrderAndSyncWaits) {
    auto queue = std::make_shared<zphSerialQueue>("test");
    std::vector<int> seen;
    for (int i = 0; i < 100; ++i) queue->async([&seen, i] { seen.push_back(i); });
    bool inside = false;
    queue->sync([&] { inside = queue->isCurrent(); });
    EXPECT_TRUE(inside);
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[size_t(i)], i);
}

TEST(SerialQueue, TheLastReferenceDroppedOnItsOwnThreadLetsTheThreadEnd) {
    for (int round = 0; round < 50; ++round) {
        std::atomic<bool> ran{false}, after{false};
        {
            auto queue = std::make_shared<zphSerialQueue>("test");
            // The closure holds the queue; the queue is let go here while the
            // first closure may still be waiting to run.
            queue->async([queue, &ran] { ran = true; });
            queue->async([&after] { after = true; });
        }
        // Destruction happened on the queue's own thread (the closure's
        // capture was its last reference): no self-join, and what was queued
        // behind it still runs.
        EXPECT_TRUE(zphtest::waitUntil([&] { return after.load(); }));
        EXPECT_TRUE(ran);
    }
}
