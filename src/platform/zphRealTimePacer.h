// The clock of a sound stream that no sound card plays: how many frames of
// a stream of exactly numerator / denominator frames a second are due at a
// moment of the host clock, counted from a start in whole numbers, so that
// the stream keeps its rate over hours however the host's sleeps fall (a
// late wake-up is made good by the next pull). A host that falls further
// behind than kMostBehindNs (a suspend, a stalled thread) does not catch up
// in a burst: the count starts again from that moment.
//
//   zphRealTimePacer pacer(3840ull * 3500000, 69888);  // a 48K's sound, 50.08 frames a second
//   pacer.start(now);
//   for (;;) { pull(pacer.take(now)); sleepUntil(pacer.when(960)); }
//
// zphPaceInRealTime runs that loop against any clock, so that the loop
// itself can run on simulated time.
#pragma once

#include <cstdint>
#include <functional>

class zphRealTimePacer {
public:
    static constexpr int64_t kMostBehindNs = 250'000'000;

    zphRealTimePacer(uint64_t numerator, uint64_t denominator);

    // Frames a second, as a ratio (0 in either is taken as 1); the count
    // starts again at the next start.
    void setRate(uint64_t numerator, uint64_t denominator);
    double rate() const { return double(numerator_) / double(denominator_); }

    // Counts from `nowNs`, with nothing taken.
    void start(int64_t nowNs);
    // The frames due by `nowNs` and not yet taken; they count as taken.
    uint64_t take(int64_t nowNs);
    // The moment at which `frames` more than those taken are due.
    int64_t when(uint64_t frames) const;

private:
    // Frames due `elapsedNs` after the start.
    uint64_t dueAfter(int64_t elapsedNs) const;

    uint64_t numerator_, denominator_;
    int64_t startNs_ = 0;
    uint64_t taken_ = 0;
};

// Pulls the pacer's frames in real time until `keepGoing` says no: each
// round takes what is due at `now` and hands it to `pull` in pieces of at
// most `piece` frames, then sleeps until another piece is due.
void zphPaceInRealTime(zphRealTimePacer &pacer, uint32_t piece, const std::function<int64_t()> &now,
                       const std::function<void(int64_t untilNs)> &sleepUntil,
                       const std::function<void(uint32_t frames)> &pull, const std::function<bool()> &keepGoing);
