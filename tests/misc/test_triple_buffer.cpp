#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <thread>

#include "misc/zphTripleBuffer.h"

namespace {

constexpr uint32_t kW = 8, kH = 4, kPixels = kW * kH;

bool uniform(const uint32_t *p, uint32_t value) {
    return std::all_of(p, p + kPixels, [value](uint32_t v) { return v == value; });
}

// The roles are always three distinct members of the creation set.
void expectDistinctRoles(zphTripleBuffer &tb, const std::set<uint32_t *> &all) {
    EXPECT_NE(tb.work(), tb.selected());
    EXPECT_TRUE(all.count(tb.work()));
    EXPECT_TRUE(all.count(tb.selected()));
}

}  // namespace

TEST(TripleBuffer, HandsEachFrameOutOnce) {
    auto tb = zphTripleBuffer::tripleBufferWithWidth(kW, kH);
    EXPECT_EQ(tb->width(), kW);
    EXPECT_EQ(tb->height(), kH);
    uint32_t *first = tb->work();
    uint32_t *third = tb->selected();
    EXPECT_NE(first, third);

    EXPECT_EQ(tb->get(), nullptr) << "nothing is published before the first swap";
    EXPECT_TRUE(uniform(first, 0) && uniform(third, 0));

    uint32_t *second = tb->swap();
    EXPECT_NE(second, first);
    EXPECT_NE(second, third);
    EXPECT_TRUE(uniform(second, 0));
    const std::set<uint32_t *> all{first, second, third};
    expectDistinctRoles(*tb, all);

    EXPECT_EQ(tb->get(), first) << "the frame that was the work buffer at creation";
    EXPECT_EQ(tb->selected(), first);
    EXPECT_EQ(tb->get(), nullptr) << "the same frame is never handed out twice";
    expectDistinctRoles(*tb, all);
}

TEST(TripleBuffer, TwoSwapsHandOnlyTheLaterFrame) {
    auto tb = zphTripleBuffer::tripleBufferWithWidth(kW, kH);
    std::fill(tb->work(), tb->work() + kPixels, 1u);
    uint32_t *w = tb->swap();
    std::fill(w, w + kPixels, 2u);
    uint32_t *next = tb->swap();
    EXPECT_NE(next, w);

    uint32_t *got = tb->get();
    ASSERT_EQ(got, w);
    EXPECT_TRUE(uniform(got, 2));
    EXPECT_EQ(tb->get(), nullptr) << "frame 1 was dropped, not queued";
    // The producer keeps drawing into a buffer other than the one shown.
    EXPECT_NE(tb->work(), got);
}

TEST(TripleBuffer, SnapshotsCopyTheSelectedFrame) {
    auto tb = zphTripleBuffer::tripleBufferWithWidth(kW, kH);
    std::vector<uint8_t> fresh = tb->dataSnapshot();
    ASSERT_EQ(fresh.size(), size_t(kPixels) * 4);
    EXPECT_TRUE(std::all_of(fresh.begin(), fresh.end(), [](uint8_t b) { return b == 0; }));

    // Palette words are 0xAABBGGRR: bytes in memory are red, green, blue, alpha.
    for (uint32_t i = 0; i < kPixels; ++i) tb->work()[i] = 0xFF000000u | i;
    tb->swap();
    uint32_t *shown = tb->get();
    ASSERT_NE(shown, nullptr);

    std::vector<uint8_t> data = tb->dataSnapshot();
    ASSERT_EQ(data.size(), size_t(kPixels) * 4);
    EXPECT_EQ(data[4 * 5 + 0], 5);
    EXPECT_EQ(data[4 * 5 + 1], 0);
    EXPECT_EQ(data[4 * 5 + 3], 0xFF);

    zphImage image = tb->snapshot();
    EXPECT_EQ(image.width, kW);
    EXPECT_EQ(image.height, kH);
    ASSERT_EQ(image.pixels.size(), kPixels);
    EXPECT_TRUE(std::equal(image.pixels.begin(), image.pixels.end(), shown));
    // Copies, not views: the consumer's next frame leaves them alone.
    shown[0] = 0;
    EXPECT_EQ(image.pixels[0], 0xFF000000u);
    EXPECT_EQ(data[3], 0xFF);
}

// The producer fills each frame with its number; the consumer must only ever
// see whole frames, in increasing order, that nobody writes while it holds
// them. A third thread takes snapshots of the consumer's frame under the lock.
TEST(TripleBuffer, ProducerNeverWritesTheFrameBeingShown) {
    constexpr uint32_t kFrames = 3000;
    auto tb = zphTripleBuffer::tripleBufferWithWidth(kW, kH);
    std::atomic<bool> producerDone{false};
    std::atomic<bool> torn{false};

    std::thread producer([&] {
        for (uint32_t frame = 1; frame <= kFrames; ++frame) {
            uint32_t *w = tb->swap();
            std::fill(w, w + kPixels, frame);
        }
        tb->swap();  // publish the last frame
        producerDone = true;
    });

    std::thread snapshots([&] {
        for (int i = 0; i < 500 && !producerDone; ++i) {
            std::vector<uint8_t> data = tb->dataSnapshot();
            uint32_t first;
            std::memcpy(&first, data.data(), 4);
            for (size_t at = 0; at < data.size(); at += 4)
                if (std::memcmp(&first, data.data() + at, 4) != 0) torn = true;
            std::this_thread::yield();
        }
    });

    int64_t last = -1;
    bool orderOk = true, wholeOk = true;
    auto take = [&](const uint32_t *p) {
        const uint32_t value = p[0];
        wholeOk = wholeOk && uniform(p, value);
        orderOk = orderOk && int64_t(value) > last;
        last = value;
        std::this_thread::yield();
        wholeOk = wholeOk && uniform(p, value);  // still untouched a moment later
    };
    while (!producerDone) {
        if (const uint32_t *p = tb->get()) take(p);
        else std::this_thread::yield();
    }
    producer.join();
    snapshots.join();
    if (const uint32_t *p = tb->get()) take(p);

    EXPECT_TRUE(wholeOk) << "the consumer saw a frame being written";
    EXPECT_TRUE(orderOk) << "a frame was handed out twice or out of order";
    EXPECT_FALSE(torn) << "a snapshot copied a frame being written";
    EXPECT_EQ(last, int64_t(kFrames)) << "the last published frame reaches the consumer";
}
