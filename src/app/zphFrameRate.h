// The frame rate of the machine window's title: frames are counted as they
// are done and, once a second, the rate of the second gone is reported.
//
// A second starts at a frame, so counting the frames from that frame up to
// the first one a second later would count one frame more than the second
// holds whenever the frames do not divide it exactly (the 48K runs at
// 50.08 Hz, and host timers jitter): 51 for 50. The report is instead the
// frames done after the one that started the second, up to and including
// the one that ends it, over the time between the two.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

class zphFrameRate {
public:
    // A frame was done at `now` (a zphGetTime reading). The frames per
    // second to show when a second or more has passed since the last report;
    // the first frame reports 0 at once.
    std::optional<uint32_t> frameDone(uint64_t now);

private:
    // Written by whichever queue runs the frames (the main queue, or the
    // work queue during warp), never by two at once.
    std::atomic<uint64_t> lastSecond_{0};
    std::atomic<uint32_t> frames_{0};
    std::atomic<bool> started_{false};
};
