#include "zphRealTimePacer.h"

#include <algorithm>

zphRealTimePacer::zphRealTimePacer(uint64_t numerator, uint64_t denominator) { setRate(numerator, denominator); }

void zphRealTimePacer::setRate(uint64_t numerator, uint64_t denominator) {
    numerator_ = std::max<uint64_t>(numerator, 1);
    denominator_ = std::max<uint64_t>(denominator, 1);
}

void zphRealTimePacer::start(int64_t nowNs) {
    startNs_ = nowNs;
    taken_ = 0;
}

uint64_t zphRealTimePacer::dueAfter(int64_t elapsedNs) const {
    if (elapsedNs <= 0) return 0;
    // Exact in 128 bits for any span a process lives.
    const unsigned __int128 frames =
        (unsigned __int128)uint64_t(elapsedNs) * numerator_ / ((unsigned __int128)denominator_ * 1'000'000'000u);
    return uint64_t(frames);
}

uint64_t zphRealTimePacer::take(int64_t nowNs) {
    uint64_t due = dueAfter(nowNs - startNs_);
    if (due < taken_) return 0;
    // Far behind (the oldest frame not taken was due long ago): what was
    // missed is let go, and the count starts from now.
    if (due > taken_ && nowNs - when(1) > kMostBehindNs) {
        start(nowNs);
        return 0;
    }
    const uint64_t frames = due - taken_;
    taken_ = due;
    return frames;
}

int64_t zphRealTimePacer::when(uint64_t frames) const {
    // The first nanosecond at which taken_ + frames are due: the ceiling of
    // n x 10^9 x denominator / numerator.
    const unsigned __int128 scaled = (unsigned __int128)(taken_ + frames) * denominator_ * 1'000'000'000u;
    const unsigned __int128 ns = (scaled + numerator_ - 1) / numerator_;
    return startNs_ + int64_t(ns);
}

void zphPaceInRealTime(zphRealTimePacer &pacer, uint32_t piece, const std::function<int64_t()> &now,
                       const std::function<void(int64_t untilNs)> &sleepUntil,
                       const std::function<void(uint32_t frames)> &pull, const std::function<bool()> &keepGoing) {
    pacer.start(now());
    while (keepGoing()) {
        for (uint64_t due = pacer.take(now()); due > 0;) {
            const uint32_t n = uint32_t(std::min<uint64_t>(due, piece));
            pull(n);
            due -= n;
        }
        sleepUntil(pacer.when(piece));
    }
}
