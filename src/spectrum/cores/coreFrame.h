// The frame machinery every core shares, over the model's frame geometry:
// the beam tables (what the beam does, the contention, where each T-state's
// pixels go), the tape, sound and picture of a run of T-states, the frame's
// end, and the whole-instruction frame path that runs the CPU ahead of the
// beam and catches the beam up only when the CPU is about to change or read
// what it depends on.
//
// The parts, each in its own header: coreBeam.h (the beam's tables and the
// frame's end), coreTape.h, coreSound.h, corePicture.h, coreCatchUp.h
// (bringing the beam up to the CPU) and corePorts.h (the ports every core
// has); this header holds the frame loop: a T-state (stepBody), a span of
// them (runSpan) and the rest of a frame a whole instruction at a time
// (runFrameWhole).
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
//                            // `pairs` pairs of mixed[0], mixed[1] stored
//
// where storeSamples stands for `samples` (the device adds its own sounds).
// While the CPU runs ahead, the device may step along with the beam or keep
// a clock of its own (fdcRun then does nothing and fdcCaughtUp brings it up).
//
// and includes this header in its own source file only: everything here has
// internal linkage in the includer's anonymous namespace.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "coreBeam.h"
#include "coreCatchUp.h"
#include "corePicture.h"
#include "corePorts.h"
#include "coreSound.h"
#include "coreTape.h"

namespace {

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

// The T-states between two CPU steps, none past the end of the frame.
template <class C, bool fast>
uint32_t *runSpan(typename C::Record *m, uint32_t *px, int count) {
    tapeChunks<C>(m, m->line * C::kLineT + m->t, count,
                  [&](int chunk) { px = beam<C, fast>(m, px, chunk); });
    return px;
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

// Whole instructions from frame T-state `now` (at an instruction boundary)
// while they surely end by `end` (at most the frame's end); returns the
// frame T-state after the last. Bus is the machine's bus for
// z80_runInstructionBus, or void for the record's callbacks; with
// `stretches`, the stretches in which no access can be delayed run through
// UndelayedBus<Bus> (the core's delays all come from its contention table,
// by the T-state). Up to kWholeInstructionMargin before `end` instructions
// run in runs that test the clock between them; after that (no access is
// delayed there) one at a time while the bytes at PC bound them to end in
// time (Bus::peek), which the void bus leaves to the T-state path. A chain
// of prefixes (or EIs), which may be longer than a frame, stops once it
// reaches the runs' limit, inside its instruction: the T-state path then
// takes it on, through the frame's end if need be, and the interrupt is
// looked at again at the first boundary after it.
template <class C, class Bus, bool stretches = false>
int runInstructions(typename C::Record *m, int now, int end) {
    _z80 *cpu = m->cpu;
    const int limit = end - kWholeInstructionMargin;
    while (now < limit && !C::snowPossible(cpu) && *cpu->uop == nullptr) {
        cpu->clock = static_cast<uint32_t>(now);
        if constexpr (std::is_void_v<Bus>) {
            now += static_cast<int>(
                z80_runInstructionBus<z80CallbackBus>(cpu, now < C::kIntT, 0, static_cast<uint32_t>(limit)));
        } else if (now >= C::kIntT) {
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
            now += static_cast<int>(z80_runInstructionBus<Bus>(cpu, 1, 0, static_cast<uint32_t>(limit)));
        }
    }
    if constexpr (!std::is_void_v<Bus>) {
        static_assert(C::kLines * C::kLineT - kWholeInstructionMargin >= DelayWindows<C>::last &&
                          C::kLines * C::kLineT - kWholeInstructionMargin >= C::kIntT,
                      "nothing is delayed near the frame's end, past the interrupt");
        while (now < end && !C::snowPossible(cpu) && *cpu->uop == nullptr) {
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
            m->catchUp = fast ? zphCatchUp::fast : zphCatchUp::withPicture;
            m->catchUpPixels = px;
            m->catchUpDone = now;
            m->tapeAhead = 0;
            if constexpr (coreHasFdc<C>()) C::fdcRunStart(m, now);
            now = run(m, now, kFrameT);
            catchUpTo<C, fast>(m, now);
            m->catchUp = zphCatchUp::off;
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

