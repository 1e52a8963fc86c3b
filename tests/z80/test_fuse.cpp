// The Fuse core tests: every case of testdata/z80/fuse/tests.in run on the
// CPU record and checked against tests.expected, i.e. the registers, I, R,
// IFF1, IFF2, IM, the halted state, the memory, the final T-state count and
// the full list of bus events (MR, MW, MC, PR, PW, PC) with their times.
//
// The file's events are those of a machine that logs a contention ("MC",
// "PC") at the first T-state of a cycle and the transfer ("MR", "MW", "PR",
// "PW") later in it. Our callbacks are each called once, at the first T-state
// of the step that makes them, so the harness rebuilds the file's view from
// the order and start time of the calls (see toFuseEvents).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "fuse_cases.h"
#include "shared_data.h"
#include "z80/z80.h"

// EI's last micro-operation: fetches and runs the following instruction.
void eiOp(_z80 *);

namespace {

using namespace fuse;

// ---------------------------------------------------------------------------
// The machine: flat 64 KB, no contention, ports answer with the port's high
// byte. Every callback is logged raw, with the step that made it.

enum class Call : uint8_t { Mreq, NoMreq, Io, Get, Set, In, Out };

struct RawCall {
    Call kind;
    uint16_t addr;
    uint8_t value;
    size_t step;
    unsigned time;  // start of the step
};

struct StepInfo {
    unsigned start;
    // An opcode fetch: R changed or flags bit 1 set. Either alone can miss
    // one: HALT's fetch ends with bit 1 clear, and LD R,A can write back the
    // value R had before its second fetch.
    bool m1;
};

struct Machine {
    _z80 cpu{};
    std::array<uint8_t, 65536> mem{};
    unsigned now = 0;
    std::vector<RawCall> calls;
    std::vector<StepInfo> steps;

    static Machine &of(_z80 *z) { return *static_cast<Machine *>(z->owner); }
    void log(Call k, uint16_t a, uint8_t v) { calls.push_back({k, a, v, steps.size(), now}); }

    Machine() {
        cpu.get = [](_z80 *z, uint16_t a) -> uint8_t {
            Machine &m = of(z);
            m.log(Call::Get, a, m.mem[a]);
            return m.mem[a];
        };
        cpu.set = [](_z80 *z, uint16_t a, uint8_t v) {
            Machine &m = of(z);
            m.log(Call::Set, a, v);
            m.mem[a] = v;
        };
        cpu.in = [](_z80 *z, uint16_t port) -> uint8_t {
            const auto v = static_cast<uint8_t>(port >> 8);
            of(z).log(Call::In, port, v);
            return v;
        };
        cpu.out = [](_z80 *z, uint16_t port, uint8_t v) { of(z).log(Call::Out, port, v); };
        cpu.busInt = [](_z80 *) -> uint8_t { return 0xFF; };
        cpu.contentionMreq = [](_z80 *z, uint16_t a) -> unsigned {
            of(z).log(Call::Mreq, a, 0);
            return 0;
        };
        cpu.contentionNoMreq = [](_z80 *z, uint16_t a) -> unsigned {
            of(z).log(Call::NoMreq, a, 0);
            return 0;
        };
        cpu.contentionIO = [](_z80 *z, uint16_t a) -> unsigned {
            of(z).log(Call::Io, a, 0);
            return 0;
        };
        cpu.owner = this;
        z80_init();
        z80_reset(&cpu);
    }
    Machine(const Machine &) = delete;
    Machine &operator=(const Machine &) = delete;
};

// Our register pairs in the file's order.
std::array<uint16_t *, 12> pairsOf(_z80 &z) {
    return {&z.af, &z.bc, &z.de, &z.hl, &z.afp, &z.bcp, &z.dep, &z.hlp,
            &z.ix, &z.iy, &z.sp, &z.pc};
}

// Opcodes whose operand reads the file leaves out when the condition fails
// (it logs the operand cycle's MC but no MR): JR cc, DJNZ, JP cc, CALL cc.
// Returns the instruction length, or 0 for other opcodes.
unsigned conditionalLength(uint8_t op) {
    if (op == 0x10 || op == 0x20 || op == 0x28 || op == 0x30 || op == 0x38) return 2;
    if ((op & 0xC7) == 0xC2 || (op & 0xC7) == 0xC4) return 3;
    return 0;
}

// The file's event list from the raw calls.
//  - contentionMreq / contentionNoMreq: "MC addr" at the step's start.
//  - get / set: the file logs the transfer at the end of the cycle. When the
//    same step asked the contention, the cycle is an opcode fetch (4 T, R
//    advanced; HALT's fetch included although its flags bit 1 ends clear) or
//    the DD CB / FD CB operation byte (3 T). Otherwise the transfer follows
//    the contention step: its start + 3 (this also covers the 1-T contention
//    steps of JP nn's second operand and INI's write).
//  - contentionIO at t: "PC" at t when the port's high byte is 0x40..0x7F;
//    the PR/PW of the following in/out at t + 1, then "PC" at t + 1 for an
//    even port, or at t + 1, t + 2, t + 3 for an odd port with a contended
//    high byte.
std::vector<FuseEvent> toFuseEvents(const Machine &m, const std::vector<bool> &dropped) {
    std::vector<FuseEvent> out;
    const RawCall *lastMreq = nullptr;
    const RawCall *lastIo = nullptr;
    for (size_t k = 0; k < m.calls.size(); ++k) {
        const RawCall &c = m.calls[k];
        switch (c.kind) {
        case Call::Mreq:
            lastMreq = &c;
            out.push_back({c.time, "MC", c.addr, -1});
            break;
        case Call::NoMreq:
            out.push_back({c.time, "MC", c.addr, -1});
            break;
        case Call::Get:
        case Call::Set: {
            unsigned t = c.time;
            if (lastMreq && lastMreq->step == c.step)
                t = c.time + (m.steps[c.step].m1 ? 4u : 3u);
            else if (lastMreq)
                t = lastMreq->time + 3;
            if (!dropped[k]) out.push_back({t, c.kind == Call::Get ? "MR" : "MW", c.addr, c.value});
            break;
        }
        case Call::Io:
            lastIo = &c;
            if ((c.addr & 0xC000) == 0x4000) out.push_back({c.time, "PC", c.addr, -1});
            break;
        case Call::In:
        case Call::Out: {
            const unsigned t = lastIo ? lastIo->time + 1 : c.time;
            out.push_back({t, c.kind == Call::In ? "PR" : "PW", c.addr, c.value});
            if ((c.addr & 1) == 0) {
                out.push_back({t, "PC", c.addr, -1});
            } else if ((c.addr & 0xC000) == 0x4000) {
                for (unsigned d = 0; d < 3; ++d) out.push_back({t + d, "PC", c.addr, -1});
            }
            break;
        }
        }
    }
    return out;
}

std::string fmt(const FuseEvent &e) {
    char buf[48];
    if (e.data < 0)
        std::snprintf(buf, sizeof buf, "%5u %s %04x", e.time, e.type.c_str(), e.addr);
    else
        std::snprintf(buf, sizeof buf, "%5u %s %04x %02x", e.time, e.type.c_str(), e.addr, e.data);
    return buf;
}

std::string hex(unsigned v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*x", digits, v);
    return buf;
}

std::string stateLine(const State &s) {
    std::string r;
    for (size_t k = 0; k < 12; ++k) r += std::string(kPairNames[k]) + "=" + hex(s.pairs[k], 4) + " ";
    r += "I=" + hex(s.i, 2) + " R=" + hex(s.r, 2) + " IFF1=" + std::to_string(s.iff1) +
         " IFF2=" + std::to_string(s.iff2) + " IM=" + std::to_string(s.im) +
         " halted=" + std::to_string(s.halted) + " T=" + std::to_string(s.tstates);
    return r;
}

// BIT n,(HL): the file predates bits 5 and 3 taken from MEMPTR's high byte,
// so those two flag bits are not compared for these eight cases.
bool isBitHlCase(const std::string &name) {
    static const char *const names[] = {"cb46", "cb4e", "cb56", "cb5e",
                                        "cb66", "cb6e", "cb76", "cb7e"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// Runs one case; returns an empty string when everything matches, else a
// readable description of the differences.
std::string runCase(const Case &c) {
    Machine m;
    _z80 &z = m.cpu;
    const auto pairs = pairsOf(z);
    for (size_t k = 0; k < 12; ++k) *pairs[k] = c.in.pairs[k];
    z.ir = static_cast<uint16_t>(c.in.i << 8 | c.in.r);
    z80_lo(z.iffw) = c.in.iff1;
    z80_hi(z.iffw) = c.in.iff2;
    // q (the high byte) stays as z80_reset left it, nonzero: 37_1..37_3 and
    // 3f expect SCF/CCF to take bits 5 and 3 from A alone.
    z80_lo(z.imodew) = c.in.im;
    z.flags = c.in.halted ? Z80_FLAG_HALTED : 0;
    // MEMPTR is not compared: this version of the file has none.
    for (const MemBlock &b : c.mem) {
        uint16_t a = b.addr;
        for (uint8_t v : b.bytes) m.mem[a++] = v;
    }
    std::array<uint8_t, 65536> expectedMem = m.mem;
    for (const MemBlock &b : c.changed) {
        uint16_t a = b.addr;
        for (uint8_t v : b.bytes) expectedMem[a++] = v;
    }

    // Instructions run: first step, start PC and opcode (for the named
    // exception on not-taken conditional operand reads).
    struct Insn {
        size_t firstCall;
        uint16_t pc;
        uint8_t op;
        uint16_t endPc = 0;
    };
    std::vector<Insn> insns;

    // Run until the target is reached at an instruction boundary. The file
    // counts EI as complete when its fetch is done, so the step that fetches
    // and runs the next instruction inside EI's list (eiOp) counts as one.
    const unsigned target = c.in.tstates;
    constexpr size_t kStepLimit = 100000;
    for (;;) {
        const z80uop next = *z.uop;
        if (m.now >= target && (next == nullptr || next == eiOp)) break;
        if (m.steps.size() >= kStepLimit) return "no instruction boundary after 100000 steps";
        if ((next == nullptr && !(z.flags & Z80_FLAG_HALTED)) || next == eiOp) {
            if (!insns.empty()) insns.back().endPc = z.pc;
            insns.push_back({m.calls.size(), z.pc, m.mem[z.pc]});
        }
        const uint8_t r0 = z80_lo(z.ir);
        const unsigned start = m.now;
        z80_step(&z, 0, 0);
        m.steps.push_back({start, z80_lo(z.ir) != r0 || (z.flags & Z80_FLAG_M1) != 0});
        m.now += z.T;
    }
    if (!insns.empty()) insns.back().endPc = z.pc;

    // Named exception: drop the MRs of the operand bytes of a JR cc, DJNZ,
    // JP cc or CALL cc whose condition failed (execution fell through).
    std::vector<bool> dropped(m.calls.size(), false);
    for (size_t n = 0; n < insns.size(); ++n) {
        const Insn &in = insns[n];
        const unsigned len = conditionalLength(in.op);
        if (len == 0 || in.endPc != static_cast<uint16_t>(in.pc + len)) continue;
        const size_t end = n + 1 < insns.size() ? insns[n + 1].firstCall : m.calls.size();
        for (size_t k = in.firstCall; k < end; ++k) {
            const RawCall &rc = m.calls[k];
            const uint16_t off = static_cast<uint16_t>(rc.addr - in.pc);
            if (rc.kind == Call::Get && off >= 1 && off < len) dropped[k] = true;
        }
    }

    std::ostringstream diff;

    // Registers and state.
    State got;
    for (size_t k = 0; k < 12; ++k) got.pairs[k] = *pairs[k];
    got.i = z80_hi(z.ir);
    got.r = z80_lo(z.ir);
    got.iff1 = z80_iff1(&z);
    got.iff2 = z80_iff2(&z);
    got.im = z80_im(&z);
    got.halted = (z.flags & Z80_FLAG_HALTED) ? 1 : 0;
    got.tstates = m.now;
    State want = c.out;
    if (isBitHlCase(c.name)) {
        z80_lo(want.pairs[0]) &= 0xD7;
        z80_lo(got.pairs[0]) &= 0xD7;
    }
    bool regsDiffer = want.i != got.i || want.r != got.r || want.iff1 != got.iff1 ||
                      want.iff2 != got.iff2 || want.im != got.im ||
                      want.halted != got.halted || want.tstates != got.tstates ||
                      want.pairs != got.pairs;
    if (regsDiffer) {
        diff << "registers differ";
        for (size_t k = 0; k < 12; ++k)
            if (want.pairs[k] != got.pairs[k])
                diff << " [" << kPairNames[k] << " " << hex(want.pairs[k], 4) << " vs "
                     << hex(got.pairs[k], 4) << "]";
        diff << "\n  expected: " << stateLine(want) << "\n  got:      " << stateLine(got) << "\n";
    }

    // Memory.
    unsigned memDiffs = 0;
    for (unsigned a = 0; a < 65536; ++a) {
        if (expectedMem[a] == m.mem[a]) continue;
        if (memDiffs++ < 8)
            diff << "memory " << hex(a, 4) << ": expected " << hex(expectedMem[a], 2) << ", got "
                 << hex(m.mem[a], 2) << "\n";
    }
    if (memDiffs > 8) diff << "  (" << memDiffs << " bytes differ)\n";

    // Events.
    const auto events = toFuseEvents(m, dropped);
    if (events != c.events) {
        size_t k = 0;
        while (k < events.size() && k < c.events.size() && events[k] == c.events[k]) ++k;
        diff << "events differ at #" << k << " (expected " << c.events.size() << " events, got "
             << events.size() << ")\n";
        const size_t from = k >= 2 ? k - 2 : 0;
        for (size_t j = from; j < k + 4 && (j < events.size() || j < c.events.size()); ++j) {
            const std::string e = j < c.events.size() ? fmt(c.events[j]) : "      -";
            const std::string g = j < events.size() ? fmt(events[j]) : "      -";
            diff << (j == k ? "  > " : "    ") << "expected " << e << std::string(e.size() < 20 ? 20 - e.size() : 1, ' ')
                 << "got " << g << "\n";
        }
    }
    return diff.str();
}

// gtest names: [A-Za-z0-9_] only, unique.
std::string sanitise(const std::string &name) {
    std::string s;
    for (char ch : name) {
        const bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                        (ch >= '0' && ch <= '9') || ch == '_';
        s += ok ? ch : '_';
    }
    return s.empty() ? "unnamed" : s;
}

std::vector<size_t> caseIndices() {
    std::vector<size_t> v(suite().cases.size());
    for (size_t k = 0; k < v.size(); ++k) v[k] = k;
    return v;
}

std::string caseTestName(const testing::TestParamInfo<size_t> &info) {
    const auto &cases = suite().cases;
    std::string s = sanitise(cases[info.param].name);
    // Keep sanitised names unique by suffixing the index when two collide.
    for (size_t k = 0; k < cases.size(); ++k)
        if (k != info.param && sanitise(cases[k].name) == s) return s + "_" + std::to_string(info.param);
    return s;
}

class FuseCase : public testing::TestWithParam<size_t> {};

TEST_P(FuseCase, Matches) {
    const Case &c = suite().cases[GetParam()];
    const std::string diff = runCase(c);
    EXPECT_TRUE(diff.empty()) << "Fuse case " << c.name << ":\n" << diff;
}

// When the files are absent (or malformed) there are no cases to instantiate;
// FuseSummary.AllCases reports why.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FuseCase);
INSTANTIATE_TEST_SUITE_P(Fuse, FuseCase, testing::ValuesIn(caseIndices()), caseTestName);

TEST(FuseSummary, AllCases) {
    ZPH_REQUIRE_SHARED(zphtest::sharedFile("testdata/z80/fuse/tests.in"));
    ZPH_REQUIRE_SHARED(zphtest::sharedFile("testdata/z80/fuse/tests.expected"));
    const Suite &s = suite();
    ASSERT_TRUE(s.error.empty()) << s.error;
    std::vector<std::string> failing;
    for (const Case &c : s.cases)
        if (!runCase(c).empty()) failing.push_back(c.name);
    std::cout << "Fuse cases passed: " << s.cases.size() - failing.size() << " of "
              << s.cases.size() << std::endl;
    std::string list;
    for (const auto &n : failing) list += " " + n;
    EXPECT_TRUE(failing.empty()) << failing.size() << " failing:" << list;
}

}  // namespace
