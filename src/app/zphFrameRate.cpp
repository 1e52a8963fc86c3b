#include "zphFrameRate.h"

#include <cmath>

#include "misc/zphAbsoluteTime.h"

std::optional<uint32_t> zphFrameRate::frameDone(uint64_t now) {
    if (!started_.exchange(true)) {
        lastSecond_ = now;
        return 0;
    }
    const uint32_t frames = frames_.fetch_add(1) + 1;
    const uint64_t last = lastSecond_.load();
    const double elapsedNs = now > last ? zphGetTimeDiffNs(last, now) : 0.0;
    if (elapsedNs < 1'000'000'000.0) return std::nullopt;
    lastSecond_ = now;
    frames_ = 0;
    return static_cast<uint32_t>(std::lround(frames * 1e9 / elapsedNs));
}
