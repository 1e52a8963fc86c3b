// The AY taken in runs against the AY clocked one clock at a time: a chip
// that skips every clock zphAY3819XcallsToChange calls quiet (whole runs of
// generator ticks between tone edges, noise steps and envelope steps), and
// one taken by a zphAY3819XRun from one change of its levels to the next
// between the register writes, must show the clocked chip's levels at every clock and leave its
// generators in the same state, over every tone period kind, noise period,
// envelope shape and period, mixer and amplitude setting, and register
// writes at clocks between generator ticks.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ay_registers.h"
#include "devices/zphAY3819X.h"

namespace {

using zphtest::ayRegisters;

struct Write {
    uint32_t at;  // the clock before which the register is written
    uint8_t reg, value;
};

struct Case {
    std::string name;
    std::array<uint8_t, 14> regs;
    std::vector<Write> writes;
    uint32_t clocks;
};

std::vector<uint32_t> state(const _zphAY3819XT *h) {
    return {h->aC,  h->bC,    h->cC,        h->aL, h->bL, h->cL,
            h->nC,  h->nL,    h->eC,        h->eL, h->eH, static_cast<uint32_t>(h->eI),
            h->eRs, h->count, h->noiseShift};
}

std::array<double, 3> levels(const _zphAY3819XT *h) { return {h->channel[0], h->channel[1], h->channel[2]}; }

// A case's two chips: one clocked clock by clock, one taken in runs, with
// the case's registers and its writes made on both at their clocks.
struct Twins {
    explicit Twins(const Case &c) : c(c) {
        for (uint32_t r = 0; r < 14; ++r) {
            zphAY3819Xout(clocked, r, c.regs[r]);
            zphAY3819Xout(runs, r, c.regs[r]);
        }
    }
    // The writes due at clock `done`; returns the clock of the next write
    // (or the case's end).
    uint32_t writeAt(uint32_t done) {
        for (; w < c.writes.size() && c.writes[w].at <= done; ++w) {
            zphAY3819Xout(clocked, c.writes[w].reg, c.writes[w].value);
            zphAY3819Xout(runs, c.writes[w].reg, c.writes[w].value);
        }
        return w < c.writes.size() ? std::min(c.writes[w].at, c.clocks) : c.clocks;
    }
    // Clocks the clocked chip once; false (and a failure) when a channel's
    // level is not `expected`.
    bool clockExpecting(const std::array<double, 3> &expected, uint32_t at, const char *where) {
        zphAY3819Xstep(clocked);
        for (int k = 0; k < 3; ++k) {
            if (clocked->channel[k] != expected[k]) {
                ADD_FAILURE() << c.name << ": channel " << k << " at clock " << at << " " << where;
                return false;
            }
        }
        return true;
    }
    bool sameGenerators(uint32_t at) const {
        if (state(clocked) == state(runs)) return true;
        ADD_FAILURE() << c.name << ": generators differ after the run to clock " << at;
        return false;
    }

    const Case &c;
    zphAY3819X clockedChip, runsChip;
    _zphAY3819XT *clocked = clockedChip.record(), *runs = runsChip.record();
    size_t w = 0;
};

// Runs a case skipping the quiet clocks; returns how many clocks the
// skipping chip stepped one by one.
uint32_t compare(const Case &c) {
    Twins t(c);
    uint32_t done = 0, stepped = 0;
    while (done < c.clocks) {
        const uint32_t next = t.writeAt(done);
        const uint32_t quiet = std::min(zphAY3819XcallsToChange(t.runs) - 1, next - done);
        // The clocks skipped: the clocked chip's levels stay the skipping one's.
        const std::array<double, 3> held = levels(t.runs);
        for (uint32_t q = 0; q < quiet; ++q)
            if (!t.clockExpecting(held, done + q, "changed inside a run called quiet")) return stepped;
        zphAY3819Xskip(t.runs, quiet);
        done += quiet;
        if (!t.sameGenerators(done)) return stepped;
        if (done == next) continue;
        zphAY3819Xstep(t.runs);
        if (!t.clockExpecting(levels(t.runs), done, "differs") || !t.sameGenerators(done + 1)) return stepped;
        ++done;
        ++stepped;
    }
    return stepped;
}

// Runs a case from one change of the levels to the next, a run from each
// register write to the next; returns how many changes it took.
uint32_t compareRunsToChange(const Case &c) {
    Twins t(c);
    uint32_t done = 0, changes = 0;
    while (done < c.clocks) {
        const uint32_t next = t.writeAt(done);
        zphAY3819XRun run(t.runs);
        while (done < next) {
            const std::array<double, 3> before = levels(t.runs);
            bool changed = false;
            const uint32_t ran = run.toChange(next - done, changed);
            const std::array<double, 3> after = levels(t.runs);
            if (changed != (before != after) || (!changed && ran != next - done) || ran == 0 || ran > next - done) {
                ADD_FAILURE() << c.name << ": a run of " << ran << " clocks from clock " << done << " says "
                              << (changed ? "changed" : "unchanged");
                return changes;
            }
            // The levels hold until the run's last clock, which changes them.
            for (uint32_t q = 0; q + 1 < ran; ++q)
                if (!t.clockExpecting(before, done + q, "changed inside a run to the next change")) return changes;
            if (!t.clockExpecting(after, done + ran - 1, "differs at a run's last clock")) return changes;
            done += ran;
            changes += changed;
        }
        run.end();
        if (!t.sameGenerators(done)) return changes;
    }
    return changes;
}

// Writes every `every` clocks from `from` on, most of them between generator
// ticks; the registers and values in turn from `rv`.
std::vector<Write> writesEvery(uint32_t from, uint32_t every, uint32_t until,
                               std::vector<std::pair<uint8_t, uint8_t>> rv) {
    std::vector<Write> out;
    size_t i = 0;
    for (uint32_t at = from; at < until; at += every, ++i)
        out.push_back({at, rv[i % rv.size()].first, rv[i % rv.size()].second});
    return out;
}

std::vector<Case> cases() {
    std::vector<Case> out;
    // Tone periods: 0 and 1 (a flip at every tick), small, large, the
    // largest; each channel on its own, all three at once.
    for (uint32_t p : {0u, 1u, 2u, 3u, 7u, 100u, 0x123u, 0xFFFu, 0xFFFFu /* high nibble ignored */}) {
        out.push_back({"tone A " + std::to_string(p), ayRegisters(p, 0, 0, 0, 0x3E, 15, 0, 0, 0, 0), {}, 40000});
        out.push_back({"tones " + std::to_string(p), ayRegisters(p, p + 1, p * 3, 0, 0x38, 15, 9, 4, 0, 0), {}, 40000});
    }
    // Noise periods, alone and gated by a tone.
    for (uint8_t p : {0, 1, 2, 5, 17, 31, 0xFF /* five bits */}) {
        out.push_back({"noise B " + std::to_string(p), ayRegisters(0, 0, 0, p, 0x2F, 0, 12, 0, 0, 0), {}, 30000});
        out.push_back(
            {"noise and tone C " + std::to_string(p), ayRegisters(0, 0, 50, p, 0x1B, 0, 0, 13, 0, 0), {}, 30000});
    }
    // Every envelope shape at periods 0, 1, small and large, on a channel
    // with its tone off (the envelope alone) and on (tone and envelope).
    for (uint8_t shape = 0; shape < 16; ++shape)
        for (uint32_t p : {0u, 1u, 3u, 40u, 700u}) {
            const std::string name = "envelope " + std::to_string(shape) + " period " + std::to_string(p);
            out.push_back({name, ayRegisters(0, 0, 0, 0, 0x3F, 0, 0, 0x10, p, shape), {}, 60000});
            out.push_back({name + " with tone", ayRegisters(0, 30, 0, 0, 0x3D, 0, 0x1F, 0, p, shape), {}, 60000});
        }
    // Every mixer setting, with A fixed, B on the envelope and C at 0.
    for (uint8_t mixer = 0; mixer < 64; ++mixer)
        out.push_back(
            {"mixer " + std::to_string(mixer), ayRegisters(3, 50, 0xFFF, 3, mixer, 11, 0x10, 0, 5, 0x0A), {}, 12000});
    // Register writes between ticks: tone periods below the counters (the
    // tone restarts at once), the mixer, amplitudes into and out of
    // envelope mode, R13 (the envelope restarts), the noise period.
    out.push_back({"tone writes", ayRegisters(200, 300, 400, 0, 0x38, 15, 15, 15, 0, 0),
                   writesEvery(1001, 777, 60000, {{0, 5}, {2, 0xFF}, {3, 0x0F}, {4, 1}, {0, 0xC8}, {5, 2}, {2, 7}}),
                   60000});
    out.push_back({"mixer and amplitude writes", ayRegisters(20, 33, 90, 4, 0x38, 15, 8, 0x10, 9, 0x0E),
                   writesEvery(333, 1001, 60000,
                               {{7, 0x00}, {8, 0x10}, {10, 0}, {7, 0x3F}, {9, 0x10}, {7, 0x1A}, {8, 3}, {10, 0x1F}}),
                   60000});
    out.push_back(
        {"envelope restarts", ayRegisters(0, 0, 0, 0, 0x3F, 0x10, 0, 0, 2, 0x0D),
         writesEvery(515, 1237, 60000, {{13, 0x0D}, {13, 0x08}, {11, 0}, {13, 0x0B}, {12, 1}, {11, 7}, {13, 0x04}}),
         60000});
    out.push_back({"noise writes", ayRegisters(0, 0, 0, 9, 0x07, 15, 0, 0, 0, 0),
                   writesEvery(129, 901, 40000, {{6, 1}, {6, 30}, {6, 0}, {7, 0x3F}, {7, 0x37}, {6, 12}}), 40000});
    out.push_back({"volumes down and up", ayRegisters(70, 0, 0, 0, 0x3E, 15, 0, 0, 0, 0),
                   writesEvery(99, 1500, 50000, {{8, 0}, {8, 15}, {8, 0x10}, {8, 0}}), 50000});
    return out;
}

TEST(AY3819XRuns, SkippingTheQuietClocksMatchesClockingEachOne) {
    for (const Case &c : cases()) compare(c);
}

TEST(AY3819XRuns, RunningToTheNextChangeMatchesClockingEachOne) {
    for (const Case &c : cases()) compareRunsToChange(c);
}

TEST(AY3819XRuns, ASteadyToneIsSteppedOnlyAtItsEdges) {
    // Tone A alone at period 0x123: its level changes every 0x123 ticks of
    // eight clocks, so stepping clock by clock through anything but the
    // edges (and the first clock after the writes) is work the chip skips.
    const Case c{"tone", ayRegisters(0x123, 0, 0, 0, 0x3E, 15, 0, 0, 0, 0), {}, 8 * 0x123 * 20};
    EXPECT_LE(compare(c), 22u);
}

}  // namespace
