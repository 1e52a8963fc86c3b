// The AY-3-8912 sound chip of the 128K family: sixteen registers, three
// square-wave tone generators, a noise generator, the envelope generator
// with its sixteen shapes, the mixer register and the two I/O port inputs.
//
// The machine's core clocks the chip at half the CPU clock (every odd
// T-state) and reads the three channel levels after each clock:
//
//   zphAY3819X ay;                            // R7 = 0xFF: all silent
//   _zphAY3819XT *h = ay.record();
//   h->deviceAIn = myPortA; h->tag = myMachine;
//   zphAY3819Xout(h, 7, 0x3E);                 // tone A only
//   for (;;) { zphAY3819Xstep(h); use(h->channel[0]); }
//
// The tone, noise and envelope generators advance once every eight clocks,
// but the levels change only at the ticks where a generator that is heard
// changes its output: a tone edge of a channel whose tone is on, a noise
// step while a channel hears the noise, an envelope step while a channel
// follows the envelope (or a register write). `zphAY3819XcallsToChange`
// says how many clocks lie ahead until such a tick, worked out from the
// counters, so a core can skip the quiet clocks (whole runs of generator
// ticks) with `zphAY3819Xskip` and stay exact. Where no register is written
// for a while, a `zphAY3819XRun` takes the clocks from one change of the
// levels to the next:
//
//   zphAY3819XRun run(h);
//   bool changed;
//   const uint32_t ran = run.toChange(1000, changed);
//   // the levels held for ran - 1 clocks; with `changed` the ran-th changed them
//   run.end();  // before anything else reads or writes the chip
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "zphDevice.h"

struct _zphAY3819XT;
// What the chip reads on one of its I/O ports.
typedef uint8_t (*zphAY3819XInF)(_zphAY3819XT *ay);

struct _zphAY3819XT {
    _zphDeviceT handle;           // step, in, out below
    _zphDeviceAudioT audioHandle; // the three levels at `channel`
    uint8_t r[16];                // R0-R15 as written
    uint32_t aC, bC, cC;          // tone counters
    uint32_t nC;                  // noise counter
    uint32_t eC;                  // envelope counter
    uint32_t eH;                  // envelope hold flag
    uint32_t eRs;                 // envelope restart requested by a write to R13
    int32_t eI;                   // envelope direction, +1 or -1
    uint32_t aL, bL, cL;          // tone outputs 0/1
    uint32_t nL;                  // noise output 0/1
    uint32_t eL;                  // envelope level 0..31
    uint32_t count;               // number of clocks
    void *tag;                    // the machine record, for the port inputs
    zphAY3819XInF deviceAIn, deviceBIn;
    // Working state after the fields the debugger's scripts know:
    double channel[3];            // levels of A, B, C after the last clock
    uint32_t changed;             // a register was written since the last clock
    uint32_t noiseShift;          // the noise generator's 17-bit shift register
};

// One chip clock (zphAY3819XstepInline where the caller wants it inlined).
void zphAY3819Xstep(_zphAY3819XT *ay);
// Register read, with the chip's read masks and the port inputs.
uint8_t zphAY3819Xin(_zphAY3819XT *ay, uint32_t reg);
// Register write; a write to R13 restarts the envelope at the next tick.
void zphAY3819Xout(_zphAY3819XT *ay, uint32_t reg, uint8_t value);
// Whether writing `value` to register `reg` may change what the chip sounds:
// not for its I/O ports, nor for a register written with the value it holds
// (but R13, whose every write restarts the envelope).
inline bool zphAY3819XwriteSounds(const _zphAY3819XT *ay, uint32_t reg, uint8_t value) {
    reg &= 15;
    return reg == 13 || (reg < 14 && ay->r[reg] != value);
}
// Clocks until (and including) the next one that may change the outputs: 1
// after a register write, else the distance to the next generator tick at
// which a heard generator changes (at most kZphAY3819XfarClocks).
uint32_t zphAY3819XclocksToEvent(const _zphAY3819XT *ay);
inline uint32_t zphAY3819XcallsToChange(const _zphAY3819XT *ay) {
    return ay->changed ? 1 : zphAY3819XclocksToEvent(ay);
}
constexpr uint32_t kZphAY3819XfarClocks = 1u << 22;
// `n` clocks of a silent chip, or clocks that are known to change nothing
// (all before the one that zphAY3819XcallsToChange names): the generators
// advance exactly as n calls of zphAY3819Xstep would leave them, without
// stepping each clock.
void zphAY3819Xadvance(_zphAY3819XT *ay, uint32_t n);
inline void zphAY3819Xskip(_zphAY3819XT *ay, uint32_t n) {
    if ((ay->count & 7) + n < 8) ay->count += n;  // no generator tick
    else zphAY3819Xadvance(ay, n);
}
// True while every channel is at volume 0 whatever the generators do, and
// the levels already show it: until a register write the chip is silent.
inline bool zphAY3819Xsilent(const _zphAY3819XT *ay) {
    return !ay->changed && ((ay->r[8] | ay->r[9] | ay->r[10]) & 0x1F) == 0 && ay->channel[0] == 0.0 &&
           ay->channel[1] == 0.0 && ay->channel[2] == 0.0;
}

// The level of each 4-bit volume, logarithmic, 1.0 at 15. The values are
// multiples of 1/65536, so that sums of them over whole T-states are exact
// and do not depend on how the T-states were grouped.
extern const double zphAY3819XVolume[16];

// The envelope generator's tick.
void zphAY3819Xenvelope(_zphAY3819XT *ay);

inline double zphAY3819Xoutput(const _zphAY3819XT *ay, int channel, uint32_t toneLevel) {
    const uint8_t mix = ay->r[7];
    const bool gate = ((mix >> channel) & 1 || toneLevel) && ((mix >> (channel + 3)) & 1 || ay->nL);
    if (!gate) return 0.0;
    const uint8_t amplitude = ay->r[8 + channel];
    const uint32_t level = (amplitude & 0x10) ? ay->eL >> 1 : amplitude & 0x0F;
    return zphAY3819XVolume[level];
}

inline bool zphAY3819Xtone(uint32_t &counter, uint32_t &output, uint8_t low, uint8_t high) {
    const uint32_t period = static_cast<uint32_t>((high & 0x0F) << 8 | low);
    if (++counter < period) return false;
    output ^= 1;
    counter = 0;
    return true;
}

// The noise generator: a 17-bit shift register fed back from bits 0 and 3.
constexpr uint32_t zphAY3819XnoiseShifted(uint32_t r) { return (r >> 1) | (((r ^ (r >> 3)) & 1) << 16); }

inline void zphAY3819XstepInline(_zphAY3819XT *ay) {
    bool outputs = ay->changed;
    ay->changed = 0;
    if ((++ay->count & 7) == 0) {
        outputs |= zphAY3819Xtone(ay->aC, ay->aL, ay->r[0], ay->r[1]);
        outputs |= zphAY3819Xtone(ay->bC, ay->bL, ay->r[2], ay->r[3]);
        outputs |= zphAY3819Xtone(ay->cC, ay->cL, ay->r[4], ay->r[5]);
        // Noise ticks on half the generator ticks; its period is five bits.
        if (!(ay->count & 16) && ++ay->nC >= static_cast<uint32_t>(ay->r[6] & 0x1F)) {
            ay->nC = 0;
            const uint32_t r = ay->noiseShift;
            const uint32_t bit = r & 1;
            ay->noiseShift = zphAY3819XnoiseShifted(r);
            outputs |= bit != ay->nL;
            ay->nL = bit;
        }
        const uint32_t level = ay->eL;
        zphAY3819Xenvelope(ay);
        outputs |= level != ay->eL;
    }
    // The levels follow from the registers and the generators' outputs:
    // worked out again only when one of them changed.
    if (outputs) {
        ay->channel[0] = zphAY3819Xoutput(ay, 0, ay->aL);
        ay->channel[1] = zphAY3819Xoutput(ay, 1, ay->bL);
        ay->channel[2] = zphAY3819Xoutput(ay, 2, ay->cL);
    }
}

// Clocks of the chip in which no register is written, from one change of
// its levels to the next. Only the generators that a channel hears are
// ticked as the clocks go (at their ticks that may change the levels, their
// counters brought up over the quiet ticks between); the others, and an
// envelope that can change nothing but its counter, are brought up at the
// end. Until then the chip's levels (`channel`) are the only part of it to
// read, and nothing may write it.
class zphAY3819XRun {
public:
    explicit zphAY3819XRun(_zphAY3819XT *ay);
    ~zphAY3819XRun() { end(); }
    zphAY3819XRun(const zphAY3819XRun &) = delete;
    zphAY3819XRun &operator=(const zphAY3819XRun &) = delete;

    // Clocks the chip through the next `limit` clocks, up to the first of
    // them that changes its levels: returns the clocks run, and in `changed`
    // whether the last of them changed the levels (when it did not, all
    // `limit` ran).
    uint32_t toChange(uint32_t limit, bool &changed);
    // Every generator brought up to the clocks run: the chip as that many
    // calls of zphAY3819Xstep would leave it. Ends the run.
    void end();

private:
    void schedule();

    // The generators brought up as the clocks go, tones 0-2, the noise and
    // the envelope: `next` the tick (the one that brings `count` to 8 times
    // it) at which each may next change the levels, or kNever; `last` the
    // tick its counter has counted to.
    static constexpr uint64_t kNever = UINT64_MAX;
    enum : int { kNoise = 3, kEnvelope = 4 };
    _zphAY3819XT *ay_;
    bool scheduled_ = false, ended_ = false;
    unsigned heardTones_ = 0;
    bool heardNoise_ = false;
    // `count` at the run's start and now (not wrapped), and where the
    // envelope is to be brought up from at the end (kNever: it is ticked as
    // the clocks go).
    uint64_t start_ = 0, now_ = 0, envelopeLateFrom_ = 0;
    uint64_t next_[5], last_[5];
    uint32_t periods_[5];  // of the tones, the noise and the envelope
    uint32_t shifts_ = 0;  // the noise's shifts up to the one that changes its output
    // The noise ticks from one shift to the next.
    uint32_t noiseEvery() const { return periods_[kNoise] > 1 ? periods_[kNoise] : 1; }
    // Each channel's mixer bits (tone off, noise off: where the gate ignores
    // that output) and volume (-1: the envelope's). (Of a type the chip's
    // counters cannot alias.)
    bool toneOff_[3], noiseOff_[3];
    double volume_[3];
};

class zphAY3819X : public zphDevice {
public:
    zphAY3819X();
    zphAY3819X(const zphAY3819X &) = delete;
    zphAY3819X &operator=(const zphAY3819X &) = delete;

    _zphAY3819XT *record() { return &h; }
    // Every register, counter and output to 0 (R7 included: all enabled, all
    // at volume 0).
    void reset() override;
    // {"r": the 16 register values}.
    std::map<std::string, std::vector<int>> snapshotAy() const;
    // Loads the 16 registers of such a dictionary (a missing or short list
    // changes nothing); the envelope restarts from the loaded R13.
    void loadAy(const std::map<std::string, std::vector<int>> &snapshot);

private:
    _zphAY3819XT h;
};
