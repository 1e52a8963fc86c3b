// The sound of a run of T-states: the beeper (MIC, EAR and the tape level,
// counted by level and summed at each sample boundary) and, in the 128K
// families, the AY's three channels beside it, mixed through the record's
// mixer into the frame's 16-bit samples:
//
//   sound<C>(m, count);     // a core without an AY
//   soundAY<C>(m, count);   // with one
//
// Both take their T-states a stretch at constant levels at a time
// (walkStretch): the T-states before the stretch's first sample boundary,
// that boundary (which closes a sample begun at other levels), the samples
// spent wholly inside the stretch (at once where the frame's sample clock
// has them) and the T-states after the last boundary. The beeper's level
// holds through a call; the AY's levels hold between the chip's clocks that
// change them (a zphAY3819XRun takes the clocks from one change to the
// next). The samples go to the mixer a block at a time (SampleBlock; with an
// AY, AYSampleBlock, the AY's channels in columns).
//
// A run gives the same samples however it is split into calls, so the
// whole-instruction path may bring the sound up to the CPU in any pieces.
// Included by coreFrame.h.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "coreBeam.h"
#include "devices/zphAY3819X.h"
#include "devices/zphAudioMixer.h"

namespace {

// Beeper output level by mic + 2 * (ear or tape level).
constexpr double _soundLevel[4] = {0.1029023746701847, 0.20316622691292877, 0.9656992084432718,
                                   1.0};

// `count` mixer outputs saturated to 16-bit samples (a few of them here, as
// the lanes would).
inline void samples(int16_t *out, const double *values, int count) {
    if (count >= 8) zphAudioMixerSamples(out, values, static_cast<uint32_t>(count));
    else
        for (int i = 0; i < count; ++i) out[i] = zphAudioMixerSample(values[i]);
}

// Whether the core's own device sounds are silent now: the samples are then
// the mixer's alone.
template <class C>
inline bool deviceQuiet(const typename C::Record *m) {
    if constexpr (requires { C::deviceQuiet(m); }) return C::deviceQuiet(m);
    else return !coreHasFdc<C>();
}

// `count` mixer outputs stored as the next samples of the frame, with the
// core's own device sounds where it has them.
template <class C>
inline void storeMixed(typename C::Record *m, const double *mixed, int count) {
    int16_t *out = m->audioBuffer + m->soundIndex;
    if constexpr (coreHasFdc<C>()) C::storeSamples(m, out, mixed, count);
    else samples(out, mixed, count);
    m->soundIndex += count;
}

// The beeper's level now: mic + 2 * (ear or tape level).
template <class Record>
inline int beeperLevel(const Record *m) {
    return (m->mic & 1) + 2 * ((m->ear || m->level) ? 1 : 0);
}

// The beeper's value for the sample ending at a boundary in a T-state at
// `level`, f (-1 < f <= 0) of that T-state past the boundary: the carry from
// the previous boundary plus the T-states counted at each level, plus f of
// this level. Only the first boundary of a run can see levels other than the
// run's own, so after it the sum is taken from the run's level alone (the
// same value: the other counts are zero). A sample spent wholly at one level
// (its carry and every count at that level, and not the frame's first, which
// closes the shorter tail of the frame before) is that level times the
// sample's length: the same value every time, so a held level, silence
// above all, gives runs of equal samples. Clears the counts.
template <class C>
inline double beeperSample(typename C::Record *m, int level, uint32_t &levelT, double carry, bool &otherLevels,
                           double f, double soc) {
    bool whole = m->carryLevel == level && soc > 0;
    double sum = carry;
    if (otherLevels) {
        m->levelT[level] = levelT;
        for (int i = 0; i < 4; ++i) {
            whole = whole && (i == level || m->levelT[i] == 0);
            sum += m->levelT[i] * _soundLevel[i];
        }
        m->levelT[0] = m->levelT[1] = m->levelT[2] = m->levelT[3] = 0;
        otherLevels = false;
    } else {
        sum += levelT * _soundLevel[level];
    }
    levelT = 0;
    m->carryLevel = level;
    return whole ? _soundLevel[level] * C::kSampleT : sum + f * _soundLevel[level];
}

// The T-state in which a sample boundary at sound-clock position `soc`
// falls.
constexpr int boundaryOf(double soc) {
    const int boundary = static_cast<int>(soc);
    return boundary < soc ? boundary + 1 : boundary;
}

// The sample boundaries of a frame as the sound clock reaches them: `at[k]`
// is 0, then kSampleT added again and again (the k-th sum, rounded as each
// addition rounds), past the frame's end; `boundary[k]` the T-state it falls
// in and `frac[k]` (-1 < f <= 0) the share of that T-state past it. The
// sample closed at boundary k (k >= 1) spans `carry[k]` = 1 - frac[k - 1]
// (one more than the share of the T-state of boundary k - 1 that falls in
// it), `whole[k]` T-states wholly inside it and frac[k] of the last.
template <class C>
struct SampleClock {
    static constexpr int kCount = static_cast<int>(C::kLines * C::kLineT / C::kSampleT) + 3;
    double at[kCount];
    int boundary[kCount];
    double frac[kCount], carry[kCount], whole[kCount];

    // The index of the boundary at `soc` on this clock, or -1 off it (after
    // a snapshot taken by another program, say). Never 0 or the last.
    int indexOf(double soc) const {
        const int k = static_cast<int>(soc / C::kSampleT + 0.5);
        return k > 0 && k < kCount - 1 && at[k] == soc ? k : -1;
    }

    // How many boundaries from index k on fall before T-state `end`.
    int countBefore(int k, int end) const {
        int j = std::clamp(static_cast<int>((end - 1) / C::kSampleT), k - 1, kCount - 2);
        while (j + 2 < kCount && boundary[j + 1] < end) ++j;
        while (j >= k && boundary[j] >= end) --j;
        return j - k + 1;
    }
};

template <class C>
constexpr SampleClock<C> makeSampleClock() {
    SampleClock<C> clock{};
    double soc = 0;
    for (int k = 0; k < SampleClock<C>::kCount; ++k, soc += C::kSampleT) {
        clock.at[k] = soc;
        clock.boundary[k] = boundaryOf(soc);
        clock.frac[k] = soc - clock.boundary[k];
        if (k == 0) continue;
        clock.carry[k] = 1 - clock.frac[k - 1];
        clock.whole[k] = clock.boundary[k] - (clock.boundary[k - 1] + 1);
    }
    return clock;
}

template <class C>
constexpr SampleClock<C> kSampleClock = makeSampleClock<C>();

// The T-states from `so` up to `end` at constant levels, with the sound
// clock at `soc` (the next sample boundary): `count(n)` for n T-states
// inside a sample, `boundary(f)` for the T-state in which a boundary falls
// (f of it past the boundary, soc still the boundary's), and, where the
// frame's clock has them, `whole(k, n)` for the n samples after the
// stretch's first boundary that close inside it (boundaries k .. k + n - 1
// of the clock), each spent wholly at the stretch's levels; off the clock
// those take `count` and `boundary` one by one. Leaves so at `end` and soc
// at the next boundary after it.
template <class C, class Count, class Boundary, class Whole>
[[gnu::always_inline]] inline void walkStretch(int &so, double &soc, int end, Count count, Boundary boundary,
                                               Whole whole) {
    // The boundary in T-state b: the T-states before it, then it.
    auto take = [&](int b) {
        count(b - so);
        so = b;
        boundary(soc - so);
        soc += C::kSampleT;
        ++so;
    };
    // The T-state of the next boundary (the current one if the boundary
    // lies before it).
    if (const int at = std::max(boundaryOf(soc), so); at < end) {
        take(at);
        const SampleClock<C> &clock = kSampleClock<C>;
        if (const int k = clock.indexOf(soc); k >= 0) {
            if (const int n = clock.countBefore(k, end)) {
                whole(k, n);
                so = clock.boundary[k + n - 1] + 1;
                soc = clock.at[k + n];
            }
        } else {
            for (int b = boundaryOf(soc); b < end; b = boundaryOf(soc)) take(b);
        }
    }
    count(end - so);
    so = end;
}

// `n` stereo pairs of one mixer output (mixed[0], mixed[1]) stored as the
// next samples of the frame, with the core's device sounds where they play.
template <class C>
void storeRepeated(typename C::Record *m, const double *mixed, int n) {
    if (deviceQuiet<C>(m)) {
        // Without device sounds every pair is the first pair's samples.
        const int16_t first[2] = {zphAudioMixerSample(mixed[0]), zphAudioMixerSample(mixed[1])};
        uint32_t pair;
        std::memcpy(&pair, first, sizeof pair);
        // The pair, then what is there doubled until n pairs.
        int16_t *out = m->audioBuffer + m->soundIndex;
        std::memcpy(out, &pair, sizeof pair);
        for (int done = 1; done < n;) {
            const int more = std::min(done, n - done);
            std::memcpy(out + 2 * done, out, sizeof pair * static_cast<size_t>(more));
            done += more;
        }
        m->soundIndex += 2 * n;
        return;
    }
    if constexpr (coreHasFdc<C>()) {
        C::storeHeld(m, m->audioBuffer + m->soundIndex, mixed, n);
        m->soundIndex += 2 * n;
    }
}

// The samples of a beeper's call on their way to the mixer, mixed a block
// at a time; the frame's buffer takes at most its own samples, and any past
// them are dropped. With `silentAY` a beeper's samples beside a silent AY:
// its three channel sums are +0.0 in every sample, held by the mixer.
template <class C, bool silentAY = false>
class SampleBlock {
public:
    static constexpr int kBlock = 128;

    explicit SampleBlock(typename C::Record *m) : m_(m), room_(std::max(0, (kZphAudioSamples - m->soundIndex) / 2)) {}
    SampleBlock(const SampleBlock &) = delete;
    SampleBlock &operator=(const SampleBlock &) = delete;

    // One sample's sum.
    void add(double sum) {
        if (room_ == 0) return;
        --room_;
        sums_[pending_] = sum;
        if (++pending_ == kBlock) flush();
    }

    // `n` samples of one value: mixed once (equal rows mix alike), in one
    // call after the samples still pending (as many calls of one row each
    // would mix them), which are stored first; the pair repeated.
    void addRepeated(double value, int n) {
        n = std::min(n, room_);
        if (n <= 0) return;
        room_ -= n;
        const int before = pending_;
        sums_[before] = value;
        mix(before + 1);
        if (before) storeMixed<C>(m_, mixed_, 2 * before);
        pending_ = 0;
        mixed_[0] = mixed_[2 * before];
        mixed_[1] = mixed_[2 * before + 1];
        storeRepeated<C>(m_, mixed_, n);
    }

    // The samples still pending, mixed and stored.
    void flush() {
        if (pending_ == 0) return;
        mix(pending_);
        storeMixed<C>(m_, mixed_, 2 * pending_);
        pending_ = 0;
    }

private:
    void mix(int count) {
        static constexpr double kHeld[3] = {0.0, 0.0, 0.0};
        if constexpr (silentAY) m_->mixer->stepsHeld(m_->mixer, sums_, kHeld, static_cast<uint32_t>(count), mixed_);
        else m_->mixer->steps(m_->mixer, sums_, static_cast<uint32_t>(count), mixed_);
    }

    typename C::Record *m_;
    int room_, pending_ = 0;
    double sums_[kBlock];
    double mixed_[2 * kBlock];
};

// Whether a value is +0.0 (all bits 0).
inline bool positiveZero(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits == 0;
}

// The index of one of the AY's volumes (its levels are those values, or 0),
// by halves of the rising table.
inline int volumeIndex(double level) {
    int i = zphAY3819XVolume[7] < level ? 8 : 0;
    i += zphAY3819XVolume[i + 3] < level ? 4 : 0;
    i += zphAY3819XVolume[i + 1] < level ? 2 : 0;
    return i + (zphAY3819XVolume[i] < level ? 1 : 0);
}

// For each of the AY's volumes, the sums of that level held through the
// sample closed at each boundary of the frame's clock, as the AY's channels
// count it: the share of the T-state of the sample's first boundary and that
// T-state once more, the T-states wholly inside, then the share of the last.
// (The T-states inside are counted from +0.0 up, which adds nothing to their
// product, never -0.0.) Each volume's row is worked out when first used.
template <class C>
struct HeldSums {
    double sums[16][SampleClock<C>::kCount];
    std::once_flag once[16];

    const double *row(int volume) {
        std::call_once(once[volume], [&] {
            const SampleClock<C> &clock = kSampleClock<C>;
            const double level = zphAY3819XVolume[volume];
            double *out = sums[volume];
            for (int k = 1; k < SampleClock<C>::kCount; ++k)
                out[k] = ((clock.carry[k] * level + level) + clock.whole[k] * level) + clock.frac[k] * level;
        });
        return sums[volume];
    }
};

template <class C>
HeldSums<C> kHeldSums;

// The samples of an AY machine's call on their way to the mixer: the AY's
// three channel sums of each sample in columns beside the beeper's value,
// which the samples of a block share (another value starts a block), mixed
// a block at a time. A column of +0.0 alone (a silent channel) goes to the
// mixer as none. The frame's buffer takes at most its own samples.
template <class C>
class AYSampleBlock {
public:
    static constexpr int kBlock = 128;

    explicit AYSampleBlock(typename C::Record *m)
        : m_(m), room_(std::max(0, (kZphAudioSamples - m->soundIndex) / 2)) {}
    AYSampleBlock(const AYSampleBlock &) = delete;
    AYSampleBlock &operator=(const AYSampleBlock &) = delete;

    // One sample's sums.
    void add(double beeper, const double (&ay)[3]) {
        if (room_ == 0) return;
        --room_;
        holdBeeper(beeper);
        for (int c = 0; c < 3; ++c) {
            if (!sounding_[c]) {
                if (positiveZero(ay[c])) continue;
                startColumn(c);
            }
            column_[c][pending_] = ay[c];
        }
        if (++pending_ == kBlock) flush();
    }

    // The `n` samples closed at the frame clock's boundaries k .. k + n - 1,
    // spent wholly at the beeper's value `beeper` and the AY's `levels`
    // (whose sums at level 0 are +0.0).
    void addHeldLevels(double beeper, const double (&levels)[3], int k, int n) {
        n = std::min(n, room_);
        if (n <= 0) return;
        room_ -= n;
        holdBeeper(beeper);
        while (n > 0) {
            const int chunk = std::min(n, kBlock - pending_);
            for (int c = 0; c < 3; ++c) {
                if (levels[c] != 0.0) {
                    if (!sounding_[c]) startColumn(c);
                    const double *sums = kHeldSums<C>.row(volumeIndex(levels[c])) + k;
                    std::memcpy(column_[c] + pending_, sums, sizeof(double) * chunk);
                } else if (sounding_[c]) {
                    std::fill_n(column_[c] + pending_, chunk, 0.0);
                }
            }
            pending_ += chunk;
            k += chunk;
            n -= chunk;
            if (pending_ == kBlock) flush();
        }
    }

    // The samples still pending, mixed and stored; with no channel sounding
    // they are all alike, mixed once.
    void flush() {
        if (pending_ == 0) return;
        const double *columns[3];
        for (int c = 0; c < 3; ++c) columns[c] = sounding_[c] ? column_[c] : nullptr;
        if (sounding_[0] || sounding_[1] || sounding_[2]) {
            m_->mixer->stepsColumns(m_->mixer, beeper_, columns, static_cast<uint32_t>(pending_), mixed_);
            storeMixed<C>(m_, mixed_, 2 * pending_);
        } else {
            m_->mixer->stepsColumns(m_->mixer, beeper_, columns, 1, mixed_);
            storeRepeated<C>(m_, mixed_, pending_);
        }
        pending_ = 0;
        sounding_[0] = sounding_[1] = sounding_[2] = false;
    }

private:
    void holdBeeper(double beeper) {
        if (pending_ && std::memcmp(&beeper, &beeper_, sizeof beeper) != 0) flush();
        beeper_ = beeper;
    }
    // Channel c's column from here on, +0.0 in the samples before.
    void startColumn(int c) {
        std::fill_n(column_[c], pending_, 0.0);
        sounding_[c] = true;
    }

    typename C::Record *m_;
    int room_, pending_ = 0;
    double beeper_ = 0;
    bool sounding_[3] = {false, false, false};
    alignas(16) double column_[3][kBlock];
    double mixed_[2 * kBlock];
};

// Sound for `count` T-states at one beeper level. Each sample sums the level
// over its kSampleT T-states; the T-state in which a boundary falls is shared
// between the two samples. The T-states at each level are counted and summed
// at the boundary, so the result does not depend on how the T-states were
// grouped into calls.
//
// With `silentAY` the same run on a machine whose AY is silent and has
// nothing left over from before (see soundAY): its three channel sums are
// all +0.0 in every sample, so they go to the mixer as held values, and the
// chip's generators are advanced over the run's clocks at the end.
template <class C, bool silentAY = false>
[[gnu::flatten]] inline void sound(typename C::Record *m, int count) {
    const int level = beeperLevel(m);
    // Past the run, the silent AY's clocks in it and its channels.
    auto finish = [&] {
        if constexpr (silentAY) {
            zphAY3819Xadvance(m->ay, static_cast<uint32_t>(((m->so + count) >> 1) - (m->so >> 1)));
            for (int k = 0; k < 3; ++k) m->soundChannels[k + 1] = 0.0;
        }
        m->soundChannels[0] = m->soundCarry;
        m->so += count;
    };
    if (m->soc >= m->so + count) {
        // No boundary before the run's end (the next lies at or past it):
        // the T-states are only counted.
        m->levelT[level] += static_cast<uint32_t>(count);
        finish();
        return;
    }
    const double u = _soundLevel[level];
    SampleBlock<C, silentAY> block(m);
    uint32_t levelT = m->levelT[level];
    double carry = m->soundCarry;
    bool otherLevels = true;
    int so = m->so;
    double soc = m->soc;
    walkStretch<C>(
        so, soc, so + count, [&](int n) { levelT += static_cast<uint32_t>(n); },
        [&](double f) {
            block.add(beeperSample<C>(m, level, levelT, carry, otherLevels, f, soc));
            carry = (1 - f) * u;
        },
        [&](int k, int n) {
            block.addRepeated(u * C::kSampleT, n);
            carry = (1 - kSampleClock<C>.frac[k + n - 1]) * u;
        });
    m->levelT[level] = levelT;
    m->soundCarry = carry;
    block.flush();
    m->soc = soc;
    finish();
}

// Whether the three sums and the three carries are all +0.0 (all bits 0).
inline bool positiveZeros(const double (&sums)[3], const double (&carries)[3]) {
    uint64_t bits[6];
    std::memcpy(bits, sums, sizeof sums);
    std::memcpy(bits + 3, carries, sizeof carries);
    return (bits[0] | bits[1] | bits[2] | bits[3] | bits[4] | bits[5]) == 0;
}

// Sound with the AY's three channels beside the beeper, for `count`
// T-states. The AY is clocked on every odd frame T-state, first within the
// T-state; between the clocks that change its levels they are constant, so
// the T-states are taken in stretches from one change to the next. The AY
// sums are exact (the levels are multiples of 1/65536), the beeper's are
// counted by level as above: a run gives the same samples however it is
// split. At the T-state of a boundary the AY channels count their level
// once more in the new sample than the beeper does.
template <class C>
[[gnu::flatten]] inline void soundAY(typename C::Record *m, int count) {
    _zphAY3819XT *ay = m->ay;
    // A silent chip whose carries and running sums are +0.0 adds +0.0 to
    // every sample and leaves them at +0.0: the beeper's run with the AY's
    // channels held.
    if (zphAY3819Xsilent(ay) && positiveZeros(m->ayAcc, m->ayCarry)) {
        sound<C, true>(m, count);
        return;
    }
    const int level = beeperLevel(m);
    const double u = _soundLevel[level];
    AYSampleBlock<C> block(m);
    int so = m->so;
    double soc = m->soc;
    const int end = so + count;
    bool otherLevels = true;
    uint32_t levelT = m->levelT[level];
    double carry = m->soundCarry;
    double acc[3] = {m->ayAcc[0], m->ayAcc[1], m->ayAcc[2]};
    double ayCarry[3] = {m->ayCarry[0], m->ayCarry[1], m->ayCarry[2]};
    // The AY's levels from `so` on, and the T-state of its next clock; no
    // register is written in the call.
    double c[3] = {ay->channel[0], ay->channel[1], ay->channel[2]};
    int clockAt = so | 1;
    zphAY3819XRun run(ay);
    // After a boundary the AY channels carry the rest of its T-state and
    // that T-state once more.
    auto carryFrom = [&](double f) {
        carry = (1 - f) * u;
        for (int k = 0; k < 3; ++k) ayCarry[k] = (1 - f) * c[k] + c[k];
    };
    while (so < end) {
        // The stretch up to the clock that changes the levels, or to the end.
        int stretchEnd = end;
        bool changed = false;
        if (clockAt < end) {
            const uint32_t clocks = static_cast<uint32_t>((end - clockAt + 1) / 2);
            clockAt += 2 * static_cast<int>(run.toChange(clocks, changed));
            if (changed) stretchEnd = clockAt - 2;
        }
        walkStretch<C>(
            so, soc, stretchEnd,
            [&](int n) {
                levelT += static_cast<uint32_t>(n);
                for (int k = 0; k < 3; ++k)
                    if (c[k] != 0.0) acc[k] += n * c[k];  // at level 0 it adds +0.0
            },
            [&](double f) {
                const double beeper = beeperSample<C>(m, level, levelT, carry, otherLevels, f, soc);
                const double sums[3] = {ayCarry[0] + acc[0] + f * c[0], ayCarry[1] + acc[1] + f * c[1],
                                        ayCarry[2] + acc[2] + f * c[2]};
                block.add(beeper, sums);
                carryFrom(f);
                acc[0] = acc[1] = acc[2] = 0;
            },
            [&](int k, int n) {
                block.addHeldLevels(u * C::kSampleT, c, k, n);
                carryFrom(kSampleClock<C>.frac[k + n - 1]);
            });
        if (changed)
            for (int k = 0; k < 3; ++k) c[k] = ay->channel[k];
    }
    run.end();
    m->levelT[level] = levelT;
    m->soundCarry = carry;
    for (int k = 0; k < 3; ++k) {
        m->ayAcc[k] = acc[k];
        m->ayCarry[k] = ayCarry[k];
    }
    block.flush();
    m->soundChannels[0] = m->soundCarry;
    for (int k = 0; k < 3; ++k) m->soundChannels[k + 1] = ayCarry[k] + acc[k];
    m->so = so;
    m->soc = soc;
}

}  // namespace
