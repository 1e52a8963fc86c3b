// The pace of the null sink, on simulated time: the loop the sink runs,
// with a clock of the test's own whose sleeps wake late by a random
// amount (now and then by a long stall), asks for a machine's frames at the
// model's real rate over ten simulated minutes, each minute on its own
// within a frame of the ideal; a stall beyond what is made good brings no
// burst.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "platform/zphRealTimePacer.h"

namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr uint64_t kPairsPerFrame = 3840;  // a machine frame's stereo pairs
constexpr uint32_t kPiece = 960;           // the sink's 5 ms at 192 kHz

struct Paced {
    std::vector<uint64_t> perMinute;  // machine frames asked for in each minute
    uint64_t largestPull = 0;
    int64_t lastPullNs = 0;  // when the last pull came, from the start
    uint64_t afterStall = 0;  // pairs pulled in the first round after the long stall
};

// Runs the sink's loop on simulated time for `minutes`: every sleep wakes
// 0-3 ms late, one in 500 by 60 ms (made good); at `longStallAt` (if any)
// one sleep takes 2 s (not made good).
Paced simulate(uint64_t numerator, uint64_t denominator, int minutes, int64_t longStallAt = -1) {
    zphRealTimePacer pacer(numerator, denominator);
    std::mt19937 random(20260101);
    const int64_t start = 7 * 3600 * kSecond;  // a host clock far from zero
    int64_t now = start;
    uint64_t pairs = 0;
    bool stalled = false, afterStall = false;
    Paced run;
    run.perMinute.assign(size_t(minutes), 0);
    zphPaceInRealTime(
        pacer, kPiece, [&] { return now; },
        [&](int64_t until) {
            int64_t late = int64_t(random() % 3'000'000);
            if (random() % 500 == 0) late = 60'000'000;
            if (longStallAt >= 0 && !stalled && until - start >= longStallAt) {
                late = 2 * kSecond;
                stalled = afterStall = true;
            }
            now = std::max(now, until) + late;
        },
        [&](uint32_t frames) {
            run.lastPullNs = now - start;
            run.largestPull = std::max<uint64_t>(run.largestPull, frames);
            if (afterStall) run.afterStall += frames;
            // A machine frame is asked for each time a frame's pairs have
            // gone out, counted in the minute it happens.
            const uint64_t before = pairs / kPairsPerFrame;
            pairs += frames;
            const size_t minute = size_t((now - start) / (60 * kSecond));
            if (minute < run.perMinute.size()) run.perMinute[minute] += pairs / kPairsPerFrame - before;
        },
        [&] {
            if (afterStall && stalled && run.afterStall > 0) afterStall = false;
            return now - start < int64_t(minutes) * 60 * kSecond;
        });
    return run;
}

}  // namespace

TEST(RealTimePacer, AsksForTheModelsRealFrameRateOverMinutes) {
    const struct {
        const char *model;
        uint64_t numerator, denominator;  // pairs a second
        double framesPerSecond;
    } models[] = {
        {"48K: 3.5 MHz over 69,888 T-states", kPairsPerFrame * 3500000, 69888, 3500000.0 / 69888},
        {"128K and +3: 3.5469 MHz over 70,908", kPairsPerFrame * 3546900, 70908, 3546900.0 / 70908},
        {"192 kHz, the sound card's 50", 192000, 1, 50.0},
    };
    for (const auto &m : models) {
        SCOPED_TRACE(m.model);
        const Paced run = simulate(m.numerator, m.denominator, 10);
        uint64_t total = 0;
        for (size_t minute = 0; minute < run.perMinute.size(); ++minute) {
            EXPECT_NEAR(double(run.perMinute[minute]), m.framesPerSecond * 60, 1.0) << "minute " << minute;
            total += run.perMinute[minute];
        }
        EXPECT_NEAR(double(total), m.framesPerSecond * double(run.lastPullNs) / kSecond, 1.0);
        EXPECT_LE(run.largestPull, kPiece);
    }
}

TEST(RealTimePacer, AStallBeyondWhatIsMadeGoodBringsNoBurst) {
    const Paced run = simulate(kPairsPerFrame * 3500000, 69888, 3, 90 * kSecond);
    // The minute of the stall lost its two seconds; the others hold.
    EXPECT_NEAR(double(run.perMinute[0]), 3500000.0 / 69888 * 60, 1.0);
    EXPECT_NEAR(double(run.perMinute[1]), 3500000.0 / 69888 * 58, 2.0);
    EXPECT_NEAR(double(run.perMinute[2]), 3500000.0 / 69888 * 60, 1.0);
    EXPECT_LE(run.afterStall, 2 * kPiece) << "the round after the stall pulls no more than a period or so";
}

TEST(RealTimePacer, TakesEveryFrameOnceAndSaysWhenTheNextAreDue) {
    zphRealTimePacer pacer(3000, 2);  // 1500 frames a second, one each 666,666.67 ns
    pacer.start(1000);
    EXPECT_EQ(pacer.take(1000), 0u);
    EXPECT_EQ(pacer.when(1), 1000 + 666'667);  // the first nanosecond it is due
    EXPECT_EQ(pacer.take(1000 + 666'666), 0u);
    EXPECT_EQ(pacer.take(1000 + 666'667), 1u);
    EXPECT_EQ(pacer.take(1000 + 666'667), 0u) << "taken once";
    EXPECT_EQ(pacer.take(1000 + 2'000'000), 2u);
    EXPECT_EQ(pacer.when(0), 1000 + 2'000'000);
    EXPECT_DOUBLE_EQ(pacer.rate(), 1500.0);
    // A second late is not caught up: the count starts again.
    EXPECT_EQ(pacer.take(1000 + kSecond), 0u);
    EXPECT_EQ(pacer.when(1), 1000 + kSecond + 666'667);
}
