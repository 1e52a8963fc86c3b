#include "corePlus3.h"

#include <cmath>
#include <mutex>
#include <vector>

#include "corePlus2A.h"
#include "corePlus2AFamily.h"
#include "devices/zphUpd765.h"

namespace {

void countLeds(_spectrumPlus3 *m, const zphUpd765S *h, uint32_t steps) {
    if (h->led[0] || h->led[2]) m->ledA += steps;
    if (h->led[1] || h->led[3]) m->ledB += steps;
}

// Mixer output plus a drive sample, saturated to 16 bits.
inline int16_t withDrive(double value, int32_t drive) {
    const double s = std::fmax(-131072.0, std::fmin(131072.0, 28672.0 * value));
    const int32_t v = static_cast<int32_t>(s) + drive;
    return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// While the CPU runs ahead of the beam with the motor off, nothing the beam
// does depends on the controller: it keeps a clock of its own (fdcDone) and
// is brought up only when the CPU reaches it, so that polling its status
// costs no catching up of picture and sound. With the motor on, the sound
// follows its seek state, and it steps along with the beam.
inline bool ownClock(const _spectrumPlus3 *m) { return m->catchUp && !m->upd765->motorStatus; }

struct CorePlus3 : CorePlus2AFamily<_spectrumPlus3> {
    static constexpr bool kFdc = true;

    static int fdcChunk(const Record *m, int count) { return ownClock(m) ? count : quietRun(m, count); }
    static void fdcRun(Record *m, int count) {
        if (!ownClock(m)) steps(m, count);
    }
    static void fdcRunStart(Record *m, int now) {
        m->fdcAhead = 0;
        m->fdcDone = now;
    }
    static void fdcCaughtUp(Record *m, int target) {
        if (ownClock(m)) advanceTo(m, target);
    }
    // The controller's own clock up to (not including) frame T-state target.
    static void advanceTo(Record *m, int target) {
        while (m->fdcDone < target) {
            const int chunk = quietRun(m, target - m->fdcDone);
            steps(m, chunk);
            m->fdcDone += chunk;
        }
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

    // `count` T-states of the controller while it is powered: one with its
    // own step, more (a quiet run) with the same arithmetic in bulk.
    static void steps(Record *m, int count) {
        zphUpd765S *h = m->upd765;
        if (!h->power) return;
        if (count == 1) {
            zphUpd765Step(h);
            countLeds(m, h, 1);
            return;
        }
        uint32_t steps = static_cast<uint32_t>(count);
        if (h->delay) {
            for (unsigned u = 0; u < 4; ++u)
                if (!h->headBlock[u]) h->headUnload[u] -= std::min(steps, h->headUnload[u]);
            h->delay -= steps;
        } else {
            // Each step counts down the running head-unload timers and powers
            // the controller for as many of them (plus one while a command
            // is under way); with none left and no command it stops.
            const bool busy = h->wstate || h->rstate;
            uint32_t longest = 0;
            for (unsigned u = 0; u < 4; ++u)
                if (!h->headBlock[u]) longest = std::max(longest, h->headUnload[u]);
            if (!busy) steps = std::min(steps, longest + 1);
            uint32_t running = 0;
            for (unsigned u = 0; u < 4; ++u) {
                if (h->headBlock[u]) continue;
                if (h->headUnload[u] >= steps) ++running;
                h->headUnload[u] -= std::min(steps, h->headUnload[u]);
            }
            h->power = running + (busy ? 1 : 0);
        }
        countLeds(m, h, steps);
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
        for (int i = 0; i + 1 < count; i += 2) {
            int32_t drive = *m->motorSound;
            if (++m->motorSound == m->motorLast) m->motorSound = m->motor;
            if (seeking) {
                drive += *m->seekSound;
                if (++m->seekSound == m->seekLast) m->seekSound = m->seek;
            }
            out[i] = withDrive(mixed[i], drive);
            out[i + 1] = withDrive(mixed[i + 1], drive);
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
}

// A motor write: the beam and the controller up to the current step, in the
// way the old motor state asks for, then in the new one's (stepping along
// with the beam, already past the current T-state, or on its own clock).
void switchMotor(_spectrumPlus3 *m, uint8_t on) {
    if (m->catchUp) {
        catchUpBeforeChange<CorePlus3>(m);
        catchUpBeforeFdc(m);
    }
    zphUpd765Out(m->upd765, 0xFFFF, on);
    if (!m->catchUp) return;
    const int now = beamIndex(m->cpu);
    if (on) {
        m->fdcAhead = 1;
    } else {
        m->fdcAhead = 0;
        m->fdcDone = now + 1;
    }
}

int runChosen(_spectrumPlus3 *m, int now, int limit) {
    const _z80 *cpu = m->cpu;
    if (cpu->get == s48k_get && cpu->set == sPlus3_set && cpu->contentionMreq == sPlus3_contention &&
        cpu->contentionNoMreq == sPlus2A_contentionIO && cpu->contentionIO == sPlus2A_contentionIO)
        return runInstructions<CorePlus3, BusPlus2AFamily<CorePlus3>>(m, now, limit);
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
    if ((port & 0xF002) == 0x2000 || (port & 0xF002) == 0x3000) {
        catchUpBeforeFdc(m);
        return zphUpd765In(m->upd765, (port & 0xF002) == 0x2000 ? 0 : 1);
    }
    if ((port & 0xFF) == 0x1F) return m->joyState;
    return 0xFF;
}

void sPlus3_out(_z80 *cpu, uint16_t port, uint8_t value) {
    _spectrumPlus3 *m = machineOf(cpu);
    // The motor changes the sound from this T-state on.
    if ((port & 0xF002) == 0x1000) switchMotor(m, (value >> 3) & 1);
    if (plus2APagingWrite<CorePlus3>(m, port, value, sPlus3_memoryConfig)) return;
    if ((port & 0xF002) == 0x3000) {
        catchUpBeforeFdc(m);
        zphUpd765Out(m->upd765, 1, value);
        return;
    }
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
