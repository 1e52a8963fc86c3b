// MEMPTR (the internal address register) after every kind of instruction that
// changes it, and after those that must leave it alone. MEMPTR is invisible
// to programs except through bits 5 and 3 of BIT n,(HL), so a wrong value
// shows up only in those flags; the table pins each rule directly.
#include <gtest/gtest.h>

#include "z80_harness.h"

namespace {

using namespace z80h;
using enum z80h::Reg;

constexpr uint16_t kOrg = 0x0100;
constexpr uint16_t kUnchanged = 0x5A5A;  // MEMPTR as Machine::prepare leaves it

struct MemptrCase {
    const char *name;
    std::vector<uint8_t> code;  // placed at kOrg
    std::vector<RegValue> init;
    uint16_t memptr;
    std::vector<RegValue> expect = {};
    std::vector<MemByte> mem = {};
    int intLine = 0;
    int nmiLine = 0;
};

// Stack contents 0x1234 at SP = 0xF000, for the returns.
const std::vector<MemByte> kStack1234 = {{0xF000, 0x34}, {0xF001, 0x12}};

const MemptrCase kCases[] = {
    // 8-bit loads through a pair or an absolute address.
    {"LD A,(BC)", {0x0A}, {{BC, 0x12FF}}, 0x1300, {{A, 0x77}}, {{0x12FF, 0x77}}},
    {"LD A,(DE)", {0x1A}, {{DE, 0x12FF}}, 0x1300, {{A, 0x77}}, {{0x12FF, 0x77}}},
    {"LD A,(DE) DE=FFFF", {0x1A}, {{DE, 0xFFFF}}, 0x0000},
    {"LD (BC),A", {0x02}, {{BC, 0x12FF}, {A, 0x56}}, 0x5600},
    {"LD (DE),A", {0x12}, {{DE, 0x2030}, {A, 0x56}}, 0x5631},
    {"LD A,(nn)", {0x3A, 0x34, 0x12}, {}, 0x1235},
    {"LD A,(FFFF)", {0x3A, 0xFF, 0xFF}, {}, 0x0000, {{A, 0x99}}, {{0xFFFF, 0x99}}},
    {"LD (nn),A", {0x32, 0x34, 0x12}, {{A, 0x56}}, 0x5635},
    {"LD (12FF),A", {0x32, 0xFF, 0x12}, {{A, 0x56}}, 0x5600},
    // 16-bit loads from and to an absolute address.
    {"LD HL,(nn)", {0x2A, 0x34, 0x12}, {}, 0x1235},
    {"LD (nn),HL", {0x22, 0x34, 0x12}, {}, 0x1235},
    {"LD (FFFF),HL", {0x22, 0xFF, 0xFF}, {{HL, 0xBBAA}}, 0x0000, {}, {}},
    {"LD BC,(nn)", {0xED, 0x4B, 0x34, 0x12}, {}, 0x1235},
    {"LD (nn),DE", {0xED, 0x53, 0x34, 0x12}, {}, 0x1235},
    {"ED LD HL,(nn)", {0xED, 0x6B, 0x34, 0x12}, {}, 0x1235},
    {"ED LD (nn),HL", {0xED, 0x63, 0x34, 0x12}, {}, 0x1235},
    {"LD SP,(nn)", {0xED, 0x7B, 0x34, 0x12}, {}, 0x1235},
    {"LD (nn),SP", {0xED, 0x73, 0x34, 0x12}, {}, 0x1235},
    {"LD IX,(nn)", {0xDD, 0x2A, 0x34, 0x12}, {}, 0x1235},
    {"LD (nn),IX", {0xDD, 0x22, 0x34, 0x12}, {}, 0x1235},
    {"LD IY,(nn)", {0xFD, 0x2A, 0x34, 0x12}, {}, 0x1235},
    {"LD (nn),IY", {0xFD, 0x22, 0x34, 0x12}, {}, 0x1235},
    {"LD HL,nn leaves it", {0x21, 0x34, 0x12}, {}, kUnchanged},
    {"LD A,(HL) leaves it", {0x7E}, {{HL, 0x1234}}, kUnchanged},
    // Exchanges with the stack: the word read.
    {"EX (SP),HL", {0xE3}, {{HL, 0xBBAA}}, 0x1234, {{HL, 0x1234}, {SP, 0xF000}}, kStack1234},
    {"EX (SP),IX", {0xDD, 0xE3}, {{IX, 0xBBAA}}, 0x1234, {{IX, 0x1234}}, kStack1234},
    {"EX (SP),IY", {0xFD, 0xE3}, {{IY, 0xBBAA}}, 0x1234, {{IY, 0x1234}}, kStack1234},
    // 16-bit arithmetic: the destination before the operation, plus one.
    {"ADD HL,BC", {0x09}, {{HL, 0x1234}, {BC, 0x1111}}, 0x1235, {{HL, 0x2345}}},
    {"ADC HL,DE", {0xED, 0x5A}, {{HL, 0xFFFF}, {DE, 0x0001}}, 0x0000},
    {"SBC HL,SP", {0xED, 0x72}, {{HL, 0x8000}}, 0x8001},
    {"ADD IX,BC", {0xDD, 0x09}, {{IX, 0x4444}, {BC, 0x0101}}, 0x4445, {{IX, 0x4545}}},
    {"ADD IY,SP", {0xFD, 0x39}, {{IY, 0x2000}}, 0x2001},
    // Jumps and calls: the target, taken or not.
    {"JP nn", {0xC3, 0x34, 0x12}, {}, 0x1234, {{PC, 0x1234}}},
    {"JP NZ,nn taken", {0xC2, 0x34, 0x12}, {{F, 0x00}}, 0x1234, {{PC, 0x1234}}},
    {"JP NZ,nn not taken", {0xC2, 0x34, 0x12}, {{F, 0x40}}, 0x1234, {{PC, kOrg + 3}}},
    {"CALL nn", {0xCD, 0x34, 0x12}, {}, 0x1234, {{PC, 0x1234}, {SP, 0xEFFE}}},
    {"CALL NZ,nn taken", {0xC4, 0x34, 0x12}, {{F, 0x00}}, 0x1234, {{PC, 0x1234}, {SP, 0xEFFE}}},
    {"CALL NZ,nn not taken", {0xC4, 0x34, 0x12}, {{F, 0x40}}, 0x1234, {{PC, kOrg + 3}, {SP, 0xF000}}},
    // Returns: the return address.
    {"RET", {0xC9}, {}, 0x1234, {{PC, 0x1234}, {SP, 0xF002}}, kStack1234},
    {"RET Z taken", {0xC8}, {{F, 0x40}}, 0x1234, {{PC, 0x1234}}, kStack1234},
    {"RET Z not taken", {0xC8}, {{F, 0x00}}, kUnchanged, {{PC, kOrg + 1}}, kStack1234},
    {"RETN", {0xED, 0x45}, {}, 0x1234, {{PC, 0x1234}}, kStack1234},
    {"RETI", {0xED, 0x4D}, {}, 0x1234, {{PC, 0x1234}}, kStack1234},
    {"RST 28h", {0xEF}, {}, 0x0028, {{PC, 0x0028}}},
    // Relative jumps: the target when taken, else untouched.
    {"JR +16", {0x18, 0x10}, {}, kOrg + 0x12, {{PC, kOrg + 0x12}}},
    {"JR -2", {0x18, 0xFE}, {}, kOrg, {{PC, kOrg}}},
    {"JR NZ taken", {0x20, 0x10}, {{F, 0x00}}, kOrg + 0x12, {{PC, kOrg + 0x12}}},
    {"JR Z not taken", {0x28, 0x10}, {{F, 0x00}}, kUnchanged, {{PC, kOrg + 2}}},
    {"DJNZ taken", {0x10, 0xFE}, {{B, 2}}, kOrg, {{PC, kOrg}, {B, 1}}},
    {"DJNZ final", {0x10, 0xFE}, {{B, 1}}, kUnchanged, {{PC, kOrg + 2}, {B, 0}}},
    {"JP (HL)", {0xE9}, {{HL, 0x1234}}, kUnchanged, {{PC, 0x1234}}},
    {"JP (IX)", {0xDD, 0xE9}, {{IX, 0x1234}}, kUnchanged, {{PC, 0x1234}}},
    // Indexed forms: IX+d or IY+d, d signed, 16-bit wrap.
    {"LD A,(IX+5)", {0xDD, 0x7E, 0x05}, {{IX, 0x1000}}, 0x1005},
    {"LD B,(IX-1) IX=0", {0xDD, 0x46, 0xFF}, {}, 0xFFFF, {{B, 0x42}}, {{0xFFFF, 0x42}}},
    {"LD (IX-2),B", {0xDD, 0x70, 0xFE}, {{IX, 0x1000}}, 0x0FFE},
    {"LD (IY+127),A wraps up", {0xFD, 0x77, 0x7F}, {{IY, 0xFFF0}}, 0x006F},
    {"LD (IX+3),n", {0xDD, 0x36, 0x03, 0x99}, {{IX, 0x1000}}, 0x1003},
    {"ADD A,(IX-128)", {0xDD, 0x86, 0x80}, {{IX, 0x0010}}, 0xFF90},
    {"CP (IY-1)", {0xFD, 0xBE, 0xFF}, {{IY, 0x8000}}, 0x7FFF},
    {"INC (IY+1)", {0xFD, 0x34, 0x01}, {{IY, 0x2000}}, 0x2001},
    {"DEC (IX+16)", {0xDD, 0x35, 0x10}, {{IX, 0x2000}}, 0x2010},
    {"RLC (IX-1) IX=0", {0xDD, 0xCB, 0xFF, 0x06}, {}, 0xFFFF},
    {"SET 0,(IY+2)", {0xFD, 0xCB, 0x02, 0xC6}, {{IY, 0x3000}}, 0x3002},
    // BIT n,(IX+d) sets MEMPTR and takes bits 5 and 3 from its high byte.
    {"BIT 0,(IX+16)", {0xDD, 0xCB, 0x10, 0x46}, {{IX, 0x27F8}}, 0x2808, {{F, 0x7C}}},
    {"BIT 1,(IY-128)", {0xFD, 0xCB, 0x80, 0x4E}, {{IY, 0x0880}, {F, 0x01}}, 0x0800, {{F, 0x5D}}},
    // Port instructions.
    {"IN A,(n)", {0xDB, 0x34}, {{A, 0x12}}, 0x1235, {{A, 0x12}}},
    {"IN A,(FE) A=FF", {0xDB, 0xFE}, {{A, 0xFF}}, 0xFFFF},
    {"IN A,(FE) A=7F", {0xDB, 0xFE}, {{A, 0x7F}}, 0x7FFF},
    {"IN A,(FF) A=FF wraps", {0xDB, 0xFF}, {{A, 0xFF}}, 0x0000},
    {"OUT (n),A", {0xD3, 0x34}, {{A, 0x12}}, 0x1235},
    {"OUT (FF),A", {0xD3, 0xFF}, {{A, 0x12}}, 0x1200},
    {"IN A,(C)", {0xED, 0x78}, {{BC, 0x12FF}}, 0x1300},
    {"IN (C)", {0xED, 0x70}, {{BC, 0x1234}}, 0x1235},
    {"OUT (C),E", {0xED, 0x59}, {{BC, 0x12FF}}, 0x1300},
    {"OUT (C),0", {0xED, 0x71}, {{BC, 0x1234}}, 0x1235},
    // Block I/O: BC ± 1, of B before its decrement for input, after it for
    // output; an iteration that goes round again leaves instruction + 1.
    {"INI", {0xED, 0xA2}, {{BC, 0x1234}, {HL, 0x9000}}, 0x1235, {{B, 0x11}}},
    {"INIR repeating", {0xED, 0xB2}, {{BC, 0x1234}, {HL, 0x9000}}, kOrg + 1, {{B, 0x11}, {PC, kOrg}}},
    {"INIR last", {0xED, 0xB2}, {{BC, 0x0134}, {HL, 0x9000}}, 0x0135, {{B, 0x00}, {PC, kOrg + 2}}},
    {"IND", {0xED, 0xAA}, {{BC, 0x1234}, {HL, 0x9000}}, 0x1233, {{B, 0x11}}},
    {"INDR repeating", {0xED, 0xBA}, {{BC, 0x1234}, {HL, 0x9000}}, kOrg + 1, {{B, 0x11}, {PC, kOrg}}},
    {"INDR last", {0xED, 0xBA}, {{BC, 0x0134}, {HL, 0x9000}}, 0x0133, {{B, 0x00}, {PC, kOrg + 2}}},
    {"OUTI", {0xED, 0xA3}, {{BC, 0x1234}, {HL, 0x9000}}, 0x1135, {{B, 0x11}}},
    {"OTIR repeating", {0xED, 0xB3}, {{BC, 0x1234}, {HL, 0x9000}}, kOrg + 1, {{B, 0x11}, {PC, kOrg}}},
    {"OTIR last", {0xED, 0xB3}, {{BC, 0x0134}, {HL, 0x9000}}, 0x0035, {{B, 0x00}, {PC, kOrg + 2}}},
    {"OUTD", {0xED, 0xAB}, {{BC, 0x1234}, {HL, 0x9000}}, 0x1133, {{B, 0x11}}},
    {"OTDR repeating", {0xED, 0xBB}, {{BC, 0x1234}, {HL, 0x9000}}, kOrg + 1, {{B, 0x11}, {PC, kOrg}}},
    {"OTDR last", {0xED, 0xBB}, {{BC, 0x0134}, {HL, 0x9000}}, 0x0033, {{B, 0x00}, {PC, kOrg + 2}}},
    // Block transfers: only a repeating iteration sets it (instruction + 1).
    {"LDI leaves it", {0xED, 0xA0}, {{BC, 2}, {HL, 0x9000}, {DE, 0xA000}}, kUnchanged},
    {"LDIR repeating", {0xED, 0xB0}, {{BC, 2}, {HL, 0x9000}, {DE, 0xA000}}, kOrg + 1, {{PC, kOrg}, {BC, 1}}},
    {"LDIR last", {0xED, 0xB0}, {{BC, 1}, {HL, 0x9000}, {DE, 0xA000}}, kUnchanged, {{PC, kOrg + 2}, {BC, 0}}},
    {"LDDR repeating", {0xED, 0xB8}, {{BC, 2}, {HL, 0x9000}, {DE, 0xA000}}, kOrg + 1, {{PC, kOrg}}},
    {"LDDR last", {0xED, 0xB8}, {{BC, 1}, {HL, 0x9000}, {DE, 0xA000}}, kUnchanged, {{PC, kOrg + 2}}},
    // Block searches: +1 / -1, or instruction + 1 while repeating.
    {"CPI", {0xED, 0xA1}, {{BC, 2}, {HL, 0x9000}}, kUnchanged + 1},
    {"CPD", {0xED, 0xA9}, {{BC, 2}, {HL, 0x9000}}, kUnchanged - 1},
    {"CPIR repeating", {0xED, 0xB1}, {{BC, 2}, {HL, 0x9000}}, kOrg + 1, {{PC, kOrg}, {BC, 1}},
     {{0x9000, 0x11}}},
    {"CPIR found", {0xED, 0xB1}, {{BC, 2}, {HL, 0x9000}, {A, 0x11}}, kUnchanged + 1,
     {{PC, kOrg + 2}, {BC, 1}}, {{0x9000, 0x11}}},
    {"CPIR ended", {0xED, 0xB1}, {{BC, 1}, {HL, 0x9000}}, kUnchanged + 1, {{PC, kOrg + 2}, {BC, 0}},
     {{0x9000, 0x11}}},
    {"CPDR repeating", {0xED, 0xB9}, {{BC, 2}, {HL, 0x9000}}, kOrg + 1, {{PC, kOrg}}, {{0x9000, 0x11}}},
    {"CPDR found", {0xED, 0xB9}, {{BC, 2}, {HL, 0x9000}, {A, 0x11}}, kUnchanged - 1, {{PC, kOrg + 2}},
     {{0x9000, 0x11}}},
    // Nibble rotates: HL + 1.
    {"RLD", {0xED, 0x6F}, {{HL, 0x8123}}, 0x8124},
    {"RRD", {0xED, 0x67}, {{HL, 0xFFFF}}, 0x0000},
    // Interrupt entries (the CPU sits at a boundary on a NOP at kOrg).
    {"NMI", {0x00}, {}, 0x0066, {{PC, 0x0066}}, {}, 0, 1},
    {"IM 2", {0x00}, {{IFF1, 1}, {IFF2, 1}, {IM, 2}, {I, 0x80}}, 0x1234, {{PC, 0x1234}},
     {{0x80FF, 0x34}, {0x8100, 0x12}}, 1, 0},
    {"IM 1", {0x00}, {{IFF1, 1}, {IFF2, 1}, {IM, 1}}, 0x0038, {{PC, 0x0038}}, {}, 1, 0},
    {"IM 0 (bus FF)", {0x00}, {{IFF1, 1}, {IFF2, 1}, {IM, 0}}, 0x0038, {{PC, 0x0038}}, {}, 1, 0},
};

TEST(Z80Memptr, EveryInstructionKind) {
    for (const auto &c : kCases) {
        Machine m;
        m.setup(kOrg, c.code, c.mem, c.init);
        m.runInstruction(c.intLine, c.nmiLine);
        EXPECT_EQ(hex(m.cpu.mptr), hex(c.memptr)) << c.name << ": MEMPTR";
        expectRegs(m, c.expect, c.name);
    }
}

// IN r,(C) leaves MEMPTR = BC + 1 of BC as it was before the read, whichever
// register the read loads (IN B,(C) and IN C,(C) change BC itself).
TEST(Z80Memptr, InFromCUsesBcBeforeTheRead) {
    for (uint8_t op = 0x40; op <= 0x78; op = static_cast<uint8_t>(op + 8)) {
        Machine m;
        m.setup(kOrg, {0xED, op}, {}, {{BC, 0x12FF}});
        m.inValue = 0x77;
        m.runInstruction();
        EXPECT_EQ(hex(m.cpu.mptr), "1300") << "ED " << hex(op, 2);
    }
}

// A 16-bit store to 0xFFFF wraps: L at 0xFFFF, H at 0x0000.
TEST(Z80Memptr, StoreAtFFFFWrapsBothByteAndMemptr) {
    Machine m;
    m.prepare(kOrg);
    m.load(kOrg, {0x22, 0xFF, 0xFF});
    m.setr(HL, 0xBBAA);
    m.runInstruction();
    EXPECT_EQ(m.mem[0xFFFF], 0xAA);
    EXPECT_EQ(m.mem[0x0000], 0xBB);
    EXPECT_EQ(m.cpu.mptr, 0x0000);
}

// BIT n,(HL) takes bits 5 and 3 of F from MEMPTR's high byte, never from the
// byte tested, and leaves MEMPTR alone.
TEST(Z80Memptr, BitHlTakesBits5And3FromMemptrHigh) {
    struct Case {
        const char *name;
        uint8_t op;      // CB op
        uint8_t byte;    // at HL
        uint16_t memptr;
        uint8_t f;       // F before
        uint8_t expectF;
    };
    const Case cases[] = {
        {"BIT 0 byte 00, MEMPTR 2800", 0x46, 0x00, 0x2800, 0x00, 0x7C},
        {"BIT 0 byte 28, MEMPTR 0000", 0x46, 0x28, 0x0000, 0x00, 0x54},
        {"BIT 3 byte 08, MEMPTR FF00, C kept", 0x5E, 0x08, 0xFF00, 0x01, 0x39},
        {"BIT 7 byte 80, MEMPTR 0800", 0x7E, 0x80, 0x0800, 0x00, 0x98},
    };
    for (const auto &c : cases) {
        Machine m;
        m.prepare(kOrg);
        m.load(kOrg, {0xCB, c.op});
        m.setr(HL, 0x9000);
        m.mem[0x9000] = c.byte;
        m.cpu.mptr = c.memptr;
        m.setr(F, c.f);
        const auto ts = m.runInstruction();
        EXPECT_EQ(hex(m.reg(F), 2), hex(c.expectF, 2)) << c.name;
        EXPECT_EQ(hex(m.cpu.mptr), hex(c.memptr)) << c.name << ": MEMPTR";
        EXPECT_EQ(ts, (std::vector<unsigned>{4, 4, 2, 1, 1})) << c.name;
    }
}

// The MEMPTR left by one instruction is what the next BIT n,(HL) reports:
// LD A,(BC) with BC = 0x27FF leaves 0x2800, so bits 5 and 3 read as set.
TEST(Z80Memptr, LoadThroughBcThenBitHl) {
    Machine m;
    m.prepare(kOrg);
    m.load(kOrg, {0x0A, 0xCB, 0x46});
    m.setr(BC, 0x27FF);
    m.setr(HL, 0x9000);
    m.runInstruction();
    m.runInstruction();
    EXPECT_EQ(hex(m.reg(F), 2), "7C");
}

}  // namespace
