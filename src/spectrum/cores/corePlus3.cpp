#include "corePlus3.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

#include "corePlus2A.h"
#include "corePlus2AFamily.h"
#include "devices/zphUpd765.h"

namespace {

// Mixer output plus a drive sample, saturated to 16 bits. The mixer's part
// is first bounded to +-131072 (a NaN to the upper bound), in line rather
// than through the library's fmin and fmax.
inline int16_t withDrive(double value, int32_t drive) {
    const double scaled = 28672.0 * value;
    const double s = !(scaled <= 131072.0) ? 131072.0 : scaled < -131072.0 ? -131072.0 : scaled;
    const int32_t v = static_cast<int32_t>(s) + drive;
    return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// While the CPU runs ahead of the beam, nothing the beam does depends on
// the controller unless the motor runs while the head seeks (the sound has
// its clicks): otherwise it keeps a clock of its own (fdcDone) and is
// brought up only when the CPU reaches it, so that polling its status costs
// no catching up of picture and sound. A seek starts only at a write of the
// CPU, which brings the beam up first; the controller then steps along with
// the beam until the seek ends.
inline bool ownClock(const _spectrumPlus3 *m) {
    return m->catchUp && !(m->upd765->motorStatus && m->upd765->sstate == 8);
}

// Where reads of the controller start to need catching it up: while it
// keeps its own clock, the frame T-state at which its delay runs out (none
// while it is unpowered); at once otherwise. Noted wherever its clock or
// state changes in a run.
inline void noteQuiet(_spectrumPlus3 *m) {
    const zphUpd765S *h = m->upd765;
    if (!ownClock(m)) m->fdcQuiet = std::numeric_limits<int32_t>::min();
    else if (!h->power) m->fdcQuiet = std::numeric_limits<int32_t>::max();
    else m->fdcQuiet = static_cast<int32_t>(std::min<int64_t>(int64_t{m->fdcDone} + h->delay, INT32_MAX));
}

struct CorePlus3 : CorePlus2AFamily<_spectrumPlus3> {
    static constexpr bool kFdc = true;

    static int fdcChunk(const Record *m, int count) { return ownClock(m) ? count : quietRun(m, count); }
    // Along with the beam, the controller's own clock keeps its pace, ready
    // for the step after which the seek ends.
    static void fdcRun(Record *m, int at, int count) {
        if (ownClock(m)) return;
        steps(m, count);
        m->fdcDone = at + count;
    }
    static void fdcRunStart(Record *m, int now) {
        m->fdcAhead = 0;
        m->fdcDone = now;
        noteQuiet(m);
    }
    static void fdcCaughtUp(Record *m, int target) {
        if (ownClock(m)) advanceTo(m, target);
        noteQuiet(m);
    }
    // The controller's own clock up to (not including) frame T-state target.
    static void advanceTo(Record *m, int target) {
        if (m->fdcDone >= target) return;
        const uint32_t n = static_cast<uint32_t>(target - m->fdcDone);
        m->fdcDone = target;
        zphUpd765Run(m->upd765, n, &m->ledA, &m->ledB);
    }

    // While the controller only counts down (its delay, or with nothing to
    // do its head-unload timers), its T-states can be taken in one go: its
    // seek state, and so the sound, stays as it is.
    static int quietRun(const Record *m, int count) {
        const zphUpd765S *h = m->upd765;
        if (!h->power) return count;
        if (h->delay) return h->delay < static_cast<uint32_t>(count) ? static_cast<int>(h->delay) : count;
        if (h->sstate == 0) return count;
        return 1;
    }

    // `count` T-states of the controller: one with its own step, more (a
    // quiet run) with the same arithmetic in bulk.
    static void steps(Record *m, int count) {
        zphUpd765Run(m->upd765, static_cast<uint32_t>(count), &m->ledA, &m->ledB);
    }

    // No drive sounds while the motor is off.
    static bool deviceQuiet(const Record *m) { return !m->upd765->motorStatus; }

    // The samples with the motor's hum, and while the head seeks its clicks,
    // added and saturated.
    static void storeSamples(Record *m, int16_t *out, const double *mixed, int count) {
        const zphUpd765S *h = m->upd765;
        if (!h->motorStatus) {
            samples(out, mixed, count);
            return;
        }
        const bool seeking = h->sstate == 8;
        // One drive sample per stereo pair, a block at a time.
        int32_t drive[64];
        for (int done = 0; done < count; done += 128) {
            const int n = std::min(128, count - done);
            for (int k = 0; k < n / 2; ++k) {
                drive[k] = *m->motorSound;
                if (++m->motorSound == m->motorLast) m->motorSound = m->motor;
                if (seeking) {
                    drive[k] += *m->seekSound;
                    if (++m->seekSound == m->seekLast) m->seekSound = m->seek;
                }
            }
            sPlus3_withDriveSamples(out + done, mixed + done, n, drive);
        }
    }
};

inline _spectrumPlus3 *machineOf(_z80 *cpu) { return plus2AMachineOf<CorePlus3>(cpu); }

// Before the CPU reads or writes the controller at the current step: the
// controller steps before the CPU within a T-state, so it is brought up to
// and including it.
void catchUpBeforeFdc(_spectrumPlus3 *m) {
    if (!m->catchUp) return;
    if (ownClock(m)) {
        CorePlus3::advanceTo(m, beamIndex(m->cpu) + 1);
        return;
    }
    catchUpBeforeChange<CorePlus3>(m);
    if (!m->fdcAhead) {
        CorePlus3::steps(m, 1);
        m->fdcAhead = 1;
    }
    m->fdcDone = beamIndex(m->cpu) + 1;
}

// After a write that may start or end the controller's own clock (the
// motor, a command): the beam is up to the current step and the controller
// has stepped it, which the clock it keeps from now on notes.
void settleClock(_spectrumPlus3 *m) {
    if (!m->catchUp) return;
    if (ownClock(m)) {
        m->fdcAhead = 0;
        m->fdcDone = beamIndex(m->cpu) + 1;
    } else {
        m->fdcAhead = 1;
    }
    noteQuiet(m);
}

// Before the CPU reads the controller: as catchUpBeforeFdc, except that on
// its own clock T-states in which it only counts down (its delay runs, or
// nothing is powered) are left for later. A read changes nothing those
// countdowns depend on and they change nothing a read returns, so they are
// taken in one go when something falls due (or the beam reaches them).
inline void catchUpBeforeFdcRead(_spectrumPlus3 *m, const _z80 *cpu) {
    // Outside a run nothing is caught up, whatever fdcQuiet says.
    if (beamIndex(cpu) < m->fdcQuiet) return;
    if (!ownClock(m)) {
        catchUpBeforeFdc(m);
    } else {
        zphUpd765S *h = m->upd765;
        const int target = beamIndex(cpu) + 1;
        const int pending = target - m->fdcDone;
        if (h->power && pending > 0 && static_cast<uint32_t>(pending) > h->delay) {
            m->fdcDone = target;
            zphUpd765Run(h, static_cast<uint32_t>(pending), &m->ledA, &m->ledB);
        }
    }
    if (m->catchUp) noteQuiet(m);
}

// A motor write or a command byte: the beam and the controller up to the
// current step, in the way the old state asks for, then in the new one's.
void fdcWrite(_spectrumPlus3 *m, uint32_t reg, uint8_t value) {
    if (m->catchUp) {
        // With the motor off the sound does not depend on the controller,
        // which keeps its own clock whatever its data register is given: a
        // command byte then leaves the beam where it is.
        if (reg != 1 || m->upd765->motorStatus) catchUpBeforeChange<CorePlus3>(m);
        catchUpBeforeFdc(m);
    }
    zphUpd765Out(m->upd765, reg, value);
    settleClock(m);
}

// A read of the controller's main status (0x2FFD) or data (0x3FFD) register.
inline uint8_t fdcRead(_spectrumPlus3 *m, const _z80 *cpu, uint16_t port) {
    catchUpBeforeFdcRead(m, cpu);
    return (port & 0x1000) ? zphUpd765In(m->upd765, 1) : zphUpd765Status(m->upd765);
}

// The +2A family's bus with the controller's ports read in line: a disk
// transfer polls them thousands of times a frame.
struct BusPlus3 : BusPlus2AFamily<CorePlus3> {
    static uint8_t in(_z80 *cpu, uint16_t port) {
        if ((port & 0xE003) == 0x2001) return fdcRead(machineOf(cpu), cpu, port);
        return sPlus3_in(cpu, port);
    }
};

int runChosen(_spectrumPlus3 *m, int now, int limit) {
    const _z80 *cpu = m->cpu;
    if (cpu->get == s48k_get && cpu->set == sPlus3_set && cpu->contentionMreq == sPlus3_contention &&
        cpu->contentionNoMreq == sPlus2A_contentionIO && cpu->contentionIO == sPlus2A_contentionIO &&
        cpu->in == sPlus3_in)
        return runInstructions<CorePlus3, BusPlus3, true>(m, now, limit);
    return runInstructions<CorePlus3, void>(m, now, limit);
}

// The drive sounds, made once: the motor's hum over one turn of the disk
// (300 rpm: 0.2 s, so the loop joins without a seam) and one head step's
// click followed by the quiet until the next step (6 ms).
constexpr double kRate = 192000.0;
std::vector<int16_t> motorLoop, seekLoop;
std::once_flag soundsOnce;

void makeDriveSounds() {
    const double pi = std::acos(-1.0);
    const int motorLength = static_cast<int>(kRate / 5);
    motorLoop.resize(static_cast<size_t>(motorLength));
    uint32_t noise = 12345;
    double hiss = 0;
    for (int i = 0; i < motorLength; ++i) {
        const double t = i / kRate;
        // Harmonics of the spindle motor (multiples of 5 Hz), a thump once
        // a turn and some low-passed hiss of the disk in its jacket.
        double v = 3000 * std::sin(2 * pi * 50 * t) + 1800 * std::sin(2 * pi * 100 * t + 0.7) +
                   1000 * std::sin(2 * pi * 150 * t + 1.9);
        const double phase = t * 5 - std::floor(t * 5);
        v += 1500 * std::exp(-phase * 60) * std::sin(2 * pi * 400 * t);
        noise = noise * 1664525u + 1013904223u;
        hiss += 0.02 * ((static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 1600 - hiss);
        v += hiss;
        motorLoop[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(std::fmax(-20000.0, std::fmin(20000.0, v))));
    }
    const int seekLength = static_cast<int>(kRate * 0.006);
    seekLoop.resize(static_cast<size_t>(seekLength));
    for (int i = 0; i < seekLength; ++i) {
        const double t = i / kRate;
        const double v = std::exp(-t / 0.0006) * (9000 * std::sin(2 * pi * 1800 * t) + 3000 * std::sin(2 * pi * 700 * t));
        seekLoop[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(v));
    }
}

}  // namespace

void initPlus3() {
    CorePlus3::tables.buildOnce(CorePlus3::kPaperLine, CorePlus3::kFirstContended, CorePlus3::kPattern);
    std::call_once(soundsOnce, makeDriveSounds);
}

zphDriveSound sPlus3_motorSound() {
    initPlus3();
    return {motorLoop.data(), motorLoop.data() + motorLoop.size()};
}

zphDriveSound sPlus3_seekSound() {
    initPlus3();
    return {seekLoop.data(), seekLoop.data() + seekLoop.size()};
}

void sPlus3_memoryConfig(_spectrumPlus3 *m, uint8_t v7f, uint8_t v1f) {
    plus2AMemoryConfig<CorePlus3>(m, v7f, v1f, sPlus3_set);
}

void sPlus3_set(_z80 *cpu, uint16_t address, uint8_t value) { plus2ASet<CorePlus3>(cpu, address, value); }

unsigned sPlus3_contention(_z80 *cpu, uint16_t address) { return plus2AContention<CorePlus3>(cpu, address); }

uint8_t sPlus3_in(_z80 *cpu, uint16_t port) {
    _spectrumPlus3 *m = machineOf(cpu);
    if (!(port & 1)) return ulaPortRead<CorePlus3>(m, port);
    if ((port & 0x8002) == 0x8000) return zphAY3819Xin(m->ay, m->aySelect);
    if ((port & 0xE002) == 0x2000) return fdcRead(m, cpu, port);
    if ((port & 0xFF) == 0x1F) return m->joyState;
    return 0xFF;
}

void sPlus3_out(_z80 *cpu, uint16_t port, uint8_t value) {
    _spectrumPlus3 *m = machineOf(cpu);
    // The motor changes the sound from this T-state on.
    if ((port & 0xF002) == 0x1000) fdcWrite(m, 0xFFFF, (value >> 3) & 1);
    if (plus2APagingWrite<CorePlus3>(m, port, value, sPlus3_memoryConfig)) return;
    if ((port & 0xF002) == 0x3000) return fdcWrite(m, 1, value);
    plus2AChipAndUlaWrite<CorePlus3>(m, port, value);
}

uint8_t sPlus3_AYin(_zphAY3819XT *ay) {
    return floatingBus128kRule(static_cast<const _spectrumPlus3 *>(ay->tag), CorePlus3::tables.tLine);
}

uint32_t *stepPlus3(_spectrum *s, bool fast, uint32_t *px) {
    _spectrumPlus3 *m = reinterpret_cast<_spectrumPlus3 *>(s);
    return fast ? stepBody<CorePlus3, true>(m, px) : stepBody<CorePlus3, false>(m, px);
}

uint32_t *framePlus3(_spectrum *s, bool fast, uint32_t *px) {
    _spectrumPlus3 *m = reinterpret_cast<_spectrumPlus3 *>(s);
    return fast ? runFrameWhole<CorePlus3, true>(m, px, runChosen)
                : runFrameWhole<CorePlus3, false>(m, px, runChosen);
}

void sPlus3_withDriveSamples(int16_t *out, const double *mixed, int count, const int32_t *drive) {
    int i = 0;
#if defined(__SSE2__)
    // Two pairs at a time, bounded and truncated as withDrive does (minpd
    // gives its second operand for a NaN), the sums saturated by packing.
    const __m128d scale = _mm_set1_pd(28672.0);
    const __m128d low = _mm_set1_pd(-131072.0), high = _mm_set1_pd(131072.0);
    auto bounded = [&](const double *v) {
        return _mm_cvttpd_epi32(_mm_max_pd(_mm_min_pd(_mm_mul_pd(_mm_loadu_pd(v), scale), high), low));
    };
    for (; i + 4 <= count; i += 4) {
        const int32_t first = drive[i / 2], second = drive[i / 2 + 1];
        const __m128i sums = _mm_add_epi32(_mm_unpacklo_epi64(bounded(mixed + i), bounded(mixed + i + 2)),
                                           _mm_set_epi32(second, second, first, first));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + i), _mm_packs_epi32(sums, _mm_setzero_si128()));
    }
#endif
    for (; i + 1 < count; i += 2) {
        out[i] = withDrive(mixed[i], drive[i / 2]);
        out[i + 1] = withDrive(mixed[i + 1], drive[i / 2]);
    }
}
