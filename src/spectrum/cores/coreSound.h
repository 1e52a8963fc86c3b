// The sound of a run of T-states: the beeper (MIC, EAR and the tape level,
// counted by level and summed at each sample boundary) and, in the 128K
// families, the AY's three channels beside it, mixed through the record's
// mixer into the frame's 16-bit samples:
//
//   sound<C>(m, count);     // a core without an AY
//   soundAY<C>(m, count);   // with one
//
// A run gives the same samples however it is split into calls, so the
// whole-instruction path may bring the sound up to the CPU in any pieces.
// Included by coreFrame.h.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "coreBeam.h"
#include "devices/zphAY3819X.h"
#include "devices/zphAudioMixer.h"

namespace {

// Beeper output level by mic + 2 * (ear or tape level).
constexpr double _soundLevel[4] = {0.1029023746701847, 0.20316622691292877, 0.9656992084432718,
                                   1.0};

// Saturates a mixer output to a 16-bit sample (truncating towards zero).
inline int16_t sample(double value) {
    const double s = 28672.0 * value;
    if (s >= 32767.0) return 32767;
    if (s <= -32768.0) return -32768;
    return static_cast<int16_t>(s);
}

// `count` (even) mixer outputs saturated to 16-bit samples.
inline void samples(int16_t *out, const double *values, int count) {
#if defined(__SSE2__)
    // Clamped to the 16-bit range, truncated to 32 bits and packed.
    const __m128d scale = _mm_set1_pd(28672.0);
    const __m128d low = _mm_set1_pd(-32768.0), high = _mm_set1_pd(32767.0);
    auto convert = [&](const double *v) {
        return _mm_cvttpd_epi32(_mm_max_pd(_mm_min_pd(_mm_mul_pd(_mm_loadu_pd(v), scale), high), low));
    };
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i lo = convert(values + i);
        const __m128i hi = convert(values + i + 2);
        const __m128i packed = _mm_packs_epi32(_mm_unpacklo_epi64(lo, hi), _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + i), packed);
    }
    for (; i < count; ++i) out[i] = sample(values[i]);
#else
    for (int i = 0; i < count; ++i) out[i] = sample(values[i]);
#endif
}

// `count` mixer outputs stored as the next samples of the frame, with the
// core's own device sounds where it has them.
// Whether the core's own device sounds are silent now: the samples are then
// the mixer's alone.
template <class C>
inline bool deviceQuiet(const typename C::Record *m) {
    if constexpr (requires { C::deviceQuiet(m); }) return C::deviceQuiet(m);
    else return !coreHasFdc<C>();
}

template <class C>
inline void storeMixed(typename C::Record *m, const double *mixed, int count) {
    int16_t *out = m->audioBuffer + m->soundIndex;
    if constexpr (coreHasFdc<C>()) C::storeSamples(m, out, mixed, count);
    else samples(out, mixed, count);
    m->soundIndex += count;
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

// The sample boundaries of a frame as the sound clock reaches them: 0,
// then kSampleT added again and again (at[k] is the k-th sum, rounded as
// each addition rounds), past the frame's end.
template <class C>
struct SampleClock {
    static constexpr int kCount = static_cast<int>(C::kLines * C::kLineT / C::kSampleT) + 3;
    double at[kCount];
};

template <class C>
constexpr SampleClock<C> makeSampleClock() {
    SampleClock<C> clock{};
    double soc = 0;
    for (int k = 0; k < SampleClock<C>::kCount; ++k, soc += C::kSampleT) clock.at[k] = soc;
    return clock;
}

template <class C>
constexpr SampleClock<C> kSampleClock = makeSampleClock<C>();

// Sound for `count` T-states at one beeper level. Each sample sums the level
// over its kSampleT T-states; the T-state in which a boundary falls is shared
// between the two samples. The T-states at each level are counted and summed
// at the boundary, so the result does not depend on how the T-states were
// grouped into calls. The samples of a call are mixed in blocks.
//
// With `silentAY` the same run on a machine whose AY is silent and has
// nothing left over from before (see soundAY): its three channel sums are
// all +0.0 in every sample, so they go to the mixer as held values, and the
// chip's generators are advanced over the run's clocks at the end.
template <class C, bool silentAY = false>
inline void sound(typename C::Record *m, int count) {
    constexpr int kBlock = 128;
    const int level = (m->mic & 1) + 2 * ((m->ear || m->level) ? 1 : 0);
    if (m->soc >= m->so + count) {
        // No boundary before the run's end (the next lies at or past it):
        // the T-states are only counted.
        m->levelT[level] += static_cast<uint32_t>(count);
        if constexpr (silentAY) {
            zphAY3819Xadvance(m->ay, static_cast<uint32_t>(((m->so + count) >> 1) - (m->so >> 1)));
            for (int k = 0; k < 3; ++k) m->soundChannels[k + 1] = 0.0;
        }
        m->soundChannels[0] = m->soundCarry;
        m->so += count;
        return;
    }
    const double u = _soundLevel[level];
    double sums[kBlock], mixed[2 * kBlock];
    static constexpr double kHeld[3] = {0.0, 0.0, 0.0};
    int pending = 0;
    auto flush = [&] {
        if constexpr (silentAY) m->mixer->stepsHeld(m->mixer, sums, kHeld, static_cast<uint32_t>(pending), mixed);
        else m->mixer->steps(m->mixer, sums, static_cast<uint32_t>(pending), mixed);
        storeMixed<C>(m, mixed, 2 * pending);
        pending = 0;
    };
    [[maybe_unused]] const uint32_t silentClocks =
        static_cast<uint32_t>(((m->so + count) >> 1) - (m->so >> 1));
    int so = m->so;
    double soc = m->soc;
    const int end = so + count;
    // Samples the buffer still takes: never more than a frame's.
    int room = std::max(0, (kZphAudioSamples - m->soundIndex) / 2);
    auto emit = [&](double value) {
        if (room > 0) {
            --room;
            sums[pending] = value;
            if (++pending == kBlock) flush();
        }
    };
    // `n` samples of one value: mixed once (equal rows mix alike), the pair
    // repeated.
    auto emitRun = [&](double value, int n) {
        n = std::min(n, room);
        if (n <= 0) return;
        room -= n;
        // Mixed in one call after the samples still pending (as many calls
        // of one row each would mix them), which are stored first.
        const int before = pending;
        sums[before] = value;
        if constexpr (silentAY)
            m->mixer->stepsHeld(m->mixer, sums, kHeld, static_cast<uint32_t>(before + 1), mixed);
        else m->mixer->steps(m->mixer, sums, static_cast<uint32_t>(before + 1), mixed);
        if (before) storeMixed<C>(m, mixed, 2 * before);
        pending = 0;
        mixed[0] = mixed[2 * before];
        mixed[1] = mixed[2 * before + 1];
        if (deviceQuiet<C>(m)) {
            // Without device sounds every pair is the first pair's samples.
            mixed[2] = mixed[0];
            mixed[3] = mixed[1];
            int16_t first[4];
            samples(first, mixed, 4);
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
        if constexpr (requires { C::storeHeld(m, m->audioBuffer, mixed, n); }) {
            C::storeHeld(m, m->audioBuffer + m->soundIndex, mixed, n);
            m->soundIndex += 2 * n;
            return;
        }
        for (int i = 1; i < std::min(n, kBlock); ++i) {
            mixed[2 * i] = mixed[0];
            mixed[2 * i + 1] = mixed[1];
        }
        for (; n > 0; n -= kBlock) storeMixed<C>(m, mixed, 2 * std::min(n, kBlock));
    };
    // The T-state in which the next boundary falls (the current one if the
    // boundary lies before it).
    auto boundaryAt = [&] {
        int boundary = static_cast<int>(soc);
        if (boundary < soc) ++boundary;
        return std::max(boundary, so);
    };
    uint32_t levelT = m->levelT[level];
    double carry = m->soundCarry;
    int at = boundaryAt();
    if (at < end) {
        // The first boundary sums every level counted since the last one.
        levelT += static_cast<uint32_t>(at - so);
        so = at;
        bool otherLevels = true;
        double f = soc - so;  // -1 < f <= 0
        emit(beeperSample<C>(m, level, levelT, carry, otherLevels, f, soc));
        soc += C::kSampleT;
        ++so;
        // After it every sample is spent wholly at this call's level. A
        // boundary falls before `end` when it lies at or before end - 1.
        int whole = 0;
        const double last = end - 1;
        double previous = soc;
        const double *clock = kSampleClock<C>.at;
        constexpr int kClock = SampleClock<C>::kCount;
        const int k = static_cast<int>(soc / C::kSampleT + 0.5);
        if (k >= 0 && k < kClock && clock[k] == soc) {
            // The boundaries of the frame's clock from soc up to last.
            int j = std::min(static_cast<int>(last / C::kSampleT), kClock - 2);
            while (j + 2 < kClock && clock[j + 1] <= last) ++j;
            while (j >= k && clock[j] > last) --j;
            if (j >= k) {
                whole = j - k + 1;
                previous = clock[j];
                soc = clock[j + 1];
            }
        } else {
            while (soc <= last) {
                previous = soc;
                soc += C::kSampleT;
                ++whole;
            }
        }
        if (whole) {
            so = static_cast<int>(previous);
            if (so < previous) ++so;
            f = previous - so;
            ++so;
        }
        carry = (1 - f) * u;
        emitRun(u * C::kSampleT, whole);
    }
    levelT += static_cast<uint32_t>(end - so);
    so = end;
    m->levelT[level] = levelT;
    m->soundCarry = carry;
    if (pending) flush();
    m->soundChannels[0] = m->soundCarry;
    if constexpr (silentAY) {
        zphAY3819Xadvance(m->ay, silentClocks);
        for (int k = 0; k < 3; ++k) m->soundChannels[k + 1] = 0.0;
    }
    m->so = so;
    m->soc = soc;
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
// T-state; between the clocks that may change its outputs (its generator
// ticks, and the first clock after a register write) the levels are
// constant, so the T-states are taken in runs. The AY sums are exact (the
// levels are multiples of 1/65536), the beeper's are counted by level as
// above: a run gives the same samples however it is split. At the T-state
// of a boundary the AY channels count their level once more in the new
// sample than the beeper does.
template <class C>
inline void soundAY(typename C::Record *m, int count) {
    constexpr int kBlock = 128;
    _zphAY3819XT *ay = m->ay;
    // A silent chip whose carries and running sums are +0.0 adds +0.0 to
    // every sample and leaves them at +0.0: the beeper's run with the AY's
    // channels held.
    if (zphAY3819Xsilent(ay) && positiveZeros(m->ayAcc, m->ayCarry)) {
        sound<C, true>(m, count);
        return;
    }
    const int level = (m->mic & 1) + 2 * ((m->ear || m->level) ? 1 : 0);
    const double u = _soundLevel[level];
    double sums[4 * kBlock], mixed[2 * kBlock];
    int pending = 0;
    auto flush = [&] {
        m->mixer->steps(m->mixer, sums, static_cast<uint32_t>(pending), mixed);
        storeMixed<C>(m, mixed, 2 * pending);
        pending = 0;
    };
    int so = m->so;
    double soc = m->soc;
    const int end = so + count;
    int room = std::max(0, (kZphAudioSamples - m->soundIndex) / 2);
    bool otherLevels = true;
    uint32_t levelT = m->levelT[level];
    double carry = m->soundCarry;
    double acc[3] = {m->ayAcc[0], m->ayAcc[1], m->ayAcc[2]};
    double ayCarry[3] = {m->ayCarry[0], m->ayCarry[1], m->ayCarry[2]};
    int boundary = static_cast<int>(soc);
    if (boundary < soc) ++boundary;
    // A silent chip adds nothing to the samples: the run is one segment and
    // the chip's generators are advanced over its clocks at the end.
    const bool silent = zphAY3819Xsilent(ay);
    const uint32_t silentClocks = static_cast<uint32_t>((end >> 1) - (so >> 1));
    // With every volume 0 the chip falls silent at its first clock after a
    // write; once the sums and carries are back at +0.0 the rest of the run
    // is the silent chip's.
    const bool mayFallSilent = !silent && ((ay->r[8] | ay->r[9] | ay->r[10]) & 0x1F) == 0;
    while (so < end) {
        if (mayFallSilent && zphAY3819Xsilent(ay) && positiveZeros(acc, ayCarry)) {
            m->levelT[level] = levelT;
            m->soundCarry = carry;
            for (int k = 0; k < 3; ++k) m->ayAcc[k] = m->ayCarry[k] = 0.0;
            if (pending) flush();
            m->so = so;
            m->soc = soc;
            sound<C, true>(m, end - so);
            return;
        }
        if (so & 1 && !silent) zphAY3819XstepInline(ay);
        const double c0 = ay->channel[0], c1 = ay->channel[1], c2 = ay->channel[2];
        // The first T-state whose AY clock may change the levels.
        const int nextOdd = (so & 1) ? so + 2 : so + 1;
        const int change = silent ? end : nextOdd + 2 * static_cast<int>(zphAY3819XcallsToChange(ay) - 1);
        const int runEnd = std::min(end, change);
        // The quiet clocks of this run.
        if (!silent) zphAY3819Xskip(ay, static_cast<uint32_t>((runEnd >> 1) - ((so + 1) >> 1)));
        while (so < runEnd) {
            const int before = std::min(runEnd - so, std::max(0, boundary - so));
            levelT += static_cast<uint32_t>(before);
            acc[0] += before * c0;
            acc[1] += before * c1;
            acc[2] += before * c2;
            so += before;
            if (so == runEnd) break;
            // The boundary falls in T-state `so`.
            const double f = soc - so;  // -1 < f <= 0
            const double sum = beeperSample<C>(m, level, levelT, carry, otherLevels, f, soc);
            if (room > 0) {
                --room;
                double *s = sums + 4 * pending;
                s[0] = sum;
                s[1] = ayCarry[0] + acc[0] + f * c0;
                s[2] = ayCarry[1] + acc[1] + f * c1;
                s[3] = ayCarry[2] + acc[2] + f * c2;
                if (++pending == kBlock) flush();
            }
            carry = (1 - f) * u;
            ayCarry[0] = (1 - f) * c0 + c0;
            ayCarry[1] = (1 - f) * c1 + c1;
            ayCarry[2] = (1 - f) * c2 + c2;
            acc[0] = acc[1] = acc[2] = 0;
            soc += C::kSampleT;
            boundary = static_cast<int>(soc);
            if (boundary < soc) ++boundary;
            ++so;
            // The boundaries after it inside the run close samples spent
            // wholly at the run's levels: the beeper's is beeperSample's
            // whole sample (its counts stay 0), the AY's the same sums as
            // above with the running sums starting from 0.
            const double wholeBeeper = _soundLevel[level] * C::kSampleT;
            if (boundary < runEnd && room > 0 && !otherLevels) {
                // On the frame's clock the samples' spans come from its table,
                // and the mixer takes the run's whole samples at once.
                static constexpr auto spans = [] {
                    struct {
                        int boundary[SampleClock<C>::kCount];
                        double carry[SampleClock<C>::kCount], whole[SampleClock<C>::kCount],
                            frac[SampleClock<C>::kCount];
                    } t{};
                    for (int k = 0; k < SampleClock<C>::kCount; ++k) {
                        const double at = kSampleClock<C>.at[k];
                        t.boundary[k] = static_cast<int>(at);
                        if (t.boundary[k] < at) ++t.boundary[k];
                        t.frac[k] = at - t.boundary[k];
                        if (k == 0) continue;
                        t.carry[k] = 1 - t.frac[k - 1];
                        t.whole[k] = t.boundary[k] - (t.boundary[k - 1] + 1);
                    }
                    return t;
                }();
                constexpr int kClock = SampleClock<C>::kCount;
                const int k = static_cast<int>(soc / C::kSampleT + 0.5);
                if (k > 0 && k < kClock - 1 && kSampleClock<C>.at[k] == soc) {
                    // The boundaries from k on that fall before runEnd.
                    int j = std::clamp(k + static_cast<int>((runEnd - boundary) / C::kSampleT), k, kClock - 2);
                    while (j > k && spans.boundary[j] >= runEnd) --j;
                    while (j + 2 < kClock && spans.boundary[j + 1] < runEnd) ++j;
                    const int n = std::min(j - k + 1, room);
                    if (pending) flush();
                    const double levels[3] = {c0, c1, c2};
                    for (int done = 0; done < n;) {
                        const int chunk = std::min(n - done, kBlock);
                        const zphSampleSpans at{spans.carry + k + done, spans.whole + k + done,
                                                spans.frac + k + done};
                        m->mixer->levelRun(m->mixer, wholeBeeper, levels, at, static_cast<uint32_t>(chunk), mixed);
                        storeMixed<C>(m, mixed, 2 * chunk);
                        done += chunk;
                    }
                    room -= n;
                    const double f = spans.frac[k + n - 1];
                    carry = (1 - f) * u;
                    ayCarry[0] = (1 - f) * c0 + c0;
                    ayCarry[1] = (1 - f) * c1 + c1;
                    ayCarry[2] = (1 - f) * c2 + c2;
                    so = spans.boundary[k + n - 1] + 1;
                    soc = kSampleClock<C>.at[k + n];
                    boundary = spans.boundary[k + n];
                }
            }
            while (boundary < runEnd && room > 0 && !otherLevels) {
                const int before = boundary - so;
                const double a0 = 0.0 + before * c0, a1 = 0.0 + before * c1, a2 = 0.0 + before * c2;
                so = boundary;
                const double f = soc - so;
                --room;
                double *s = sums + 4 * pending;
                s[0] = wholeBeeper;
                s[1] = ayCarry[0] + a0 + f * c0;
                s[2] = ayCarry[1] + a1 + f * c1;
                s[3] = ayCarry[2] + a2 + f * c2;
                if (++pending == kBlock) flush();
                carry = (1 - f) * u;
                ayCarry[0] = (1 - f) * c0 + c0;
                ayCarry[1] = (1 - f) * c1 + c1;
                ayCarry[2] = (1 - f) * c2 + c2;
                soc += C::kSampleT;
                boundary = static_cast<int>(soc);
                if (boundary < soc) ++boundary;
                ++so;
            }
        }
    }
    if (silent) zphAY3819Xadvance(ay, silentClocks);
    m->levelT[level] = levelT;
    m->soundCarry = carry;
    for (int k = 0; k < 3; ++k) {
        m->ayAcc[k] = acc[k];
        m->ayCarry[k] = ayCarry[k];
    }
    if (pending) flush();
    m->soundChannels[0] = m->soundCarry;
    for (int k = 0; k < 3; ++k) m->soundChannels[k + 1] = ayCarry[k] + acc[k];
    m->so = so;
    m->soc = soc;
}

}  // namespace
