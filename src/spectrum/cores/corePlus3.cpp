#include "corePlus3.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

#include "corePlus2A.h"
#include "corePlus2AFamily.h"
#include "devices/zphUpd765.h"

namespace {

// A mixer output times 28672, bounded to +-131072 (a NaN to the upper bound)
// and truncated, in line rather than through the library's fmin and fmax.
inline int32_t bounded(double value) {
    const double scaled = 28672.0 * value;
    return static_cast<int32_t>(!(scaled <= 131072.0) ? 131072.0 : scaled < -131072.0 ? -131072.0 : scaled);
}

// Mixer output plus a drive sample, saturated to 16 bits.
inline int16_t withDrive(int32_t mixed, int32_t drive) {
    const int32_t v = mixed + drive;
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
    return m->catchUp != zphCatchUp::off && !(m->upd765->motorStatus && zphUpd765Seeking(m->upd765));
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
        if (!zphUpd765Stepping(h)) return count;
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
        // One drive sample per stereo pair, a block at a time.
        int32_t drive[64];
        for (int done = 0; done < count; done += 128) {
            const int n = std::min(128, count - done);
            driveStretches(m, n / 2, [&](int at, int pairs, const int16_t *motor, const int16_t *seek) {
                for (int k = 0; k < pairs; ++k) drive[at + k] = motor[k] + (seek ? seek[k] : 0);
            });
            sPlus3_withDriveSamples(out + done, mixed + done, n, drive);
        }
    }

    // `pairs` stereo pairs of one mixer output (mixed[0], mixed[1]) while
    // the motor runs, as storeSamples stores them.
    static void storeHeld(Record *m, int16_t *out, const double *mixed, int pairs) {
        driveStretches(m, pairs, [&](int at, int n, const int16_t *motor, const int16_t *seek) {
            sPlus3_withDriveHeld(out + 2 * at, mixed[0], mixed[1], n, motor, seek);
        });
    }

    // The drive's samples for the next `pairs` pairs, the motor's hum and
    // while the head seeks its clicks: each(at, n, motor, seek) for pairs at
    // .. at + n - 1, a stretch up to the end of either loop at a time (seek
    // null while the head is still).
    template <class Each>
    static void driveStretches(Record *m, int pairs, Each each) {
        const bool seeking = zphUpd765Seeking(m->upd765);
        for (int done = 0; done < pairs;) {
            std::ptrdiff_t n = std::min<std::ptrdiff_t>(pairs - done, m->motorLast - m->motorSound);
            if (seeking) n = std::min(n, m->seekLast - m->seekSound);
            each(done, static_cast<int>(n), m->motorSound, seeking ? m->seekSound : nullptr);
            done += static_cast<int>(n);
            if ((m->motorSound += n) == m->motorLast) m->motorSound = m->motor;
            if (seeking && (m->seekSound += n) == m->seekLast) m->seekSound = m->seek;
        }
    }
};

inline _spectrumPlus3 *machineOf(_z80 *cpu) { return plus2AMachineOf<CorePlus3>(cpu); }

// Before the CPU reads or writes the controller at the current step: the
// controller steps before the CPU within a T-state, so it is brought up to
// and including it.
void catchUpBeforeFdc(_spectrumPlus3 *m) {
    if (m->catchUp == zphCatchUp::off) return;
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
    if (m->catchUp == zphCatchUp::off) return;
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
    if (m->catchUp != zphCatchUp::off) noteQuiet(m);
}

// A motor write or a command byte: the beam and the controller up to the
// current step, in the way the old state asks for, then in the new one's.
void fdcWrite(_spectrumPlus3 *m, uint32_t reg, uint8_t value) {
    if (m->catchUp != zphCatchUp::off) {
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

// The ROM waits for each byte of a transfer with IN A,(C) and a JP P back
// to it. While the main status cannot change, pass after pass reads the
// same value and leaves the CPU as the pass before did, 22 T-states and
// three M1 cycles later. So at the IN's read of a status without bit 7 (the
// JP P jumps back), the passes whose reads come before the controller can
// next change (fdcQuiet) are taken in one go, and the first read after that
// is made at its own T-state; as long as this run of instructions would
// take those passes anyway, and where nothing delays them: the loop in
// uncontended memory (the family's ports never are). Returns what the IN
// reads.
[[gnu::noinline]] uint8_t pollStatus(_spectrumPlus3 *m, _z80 *cpu, uint16_t port, uint8_t status) {
    constexpr int64_t kPassT = 22, kPassM1 = 3;
    const uint16_t loop = static_cast<uint16_t>(cpu->pc - 2), last = static_cast<uint16_t>(cpu->pc + 2);
    if (m->catchUp == zphCatchUp::off || z80_slotContended(cpu, loop) || z80_slotContended(cpu, last)) return status;
    const auto byte = [cpu](unsigned a) { return z80_readPaged(cpu, static_cast<uint16_t>(a)); };
    if (byte(loop) != 0xED || byte(loop + 1u) != 0x78 || byte(cpu->pc) != 0xF2 ||
        (byte(cpu->pc + 1u) | byte(cpu->pc + 2u) << 8) != loop)
        return status;
    const auto pass = [cpu](int64_t passes) {
        cpu->clock = static_cast<uint32_t>(cpu->clock + passes * kPassT);
        cpu->rCount = static_cast<uint8_t>(cpu->rCount + passes * kPassM1);
    };
    while (!(status & 0x80)) {
        const int64_t now = cpu->clock, limit = cpu->runLimit, quiet = m->fdcQuiet;
        if (quiet <= now) break;
        // The first pass whose read may see the controller changed.
        const int64_t next = (quiet - 1 - now) / kPassT + 1;
        if (now + next * kPassT >= limit) {
            const int64_t passes = (std::min(limit, quiet) - 1 - now) / kPassT;
            if (passes > 0) pass(passes);
            break;
        }
        pass(next);
        status = fdcRead(m, cpu, port);
    }
    return status;
}

// The +2A family's bus with the controller's ports read in line: a disk
// transfer polls them thousands of times a frame.
struct BusPlus3 : BusPlus2AFamily<CorePlus3> {
    static uint8_t in(_z80 *cpu, uint16_t port) {
        if ((port & 0xE003) != 0x2001) return sPlus3_in(cpu, port);
        _spectrumPlus3 *m = machineOf(cpu);
        const uint8_t v = fdcRead(m, cpu, port);
        return (port & 0x1000) || (v & 0x80) ? v : pollStatus(m, cpu, port, v);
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

// The drive sounds: the motor's hum over one turn of the disk (300 rpm:
// 0.2 s, so the loop joins without a seam) and one head step's click
// followed by the quiet until the next step (6 ms). Their room is made with
// the first +3 (its record points into it); they are drawn the first time a
// motor turns on, since drawing them took most of a +3's set-up and no
// machine needs them before (a port write turning the motor on, or a frame
// that starts with it on, as after a snapshot, draws them first).
constexpr double kRate = 192000.0;
constexpr int kMotorLength = static_cast<int>(kRate / 5), kSeekLength = static_cast<int>(kRate * 0.006);
std::vector<int16_t> motorLoop, seekLoop;
std::once_flag roomOnce, soundsOnce;

void makeRoom() {
    motorLoop.resize(static_cast<size_t>(kMotorLength));
    seekLoop.resize(static_cast<size_t>(kSeekLength));
}

void drawDriveSounds() {
    const double pi = std::acos(-1.0);
    uint32_t noise = 12345;
    double hiss = 0;
    for (int i = 0; i < kMotorLength; ++i) {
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
    for (int i = 0; i < kSeekLength; ++i) {
        const double t = i / kRate;
        const double v = std::exp(-t / 0.0006) * (9000 * std::sin(2 * pi * 1800 * t) + 3000 * std::sin(2 * pi * 700 * t));
        seekLoop[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(v));
    }
}

// Before the motor's sound is first mixed.
inline void driveSoundsReady() { std::call_once(soundsOnce, drawDriveSounds); }

}  // namespace

void initPlus3() {
    CorePlus3::tables.buildOnce(CorePlus3::kPaperLine, CorePlus3::kFirstContended, CorePlus3::kPattern);
    std::call_once(roomOnce, makeRoom);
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

namespace {

// The motor changes the sound from this T-state on, whether or not the
// write pages.
bool motorWrite(_spectrumPlus3 *m, uint16_t, uint8_t value) {
    if (value & 0x08) driveSoundsReady();
    fdcWrite(m, 0xFFFF, (value >> 3) & 1);
    return false;
}
bool fdcDataWrite(_spectrumPlus3 *m, uint16_t, uint8_t value) {
    fdcWrite(m, 1, value);
    return true;
}
uint8_t fdcPortRead(_spectrumPlus3 *m, uint16_t port) { return fdcRead(m, m->cpu, port); }

// The +2A's ports with the controller's: the motor bit of 0x1FFD, the data
// register (0x3FFD) and, read, the main status (0x2FFD) and the data.
constexpr Port<_spectrumPlus3> kPlus3Ports[] = {
    {0xF002, 0x1000, nullptr, motorWrite},
    kPlus2APaging1ffdPort<CorePlus3, sPlus3_memoryConfig>,
    kPlus2APaging7ffdPort<CorePlus3, sPlus3_memoryConfig>,
    {0xF002, 0x3000, nullptr, fdcDataWrite},
    kUlaPort<CorePlus3>,
    kPlus2AAySelectPort<CorePlus3>,
    kPlus2AAyDataPort<CorePlus3>,
    {0xE002, 0x2000, fdcPortRead, nullptr},
    kKempstonPort<_spectrumPlus3>,
    kUnattachedPort<_spectrumPlus3>,
};

}  // namespace

uint8_t sPlus3_in(_z80 *cpu, uint16_t port) { return portRead<kPlus3Ports>(machineOf(cpu), port); }

void sPlus3_out(_z80 *cpu, uint16_t port, uint8_t value) { portWrite<kPlus3Ports>(machineOf(cpu), port, value); }

uint8_t sPlus3_AYin(_zphAY3819XT *ay) {
    return floatingBus128kRule(static_cast<const _spectrumPlus3 *>(ay->tag), CorePlus3::tables.tLine);
}

uint32_t *stepPlus3(_spectrum *s, bool fast, uint32_t *px) {
    _spectrumPlus3 *m = reinterpret_cast<_spectrumPlus3 *>(s);
    if (m->upd765->motorStatus) driveSoundsReady();
    return fast ? stepBody<CorePlus3, true>(m, px) : stepBody<CorePlus3, false>(m, px);
}

uint32_t *framePlus3(_spectrum *s, bool fast, uint32_t *px) {
    _spectrumPlus3 *m = reinterpret_cast<_spectrumPlus3 *>(s);
    if (m->upd765->motorStatus) driveSoundsReady();
    return fast ? runFrameWhole<CorePlus3, true>(m, px, runChosen)
                : runFrameWhole<CorePlus3, false>(m, px, runChosen);
}

void sPlus3_withDriveSamples(int16_t *out, const double *mixed, int count, const int32_t *drive) {
    int i = 0;
#if defined(__SSE2__)
    // Two pairs at a time, bounded and truncated as `bounded` does (minpd
    // gives its second operand for a NaN), the sums saturated by packing.
    const __m128d scale = _mm_set1_pd(28672.0);
    const __m128d low = _mm_set1_pd(-131072.0), high = _mm_set1_pd(131072.0);
    auto boundedTwo = [&](const double *v) {
        return _mm_cvttpd_epi32(_mm_max_pd(_mm_min_pd(_mm_mul_pd(_mm_loadu_pd(v), scale), high), low));
    };
    for (; i + 4 <= count; i += 4) {
        const int32_t first = drive[i / 2], second = drive[i / 2 + 1];
        const __m128i sums = _mm_add_epi32(_mm_unpacklo_epi64(boundedTwo(mixed + i), boundedTwo(mixed + i + 2)),
                                           _mm_set_epi32(second, second, first, first));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + i), _mm_packs_epi32(sums, _mm_setzero_si128()));
    }
#endif
    for (; i + 1 < count; i += 2) {
        out[i] = withDrive(bounded(mixed[i]), drive[i / 2]);
        out[i + 1] = withDrive(bounded(mixed[i + 1]), drive[i / 2]);
    }
}

void sPlus3_withDriveHeld(int16_t *out, double left, double right, int pairs, const int16_t *motor,
                          const int16_t *seek) {
    const int32_t l = bounded(left), r = bounded(right);
    const auto drive = [&](int k) { return int32_t{motor[k]} + (seek ? seek[k] : 0); };
    int k = 0;
#if defined(__SSE2__)
    // Four pairs at a time: the drive's samples widened to 32 bits, each
    // twice, the outputs added, the sums saturated by packing.
    const __m128i both = _mm_set_epi32(r, l, r, l);
    const auto widened = [](const int16_t *v) {
        const __m128i four = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(v));
        return _mm_srai_epi32(_mm_unpacklo_epi16(four, four), 16);
    };
    for (; k + 4 <= pairs; k += 4) {
        __m128i d = widened(motor + k);
        if (seek) d = _mm_add_epi32(d, widened(seek + k));
        const __m128i lo = _mm_add_epi32(_mm_unpacklo_epi32(d, d), both);
        const __m128i hi = _mm_add_epi32(_mm_unpackhi_epi32(d, d), both);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * k), _mm_packs_epi32(lo, hi));
    }
#endif
    for (; k < pairs; ++k) {
        out[2 * k] = withDrive(l, drive(k));
        out[2 * k + 1] = withDrive(r, drive(k));
    }
}
