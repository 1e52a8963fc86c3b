#include <gtest/gtest.h>

#include "misc/zphAbsoluteTime.h"

TEST(AbsoluteTime, DifferenceOfReadingsInNanoseconds) {
    const uint64_t now = zphGetTime();
    EXPECT_EQ(zphGetTimeDiffNs(now, now), 0.0);
    EXPECT_EQ(zphGetTimeDiffNs(0, 0), 0.0);
    // Ticks are nanoseconds: the difference comes back unchanged.
    EXPECT_EQ(zphGetTimeDiffNs(1000, 3500), 2500.0);
    EXPECT_EQ(zphGetTimeDiffNs(now, now + 1'000'000'007), 1'000'000'007.0);
}

TEST(AbsoluteTime, ClockNeverGoesBack) {
    uint64_t last = zphGetTime();
    for (int i = 0; i < 1000; ++i) {
        const uint64_t now = zphGetTime();
        ASSERT_GE(now, last);
        last = now;
    }
}
