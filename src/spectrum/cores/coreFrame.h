// The frame machinery every core shares, over the model's frame geometry:
// the beam tables (what the beam does, the contention, where each T-state's
// pixels go), the tape, sound and picture of a run of T-states, the frame's
// end, and the whole-instruction frame path that runs the CPU ahead of the
// beam and catches the beam up only when the CPU is about to change or read
// what it depends on.
//
// A core describes itself with a traits struct C:
//
//   struct C {
//       using Record = _spectrum;                 // the machine record
//       static constexpr int kLines, kLineT;      // 312 x 224, 311 x 228
//       static constexpr int kPaperLine;          // first line of paper
//       static constexpr int kFirstContended;     // frame T-state of the first delay
//       static constexpr int kPattern[8];         // the delays from there on
//       static constexpr int kIntT;               // T-states of the interrupt
//       static constexpr double kSampleT;         // T-states per sample
//       static constexpr bool kTwoStageBorder;    // 128K family's border latch
//       static constexpr bool kAY;                // AY channels in the sound
//       static constexpr bool kStopOnFFFE;        // tape code 0xFFFFFFFE stops
//       static zphFrameTables<kLines, kLineT> tables;
//       static const uint8_t *screen(const Record *);  // bitmap and attributes
//       static bool snowPossible(const _z80 *);        // I on contended memory
//       static bool snowNow(const Record *, int line, int t, int T);
//   };
//
// A core with a device clocked every T-state after the tape and before the
// CPU (the +3's floppy controller) also sets `kFdc` and gives
//
//       static int fdcChunk(const Record *, int count);  // T-states it takes at once
//       static void fdcRun(Record *, int at, int count);  // steps it from frame T-state at
//                                                         // (count <= fdcChunk)
//       static void fdcRunStart(Record *, int now);       // a whole-instruction run starts
//       static void fdcCaughtUp(Record *, int target);    // the beam reached target
//       static void storeSamples(Record *, int16_t *out, const double *mixed, int count);
//       static bool deviceQuiet(const Record *);  // storeSamples is `samples` now
//       static void storeHeld(Record *, int16_t *out, const double *mixed, int pairs);
//                            // optional: `pairs` pairs of mixed[0], mixed[1] stored
//
// where storeSamples stands for `samples` (the device adds its own sounds).
// While the CPU runs ahead, the device may step along with the beam or keep
// a clock of its own (fdcRun then does nothing and fdcCaughtUp brings it up).
//
// and includes this header in its own source file only: everything here has
// internal linkage in the includer's anonymous namespace.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "media/tape/zphTapeBlocks.h"
#include "z80_run_bus.h"
#include "devices/zphAY3819X.h"
#include "devices/zphAudioMixer.h"
#include "spectrum/zphSpectrumRecord.h"

namespace {

template <class C>
constexpr bool coreHasFdc() {
    if constexpr (requires { C::kFdc; }) return C::kFdc;
    else return false;
}

// Beeper output level by mic + 2 * (ear or tape level).
constexpr double _soundLevel[4] = {0.1029023746701847, 0.20316622691292877, 0.9656992084432718,
                                   1.0};

// For each bitmap byte, the eight pixel masks (all ones for ink).
uint32_t _inkMask[256][8];
std::once_flag inkMaskOnce;

// Where the accesses of the CPU may be delayed: from the first contended
// T-state, a window of kDelayWidth T-states in each of kDelayRows lines.
constexpr int kDelayRows = 192, kDelayWidth = 128;

template <int Lines, int LineT>
struct zphFrameTables {
    static constexpr int kFrameT = Lines * LineT;
    uint16_t tLine[192];
    uint8_t dec[kFrameT];         // 0 blanking, 1 border, 2 paper
    uint8_t contention[kFrameT];  // extra T-states of an access starting there
    int32_t pixelOffset[kFrameT];
    // For each cell of four T-states: what the beam draws in it (0 nothing,
    // 1 border, 2 paper; bits 0-1) and whether the ULA fetches a cell (bit 2).
    uint8_t cellOp[kFrameT / 4];
    // For each cell, how many cells from it to the end of its line have the
    // same cellOp (at least 1).
    uint8_t cellRun[kFrameT / 4];
    std::once_flag once;

    // The beam: 48 border lines above and below the paper, 32 border T-states
    // (64 pixels) each side; the left border of a line is drawn at the end of
    // the line before.
    void build(int paperLine, int firstContended, const int (&pattern)[8]) {
        std::call_once(inkMaskOnce, [] {
            for (int v = 0; v < 256; ++v)
                for (int i = 0; i < 8; ++i) _inkMask[v][i] = (v & (0x80 >> i)) ? 0xFFFFFFFFu : 0;
        });
        for (int y = 0; y < 192; ++y)
            tLine[y] = static_cast<uint16_t>(2048 * (y >> 6) + 32 * ((y >> 3) & 7) + 256 * (y & 7));
        for (int line = 0; line < Lines; ++line) {
            for (int t = 0; t < LineT; ++t) {
                uint8_t d = 0;
                if (t >= LineT - 32 && line >= paperLine - 49 && line <= paperLine + 238) d = 1;
                if (t < 160 && line >= paperLine - 48 && line <= paperLine + 239) d = 1;
                if (t < 128 && line >= paperLine && line <= paperLine + 191) d = 2;
                dec[line * LineT + t] = d;
            }
        }
        std::fill(std::begin(contention), std::end(contention), 0);
        for (int row = 0; row < kDelayRows; ++row) {
            const int start = firstContended + row * LineT;
            for (int i = 0; i < kDelayWidth; ++i) contention[start + i] = static_cast<uint8_t>(pattern[i & 7]);
        }
        for (int c = 0; c < kFrameT / 4; ++c) {
            const int i = 4 * c;
            cellOp[c] = static_cast<uint8_t>((i >= 4 ? dec[i - 4] : 0) | (dec[i] == 2 ? 4 : 0));
        }
        static_assert(LineT % 4 == 0, "a line holds whole cells");
        constexpr int kLineCells = LineT / 4;
        for (int c = kFrameT / 4 - 1; c >= 0; --c) {
            const bool last = (c + 1) % kLineCells == 0;
            cellRun[c] = static_cast<uint8_t>(!last && cellOp[c + 1] == cellOp[c] ? cellRun[c + 1] + 1 : 1);
        }
        // The pixels of the T-state at index i are drawn when the beam stands
        // four T-states later; count the drawing T-states before each one.
        int offset = 0;
        for (int i = 0; i < kFrameT; ++i) {
            const int shown = i - 4;
            pixelOffset[i] = offset;
            if (shown >= 0 && dec[shown] != 0) offset += 2;
        }
    }
    void buildOnce(int paperLine, int firstContended, const int (&pattern)[8]) {
        std::call_once(once, [&] { build(paperLine, firstContended, pattern); });
    }
};

// The frame T-state of the CPU's current step: the machine sets the CPU's
// clock before each step, and the whole-instruction path keeps it running.
inline int beamIndex(const _z80 *cpu) { return static_cast<int>(cpu->clock); }

// For each high byte of a port, all ones in the bytes of the half-rows it
// leaves unselected (address line 8 + k high: row k).
constexpr std::array<uint64_t, 256> makeUnselectedRows() {
    std::array<uint64_t, 256> t{};
    for (unsigned h = 0; h < 256; ++h)
        for (unsigned k = 0; k < 8; ++k)
            if (h & (1u << k)) t[h] |= uint64_t{0xFF} << (8 * k);
    return t;
}
inline constexpr std::array<uint64_t, 256> kUnselectedRows = makeUnselectedRows();

// The keyboard half-rows selected by the high byte of the port, ANDed: the
// eight rows as one word, the unselected ones all ones, folded byte-wise.
template <class Record>
inline uint8_t keyboardRows(const Record *m, uint16_t port) {
    uint64_t rows;
    std::memcpy(&rows, m->keyboard, sizeof rows);
    rows |= kUnselectedRows[port >> 8];
    rows &= rows >> 32;
    rows &= rows >> 16;
    rows &= rows >> 8;
    return static_cast<uint8_t>(rows);
}

// The even (ULA) port read of every model: the keyboard half-rows, the EAR
// bit 6 (the last EAR written, inverted by the tape level).
template <class C>
inline uint8_t ulaPortRead(typename C::Record *m, uint16_t port);

// The 128K ULA's floating bus: what it fetches for the picture at the
// CPU's current T-state, sampled one T-state after the port callback runs.
// The first bitmap byte is seen at frame T-state 14,364, its attribute at
// 14,365, then the next bitmap byte and its attribute; idle for the other
// four T-states of each eight, and outside the paper.
template <class Record>
inline uint8_t floatingBus128kRule(const Record *m, const uint16_t *tLine) {
    const int p = beamIndex(m->cpu) - 14361;
    if (p < 0) return 0xFF;
    const int y = p / 228, a = p % 228;
    if (y >= 192 || a >= 128) return 0xFF;
    switch (a & 7) {
    case 2:
    case 4: return m->screen[tLine[y] + a / 4];
    case 3:
    case 5: return m->screen[6144 + (y >> 3) * 32 + a / 4];
    default: return 0xFF;
    }
}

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

// The tape for `count` T-states in which it only counts down the current
// pulse, or (count 1, pulse over) the T-state that asks for the next pulse.
template <class C>
inline void tapeStep(typename C::Record *m, uint32_t count) {
    zphTapeDecoderProtocolS *p = m->cassetteDecoder;
    if (!p) return;
    if (p->running) {
        if (m->cassetteT > 0) {
            m->cassetteT -= count;
            return;
        }
        int32_t level = static_cast<int32_t>(m->level);
        const uint32_t r = p->step(p, &level);
        m->level = level ? 1 : 0;
        if (r == 0) {
            m->level = 0;
            m->cassetteT = 0;
        } else if (r == 0xFFFFFFFFu || (C::kStopOnFFFE && r == 0xFFFFFFFEu)) {
            p->running = false;
            m->cassetteT = 0;
        } else if (r == 0xFFFFFFFEu) {
            m->cassetteT = 0;  // the 128K family plays on
        } else {
            // This T-state is the pulse's first: r T-states in all.
            m->cassetteT = r - 1;
        }
    } else if (p->recording) {
        p->stepRec(p, m->mic);
    } else {
        m->level = 0;
    }
}

// How many of the next `count` T-states tapeStep can take at once.
template <class Record>
inline int tapeChunk(const Record *m, int count) {
    const zphTapeDecoderProtocolS *p = m->cassetteDecoder;
    if (!p) return count;
    if (p->running) {
        if (m->cassetteT == 0) return 1;
        return m->cassetteT < static_cast<uint32_t>(count) ? static_cast<int>(m->cassetteT) : count;
    }
    return p->recording ? 1 : count;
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

// The picture for `count` T-states from (line, t), with T the CPU countdown
// before the first of them. Within each aligned group of four T-states (one
// character cell, eight pixels) the beam does the same thing, so whole cells
// are drawn at once and only the ends of the run go T-state by T-state.
struct Beam {
    int t, line, T;
    uint32_t *px;
};

// Eight pixels of a cell: ink where the bitmap byte has a one.
typedef uint32_t zphPixels4 __attribute__((vector_size(16)));

// `colours` as cellColours holds them: the paper four times, then paper ^ ink.
inline void drawCell(uint32_t *px, uint8_t bitmap, const uint32_t *colours) {
    zphPixels4 lo, hi, paper, diff;
    std::memcpy(&lo, _inkMask[bitmap], sizeof lo);
    std::memcpy(&hi, _inkMask[bitmap] + 4, sizeof hi);
    std::memcpy(&paper, colours, sizeof paper);
    std::memcpy(&diff, colours + 4, sizeof diff);
    lo = paper ^ (diff & lo);
    hi = paper ^ (diff & hi);
    std::memcpy(px, &lo, sizeof lo);
    std::memcpy(px + 4, &hi, sizeof hi);
}

inline void drawCell(uint32_t *px, uint8_t bitmap, uint32_t fg, uint32_t bg) {
    const uint32_t colours[8] = {bg, bg, bg, bg, bg ^ fg, bg ^ fg, bg ^ fg, bg ^ fg};
    drawCell(px, bitmap, colours);
}

// `n` cells of one colour.
inline void fillCells(uint32_t *px, int n, uint32_t colour) {
    const zphPixels4 c = {colour, colour, colour, colour};
    for (uint32_t *end = px + 8 * n; px < end; px += 8) {
        std::memcpy(px, &c, sizeof c);
        std::memcpy(px + 4, &c, sizeof c);
    }
}

inline void fillCell(uint32_t *px, uint32_t colour) { fillCells(px, 1, colour); }

// The ink and paper of every attribute byte for the record's palette and
// flash phase, rebuilt when either changed since the last picture.
template <class Record>
inline void cellColours(Record *m) {
    const bool samePalette = std::memcmp(m->cellPalette, m->palette, sizeof m->palette) == 0;
    if (m->cellFlash == m->flash && samePalette) return;
    if (!samePalette) ++m->cellGeneration;
    std::memcpy(m->cellPalette, m->palette, sizeof m->palette);
    m->cellFlash = m->flash;
    for (int a = 0; a < 256; ++a) {
        uint32_t ink = m->palette[(a & 7) + ((a >> 3) & 8)], paper = m->palette[(a >> 3) & 15];
        if ((a & 0x80) && m->flash) std::swap(ink, paper);
        for (int k = 0; k < 4; ++k) {
            m->cellColours[a][k] = paper;
            m->cellColours[a][k + 4] = paper ^ ink;
        }
    }
}

// The line keys of the frame buffer beginning at `frame`: its slot's, or a
// new slot's (the oldest buffer's) with no line known.
template <class Record>
inline zphLineKey *lineKeys(Record *m, const uint32_t *frame) {
    for (int i = 0; i < kZphLineFrames; ++i)
        if (m->lineFrame[i] == frame) return m->lineKey[i];
    const int slot = static_cast<int>(m->lineSlot++ % kZphLineFrames);
    m->lineFrame[slot] = const_cast<uint32_t *>(frame);
    for (auto &key : m->lineKey[slot]) key.whole = key.paper = 0;
    return m->lineKey[slot];
}

// Whether 32 bytes at `a` equal those at `b`.
inline bool same32(const uint8_t *a, const uint8_t *b) {
#if defined(__SSE2__)
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + 16));
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + 16));
    return _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a0, b0), _mm_cmpeq_epi8(a1, b1))) == 0xFFFF;
#else
    return std::memcmp(a, b, 32) == 0;
#endif
}

// Whether any of 32 attribute bytes flashes (has bit 7 set).
inline bool anyFlashing(const uint8_t *attributes) {
#if defined(__SSE2__)
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(attributes));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(attributes + 16));
    return _mm_movemask_epi8(_mm_or_si128(a0, a1)) != 0;
#else
    uint8_t any = 0;
    for (int i = 0; i < 32; ++i) any |= attributes[i];
    return (any & 0x80) != 0;
#endif
}

// Whether the paper cells of a line were drawn from the bitmap and
// attribute rows given and the current cell colours.
inline bool samePaper(const zphLineKey &key, const uint8_t *bitmapRow, const uint8_t *attrRow,
                      uint32_t generation, uint8_t flash) {
    return key.paper && key.generation == generation && (key.flash == flash || !key.flashing) &&
           same32(key.bytes, bitmapRow) &&
           same32(key.bytes + 32, attrRow);
}

// `count` (a few) T-states of the picture if they draw nothing and fetch
// nothing (blanking, as at the ends of the frame, which are taken T-state
// by T-state): only the border latches move. False, and nothing done,
// otherwise.
template <class C>
inline bool quietPicture(typename C::Record *m, Beam &b, int count) {
    const auto &tables = C::tables;
    const int index = b.line * C::kLineT + b.t;
    for (int j = index; j < index + count; ++j)
        if ((j >= 4 && tables.dec[j - 4] != 0) || tables.dec[j] == 2) return false;
    const uint32_t border = m->border;
    uint32_t bcol = m->bcol, bl = m->bl;
    int t = b.t;
    for (int k = 0; k < count; ++k) {
        if constexpr (C::kTwoStageBorder) {
            if ((t & 3) == 2) bl = border;
            if ((t & 3) == 0) bcol = bl;
        } else {
            if ((t & 3) == 0) bcol = border;
        }
        if (++t == C::kLineT) {
            t = 0;
            ++b.line;
        }
    }
    m->bcol = bcol;
    m->bl = bl;
    b.t = t;
    b.T -= count;
    return true;
}

template <class C>
inline void picture(typename C::Record *m, Beam &b, int count) {
    constexpr int kQuietMost = 8;
    if (count <= kQuietMost && quietPicture<C>(m, b, count)) return;
    constexpr int kLineT = C::kLineT;
    static_assert(C::kLines <= kZphLineKeys, "a key for every line");
    const auto &tables = C::tables;
    const uint8_t *screen = C::screen(m);
    zphLineKey *keys = lineKeys(m, b.px - tables.pixelOffset[b.line * kLineT + b.t]);
    cellColours(m);
    const uint32_t (*colours)[8] = m->cellColours;
    const uint32_t generation = m->cellGeneration;
    const uint8_t flashPhase = m->flash != 0;
    const uint32_t border = m->border;
    uint8_t pl = m->pl, pixel = m->pixel, attr = m->attr;
    uint32_t fg = m->fg, bg = m->bg, bcol = m->bcol, bl = m->bl;
    int t = b.t, line = b.line, T = b.T;
    uint32_t *px = b.px;
    // Local copies: the pixel stores could otherwise alias the record.
    uint32_t palette[16];
    std::memcpy(palette, m->palette, sizeof palette);
    const bool flash = m->flash != 0;
    // Snow needs the CPU state of each T-state: never while catching up.
    const bool snowPossible = m->catchUp == 0 && C::snowPossible(m->cpu);
    uint8_t al = m->al;
    auto latch = [&] {
        pl = pixel;
        al = attr;
        fg = palette[(attr & 7) + ((attr >> 3) & 8)];
        bg = palette[(attr >> 3) & 15];
        if ((attr & 0x80) && flash) std::swap(fg, bg);
    };
    auto fetch = [&] {
        const int y = line - C::kPaperLine;
        unsigned bm = tables.tLine[y] + t / 4;
        unsigned at = 6144 + (y >> 3) * 32 + t / 4;
        // Snow: an opcode fetch with I pointing at contended memory puts R
        // on the low address lines of the ULA's fetch.
        if (snowPossible && C::snowNow(m, line, t, T)) {
            const unsigned r = z80_lo(m->cpu->ir) & 0x7F;
            bm = (bm & ~0x7Fu) | r;
            at = (at & ~0x7Fu) | r;
        }
        pixel = screen[bm];
        attr = screen[at];
    };
    auto bitmapRowOf = [&](int y) { return screen + tables.tLine[y]; };
    auto attrRowOf = [&](int y) { return screen + 6144 + (y >> 3) * 32; };
    // Whether line l, drawn whole with the current border, would draw what
    // its buffer already shows.
    auto lineKnown = [&](int l) {
        const zphLineKey &k = keys[l];
        const int y = l - C::kPaperLine;
        return k.whole && k.border == border &&
               (y < 0 || y >= 192 || samePaper(k, bitmapRowOf(y), attrRowOf(y), generation, flashPhase));
    };
    while (count > 0) {
        const int index = line * kLineT + t;
        const int y = line - C::kPaperLine;
        const bool paperLine = y >= 0 && y < 192;
        const uint8_t *bitmapRow = paperLine ? bitmapRowOf(y) : screen;
        const uint8_t *attrRow = paperLine ? attrRowOf(y) : screen;
        zphLineKey &key = keys[line];
        // A whole line (not the frame's last, whose end has no offset) drawn
        // in one run of cells: its key decides whether its pixels are
        // already there. Any other drawing on a line forgets that its
        // border is known.
        bool known = false;
        if (t == 0 && count >= kLineT && line + 1 < C::kLines && !snowPossible &&
            (!C::kTwoStageBorder || bl == border)) {
            known = lineKnown(line);
            key.whole = 1;
            key.border = border;
        } else {
            key.whole = 0;
        }
        // The state the paper cells of a line leave: the last latched the
        // row's last attribute.
        auto afterPaper = [&](const uint8_t *bitmaps, const uint8_t *attributes) {
            pixel = bitmaps[31];
            attr = al = attributes[31];
            pl = 0;
            bg = colours[al][0];
            fg = bg ^ colours[al][4];
        };
        if (known) {
            // This line and the known ones after it, as their cells would
            // leave them, the border the current one.
            int n = 1;
            while (count >= (n + 1) * kLineT && line + n + 1 < C::kLines && lineKnown(line + n)) ++n;
            const int lastY = std::min(y + n - 1, 191);
            if (y < 192 && lastY >= 0) afterPaper(bitmapRowOf(lastY), attrRowOf(lastY));
            bcol = border;
            px += tables.pixelOffset[index + n * kLineT] - tables.pixelOffset[index];
            line += n;
            T -= n * kLineT;
            count -= n * kLineT;
        } else if ((t & 3) == 0 && count >= 4 && !snowPossible) {
            // Whole cells to the end of the line or of the run: in each, the
            // T-states t..t+3 show the cell fetched at t-4, and the next
            // cell is fetched in its first T-state.
            int cells = std::min(count, kLineT - t) >> 2;
            if constexpr (C::kTwoStageBorder) {
                // The border shown in a cell was latched at T-state 2 of the
                // cell before: after one cell it is the current border.
                bcol = bl;
                if (bl != border) cells = 1;
                bl = border;
            } else {
                bcol = border;
            }
            const uint8_t *op = tables.cellOp + (index >> 2);
            const uint8_t *run = tables.cellRun + (index >> 2);
            const int first = t >> 2;  // the column of the first cell
            int i = 0;
            // The paper of a line is drawn by its cells 1 to 32 from the
            // bytes fetched in cells 0 to 31. All of them in this run: the
            // key of the paper decides whether its pixels are already there.
            constexpr int kPaperCells = 33;
            const bool wholePaper = paperLine && first == 0 && cells >= kPaperCells;
            if (wholePaper && samePaper(key, bitmapRow, attrRow, generation, flashPhase)) {
                fillCell(px, bcol);
                px += 8 * kPaperCells;
                afterPaper(bitmapRow, attrRow);
                i = kPaperCells;
            } else if (wholePaper) {
                key.paper = 1;
                key.generation = generation;
                key.flash = flashPhase;
                key.flashing = anyFlashing(attrRow);
                std::memcpy(key.bytes, bitmapRow, 32);
                std::memcpy(key.bytes + 32, attrRow, 32);
            } else if (paperLine && first < kPaperCells && first + cells > 1) {
                key.paper = 0;
            }
            while (i < cells) {
                if (op[i] == 6) {
                    // A run of paper cells, each drawing the cell fetched
                    // before it and fetching the next.
                    const int end = i + std::min(static_cast<int>(run[i]), cells - i);
                    do {
                        al = attr;
                        drawCell(px, pixel, colours[attr]);
                        px += 8;
                        pixel = bitmapRow[first + i];
                        attr = attrRow[first + i];
                    } while (++i < end);
                    pl = 0;
                    bg = colours[al][0];
                    fg = bg ^ colours[al][4];
                    continue;
                }
                if (op[i] == 1) {
                    // A run of border cells.
                    const int n = std::min(static_cast<int>(run[i]), cells - i);
                    fillCells(px, n, bcol);
                    px += 8 * n;
                    i += n;
                    continue;
                }
                if (op[i] == 0) {
                    // Blanking: nothing drawn, nothing fetched.
                    i += std::min(static_cast<int>(run[i]), cells - i);
                    continue;
                }
                const uint8_t o = op[i];
                if ((o & 3) == 2) {
                    latch();
                    drawCell(px, pl, fg, bg);
                    pl = 0;
                    px += 8;
                } else if (o & 1) {
                    fillCell(px, bcol);
                    px += 8;
                }
                if (o & 4) {
                    pixel = bitmapRow[first + i];
                    attr = attrRow[first + i];
                }
                ++i;
            }
            t += 4 * cells;
            T -= 4 * cells;
            count -= 4 * cells;
        } else {
            --T;
            if constexpr (C::kTwoStageBorder) {
                if ((t & 3) == 2) bl = border;
                if ((t & 3) == 0) bcol = bl;
            } else {
                if ((t & 3) == 0) bcol = border;
            }
            if (index >= 4) {
                const uint8_t a = tables.dec[index - 4];
                if (a == 2) {
                    key.paper = 0;
                    if ((t & 3) == 0) latch();
                    px[0] = (pl & 0x80) ? fg : bg;
                    px[1] = (pl & 0x40) ? fg : bg;
                    pl = static_cast<uint8_t>(pl << 2);
                    px += 2;
                } else if (a == 1) {
                    px[0] = px[1] = bcol;
                    px += 2;
                }
            }
            if ((t & 3) == 0 && tables.dec[index] == 2) fetch();
            ++t;
            --count;
        }
        if (t == kLineT) {
            t = 0;
            ++line;
        }
    }
    m->pl = pl;
    m->al = al;
    m->pixel = pixel;
    m->attr = attr;
    m->fg = fg;
    m->bg = bg;
    m->bcol = bcol;
    m->bl = bl;
    b.t = t;
    b.line = line;
    b.T = T;
    b.px = px;
}

// The beam back at the frame's start once its last T-state is done.
template <class C, bool fast>
inline void endFrame(typename C::Record *m) {
    m->t = 0;
    m->line = 0;
    m->soundIndex = 0;
    m->soc = 0;
    m->so = 0;
    if (++m->frame % 16 == 0) m->flash = !m->flash;
    if constexpr (!fast) m->mixer->reset(m->mixer);
}

// `count` T-states after the CPU's part of each: the CPU countdown, sound
// and picture (unless fast) and the beam. Nothing here changes MIC, EAR,
// the border or the AY's registers, so they are constant over the run.
// Ends the frame when the last T-state reaches it.
template <class C, bool fast>
uint32_t *beam(typename C::Record *m, uint32_t *px, int count) {
    Beam b{m->t, m->line, m->T, px};
    if constexpr (fast) {
        b.T -= count;
        b.t += count;
        while (b.t >= C::kLineT) {
            b.t -= C::kLineT;
            ++b.line;
        }
    } else {
        if constexpr (C::kAY) soundAY<C>(m, count);
        else sound<C>(m, count);
        picture<C>(m, b, count);
    }
    m->T = b.T;
    if (b.line == C::kLines) {
        endFrame<C, fast>(m);
    } else {
        m->t = b.t;
        m->line = b.line;
    }
    return b.px;
}

// One T-state, in the order tape, device, CPU, sound, picture, advance.
template <class C, bool fast>
inline uint32_t *stepBody(typename C::Record *m, uint32_t *px) {
    tapeStep<C>(m, 1);
    if constexpr (coreHasFdc<C>()) C::fdcRun(m, m->line * C::kLineT + m->t, 1);
    if (m->T == 0) {
        m->cpu->clock = static_cast<uint32_t>(m->line * C::kLineT + m->t);
        z80_step(m->cpu, m->line == 0 && m->t < C::kIntT, 0);
        m->T = static_cast<int32_t>(m->cpu->T);
    }
    return beam<C, fast>(m, px, 1);
}

// The tape and the device for `count` T-states from frame T-state `at`, in
// the chunks they can take at once; each chunk then goes to `then`.
template <class C, class Then>
inline void tapeChunks(typename C::Record *m, int at, int count, Then then) {
    while (count > 0) {
        int chunk = tapeChunk(m, count);
        if constexpr (coreHasFdc<C>()) chunk = C::fdcChunk(m, chunk);
        count -= chunk;
        tapeStep<C>(m, static_cast<uint32_t>(chunk));
        if constexpr (coreHasFdc<C>()) C::fdcRun(m, at, chunk);
        at += chunk;
        then(chunk);
    }
}

// The T-states between two CPU steps, none past the end of the frame.
template <class C, bool fast>
uint32_t *runSpan(typename C::Record *m, uint32_t *px, int count) {
    tapeChunks<C>(m, m->line * C::kLineT + m->t, count,
                  [&](int chunk) { px = beam<C, fast>(m, px, chunk); });
    return px;
}

// While the CPU runs ahead of the beam, the picture may lag behind the rest
// of it: it is brought up only before the CPU changes what it draws from
// (the border, the screen shown, a screen byte the lag has yet to draw) and
// when the run ends. The picture stands at catchUpDone - pictureLag, and
// draws next at catchUpPixels.

// Brings the picture up to (not including) frame T-state `target`.
template <class C>
void catchUpPictureTo(typename C::Record *m, int target) {
    const int from = m->catchUpDone - m->pictureLag;
    const int count = target - from;
    if (count <= 0) return;
    Beam b{from % C::kLineT, from / C::kLineT, count, m->catchUpPixels};
    picture<C>(m, b, count);
    m->catchUpPixels = b.px;
    m->pictureLag -= count;
}

// Brings tape, device and sound (not the picture) up to (not including)
// frame T-state `target`, inside the frame or at its end.
template <class C, bool fast>
void catchUpSoundTo(typename C::Record *m, int target) {
    int count = target - m->catchUpDone;
    if (count <= 0) return;
    if constexpr (!fast) m->pictureLag += count;
    auto soundRun = [&](int n) {
        if constexpr (fast) return;
        else if constexpr (C::kAY) soundAY<C>(m, n);
        else sound<C>(m, n);
    };
    bool ahead = m->tapeAhead;
    if constexpr (coreHasFdc<C>()) ahead = ahead || m->fdcAhead;
    if (ahead) {
        // The first T-state, which the tape or the device already stepped.
        if (!m->tapeAhead) tapeStep<C>(m, 1);
        m->tapeAhead = 0;
        if constexpr (coreHasFdc<C>()) {
            if (!m->fdcAhead) C::fdcRun(m, m->catchUpDone, 1);
            m->fdcAhead = 0;
        }
        soundRun(1);
        --count;
    }
    tapeChunks<C>(m, target - count, count, soundRun);
    m->catchUpDone = target;
    if constexpr (coreHasFdc<C>()) C::fdcCaughtUp(m, target);
}

// Brings tape, device, sound and picture up to (not including) frame
// T-state `target`, and the beam there: at the frame's end (target the
// frame's length), back at its start.
template <class C, bool fast>
void catchUpTo(typename C::Record *m, int target) {
    catchUpSoundTo<C, fast>(m, target);
    if constexpr (!fast) catchUpPictureTo<C>(m, target);
    m->T = 0;  // no CPU step fell inside: the countdown ran out
    if (target == C::kLines * C::kLineT) {
        endFrame<C, fast>(m);
    } else {
        m->t = target % C::kLineT;
        m->line = target / C::kLineT;
    }
}

// What a callback does before the CPU changes what the sound, the tape or
// a device depend on (MIC, EAR, the AY, the device's registers) at the
// current step.
template <class C>
inline void catchUpBeforeChange(typename C::Record *m) {
    if (m->catchUp == 1) catchUpSoundTo<C, false>(m, beamIndex(m->cpu));
    else if (m->catchUp == 2) catchUpSoundTo<C, true>(m, beamIndex(m->cpu));
}

// Before the CPU changes the border or the screen shown, and the sound too.
template <class C>
inline void catchUpPictureBeforeChange(typename C::Record *m) {
    if (m->catchUp == 1) catchUpTo<C, false>(m, beamIndex(m->cpu));
    else if (m->catchUp == 2) catchUpSoundTo<C, true>(m, beamIndex(m->cpu));
}

// Before the CPU writes byte `offset` (below 0x1B00) of the screen shown:
// the picture is brought up to the current step if the part it has still
// to draw fetches that byte (a bitmap byte once a frame, an attribute on
// eight lines). A fetch at or after the write sees the new byte either way.
template <class C>
[[gnu::noinline]] void catchUpPictureBeforeScreenWrite(typename C::Record *m, unsigned offset) {
    const int now = beamIndex(m->cpu);
    const int from = m->catchUpDone - m->pictureLag;
    if (from >= now) return;
    int fetch, lines;
    if (offset < 6144) {
        const unsigned y = ((offset >> 8) & 7) | ((offset >> 2) & 0x38) | ((offset >> 5) & 0xC0);
        fetch = (C::kPaperLine + static_cast<int>(y)) * C::kLineT + 4 * static_cast<int>(offset & 31);
        lines = 1;
    } else {
        const unsigned a = offset - 6144;
        fetch = (C::kPaperLine + 8 * static_cast<int>(a >> 5)) * C::kLineT + 4 * static_cast<int>(a & 31);
        lines = 8;
    }
    // The first of the byte's fetches at or after `from`.
    const int k = from <= fetch ? 0 : (from - fetch + C::kLineT - 1) / C::kLineT;
    if (k < lines && fetch + k * C::kLineT < now) catchUpPictureTo<C>(m, now);
}

template <class C>
inline void catchUpBeforeScreenWrite(typename C::Record *m, unsigned offset) {
    if (m->catchUp == 1) catchUpPictureBeforeScreenWrite<C>(m, offset);
}

// A write to the ULA's port: border, MIC and EAR, with what changes caught up.
template <class C>
inline void ulaWrite(typename C::Record *m, uint8_t value) {
    const uint32_t border = m->palette[value & 7];
    const uint8_t mic = (value >> 3) & 1, ear = (value >> 4) & 1;
    if (border != m->border) catchUpPictureBeforeChange<C>(m);
    else if (mic != m->mic || ear != m->ear) catchUpBeforeChange<C>(m);
    m->border = border;
    m->mic = mic;
    m->ear = ear;
}

// Before the CPU reads the EAR input at the current step: the tape steps
// before the CPU within a T-state, so it is brought up to and including it.
template <class C>
inline void catchUpBeforeEarRead(typename C::Record *m) {
    if (!m->catchUp) return;
    // With no tape, or a playing pulse that lasts past this T-state, the
    // level read is the one the tape has now: nothing need be caught up.
    const zphTapeDecoderProtocolS *p = m->cassetteDecoder;
    const int pending = beamIndex(m->cpu) - m->catchUpDone + (m->tapeAhead ? 0 : 1);
    if (!p || (p->running && m->cassetteT >= static_cast<uint32_t>(pending))) return;
    catchUpBeforeChange<C>(m);
    if (!m->tapeAhead) {
        tapeStep<C>(m, 1);
        m->tapeAhead = 1;
    }
}

template <class C>
inline uint8_t ulaPortRead(typename C::Record *m, uint16_t port) {
    catchUpBeforeEarRead<C>(m);
    uint8_t v = keyboardRows(m, port);
    v = static_cast<uint8_t>((v & ~0x40) | (m->ear ? 0x40 : 0));
    if (m->level) v ^= 0x40;
    return v;
}

// A machine's bus without the delays of its memory accesses and internal
// cycles, for stretches of the frame in which none can be delayed; its port
// accesses stay the machine's own.
template <class Bus>
struct UndelayedBus : Bus {
    using Delayed = Bus;
    static unsigned contentionMreq(_z80 *, uint16_t) { return 0; }
    static unsigned contentionNoMreq(_z80 *, uint16_t) { return 0; }
    static bool contendedNoMreq(_z80 *, uint16_t) { return false; }
};

// Where the accesses of an instruction may be delayed: the stretches of the
// frame in which every access of an instruction starting there falls outside
// the delay windows run through UndelayedBus. An instruction starting at
// T-state t makes its accesses at t .. t + kUnit - 1 when nothing delays
// them, so the undelayed stretch before a window ends kUnit - 1 T-states
// ahead of it. A gap between two windows of a line is taken undelayed when
// it holds at least kMinUndelayed T-states of instruction starts.
template <class C>
struct DelayWindows {
    static constexpr int kUnit = static_cast<int>(z80kRunUnitMaxT), kMinUndelayed = 16;
    static constexpr int first = C::kFirstContended;
    static constexpr int last = first + (kDelayRows - 1) * C::kLineT + kDelayWidth;  // past the last window
    static constexpr bool gaps = C::kLineT - kDelayWidth - kUnit + 1 >= kMinUndelayed;
};

// Whole instructions through Bus from frame T-state `now` (past the
// interrupt, at an instruction boundary) while they may start before
// `limit`, a stretch at a time: before each window the undelayed stretch,
// then the window through the full bus. Returns the frame T-state after the
// last instruction, at `limit` or past it, or earlier when the CPU ended a
// run (runLimit 0: LD I,A, a paging write or HALT), after which the caller
// looks again at what may have changed, or inside an instruction whose
// prefixes reached a stretch's end (the step path finishes it).
template <class C, class Bus>
int runStretches(_z80 *cpu, int now, int limit) {
    using W = DelayWindows<C>;
    // With the gaps too short the windows are taken as one.
    constexpr int kWidth = W::gaps ? kDelayWidth : W::last - W::first;
    constexpr int kStep = W::gaps ? C::kLineT : W::last - W::first + W::kUnit;
    // The window the instructions from `now` reach first: this line's, or
    // the next line's past this line's gap.
    int window = W::first;
    if (now >= W::first) window += std::min((now - W::first) / kStep, kDelayRows) * kStep;
    for (;;) {
        const bool past = window >= W::last;
        const int undelayedEnd = past ? limit : std::min(window - W::kUnit + 1, limit);
        if (now < undelayedEnd) {
            z80_runInstructionsBus<UndelayedBus<Bus>>(cpu, static_cast<uint32_t>(undelayedEnd));
            now = static_cast<int>(cpu->clock);
            if (cpu->runLimit == 0 || *cpu->uop) return now;
        }
        if (past || now >= limit) return now;
        const int delayedEnd = std::min(window + kWidth, limit);
        if (now < delayedEnd) {
            z80_runInstructionsBus<Bus>(cpu, static_cast<uint32_t>(delayedEnd));
            now = static_cast<int>(cpu->clock);
            if (cpu->runLimit == 0 || *cpu->uop || now >= limit) return now;
        }
        window += kStep;
    }
}

// The longest instruction (with every cycle contended) that may start this
// close to the frame's end in a run of whole instructions, and still end
// inside the frame.
constexpr int kWholeInstructionMargin = 96;

// The most T-states any instruction takes when nothing delays it: EX (SP),IX
// and the index registers' read-modify-writes.
constexpr int kLongestUndelayedT = 23;

// The most T-states the CPU's next instruction (or halted cycle) can take
// where nothing delays it, from the bytes at PC, or 0 when they are not
// known: DD, FD and EI add an M1 cycle each to the instruction that follows
// (up to a few of them). Reads memory through Bus::peek.
template <class Bus>
int undelayedMostT(const _z80 *cpu) {
    if (cpu->flags & Z80_FLAG_HALTED) return 4;
    int most = kLongestUndelayedT;
    for (uint16_t pc = cpu->pc, k = 0; k < 4; ++k, most += 4, ++pc) {
        const int op = Bus::peek(cpu, pc);
        if (op != 0xDD && op != 0xFD && op != 0xFB) return op < 0 ? 0 : most;
    }
    return 0;
}

// Whole instructions from frame T-state `now` while they surely end by
// `end` (at most the frame's end); returns the frame T-state after the
// last. Bus is the machine's bus for z80_runInstructionBus, or void for the
// record's callbacks; with `stretches`, the stretches in which no access can
// be delayed run through UndelayedBus<Bus> (the core's delays all come from
// its contention table, by the T-state). Up to kWholeInstructionMargin
// before `end` instructions run in runs that test the clock between them;
// after that (no access is delayed there) one at a time while the bytes at
// PC bound them to end in time (Bus::peek), which the void bus leaves to
// the T-state path.
template <class C, class Bus, bool stretches = false>
int runInstructions(typename C::Record *m, int now, int end) {
    _z80 *cpu = m->cpu;
    const int limit = end - kWholeInstructionMargin;
    while (now < limit && !C::snowPossible(cpu)) {
        cpu->clock = static_cast<uint32_t>(now);
        if constexpr (std::is_void_v<Bus>) {
            now += static_cast<int>(z80_runInstruction(cpu, now < C::kIntT, 0));
        } else if (now >= C::kIntT && *cpu->uop == nullptr) {
            // Past the interrupt: runs with both lines low, which test the
            // limit only between instructions. Snow becomes possible only
            // through LD I,A or a paging write, which end the run.
            if constexpr (stretches) {
                now = runStretches<C, Bus>(cpu, now, limit);
            } else {
                z80_runInstructionsBus<Bus>(cpu, static_cast<uint32_t>(limit));
                now = static_cast<int>(cpu->clock);
            }
        } else {
            now += static_cast<int>(z80_runInstructionBus<Bus>(cpu, now < C::kIntT, 0));
        }
    }
    if constexpr (!std::is_void_v<Bus>) {
        static_assert(C::kLines * C::kLineT - kWholeInstructionMargin >= DelayWindows<C>::last &&
                          C::kLines * C::kLineT - kWholeInstructionMargin >= C::kIntT,
                      "nothing is delayed near the frame's end, past the interrupt");
        while (now < end && !C::snowPossible(cpu)) {
            const int most = undelayedMostT<Bus>(cpu);
            if (most == 0 || now + most > end) break;
            cpu->clock = static_cast<uint32_t>(now);
            now += static_cast<int>(z80_runInstructionBus<Bus>(cpu, 0, 0));
        }
    }
    return now;
}

// The rest of the frame, a whole instruction at a time: the CPU runs ahead
// and the beam (tape, sound, picture) follows behind it, caught up only when
// the CPU is about to change or read what the beam depends on, and when the
// run ends. Falls back to the T-state path in the middle of an instruction
// (after single steps), for an instruction that may not end inside the
// frame, and while snow is possible (it depends on the CPU's state at every
// T-state). `run` runs the instructions: runInstructions with the bus the
// core chose.
template <class C, bool fast, class Run>
uint32_t *runFrameWhole(typename C::Record *m, uint32_t *px, Run run) {
    _z80 *cpu = m->cpu;
    constexpr int kFrameT = C::kLines * C::kLineT;
    for (;;) {
        int now = m->line * C::kLineT + m->t;
        if (m->T == 0 && *cpu->uop == nullptr) {
            m->catchUp = fast ? 2 : 1;
            m->catchUpPixels = px;
            m->catchUpDone = now;
            m->tapeAhead = 0;
            if constexpr (coreHasFdc<C>()) C::fdcRunStart(m, now);
            now = run(m, now, kFrameT);
            catchUpTo<C, fast>(m, now);
            m->catchUp = 0;
            m->T = 0;
            px = m->catchUpPixels;
            if (now == kFrameT) return px;
        }
        px = stepBody<C, fast>(m, px);
        if (m->t == 0 && m->line == 0) return px;
        const int left = C::kLines * C::kLineT - (m->line * C::kLineT + m->t);
        const int span = std::min(m->T, left);
        if (span > 0) {
            px = runSpan<C, fast>(m, px, span);
            if (m->t == 0 && m->line == 0) return px;
        }
    }
}

}  // namespace
