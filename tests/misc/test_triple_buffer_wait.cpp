// A consumer waiting for the next frame instead of polling: woken by the
// producer's publication (however long the producer takes), told "nothing"
// when nothing is published, and never made to miss a frame published
// between its look and its sleep.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "misc/zphTripleBuffer.h"
#include "patience.h"

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(TripleBufferWait, AFramePublishedWhileWaitingWakesTheConsumer) {
    auto tb = zphTripleBuffer::tripleBufferWithWidth(4, 2);
    std::atomic<bool> waiting{false};
    std::thread producer([&] {
        while (!waiting.load()) std::this_thread::yield();
        tb->swap();
    });
    waiting = true;
    EXPECT_TRUE(tb->waitPublished(milliseconds(zphtest::kPatience)));
    producer.join();
    EXPECT_NE(tb->get(), nullptr) << "the frame that woke the consumer is there to take";
    // Taken: the next wait has nothing to wake it.
    EXPECT_FALSE(tb->waitPublished(microseconds(200)));
}

TEST(TripleBufferWait, AFramePublishedBeforeTheWaitIsSeenAtOnce) {
    auto tb = zphTripleBuffer::tripleBufferWithWidth(4, 2);
    EXPECT_FALSE(tb->waitPublished(microseconds(0))) << "nothing published yet";
    tb->swap();
    // No publication comes during this wait: it must see the earlier one.
    EXPECT_TRUE(tb->waitPublished(milliseconds(zphtest::kPatience)));
}

TEST(TripleBufferWait, AConsumerWaitingFrameAfterFrameTakesEveryOneOfASlowProducer) {
    // The producer publishes the next frame only once the last one was
    // taken, so a wake-up lost between the consumer's look and its sleep
    // would hang the consumer until its patience runs out.
    auto tb = zphTripleBuffer::tripleBufferWithWidth(4, 2);
    constexpr int kFrames = 2000;
    std::atomic<int> taken{0};
    std::thread producer([&] {
        for (int i = 0; i < kFrames; ++i) {
            while (taken.load() < i) std::this_thread::yield();
            tb->swap();
        }
    });
    int got = 0;
    while (got < kFrames && tb->waitPublished(milliseconds(zphtest::kPatience)))
        if (tb->get()) taken = ++got;
    producer.join();
    EXPECT_EQ(got, kFrames);
}

}  // namespace
