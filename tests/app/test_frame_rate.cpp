// The window title's frame rate, on a clock of the test's own: frames done
// at a steady or uneven pace report the frames of each second, no more.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/zphFrameRate.h"

namespace {

constexpr uint64_t kSecond = 1'000'000'000;

struct Pace {
    const char *name;
    uint64_t periodNs;  // between frames
    int64_t jitterNs;   // every other frame this much late, the others as early
    uint32_t rate;      // the report expected each second
};

// Every report of `count` frames done at the pace (zphGetTime readings are
// nanoseconds).
std::vector<uint32_t> reports(const Pace &pace, int count) {
    zphFrameRate frameRate;
    std::vector<uint32_t> out;
    const uint64_t start = 5 * kSecond;
    for (int i = 0; i < count; ++i) {
        const int64_t jitter = i % 2 ? pace.jitterNs : -pace.jitterNs;
        const uint64_t at = start + i * pace.periodNs + (i ? jitter : 0);
        if (auto rate = frameRate.frameDone(at)) out.push_back(*rate);
    }
    return out;
}

TEST(FrameRateTitle, EachSecondReportsTheFramesItHeld) {
    const Pace paces[] = {
        {"exactly 50 Hz", 20'000'000, 0, 50},
        {"the 48K's 50.08 Hz", 19'968'051, 0, 50},
        {"50 Hz with host jitter", 20'000'000, 400'000, 50},
        {"the 128K's 50.02 Hz", 19'992'000, 0, 50},
        {"warp, 3000 frames a second", 333'333, 0, 3000},
    };
    for (const Pace &pace : paces) {
        const int frames = static_cast<int>(10 * kSecond / pace.periodNs);
        const std::vector<uint32_t> got = reports(pace, frames);
        ASSERT_GE(got.size(), 9u) << pace.name;
        EXPECT_EQ(got[0], 0u) << pace.name << ": the first frame reports at once";
        for (size_t i = 1; i < got.size(); ++i) EXPECT_EQ(got[i], pace.rate) << pace.name << ", second " << i;
    }
}

TEST(FrameRateTitle, AStallCountsAsTheSlowSecondItWas) {
    zphFrameRate frameRate;
    EXPECT_EQ(frameRate.frameDone(kSecond), 0u);
    // One frame three seconds later: a third of a frame a second.
    EXPECT_EQ(frameRate.frameDone(4 * kSecond), 0u);
    // Then 25 frames a second again.
    std::optional<uint32_t> last;
    for (int i = 1; i <= 25; ++i) {
        last = frameRate.frameDone(4 * kSecond + i * 40'000'000);
        if (i < 25) {
            EXPECT_FALSE(last) << "no report within the second, frame " << i;
        }
    }
    EXPECT_EQ(last, 25u);
}

}  // namespace
