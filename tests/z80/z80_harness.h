// A small test bench for the Z80 core: 64 KB of flat RAM, ports that answer
// with the high byte of the port address (or a fixed value), an optional
// contention function, and a log of every callback the core makes, tagged
// with the step that made it. Steps are run one at a time or to the next
// instruction boundary.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "z80/z80.h"

namespace z80h {

// Registers and the other CPU state the tests set and check.
enum class Reg : uint8_t {
    BC, DE, HL, AF, SP, IX, IY, PC, IR, MPTR,
    A, F, B, C, D, E, H, L, I, R, IXH, IXL, IYH, IYL,
    IFF1, IFF2, IM, Q, FLAGS,
};

inline const char *regName(Reg r) {
    static const char *const names[] = {
        "BC", "DE", "HL", "AF", "SP", "IX", "IY", "PC", "IR", "MEMPTR",
        "A", "F", "B", "C", "D", "E", "H", "L", "I", "R", "IXH", "IXL", "IYH", "IYL",
        "IFF1", "IFF2", "IM", "q", "flags",
    };
    return names[static_cast<unsigned>(r)];
}

inline uint16_t getReg(const _z80 &z, Reg r) {
    switch (r) {
    case Reg::BC: return z.bc;
    case Reg::DE: return z.de;
    case Reg::HL: return z.hl;
    case Reg::AF: return z.af;
    case Reg::SP: return z.sp;
    case Reg::IX: return z.ix;
    case Reg::IY: return z.iy;
    case Reg::PC: return z.pc;
    case Reg::IR: return z.ir;
    case Reg::MPTR: return z.mptr;
    case Reg::A: return z80_hi(z.af);
    case Reg::F: return z80_lo(z.af);
    case Reg::B: return z80_hi(z.bc);
    case Reg::C: return z80_lo(z.bc);
    case Reg::D: return z80_hi(z.de);
    case Reg::E: return z80_lo(z.de);
    case Reg::H: return z80_hi(z.hl);
    case Reg::L: return z80_lo(z.hl);
    case Reg::I: return z80_hi(z.ir);
    case Reg::R: return z80_lo(z.ir);
    case Reg::IXH: return z80_hi(z.ix);
    case Reg::IXL: return z80_lo(z.ix);
    case Reg::IYH: return z80_hi(z.iy);
    case Reg::IYL: return z80_lo(z.iy);
    case Reg::IFF1: return z80_iff1(&z);
    case Reg::IFF2: return z80_iff2(&z);
    case Reg::IM: return z80_im(&z);
    case Reg::Q: return z80_q(&z);
    case Reg::FLAGS: return z.flags;
    }
    return 0;
}

inline void setReg(_z80 &z, Reg r, uint16_t v) {
    const auto b = static_cast<uint8_t>(v);
    switch (r) {
    case Reg::BC: z.bc = v; break;
    case Reg::DE: z.de = v; break;
    case Reg::HL: z.hl = v; break;
    case Reg::AF: z.af = v; break;
    case Reg::SP: z.sp = v; break;
    case Reg::IX: z.ix = v; break;
    case Reg::IY: z.iy = v; break;
    case Reg::PC: z.pc = v; break;
    case Reg::IR: z.ir = v; break;
    case Reg::MPTR: z.mptr = v; break;
    case Reg::A: z80_hi(z.af) = b; break;
    case Reg::F: z80_lo(z.af) = b; break;
    case Reg::B: z80_hi(z.bc) = b; break;
    case Reg::C: z80_lo(z.bc) = b; break;
    case Reg::D: z80_hi(z.de) = b; break;
    case Reg::E: z80_lo(z.de) = b; break;
    case Reg::H: z80_hi(z.hl) = b; break;
    case Reg::L: z80_lo(z.hl) = b; break;
    case Reg::I: z80_hi(z.ir) = b; break;
    case Reg::R: z80_lo(z.ir) = b; break;
    case Reg::IXH: z80_hi(z.ix) = b; break;
    case Reg::IXL: z80_lo(z.ix) = b; break;
    case Reg::IYH: z80_hi(z.iy) = b; break;
    case Reg::IYL: z80_lo(z.iy) = b; break;
    case Reg::IFF1: z80_lo(z.iffw) = b; break;
    case Reg::IFF2: z80_hi(z.iffw) = b; break;
    case Reg::IM: z80_lo(z.imodew) = b; break;
    case Reg::Q: z80_hi(z.imodew) = b; break;
    case Reg::FLAGS: z.flags = b; break;
    }
}

struct RegValue {
    Reg reg;
    uint16_t value;
};
struct MemByte {
    uint16_t addr;
    uint8_t value;
};

// What the core asked of the machine.
enum class Ev : uint8_t { Mreq, NoMreq, Io, Read, Write, In, Out, BusInt };

inline const char *evName(Ev e) {
    static const char *const names[] = {"Mreq", "NoMreq", "Io", "Read", "Write", "In", "Out", "BusInt"};
    return names[static_cast<unsigned>(e)];
}

struct Event {
    Ev kind;
    uint16_t addr;     // address or port
    uint8_t value;     // byte moved (reads, writes, ports)
    unsigned delay;    // contention returned (contention kinds)
    size_t step;       // index of the step that made the call
    uint64_t time;     // machine clock at the call: the first T-state of that step
};

struct StepRecord {
    unsigned T;
    uint8_t flags;  // cpu.flags after the step
};

// One CPU on flat RAM. Not copyable: the CPU record points back at it.
struct Machine {
    _z80 cpu{};
    std::array<uint8_t, 65536> mem{};
    uint64_t now = 0;               // T-states of the steps run so far
    std::vector<Event> log;         // every callback, in order
    std::vector<StepRecord> trace;  // every step, in order
    uint8_t busByte = 0xFF;         // data bus during an interrupt acknowledge
    int inValue = -1;               // >= 0: every port read returns it; else port >> 8
    // Contention delay for a callback kind and address; null means none.
    unsigned (*delay)(Ev kind, uint16_t addr) = nullptr;
    size_t stepLimit = 200000;      // runaway guard for runInstruction

    Machine() {
        cpu.get = get;
        cpu.set = set;
        cpu.in = in;
        cpu.out = out;
        cpu.busInt = busInt;
        cpu.contentionMreq = mreq;
        cpu.contentionNoMreq = noMreq;
        cpu.contentionIO = io;
        cpu.owner = this;
        z80_init();
        z80_reset(&cpu);
    }
    Machine(const Machine &) = delete;
    Machine &operator=(const Machine &) = delete;

    // A known state for table tests: pairs 0, SP 0xF000, MEMPTR 0x5A5A (so an
    // untouched MEMPTR is visible), IFF 0, IM 0, q 0, not halted, PC = org.
    void prepare(uint16_t org) {
        cpu.bc = cpu.de = cpu.hl = cpu.af = cpu.ix = cpu.iy = 0;
        cpu.bcp = cpu.dep = cpu.hlp = cpu.afp = 0;
        cpu.sp = 0xF000;
        cpu.ir = 0;
        cpu.iffw = 0;
        cpu.imodew = 0;
        cpu.mptr = 0x5A5A;
        cpu.flags = 0;
        cpu.pc = org;
    }

    void load(uint16_t addr, const std::vector<uint8_t> &bytes) {
        for (uint8_t b : bytes) mem[addr++] = b;
    }
    void load(uint16_t addr, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) mem[addr++] = b;
    }
    void apply(const std::vector<RegValue> &regs) {
        for (const auto &rv : regs) setReg(cpu, rv.reg, rv.value);
    }
    void apply(const std::vector<MemByte> &bytes) {
        for (const auto &mb : bytes) mem[mb.addr] = mb.value;
    }
    // prepare(org), the code at org, then the memory bytes and registers.
    void setup(uint16_t org, const std::vector<uint8_t> &code, const std::vector<MemByte> &bytes,
               const std::vector<RegValue> &regs) {
        prepare(org);
        load(org, code);
        apply(bytes);
        apply(regs);
    }
    uint16_t reg(Reg r) const { return getReg(cpu, r); }
    void setr(Reg r, uint16_t v) { setReg(cpu, r, v); }

    bool atBoundary() const { return z80_atBoundary(&cpu); }

    // One step; returns its T.
    unsigned step(int intLine = 0, int nmiLine = 0) {
        z80_step(&cpu, intLine, nmiLine);
        trace.push_back({cpu.T, cpu.flags});
        now += cpu.T;
        return cpu.T;
    }

    // Steps until the CPU is at a boundary (possibly none); returns their T.
    std::vector<unsigned> runToBoundary(int intLine = 0, int nmiLine = 0) {
        std::vector<unsigned> ts;
        while (!atBoundary()) {
            if (ts.size() >= stepLimit) {
                ADD_FAILURE() << "no instruction boundary after " << stepLimit << " steps";
                break;
            }
            ts.push_back(step(intLine, nmiLine));
        }
        return ts;
    }

    // One step, then on to the next boundary: one instruction, one interrupt
    // acceptance with its pushes, or one halted cycle. Returns each step's T.
    std::vector<unsigned> runInstruction(int intLine = 0, int nmiLine = 0) {
        std::vector<unsigned> ts{step(intLine, nmiLine)};
        const auto rest = runToBoundary(intLine, nmiLine);
        ts.insert(ts.end(), rest.begin(), rest.end());
        return ts;
    }

    // Events of the given kinds, in order.
    std::vector<Event> events(std::initializer_list<Ev> kinds) const {
        std::vector<Event> out;
        for (const auto &e : log)
            for (Ev k : kinds)
                if (e.kind == k) out.push_back(e);
        return out;
    }

    // The little-endian word at addr.
    uint16_t word(uint16_t addr) const {
        return static_cast<uint16_t>(mem[addr] | mem[static_cast<uint16_t>(addr + 1)] << 8);
    }

private:
    static Machine &of(_z80 *z) { return *static_cast<Machine *>(z->owner); }
    void record(Ev kind, uint16_t addr, uint8_t value, unsigned d) {
        log.push_back({kind, addr, value, d, trace.size(), now});
    }
    unsigned contend(Ev kind, uint16_t addr) {
        const unsigned d = delay ? delay(kind, addr) : 0;
        record(kind, addr, 0, d);
        return d;
    }
    static uint8_t get(_z80 *z, uint16_t a) {
        Machine &m = of(z);
        m.record(Ev::Read, a, m.mem[a], 0);
        return m.mem[a];
    }
    static void set(_z80 *z, uint16_t a, uint8_t v) {
        Machine &m = of(z);
        m.record(Ev::Write, a, v, 0);
        m.mem[a] = v;
    }
    static uint8_t in(_z80 *z, uint16_t port) {
        Machine &m = of(z);
        const auto v = static_cast<uint8_t>(m.inValue >= 0 ? m.inValue : port >> 8);
        m.record(Ev::In, port, v, 0);
        return v;
    }
    static void out(_z80 *z, uint16_t port, uint8_t v) { of(z).record(Ev::Out, port, v, 0); }
    static uint8_t busInt(_z80 *z) {
        Machine &m = of(z);
        m.record(Ev::BusInt, 0, m.busByte, 0);
        return m.busByte;
    }
    static unsigned mreq(_z80 *z, uint16_t a) { return of(z).contend(Ev::Mreq, a); }
    static unsigned noMreq(_z80 *z, uint16_t a) { return of(z).contend(Ev::NoMreq, a); }
    static unsigned io(_z80 *z, uint16_t a) { return of(z).contend(Ev::Io, a); }
};

inline std::string hex(unsigned v, int digits = 4) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, v);
    return buf;
}

// Checks each listed register against the machine; `what` names the case.
inline void expectRegs(const Machine &m, const std::vector<RegValue> &expect, const std::string &what) {
    for (const auto &rv : expect)
        EXPECT_EQ(hex(m.reg(rv.reg)), hex(rv.value)) << what << ": " << regName(rv.reg);
}
inline void expectMem(const Machine &m, const std::vector<MemByte> &expect, const std::string &what) {
    for (const auto &mb : expect)
        EXPECT_EQ(hex(m.mem[mb.addr], 2), hex(mb.value, 2)) << what << ": byte at " << hex(mb.addr);
}

}  // namespace z80h
