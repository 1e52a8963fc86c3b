#include "zphAY3819X.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// The chip's volume curve, as measured on the real chip.
constexpr double kMeasuredVolume[16] = {0.0,    0.0079, 0.0141, 0.0202, 0.0299, 0.0404,
                                        0.058,  0.0773, 0.1107, 0.1485, 0.2109, 0.2812,
                                        0.4007, 0.5351, 0.7583, 1.0};

constexpr double dyadic(double v) {
    // Nearest multiple of 1/65536 (the values are positive).
    return static_cast<double>(static_cast<long long>(v * 65536.0 + 0.5)) / 65536.0;
}

void stepHandle(void *chip) { zphAY3819Xstep(static_cast<_zphAY3819XT *>(chip)); }
uint8_t inHandle(void *chip, uint32_t reg) { return zphAY3819Xin(static_cast<_zphAY3819XT *>(chip), reg); }
void outHandle(void *chip, uint32_t reg, uint8_t value) {
    zphAY3819Xout(static_cast<_zphAY3819XT *>(chip), reg, value);
}

uint8_t floating(_zphAY3819XT *) { return 0xFF; }

// True when further envelope ticks change nothing but its counter: a held
// or ended shape, or the direction 0 that a reset leaves until R13 is
// written (then only a first hold may still be taken).
bool envelopeFixed(const _zphAY3819XT *ay) {
    if (ay->eRs) return false;
    const uint8_t shape = ay->r[13];
    const bool cont = shape & 8, alternate = shape & 2, hold = shape & 1;
    if (ay->eI != 0) return ay->eH && (!cont || hold);
    const uint32_t b = ay->eL;
    bool setsHold = false;
    if (!cont) setsHold = b == 31;
    else if (hold) setsHold = alternate ? b == 31 : b == 30;
    else if (alternate) {
        if (b == 31) return false;  // turns the direction round
        setsHold = b == 30;
    }
    return !setsHold || ay->eH;
}

// A counter that restarts from 0 when a tick brings it to `period` (at every
// tick for periods 0 and 1), as the tone, noise and envelope counters do:
// the ticks until (and including) the one at which it restarts.
uint32_t ticksToRestart(uint32_t counter, uint32_t period) {
    return counter + 1 >= period ? 1 : period - counter;
}

// `ticks` ticks of such a counter; returns how many times it restarted.
uint32_t countTicks(uint32_t &counter, uint32_t period, uint32_t ticks) {
    if (ticks == 0) return 0;
    if (period <= 1) {
        counter = 0;
        return ticks;
    }
    const uint32_t first = ticksToRestart(counter, period);
    if (ticks < first) {
        counter += ticks;
        return 0;
    }
    counter = (ticks - first) % period;
    return 1 + (ticks - first) / period;
}

// The noise generator's 17-bit shift register is linear over GF(2): k shifts
// are the matrix of one shift to the k-th power, applied four bits of the
// register at a time. kNoiseJump.nibble[j][p][v] is the state that 2^j
// shifts make of the state v << (4 p).
struct NoiseJumps {
    uint32_t nibble[32][5][16];
};

constexpr uint32_t applyJump(const uint32_t (&nibble)[5][16], uint32_t r) {
    return nibble[0][r & 15] ^ nibble[1][(r >> 4) & 15] ^ nibble[2][(r >> 8) & 15] ^ nibble[3][(r >> 12) & 15] ^
           nibble[4][(r >> 16) & 1];
}

constexpr NoiseJumps makeNoiseJumps() {
    NoiseJumps n{};
    for (int p = 0; p < 5; ++p)
        for (uint32_t v = 0; v < 16; ++v) n.nibble[0][p][v] = zphAY3819XnoiseShifted((v << (4 * p)) & 0x1FFFF);
    for (int j = 1; j < 32; ++j)
        for (int p = 0; p < 5; ++p)
            for (uint32_t v = 0; v < 16; ++v)
                n.nibble[j][p][v] = applyJump(n.nibble[j - 1], applyJump(n.nibble[j - 1], (v << (4 * p)) & 0x1FFFF));
    return n;
}

constexpr NoiseJumps kNoiseJump = makeNoiseJumps();

// The register after `shifts` shifts (a register of 17 bits).
uint32_t noiseAfter(uint32_t r, uint32_t shifts) {
    for (int j = 0; shifts; ++j, shifts >>= 1)
        if (shifts & 1) r = applyJump(kNoiseJump.nibble[j], r);
    return r;
}

}  // namespace

const double zphAY3819XVolume[16] = {
    dyadic(kMeasuredVolume[0]),  dyadic(kMeasuredVolume[1]),  dyadic(kMeasuredVolume[2]),
    dyadic(kMeasuredVolume[3]),  dyadic(kMeasuredVolume[4]),  dyadic(kMeasuredVolume[5]),
    dyadic(kMeasuredVolume[6]),  dyadic(kMeasuredVolume[7]),  dyadic(kMeasuredVolume[8]),
    dyadic(kMeasuredVolume[9]),  dyadic(kMeasuredVolume[10]), dyadic(kMeasuredVolume[11]),
    dyadic(kMeasuredVolume[12]), dyadic(kMeasuredVolume[13]), dyadic(kMeasuredVolume[14]),
    dyadic(kMeasuredVolume[15])};

void zphAY3819Xstep(_zphAY3819XT *ay) { zphAY3819XstepInline(ay); }

namespace {

// The generator ticks of the clocks that bring `count` from a to b: the
// clocks that bring it to a multiple of 8; noise ticks those of them with bit
// 4 clear (count 0 or 8 mod 32).
struct Ticks {
    uint32_t all, noise;
};
Ticks ticksBetween(uint64_t a, uint64_t b) {
    return {static_cast<uint32_t>(b / 8 - a / 8),
            static_cast<uint32_t>((b / 32 + (b + 24) / 32) - (a / 32 + (a + 24) / 32))};
}

uint32_t tonePeriod(const _zphAY3819XT *ay, int c) {
    return static_cast<uint32_t>((ay->r[2 * c + 1] & 0x0F) << 8 | ay->r[2 * c]);
}
uint32_t envelopePeriod(const _zphAY3819XT *ay) { return static_cast<uint32_t>(ay->r[11] | ay->r[12] << 8); }

// Tone c over `ticks` generator ticks.
void tickTone(_zphAY3819XT *ay, int c, uint32_t ticks) {
    uint32_t *counters[3] = {&ay->aC, &ay->bC, &ay->cC}, *levels[3] = {&ay->aL, &ay->bL, &ay->cL};
    *levels[c] ^= countTicks(*counters[c], tonePeriod(ay, c), ticks) & 1;
}

// The noise over `noiseTicks` noise ticks. Its output is bit 0 of the
// register before its last shift. (A register with bits above 16, which
// only a shift by shift run clears, takes that run.)
void tickNoise(_zphAY3819XT *ay, uint32_t noiseTicks) {
    uint32_t shifts = countTicks(ay->nC, ay->r[6] & 0x1F, noiseTicks);
    for (; shifts > 0 && (ay->noiseShift >> 17); --shifts) {
        ay->nL = ay->noiseShift & 1;
        ay->noiseShift = zphAY3819XnoiseShifted(ay->noiseShift);
    }
    if (shifts) {
        const uint32_t r = noiseAfter(ay->noiseShift, shifts - 1);
        ay->nL = r & 1;
        ay->noiseShift = zphAY3819XnoiseShifted(r);
    }
}

// The envelope over `ticks` generator ticks, from step to step (the ticks
// between two steps only count) until nothing but its counter can change,
// then only its counter.
void tickEnvelope(_zphAY3819XT *ay, uint32_t ticks) {
    const uint32_t period = envelopePeriod(ay);
    while (ticks > 0 && !envelopeFixed(ay)) {
        if (!ay->eRs) {
            const uint32_t quiet = ticksToRestart(ay->eC, period) - 1;
            if (ticks <= quiet) {
                ay->eC += ticks;
                return;
            }
            ay->eC += quiet;
            ticks -= quiet;
        }
        zphAY3819Xenvelope(ay);
        --ticks;
    }
    if (ticks > 0) countTicks(ay->eC, period, ticks);
}

// Noise ticks are the ticks that bring `count` to 8 i with bit 1 of i
// clear: how many of them have i at most `i`.
uint64_t noiseTicksTo(uint64_t i) { return 2 * (i >> 2) + std::min<uint64_t>((i & 3) + 1, 2); }

// From tick i (count 8 i) on, how many ticks until the k-th noise tick after
// it (k >= 1).
uint64_t ticksToNoiseTick(uint64_t i, uint64_t k) {
    const uint64_t m = noiseTicksTo(i) + k - 1;  // that noise tick's number, from 0
    return 4 * (m >> 1) + (m & 1) - i;
}

// How many shifts of the noise register `r` until the noise output differs
// from `output` (the output at a shift is bit 0 of the register before it,
// so the next 17 are its bits 0-16), or 17 when the next 17 keep it.
uint32_t shiftsToChange(uint32_t r, uint32_t output) {
    const uint32_t differ = (output ? ~r : r) & 0x1FFFF;
    return differ ? static_cast<uint32_t>(std::countr_zero(differ)) + 1 : 17;
}

// The generators that a channel hears, for the registers as they stand:
// the tones of channels at a volume above 0 with the tone on, the noise when
// such a channel has it on, the envelope when a channel follows it.
struct Hearing {
    unsigned tones = 0;
    bool noise = false, envelope = false;
    explicit Hearing(const _zphAY3819XT *ay) {
        const uint8_t mix = ay->r[7];
        for (int c = 0; c < 3; ++c) {
            const uint8_t amplitude = ay->r[8 + c];
            if ((amplitude & 0x1F) == 0) continue;  // volume 0 whatever the generators do
            if (!((mix >> c) & 1)) tones |= 1u << c;
            noise = noise || !((mix >> (c + 3)) & 1);
            envelope = envelope || (amplitude & 0x10);
        }
    }
};

}  // namespace

void zphAY3819Xadvance(_zphAY3819XT *ay, uint32_t n) {
    if (n == 0) return;
    ay->changed = 0;
    const uint64_t a = ay->count, b = a + n;
    const Ticks ticks = ticksBetween(a, b);
    ay->count = static_cast<uint32_t>(b);
    if (ticks.all == 0) return;
    for (int c = 0; c < 3; ++c) tickTone(ay, c, ticks.all);
    tickNoise(ay, ticks.noise);
    tickEnvelope(ay, ticks.all);
}

uint32_t zphAY3819XclocksToEvent(const _zphAY3819XT *ay) {
    // In generator ticks from now: the first at which a heard tone flips or
    // a followed envelope steps.
    uint32_t ticks = kZphAY3819XfarClocks / 8;
    const Hearing hearing(ay);
    const uint32_t counters[3] = {ay->aC, ay->bC, ay->cC};
    for (int c = 0; c < 3; ++c)
        if (hearing.tones >> c & 1) ticks = std::min(ticks, ticksToRestart(counters[c], tonePeriod(ay, c)));
    if (hearing.envelope && !envelopeFixed(ay))
        ticks = std::min(ticks, ay->eRs ? 1 : ticksToRestart(ay->eC, envelopePeriod(ay)));
    const uint32_t phase = ay->count & 7;
    uint32_t clocks = 8 - phase + 8 * (ticks - 1);
    if (hearing.noise) {
        // The noise's next shift, the k-th noise tick after the last
        // generator tick `count` reached.
        const uint64_t tick = ay->count / 8;
        const uint64_t toShift = ticksToNoiseTick(tick, ticksToRestart(ay->nC, ay->r[6] & 0x1F));
        clocks = std::min(clocks, static_cast<uint32_t>(8 * (tick + toShift) - ay->count));
    }
    return clocks;
}

zphAY3819XRun::zphAY3819XRun(_zphAY3819XT *ay) : ay_(ay) {}

void zphAY3819XRun::schedule() {
    scheduled_ = true;
    _zphAY3819XT *ay = ay_;
    const Hearing hearing(ay);
    heardTones_ = hearing.tones;
    heardNoise_ = hearing.noise;
    for (int c = 0; c < 3; ++c) {
        periods_[c] = tonePeriod(ay, c);
        toneOff_[c] = (ay->r[7] >> c) & 1;
        noiseOff_[c] = (ay->r[7] >> (c + 3)) & 1;
        const uint8_t amplitude = ay->r[8 + c];
        volume_[c] = (amplitude & 0x10) ? -1 : zphAY3819XVolume[amplitude & 0x0F];
    }
    periods_[kNoise] = ay->r[6] & 0x1F;
    periods_[kEnvelope] = envelopePeriod(ay);
    start_ = now_ = ay->count;
    const uint64_t done = start_ / 8;
    uint32_t *counters[3] = {&ay->aC, &ay->bC, &ay->cC};
    for (int k = 0; k < 5; ++k) next_[k] = kNever, last_[k] = done;
    for (int c = 0; c < 3; ++c)
        if (heardTones_ >> c & 1) next_[c] = done + ticksToRestart(*counters[c], periods_[c]);
    if (heardNoise_) {
        // The noise's next shift that changes its output.
        shifts_ = shiftsToChange(ay->noiseShift, ay->nL);
        const uint64_t noiseTicks = ticksToRestart(ay->nC, periods_[kNoise]) + (shifts_ - 1) * noiseEvery();
        next_[kNoise] = done + ticksToNoiseTick(done, noiseTicks);
    }
    envelopeLateFrom_ = start_;
    if (hearing.envelope && !envelopeFixed(ay)) {
        next_[kEnvelope] = done + (ay->eRs ? 1 : ticksToRestart(ay->eC, periods_[kEnvelope]));
        envelopeLateFrom_ = kNever;
    }
}

uint32_t zphAY3819XRun::toChange(uint32_t limit, bool &changed) {
    _zphAY3819XT *ay = ay_;
    changed = false;
    if (limit == 0) return 0;
    const double before[3] = {ay->channel[0], ay->channel[1], ay->channel[2]};
    auto same = [&](const double (&now)[3]) {
        return now[0] == before[0] && now[1] == before[1] && now[2] == before[2];
    };
    uint32_t ran = 0;
    if (!scheduled_) {
        if (ay->changed) {
            // The first clock after a write works the levels out again.
            zphAY3819XstepInline(ay);
            ran = 1;
            changed = !same(ay->channel);
            if (changed || limit == 1) return 1;
        }
        schedule();
    }
    uint32_t *counters[3] = {&ay->aC, &ay->bC, &ay->cC}, *tones[3] = {&ay->aL, &ay->bL, &ay->cL};
    const uint64_t from = now_, end = now_ + (limit - ran);
    now_ = end;
    for (;;) {
        const uint64_t early = std::min(next_[0], next_[1]), late = std::min(next_[2], next_[kNoise]);
        const uint64_t tick = std::min(std::min(early, late), next_[kEnvelope]);
        if (8 * tick > end) break;
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) {
            if (next_[c] != tick) continue;
            *counters[c] += static_cast<uint32_t>(tick - last_[c] - 1);
            zphAY3819Xtone(*counters[c], *tones[c], ay->r[2 * c], ay->r[2 * c + 1]);
            last_[c] = tick;
            next_[c] = tick + ticksToRestart(*counters[c], periods_[c]);
        }
        if (next_[kNoise] == tick) {
            // The noise ticks at which the noise shifts up to this one, at
            // which its output changes (or the 17th shift).
            ay->nC = 0;
            for (uint32_t k = 0; k < shifts_; ++k) {
                ay->nL = ay->noiseShift & 1;
                ay->noiseShift = zphAY3819XnoiseShifted(ay->noiseShift);
            }
            last_[kNoise] = tick;
            shifts_ = shiftsToChange(ay->noiseShift, ay->nL);
            next_[kNoise] = tick + ticksToNoiseTick(tick, shifts_ * noiseEvery());
        }
        if (next_[kEnvelope] == tick) {
            ay->eC += static_cast<uint32_t>(tick - last_[kEnvelope] - 1);
            zphAY3819Xenvelope(ay);
            last_[kEnvelope] = tick;
            if (envelopeFixed(ay)) {
                next_[kEnvelope] = kNever;
                envelopeLateFrom_ = 8 * tick;
            } else {
                next_[kEnvelope] = tick + (ay->eRs ? 1 : ticksToRestart(ay->eC, periods_[kEnvelope]));
            }
        }
        // The levels: a channel's gate ignores the outputs its mixer bits
        // turn off; its volume is fixed or the envelope's.
        const uint32_t noise = ay->nL;
        const double envelope = zphAY3819XVolume[ay->eL >> 1];
        double now[3];
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c)
            now[c] = ((toneOff_[c] || *tones[c]) && (noiseOff_[c] || noise)) ? (volume_[c] >= 0 ? volume_[c] : envelope)
                                                                              : 0.0;
        std::copy_n(now, 3, ay->channel);
        if (!same(now)) {
            changed = true;
            now_ = 8 * tick;
            break;
        }
    }
    return ran + static_cast<uint32_t>(now_ - from);
}

void zphAY3819XRun::end() {
    if (ended_) return;
    ended_ = true;
    if (!scheduled_) return;
    _zphAY3819XT *ay = ay_;
    ay->count = static_cast<uint32_t>(now_);
    // The generators brought up as the clocks went, up to the run's end
    // (none restarts before it); the others over the whole run.
    uint32_t *counters[3] = {&ay->aC, &ay->bC, &ay->cC};
    const uint64_t to = now_ / 8;
    const Ticks all = ticksBetween(start_, now_);
    for (int c = 0; c < 3; ++c) {
        if (heardTones_ >> c & 1) *counters[c] += static_cast<uint32_t>(to - last_[c]);
        else tickTone(ay, c, all.all);
    }
    // The heard noise's shifts since its last change keep its output.
    if (heardNoise_) tickNoise(ay, static_cast<uint32_t>(noiseTicksTo(to) - noiseTicksTo(last_[kNoise])));
    else tickNoise(ay, all.noise);
    if (envelopeLateFrom_ == kNever) ay->eC += static_cast<uint32_t>(to - last_[kEnvelope]);
    else tickEnvelope(ay, ticksBetween(envelopeLateFrom_, now_).all);
}

void zphAY3819Xenvelope(_zphAY3819XT *ay) {
    const uint8_t shape = ay->r[13];
    const bool attack = shape & 4, alternate = shape & 2, hold = shape & 1, cont = shape & 8;
    ++ay->eC;
    if (ay->eRs) {
        ay->eL = attack ? 0 : 31;
        ay->eI = attack ? 1 : -1;
        ay->eH = 0;
        ay->eRs = 0;
        return;
    }
    if (ay->eC < static_cast<uint32_t>(ay->r[11] | ay->r[12] << 8)) return;
    ay->eC = 0;
    const uint32_t b = ay->eL;
    if (!ay->eH) ay->eL = static_cast<uint32_t>(static_cast<int32_t>(b) + ay->eI) & 31;
    const bool down = ay->eI < 0;
    if (!cont) {
        if ((down && b == 1) || (!down && b == 31)) ay->eH = 1;
    } else if (hold) {
        if (down ? (alternate ? b == 0 : b == 1) : (alternate ? b == 31 : b == 30)) ay->eH = 1;
    } else if (alternate) {
        if (down) {
            if (b == 1) ay->eH = 1;
            else if (b == 0) ay->eH = 0, ay->eI = 1;
        } else {
            if (b == 30) ay->eH = 1;
            else if (b == 31) ay->eH = 0, ay->eI = -1;
        }
    }
}

uint8_t zphAY3819Xin(_zphAY3819XT *ay, uint32_t reg) {
    reg &= 15;
    const uint8_t v = ay->r[reg];
    switch (reg) {
    case 1: case 3: case 5: case 13: return v & 0x0F;
    case 6: case 8: case 9: case 10: return v & 0x1F;
    case 14: return (ay->r[7] & 0x40) ? v : ay->deviceAIn(ay);
    case 15: return (ay->r[7] & 0x80) ? v : ay->deviceBIn(ay);
    default: return v;
    }
}

void zphAY3819Xout(_zphAY3819XT *ay, uint32_t reg, uint8_t value) {
    reg &= 15;
    ay->r[reg] = value;
    if (reg == 13) ay->eRs = 1;
    ay->changed = 1;
}

zphAY3819X::zphAY3819X() : h{} {
    h.handle = {stepHandle, inHandle, outHandle};
    h.audioHandle = {h.channel, 3};
    h.deviceAIn = h.deviceBIn = floating;
    std::memset(h.r, 0, sizeof h.r);
    h.r[7] = 0xFF;
    h.noiseShift = 1;
    h.changed = 1;
    type_ = 1;
    handle_ = &h;
}

void zphAY3819X::reset() {
    std::memset(h.r, 0, sizeof h.r);
    h.aC = h.bC = h.cC = h.nC = h.eC = h.eH = h.eRs = 0;
    h.eI = 0;
    h.aL = h.bL = h.cL = h.nL = h.eL = 0;
    h.count = 0;
    h.channel[0] = h.channel[1] = h.channel[2] = 0.0;
    h.changed = 1;
    h.noiseShift = 1;
}

std::map<std::string, std::vector<int>> zphAY3819X::snapshotAy() const {
    return {{"r", std::vector<int>(h.r, h.r + 16)}};
}

void zphAY3819X::loadAy(const std::map<std::string, std::vector<int>> &snapshot) {
    const auto it = snapshot.find("r");
    if (it == snapshot.end() || it->second.size() < 16) return;
    for (int i = 0; i < 16; ++i) h.r[i] = static_cast<uint8_t>(it->second[i]);
    // The envelope's position is not in the snapshot: restart it from the
    // loaded shape rather than leave it frozen.
    h.eRs = 1;
    h.changed = 1;
}
