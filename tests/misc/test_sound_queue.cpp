#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

#include "misc/zphSoundQueue.h"

namespace {

constexpr uint32_t kCap = zphSoundQueue::kCapacity;

// Samples numbered from `first`, so every sample's origin can be checked.
std::vector<int16_t> numbered(uint32_t count, uint32_t first) {
    std::vector<int16_t> v(count);
    for (uint32_t i = 0; i < count; ++i) v[i] = int16_t(first + i);
    return v;
}

// One step of a ring scenario: write or read `count` samples and expect the
// returned count and the indices afterwards.
struct Step {
    bool write;
    uint32_t count;
    int returned;
    uint32_t w, r;
    int used;
};

struct Scenario {
    const char *name;
    std::vector<Step> steps;
};

}  // namespace

TEST(SoundQueue, ScenariosKeepIndicesCountsAndOrder) {
    const std::vector<Scenario> scenarios = {
        {"write then short read",
         {{true, 7680, 7680, 7680, 0, 7680}, {false, 10000, 7680, 7680, 7680, 0}}},
        {"a write that ends exactly at the capacity, then one from position 0",
         {{true, kCap - 100, int(kCap - 100), kCap - 100, 0, int(kCap - 100)},
          {false, kCap - 200, int(kCap - 200), kCap - 100, kCap - 200, 100},
          {true, 100, 100, kCap, kCap - 200, 200},
          {true, 50, 50, 50, kCap - 200, 250},
          {false, 250, 250, 50, 50, 0}}},
        {"a write split at the wrap",
         {{true, kCap - 10, int(kCap - 10), kCap - 10, 0, int(kCap - 10)},
          {false, kCap - 10, int(kCap - 10), kCap - 10, kCap - 10, 0},
          {true, 7680, 7680, 7670, kCap - 10, 7680},
          {false, 7680, 7680, 7670, 7670, 0}}},
        {"a full ring drops what does not fit",
         {{true, kCap - 5000, int(kCap - 5000), kCap - 5000, 0, int(kCap - 5000)},
          {true, 7680, 4999, kCap - 1, 0, int(kCap - 1)},
          {true, 1, 0, kCap - 1, 0, int(kCap - 1)},
          {false, 1, 1, kCap - 1, 1, int(kCap - 2)},
          {true, 7680, 1, kCap, 1, int(kCap - 1)}}},
    };
    for (const Scenario &scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        auto ring = zphSoundQueue::queue();
        EXPECT_EQ(ring->cap(), kCap);
        uint32_t written = 0, taken = 0;  // sample numbers in and out
        for (size_t i = 0; i < scenario.steps.size(); ++i) {
            const Step &s = scenario.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            if (s.write) {
                const auto in = numbered(s.count, written);
                const int got = ring->write(in.data(), s.count);
                EXPECT_EQ(got, s.returned);
                written += uint32_t(got);
            } else {
                std::vector<int16_t> out(s.count + 4, int16_t(0x5A5A));
                const int got = ring->read(out.data(), s.count);
                EXPECT_EQ(got, s.returned);
                for (int k = 0; k < got; ++k)
                    ASSERT_EQ(out[size_t(k)], int16_t(taken + uint32_t(k))) << "sample " << k;
                for (size_t k = size_t(got); k < out.size(); ++k)
                    ASSERT_EQ(out[k], int16_t(0x5A5A)) << "nothing is written past the samples read";
                taken += uint32_t(got);
            }
            EXPECT_EQ(ring->w(), s.w);
            EXPECT_EQ(ring->r(), s.r);
            EXPECT_EQ(ring->used(), s.used);
        }
    }
}

TEST(SoundQueue, NullPointersMoveNothing) {
    auto ring = zphSoundQueue::queue();
    EXPECT_EQ(ring->write(nullptr, 100), 0);
    const auto in = numbered(100, 0);
    ring->write(in.data(), 100);
    EXPECT_EQ(ring->read(nullptr, 100), 0);
    EXPECT_EQ(ring->used(), 100);
}

// One writer thread and one reader thread move a numbered stream through the
// ring; every sample comes out once and in order.
TEST(SoundQueue, OneWriterOneReaderKeepTheStreamInOrder) {
    auto ring = zphSoundQueue::queue();
    constexpr uint32_t kTotal = 3'000'000;
    std::thread writer([&] {
        uint32_t sent = 0;
        while (sent < kTotal) {
            const uint32_t n = std::min<uint32_t>(7680, kTotal - sent);
            const auto block = numbered(n, sent);
            sent += uint32_t(ring->write(block.data(), n));
            if (sent < kTotal) std::this_thread::yield();
        }
    });
    uint32_t got = 0;
    bool inOrder = true;
    std::vector<int16_t> out(1764);
    while (got < kTotal) {
        const int k = ring->read(out.data(), uint32_t(out.size()));
        for (int i = 0; i < k; ++i) inOrder = inOrder && out[size_t(i)] == int16_t(got + uint32_t(i));
        got += uint32_t(k);
        if (k == 0) std::this_thread::yield();
    }
    writer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(ring->used(), 0);
}
