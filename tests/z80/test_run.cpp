// The run path against the step path. Two CPUs on identical machines run the
// same code, one through the run path and one through repeated z80_step calls
// with the caller adding each step's T to clock. The run path is taken both as
// z80_runInstruction (the record's callbacks) and as
// z80_runInstructionBus<TestBus>, whose bus reaches the same machine directly
// (and as LocalTBus, the same bus with the CPU's T kept local). Every
// callback logs what it was asked together with the CPU state it could see
// (clock, T, flags and every register; the run path keeps the micro-operation
// position only at the ends of lists), so any difference in the order,
// timing or visible effects of a step shows up as a differing log entry.
// After each instruction the two CPU records, the memories and the T totals
// must also match.
//
// Contention modes: none; a Spectrum-like pattern (6,5,4,3,2,1,0,0 over a
// window of each line, for addresses 0x4000-0x7FFF and ports with that high
// byte); and a delay hashed from the call, its address and clock, so that
// every step's length depends on when it starts.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fuse_cases.h"
#include "shared_data.h"
#include "z80/z80.h"
#include "z80_run_bus.h"

namespace {

enum class Contention : uint8_t { None, Spectrum, Hashed };

const char *contentionName(Contention c) {
    switch (c) {
    case Contention::None: return "none";
    case Contention::Spectrum: return "Spectrum";
    case Contention::Hashed: return "hashed";
    }
    return "?";
}

enum class Kind : uint8_t { Mreq, NoMreq, Io, Get, Set, In, Out, BusInt };

constexpr size_t kRegs = 18;

// What a callback was asked, what it answered and what it could see.
struct Entry {
    Kind kind;
    uint16_t addr;
    uint8_t value;   // byte moved, bus byte or contention returned
    uint8_t flags;
    uint32_t clock;
    uint32_t T;
    std::array<uint16_t, kRegs> regs;
    bool operator==(const Entry &) const = default;
};

std::array<uint16_t, kRegs> regsOf(const _z80 &z) {
    return {z.bc, z.de, z.hl, z.af, z.sp, z.ix, z.iy, z.pc, z.ir,
            z.bcp, z.dep, z.hlp, z.afp, z.tm, z.aux, z.iffw, z.imodew, z.mptr};
}

uint32_t mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// 64 KB of RAM; port reads and the interrupt bus byte are hashed from the
// port and clock, so both machines answer alike only if asked alike.
struct Rig {
    _z80 cpu{};
    std::array<uint8_t, 65536> mem{};
    std::vector<Entry> log;
    Contention mode = Contention::None;

    uint64_t busCalls = 0;  // accesses made through TestBus

    explicit Rig(Contention m) : mode(m) {
        cpu.get = get;
        cpu.set = set;
        cpu.in = in;
        cpu.out = out;
        cpu.busInt = busInt;
        cpu.contentionMreq = contentionMreq;
        cpu.contentionNoMreq = contentionNoMreq;
        cpu.contentionIO = contentionIO;
        cpu.owner = this;
        z80_init();
        z80_reset(&cpu);
    }
    Rig(const Rig &) = delete;
    Rig &operator=(const Rig &) = delete;

    // The other rig's CPU state and memory; callbacks and owner stay ours.
    void copyFrom(const Rig &o) {
        cpu = o.cpu;  // the same callbacks
        cpu.owner = this;
        mem = o.mem;
        log.clear();
    }

    static Rig &of(_z80 *z) { return *static_cast<Rig *>(z->owner); }

    // The machine's callbacks.
    static uint8_t get(_z80 *z, uint16_t a) {
        Rig &r = of(z);
        r.record(Kind::Get, a, r.mem[a]);
        return r.mem[a];
    }
    static void set(_z80 *z, uint16_t a, uint8_t v) {
        Rig &r = of(z);
        r.record(Kind::Set, a, v);
        r.mem[a] = v;
    }
    static uint8_t in(_z80 *z, uint16_t port) {
        const auto v = static_cast<uint8_t>(mix(port * 0x10001u ^ z->clock));
        of(z).record(Kind::In, port, v);
        return v;
    }
    static void out(_z80 *z, uint16_t port, uint8_t v) { of(z).record(Kind::Out, port, v); }
    static uint8_t busInt(_z80 *z) {
        const auto v = static_cast<uint8_t>(mix(z->clock * 3u + 1u));
        of(z).record(Kind::BusInt, 0, v);
        return v;
    }
    static unsigned contentionMreq(_z80 *z, uint16_t a) { return of(z).contend(Kind::Mreq, a); }
    static unsigned contentionNoMreq(_z80 *z, uint16_t a) { return of(z).contend(Kind::NoMreq, a); }
    static unsigned contentionIO(_z80 *z, uint16_t a) { return of(z).contend(Kind::Io, a); }
    void record(Kind k, uint16_t a, uint8_t v) {
        log.push_back({k, a, v, cpu.flags, cpu.clock, cpu.T, regsOf(cpu)});
    }
    unsigned delay(Kind k, uint16_t a) const {
        const uint32_t now = cpu.clock;
        switch (mode) {
        case Contention::None:
            return 0;
        case Contention::Spectrum: {
            // A 224-T line with 128 contended T-states, in 1000-T "frames"
            // whose first 600 T-states are the screen.
            static constexpr unsigned kPattern[8] = {6, 5, 4, 3, 2, 1, 0, 0};
            const bool inScreen = now % 1000 < 600 && now % 224 < 128;
            return inScreen && (a & 0xC000) == 0x4000 ? kPattern[now % 8] : 0;
        }
        case Contention::Hashed:
            return mix(now * 0x9E3779B9u ^ a ^ (static_cast<uint32_t>(k) << 20)) % 8;
        }
        return 0;
    }
    unsigned contend(Kind k, uint16_t a) {
        const unsigned d = delay(k, a);
        record(k, a, static_cast<uint8_t>(d));
        return d;
    }
};

// The same machine as a Bus for z80_runInstructionBus, counting its accesses
// so that a run path which ignored its Bus shows up.
struct TestBus {
    static uint8_t get(_z80 *z, uint16_t a) { return ++Rig::of(z).busCalls, Rig::get(z, a); }
    static void set(_z80 *z, uint16_t a, uint8_t v) { ++Rig::of(z).busCalls, Rig::set(z, a, v); }
    static uint8_t in(_z80 *z, uint16_t p) { return ++Rig::of(z).busCalls, Rig::in(z, p); }
    static void out(_z80 *z, uint16_t p, uint8_t v) { ++Rig::of(z).busCalls, Rig::out(z, p, v); }
    static uint8_t busInt(_z80 *z) { return ++Rig::of(z).busCalls, Rig::busInt(z); }
    static unsigned contentionMreq(_z80 *z, uint16_t a) {
        return ++Rig::of(z).busCalls, Rig::contentionMreq(z, a);
    }
    static unsigned contentionNoMreq(_z80 *z, uint16_t a) {
        return ++Rig::of(z).busCalls, Rig::contentionNoMreq(z, a);
    }
    static unsigned contentionIO(_z80 *z, uint16_t a) {
        return ++Rig::of(z).busCalls, Rig::contentionIO(z, a);
    }
};

// The same Bus declaring that its accesses never read the CPU's T: the run
// path may keep T to itself during an instruction, but must leave the
// record's T as the step path does at the end.
struct LocalTBus : TestBus {
    static constexpr bool kLocalT = true;
};

// The same Bus declaring too that its accesses never read R (nor the low
// byte of an internal cycle's address at IR): the run path may count the M1
// cycles apart during the run, but must leave R in the record as the step
// path does at the end.
struct LazyRBus : LocalTBus {
    static constexpr bool kLazyR = true;
};

// The forms of the run path under test; `localT`: the callbacks' view of T
// is not compared; `lazyR`: nor their view of R.
struct Runner {
    const char *name;
    unsigned (*run)(_z80 *, int, int);
    bool localT;
    bool lazyR = false;
    // Whether the runner's bus may stand for a machine in contention `mode`:
    // a lazy R needs contention by the address's high byte alone.
    bool covers(Contention mode) const { return !lazyR || mode != Contention::Hashed; }
};
const Runner kRunners[] = {{"z80_runInstruction", z80_runInstruction, false},
                           {"z80_runInstructionBus<TestBus>", z80_runInstructionBus<TestBus>, false},
                           {"z80_runInstructionBus<LocalTBus>", z80_runInstructionBus<LocalTBus>, true},
                           {"z80_runInstructionBus<LazyRBus>", z80_runInstructionBus<LazyRBus>, true, true}};

// The reference: one z80_step at a time until the next boundary, the caller
// adding each step's T to clock. z80_step itself must leave clock alone.
unsigned stepInstruction(_z80 *z, int intLine, int nmiLine, std::string &err) {
    unsigned total = 0;
    do {
        const uint32_t before = z->clock;
        z80_step(z, intLine, nmiLine);
        if (z->clock != before) err = "z80_step changed clock";
        z->clock += z->T;
        total += z->T;
    } while (*z->uop);
    return total;
}

std::string hex(unsigned v, int digits = 4) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, v);
    return buf;
}

const char *kRegNames[kRegs] = {"BC", "DE", "HL", "AF", "SP", "IX", "IY", "PC", "IR",
                                "BC'", "DE'", "HL'", "AF'", "tm", "aux", "iffw", "imodew", "MEMPTR"};

std::string show(const Entry &e) {
    static const char *const kinds[] = {"Mreq", "NoMreq", "Io", "Get", "Set", "In", "Out", "BusInt"};
    std::string s = std::string(kinds[static_cast<unsigned>(e.kind)]) + " " + hex(e.addr) + "=" +
                    hex(e.value, 2) + " clock=" + std::to_string(e.clock) + " T=" +
                    std::to_string(e.T) + " flags=" + hex(e.flags, 2);
    for (size_t k = 0; k < kRegs; ++k) s += std::string(" ") + kRegNames[k] + "=" + hex(e.regs[k]);
    return s;
}

// Differences between the reference rig and the run rig, or "".
std::string compare(const Rig &ref, const Rig &run, unsigned tRef, unsigned tRun) {
    std::string d;
    if (tRef != tRun) d += "T total " + std::to_string(tRef) + " vs " + std::to_string(tRun) + "\n";
    const _z80 &a = ref.cpu, &b = run.cpu;
    const auto ra = regsOf(a), rb = regsOf(b);
    for (size_t k = 0; k < kRegs; ++k)
        if (ra[k] != rb[k]) d += std::string(kRegNames[k]) + " " + hex(ra[k]) + " vs " + hex(rb[k]) + "\n";
    if (a.T != b.T) d += "T " + std::to_string(a.T) + " vs " + std::to_string(b.T) + "\n";
    if (a.clock != b.clock) d += "clock " + std::to_string(a.clock) + " vs " + std::to_string(b.clock) + "\n";
    if (a.flags != b.flags) d += "flags " + hex(a.flags, 2) + " vs " + hex(b.flags, 2) + "\n";
    if (a.uop != b.uop) d += "uop differs\n";
    if (ref.mem != run.mem) d += "memory differs\n";
    if (ref.log != run.log) {
        size_t k = 0;
        while (k < ref.log.size() && k < run.log.size() && ref.log[k] == run.log[k]) ++k;
        d += "callback " + std::to_string(k) + " of " + std::to_string(ref.log.size()) + " vs " +
             std::to_string(run.log.size()) + "\n  step: " +
             (k < ref.log.size() ? show(ref.log[k]) : "-") + "\n  run:  " +
             (k < run.log.size() ? show(run.log[k]) : "-") + "\n";
    }
    return d;
}

// One instruction (or the rest of one) on both rigs; "" when they agree.
std::string lockstep(const Runner &r, Rig &ref, Rig &run, int intLine, int nmiLine) {
    ref.log.clear();
    run.log.clear();
    std::string err;
    const unsigned tRef = stepInstruction(&ref.cpu, intLine, nmiLine, err);
    const unsigned tRun = r.run(&run.cpu, intLine, nmiLine);
    if (r.lazyR) {
        // R not compared: in IR, nor as the low byte of an internal cycle's
        // address at IR (the address each side's IR shows).
        auto atIr = [](const Entry &e) { return e.kind == Kind::NoMreq && e.addr == e.regs[8]; };
        for (size_t k = 0; k < ref.log.size() && k < run.log.size(); ++k)
            if (atIr(ref.log[k]) && atIr(run.log[k])) ref.log[k].addr &= 0xFF00, run.log[k].addr &= 0xFF00;
    }
    for (Rig *rig : {&ref, &run})
        for (Entry &e : rig->log) {
            if (r.localT) e.T = 0;
            if (r.lazyR) e.regs[8] &= 0xFF00;
        }
    return err + compare(ref, run, tRef, tRun);
}

const Contention kModes[] = {Contention::None, Contention::Spectrum, Contention::Hashed};

// ---------------------------------------------------------------------------
// Every Fuse case, from its initial state to the first boundary at or after
// its T-state count, in each contention mode.

std::string runFuseCase(const Runner &r, const fuse::Case &c, Contention mode, uint64_t &busCalls) {
    auto ref = std::make_unique<Rig>(mode);
    auto run = std::make_unique<Rig>(mode);
    _z80 &z = ref->cpu;
    uint16_t *const pairs[12] = {&z.af, &z.bc, &z.de, &z.hl, &z.afp, &z.bcp,
                                 &z.dep, &z.hlp, &z.ix, &z.iy, &z.sp, &z.pc};
    for (size_t k = 0; k < 12; ++k) *pairs[k] = c.in.pairs[k];
    z.ir = static_cast<uint16_t>(c.in.i << 8 | c.in.r);
    z.iffw = static_cast<uint16_t>(c.in.iff2 << 8 | c.in.iff1);
    z80_lo(z.imodew) = c.in.im;
    z.flags = c.in.halted ? Z80_FLAG_HALTED : 0;
    for (const fuse::MemBlock &b : c.mem) {
        uint16_t a = b.addr;
        for (uint8_t v : b.bytes) ref->mem[a++] = v;
    }
    run->copyFrom(*ref);
    for (unsigned n = 0; n == 0 || ref->cpu.clock < c.in.tstates; ++n) {
        if (n >= 10000) return "no end after 10000 instructions";
        const std::string d = lockstep(r, *ref, *run, 0, 0);
        if (!d.empty()) return "instruction " + std::to_string(n) + ":\n" + d;
    }
    busCalls += run->busCalls;
    return "";
}

TEST(RunInstruction, FuseCasesMatchTheStepPath) {
    ZPH_REQUIRE_SHARED(zphtest::sharedFile("testdata/z80/fuse/tests.in"));
    ZPH_REQUIRE_SHARED(zphtest::sharedFile("testdata/z80/fuse/tests.expected"));
    const fuse::Suite &s = fuse::suite();
    ASSERT_TRUE(s.error.empty()) << s.error;
    for (const Runner &r : kRunners) {
        uint64_t busCalls = 0;
        for (const Contention mode : kModes) {
            if (!r.covers(mode)) continue;
            unsigned failures = 0;
            for (const fuse::Case &c : s.cases) {
                const std::string d = runFuseCase(r, c, mode, busCalls);
                if (d.empty()) continue;
                if (++failures <= 5)
                    ADD_FAILURE() << r.name << ", Fuse case " << c.name << ", contention "
                                  << contentionName(mode) << ", " << d;
            }
            EXPECT_EQ(failures, 0u) << r.name << ", contention " << contentionName(mode);
        }
        EXPECT_EQ(busCalls != 0, r.run != z80_runInstruction) << r.name;
    }
}

// ---------------------------------------------------------------------------
// Short programs for the cases named in z80_runInstruction's contract.

constexpr unsigned kNever = ~0u;

struct ProgramCase {
    const char *name;
    std::vector<uint8_t> code;  // at 0x8000; hashed bytes elsewhere (IM 2 vectors too)
    uint8_t im;
    uint8_t iff;
    unsigned intFrom;       // first instruction run with the request line high
    int nmiLine;            // NMI requested at the first instruction
    unsigned steppedFirst;  // steps taken through z80_step before the runs
};

const ProgramCase kPrograms[] = {
    {"EI then NOP with an interrupt pending", {0xFB, 0x00, 0x00}, 1, 0, 0, 0, 0},
    {"EI chain", {0xFB, 0xFB, 0xFB, 0x00}, 1, 0, 0, 0, 0},
    {"DD FD DD prefix chain", {0xDD, 0xFD, 0xDD, 0x21, 0x34, 0x12}, 1, 0, kNever, 0, 0},
    {"DD CB d op", {0xDD, 0xCB, 0x05, 0xC6, 0xFD, 0xCB, 0xFE, 0x46}, 1, 0, kNever, 0, 0},
    {"LDIR", {0x21, 0x00, 0x40, 0x11, 0x00, 0x50, 0x01, 0x03, 0x00, 0xED, 0xB0}, 1, 0, kNever, 0, 0},
    {"CPIR", {0x21, 0x00, 0x40, 0x01, 0x04, 0x00, 0x3E, 0x99, 0xED, 0xB1}, 1, 0, kNever, 0, 0},
    {"INIR and OTDR", {0x21, 0x00, 0x40, 0x01, 0xFE, 0x03, 0xED, 0xB2, 0x06, 0x03, 0xED, 0xBB},
     1, 0, kNever, 0, 0},
    {"HALT", {0x76}, 1, 0, kNever, 0, 0},
    {"HALT left by IM 1", {0x76, 0x00}, 1, 1, 3, 0, 0},
    {"IM 2 acceptance", {0x3E, 0x90, 0xED, 0x47, 0x00, 0x00}, 2, 1, 2, 0, 0},
    {"IM 0 acceptance", {0x00, 0x00}, 0, 1, 1, 0, 0},
    {"NMI", {0x00, 0x00}, 1, 1, kNever, 1, 0},
    {"started inside CALL", {0xCD, 0x00, 0x90, 0x00}, 1, 0, kNever, 0, 3},
    {"started inside LD HL,(nn)", {0x2A, 0x00, 0x40}, 1, 0, kNever, 0, 1},
};

TEST(RunInstruction, ContractCasesMatchTheStepPath) {
    for (const Runner &r : kRunners) {
        for (const Contention mode : kModes) {
            if (!r.covers(mode)) continue;
            for (const ProgramCase &p : kPrograms) {
                auto ref = std::make_unique<Rig>(mode);
                auto run = std::make_unique<Rig>(mode);
                for (unsigned a = 0; a < 65536; ++a)
                    ref->mem[a] = static_cast<uint8_t>(mix(a));
                for (size_t k = 0; k < p.code.size(); ++k) ref->mem[0x8000 + k] = p.code[k];
                ref->mem[0x0038] = 0xC9;  // RET
                ref->mem[0x0066] = 0xC9;
                ref->cpu.pc = 0x8000;
                ref->cpu.sp = 0xF000;
                ref->cpu.clock = 0x2345;
                z80_lo(ref->cpu.imodew) = p.im;
                ref->cpu.iffw = static_cast<uint16_t>(p.iff * 0x0101);
                for (unsigned k = 0; k < p.steppedFirst; ++k) {
                    z80_step(&ref->cpu, 0, 0);
                    ref->cpu.clock += ref->cpu.T;
                }
                run->copyFrom(*ref);
                for (unsigned n = 0; n < 12; ++n) {
                    const std::string d =
                        lockstep(r, *ref, *run, n >= p.intFrom, n == 0 ? p.nmiLine : 0);
                    ASSERT_TRUE(d.empty()) << r.name << ", " << p.name << ", contention "
                                           << contentionName(mode) << ", instruction " << n
                                           << ":\n" << d;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Random programs, 200,000 instructions per contention mode: random bytes in
// 64 KB (with the prefixes made common so that every table is well covered,
// re-drawn every 1,000 instructions), random registers, a maskable request
// line that toggles at random, an occasional NMI, and now and then a few
// steps taken through z80_step first so that the run starts mid-instruction.

class RandomPrograms : public testing::TestWithParam<Contention> {};

TEST_P(RandomPrograms, MatchTheStepPathInLockstep) {
    for (const Runner &r : kRunners) {
        if (!r.covers(GetParam())) continue;
        constexpr unsigned kEpisodes = 200;
        constexpr unsigned kInstructions = 1000;  // per episode
        static constexpr uint8_t kPrefixes[] = {0xCB, 0xDD, 0xED, 0xFD};
        std::mt19937 rng(0x5EED0000u + static_cast<unsigned>(GetParam()));
        auto ref = std::make_unique<Rig>(GetParam());
        auto run = std::make_unique<Rig>(GetParam());
        for (unsigned episode = 0; episode < kEpisodes; ++episode) {
            for (auto &b : ref->mem) {
                const uint32_t r = rng();
                b = (r & 0xF00) < 0x300 ? kPrefixes[r & 3] : static_cast<uint8_t>(r >> 16);
            }
            _z80 &z = ref->cpu;
            for (uint16_t *w : {&z.bc, &z.de, &z.hl, &z.af, &z.sp, &z.ix, &z.iy, &z.pc, &z.ir,
                                &z.bcp, &z.dep, &z.hlp, &z.afp, &z.mptr})
                *w = static_cast<uint16_t>(rng());
            z.iffw = (rng() & 1) ? 0x0101 : 0;
            z.imodew = static_cast<uint16_t>((rng() & 0x100) | rng() % 3);
            z.flags = (rng() % 8 == 0) ? Z80_FLAG_HALTED : 0;
            z.uop = zNull;
            z.clock = rng();
            run->copyFrom(*ref);
            int intLine = 0;
            for (unsigned n = 0; n < kInstructions; ++n) {
                if (rng() % 16 == 0) intLine = !intLine;
                const int nmiLine = rng() % 1024 == 0;
                if (rng() % 32 == 0) {
                    for (unsigned k = rng() % 4; k > 0; --k) {
                        z80_step(&ref->cpu, intLine, nmiLine);
                        z80_step(&run->cpu, intLine, nmiLine);
                        ref->cpu.clock += ref->cpu.T;
                        run->cpu.clock += run->cpu.T;
                    }
                }
                const std::string d = lockstep(r, *ref, *run, intLine, nmiLine);
                ASSERT_TRUE(d.empty()) << r.name << ", episode " << episode << ", instruction " << n
                                       << ":\n" << d;
            }
        }
        EXPECT_EQ(run->busCalls != 0, r.run != z80_runInstruction) << r.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Contention, RandomPrograms, testing::ValuesIn(kModes),
                         [](const testing::TestParamInfo<Contention> &info) {
                             return std::string(contentionName(info.param));
                         });

}  // namespace
