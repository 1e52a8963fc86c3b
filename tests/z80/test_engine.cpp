// The stepping engine of the Z80 core: per-step timing, prefixes and R,
// reset, q, interrupt acceptance and its hold-offs, the halted state, where
// contention is asked for and where its delay lands, and the flag results
// of the awkward arithmetic cases and of the repeating block instructions.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "z80_harness.h"

namespace {

using namespace z80h;
using enum z80h::Reg;

using Steps = std::vector<unsigned>;

// Above the entry points 0x0038 and 0x0066, so handler code and test code do not overlap, and
// outside the range that delay3 slows.
constexpr uint16_t kOrg = 0x0100;

// Comparing texts makes a failure print the whole sequence, such as {4,2,1}, with the commas that
// tell {1,2} from {12}.
std::string show(const Steps &ts) {
    std::string s;
    for (unsigned t : ts) {
        if (!s.empty()) s += ',';
        s += std::to_string(t);
    }
    return "{" + s + "}";
}

// ---------------------------------------------------------------------------
// Per-step T-states with every contention callback returning 0.

struct TimingCase {
    const char *name;
    std::vector<uint8_t> code;
    std::vector<RegValue> init;
    // One entry for each step of the engine, not for each machine cycle. An operand read shows as
    // 2,1 and internal T-states as separate 1s, because contention can be asked for in each of
    // them.
    Steps steps;
};

// The sums are the usual instruction times: JR taken is 4+2+1 and five 1s, 12 T; not taken it
// stops at 7. A repeating LDIR is 16 T plus five. INI and IND both total 16 but split their last
// three T-states differently, which a check of totals would miss. CPIR repeating sets A to 0x11 so
// that it does not match the zero byte at 0x9000; CPIR found leaves A at 0 so that it does.
const TimingCase kTimings[] = {
    {"JR e taken", {0x18, 0x10}, {}, {4, 2, 1, 1, 1, 1, 1, 1}},
    {"JR NZ not taken", {0x20, 0x10}, {{F, 0x40}}, {4, 2, 1}},
    {"JR NZ taken", {0x20, 0x10}, {{F, 0x00}}, {4, 2, 1, 1, 1, 1, 1, 1}},
    {"DJNZ taken", {0x10, 0xFE}, {{B, 2}}, {4, 1, 2, 1, 1, 1, 1, 1, 1}},
    {"DJNZ final", {0x10, 0xFE}, {{B, 1}}, {4, 1, 2, 1}},
    {"SLA (HL)", {0xCB, 0x26}, {{HL, 0x9000}}, {4, 4, 2, 1, 1, 2, 1}},
    {"BIT 0,(HL)", {0xCB, 0x46}, {{HL, 0x9000}}, {4, 4, 2, 1, 1}},
    {"INC SP", {0x33}, {{SP, 0xFFFF}}, {4, 1, 1}},
    {"ADD HL,BC", {0x09}, {}, {4, 1, 1, 1, 1, 1, 1, 1}},
    {"INC (HL)", {0x34}, {{HL, 0x9000}}, {4, 2, 1, 1, 2, 1}},
    {"LD (HL),n", {0x36, 0x55}, {{HL, 0x9000}}, {4, 2, 1, 2, 1}},
    {"LD HL,(nn)", {0x2A, 0x00, 0x90}, {}, {4, 2, 1, 2, 1, 2, 1, 2, 1}},
    {"LD (nn),A", {0x32, 0x00, 0x90}, {}, {4, 2, 1, 2, 1, 2, 1}},
    {"JP nn", {0xC3, 0x00, 0x90}, {}, {4, 2, 1, 1, 1, 1}},
    {"CALL nn", {0xCD, 0x00, 0x90}, {}, {4, 2, 1, 2, 1, 1, 2, 1, 2, 1}},
    {"CALL NZ not taken", {0xC4, 0x00, 0x90}, {{F, 0x40}}, {4, 2, 1, 2, 1}},
    {"RET", {0xC9}, {}, {4, 2, 1, 2, 1}},
    {"RET Z not taken", {0xC8}, {}, {4, 1}},
    {"RET Z taken", {0xC8}, {{F, 0x40}}, {4, 1, 2, 1, 2, 1}},
    {"RST 38h", {0xFF}, {}, {4, 1, 2, 1, 2, 1}},
    {"PUSH BC", {0xC5}, {}, {4, 1, 2, 1, 2, 1}},
    {"POP BC", {0xC1}, {}, {4, 2, 1, 2, 1}},
    {"EX (SP),HL", {0xE3}, {}, {4, 2, 1, 2, 1, 1, 2, 1, 2, 1, 1, 1}},
    {"IN A,(n)", {0xDB, 0xFE}, {}, {4, 2, 1, 2, 2}},
    {"OUT (n),A", {0xD3, 0xFE}, {}, {4, 2, 1, 2, 2}},
    {"IN A,(C)", {0xED, 0x78}, {}, {4, 4, 2, 2}},
    {"OUT (C),A", {0xED, 0x79}, {}, {4, 4, 2, 2}},
    {"LD A,I", {0xED, 0x57}, {}, {4, 4, 1}},
    {"LD R,A", {0xED, 0x4F}, {}, {4, 4, 1}},
    {"RLD", {0xED, 0x6F}, {{HL, 0x9000}}, {4, 4, 2, 1, 1, 1, 1, 1, 2, 1}},
    {"LDIR repeating", {0xED, 0xB0}, {{BC, 2}, {HL, 0x9000}, {DE, 0xA000}},
     {4, 4, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"LDIR last", {0xED, 0xB0}, {{BC, 1}, {HL, 0x9000}, {DE, 0xA000}}, {4, 4, 2, 1, 2, 1, 1, 1}},
    {"CPIR repeating", {0xED, 0xB1}, {{BC, 2}, {HL, 0x9000}, {A, 0x11}},
     {4, 4, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"CPIR found", {0xED, 0xB1}, {{BC, 2}, {HL, 0x9000}}, {4, 4, 2, 1, 1, 1, 1, 1, 1}},
    {"INI", {0xED, 0xA2}, {{BC, 0x0210}, {HL, 0x9000}}, {4, 4, 1, 2, 2, 1, 1, 1}},
    {"IND", {0xED, 0xAA}, {{BC, 0x0210}, {HL, 0x9000}}, {4, 4, 1, 2, 2, 2, 1}},
    {"INIR repeating", {0xED, 0xB2}, {{BC, 0x0210}, {HL, 0x9000}},
     {4, 4, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1}},
    {"OUTI", {0xED, 0xA3}, {{BC, 0x0210}, {HL, 0x9000}}, {4, 4, 1, 2, 1, 2, 2}},
    {"OTIR repeating", {0xED, 0xB3}, {{BC, 0x0210}, {HL, 0x9000}},
     {4, 4, 1, 2, 1, 2, 2, 1, 1, 1, 1, 1}},
    {"LD IX,nn", {0xDD, 0x21, 0x34, 0x12}, {}, {4, 4, 2, 1, 2, 1}},
    {"LD A,(IX+5)", {0xDD, 0x7E, 0x05}, {}, {4, 4, 2, 1, 1, 1, 1, 1, 1, 2, 1}},
    {"LD (IX+5),n", {0xDD, 0x36, 0x05, 0x99}, {}, {4, 4, 2, 1, 2, 1, 1, 1, 2, 1}},
    {"INC (IX+5)", {0xDD, 0x34, 0x05}, {}, {4, 4, 2, 1, 1, 1, 1, 1, 1, 2, 1, 1, 2, 1}},
    {"RLC (IX+5)", {0xDD, 0xCB, 0x05, 0x06}, {}, {4, 4, 2, 1, 3, 1, 1, 2, 1, 1, 2, 1}},
    {"BIT 0,(IX+5)", {0xDD, 0xCB, 0x05, 0x46}, {}, {4, 4, 2, 1, 3, 1, 1, 2, 1, 1}},
};

TEST(Z80Engine, StepTimingsWithoutContention) {
    for (const auto &c : kTimings) {
        // A new machine for each row, so no register, memory or trace carries over from the row
        // before.
        Machine m;
        m.prepare(kOrg);
        m.load(kOrg, c.code);
        m.apply(c.init);
        EXPECT_EQ(show(m.runInstruction()), show(c.steps)) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Prefixes and R.

// DD DD 21 n n: the first DD is forgotten; each prefix is a 4-T M1 step.
// An interrupt raised right after the first fetch waits for the whole
// instruction.
TEST(Z80Engine, ChainedPrefixesHoldOffInterruptAndCountR) {
    Machine m;
    m.prepare(kOrg);
    m.load(kOrg, {0xDD, 0xDD, 0x21, 0x34, 0x12});
    m.apply({{IFF1, 1}, {IFF2, 1}, {IM, 1}, {R, 0x10}, {HL, 0xAAAA}});
    // INT is low for the first fetch because the step starts at a boundary, where a high line
    // would be accepted before the instruction began. It is high from the second step on.
    Steps ts{m.step(0)};
    const Steps rest = m.runToBoundary(1);
    ts.insert(ts.end(), rest.begin(), rest.end());
    // Three opcode fetches of 4 T, then two operand bytes of 2+1 T: 18 T, with no acceptance in
    // the middle.
    EXPECT_EQ(show(ts), show({4, 4, 4, 2, 1, 2, 1}));
    EXPECT_EQ(hex(m.reg(IX)), "1234");
    // The second DD still applies: the load went to IX, and HL keeps its old value.
    EXPECT_EQ(hex(m.reg(HL)), "AAAA");
    // 0x10 plus three opcode fetches (DD, DD, 21). The two operand bytes do not count.
    EXPECT_EQ(hex(m.reg(R), 2), "13");
    EXPECT_EQ(hex(m.reg(PC)), hex(kOrg + 5));
    // Acceptance would have cleared IFF1, so a 1 here shows the interrupt is still waiting.
    EXPECT_EQ(m.reg(IFF1), 1);
    // Now at the boundary: the next step accepts it and pushes kOrg + 5.
    EXPECT_EQ(show(m.runInstruction(1)), show({6, 1, 2, 1, 2, 1}));
    EXPECT_EQ(hex(m.reg(PC)), "0038");
    EXPECT_EQ(hex(m.word(m.reg(SP))), hex(kOrg + 5));
}

// A prefix before an opcode that does not use HL changes nothing but the time and R, and HALT
// behind a prefix still halts.
TEST(Z80Engine, PrefixedNopAndHalt) {
    {
        Machine m;
        m.prepare(kOrg);
        m.load(kOrg, {0xDD, 0x00});
        EXPECT_EQ(show(m.runInstruction()), show({4, 4}));
        EXPECT_EQ(hex(m.reg(PC)), hex(kOrg + 2));
        // One count for DD and one for the NOP, from R = 0.
        EXPECT_EQ(m.reg(R), 2);
        EXPECT_EQ(m.reg(FLAGS) & Z80_FLAG_HALTED, 0);
    }
    {
        Machine m;
        m.prepare(kOrg);
        m.load(kOrg, {0xFD, 0x76});
        EXPECT_EQ(show(m.runInstruction()), show({4, 4}));
        EXPECT_EQ(hex(m.reg(PC)), hex(kOrg + 2));
        // The halted state is a flag; PC already points past the HALT. The idle step below must
        // leave it there, because an interrupt pushes it as the return address.
        EXPECT_EQ(m.reg(FLAGS) & Z80_FLAG_HALTED, Z80_FLAG_HALTED);
        EXPECT_EQ(m.step(), 4u);
        EXPECT_EQ(hex(m.reg(PC)), hex(kOrg + 2));
    }
}

// DD ED xx is ED xx with one more 4-T step and one more R increment.
TEST(Z80Engine, DdBeforeEdIsForgotten) {
    // The plain form is the reference: the same ED instruction runs with and without DD, so no
    // expected registers are written down here. LD A,R would not fit the table, since its A
    // differs by the extra R count.
    struct Case {
        const char *name;
        std::vector<uint8_t> ed;  // the bytes after ED
        std::vector<RegValue> init;
    };
    const Case cases[] = {
        {"NEG", {0x44}, {{A, 0x80}}},
        {"LD BC,(nn)", {0x4B, 0x34, 0x12}, {}},
        {"LDI", {0xA0}, {{BC, 2}, {HL, 0x9000}, {DE, 0xA000}}},
        {"RLD", {0x6F}, {{HL, 0x9000}, {A, 0x12}}},
        {"LD A,I", {0x57}, {{I, 0x9C}, {IFF2, 1}}},
        {"IN A,(C)", {0x78}, {{BC, 0x5612}}},
        {"undefined ED 77", {0x77}, {}},
    };
    for (const auto &c : cases) {
        // Both machines get the same registers and data. 0x9000 is the source of LDI and the
        // operand of RLD, 0x1234 and 0x1235 are what LD BC,(nn) reads.
        Machine plain, prefixed;
        for (Machine *m : {&plain, &prefixed}) {
            m->prepare(kOrg);
            m->apply(c.init);
            m->mem[0x9000] = 0x34;
            m->mem[0x1234] = 0x78;
            m->mem[0x1235] = 0x56;
        }
        std::vector<uint8_t> code{0xED};
        code.insert(code.end(), c.ed.begin(), c.ed.end());
        plain.load(kOrg, code);
        code.insert(code.begin(), 0xDD);
        prefixed.load(kOrg, code);

        Steps want = plain.runInstruction();
        // NEG, for example, goes from {4,4} to {4,4,4}. The extra step must be at the front, as
        // the prefix is fetched first.
        want.insert(want.begin(), 4u);
        EXPECT_EQ(show(prefixed.runInstruction()), show(want)) << c.name;
        EXPECT_EQ(prefixed.reg(PC), plain.reg(PC) + 1) << c.name;
        EXPECT_EQ(prefixed.reg(R), plain.reg(R) + 1) << c.name;
        // PC and R are not in this list because they differ by one and are checked above.
        for (Reg r : {BC, DE, HL, AF, SP, IX, IY, MPTR, I, IFF1, IFF2, IM, Q, FLAGS})
            EXPECT_EQ(hex(prefixed.reg(r)), hex(plain.reg(r))) << c.name << ": " << regName(r);
        // LDI writes 0xA000 and RLD writes 0x9000, so a lost or changed store shows here.
        EXPECT_EQ(prefixed.mem[0xA000], plain.mem[0xA000]) << c.name;
        EXPECT_EQ(prefixed.mem[0x9000], plain.mem[0x9000]) << c.name;
    }
}

// DD CB d op: R + 2 (DD and CB only); flags bit 1 set only after those two
// steps; the displacement and the operation byte are not M1 cycles.
TEST(Z80Engine, IndexedBitPrefixSetsM1OnlyForDdAndCb) {
    // 0x06 is a rotate that writes its result back, 0x46 a bit test that does not. They take 12
    // and 10 steps, hence the two lengths of the bit strings below.
    for (uint8_t op : {uint8_t{0x06}, uint8_t{0x46}}) {
        Machine m;
        m.prepare(kOrg);
        m.load(kOrg, {0xDD, 0xCB, 0x05, op});
        // R starts at the wrap point: two counts take the low seven bits from 0x7F through 0x00 to
        // 0x01 without a carry into bit 7.
        m.apply({{IX, 0x8000}, {R, 0x7F}});
        m.runInstruction();
        std::string bits;
        // One character for each step, so the text shows where the M1 flag was set as well as how
        // often.
        for (const auto &s : m.trace) bits += (s.flags & Z80_FLAG_M1) ? '1' : '0';
        const std::string want = op == 0x06 ? "110000000000" : "1100000000";
        EXPECT_EQ(bits, want) << "DD CB 05 " << hex(op, 2);
        EXPECT_EQ(hex(m.reg(R), 2), "01") << "R low 7 bits wrap, bit 7 kept clear";
        EXPECT_EQ(hex(m.reg(PC)), hex(kOrg + 4));
        // Only DD and CB were read as opcodes; d and op are plain reads.
        const auto reads = m.events({Ev::Read});
        // Fatal, because the loop below indexes the first four reads.
        ASSERT_GE(reads.size(), 4u);
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(reads[i].addr, kOrg + i);
    }
}

// Undefined ED opcodes: two fetches and nothing else but PC, R and q.
TEST(Z80Engine, UndefinedEdOpcodesAreEightTNops) {
    // Samples from below 0x40, from the 0x40 to 0x7F range, from the gaps between the block
    // instructions, and from 0xC0 up.
    for (uint8_t op : {0x00, 0x77, 0x7F, 0xBF, 0xA4, 0xC0, 0xFF}) {
        Machine m;
        m.prepare(kOrg);
        m.load(kOrg, {0xED, op});
        m.apply({{BC, 0x1122}, {DE, 0x3344}, {HL, 0x5566}, {AF, 0x77FF}, {SP, 0x8899},
                 {IX, 0xAABB}, {IY, 0xCCDD}, {I, 0x3C}, {R, 0x05}, {IFF1, 1}, {IFF2, 1},
                 {IM, 2}, {Q, 1}});
        m.cpu.bcp = 0x1357;
        m.cpu.afp = 0x2468;
        // Copied after all set-up and before the run, so the comparison below sees only what the
        // instruction did.
        const _z80 before = m.cpu;
        const std::string name = "ED " + hex(op, 2);
        EXPECT_EQ(show(m.runInstruction()), show({4, 4})) << name;
        EXPECT_EQ(hex(m.reg(PC)), hex(kOrg + 2)) << name;
        EXPECT_EQ(hex(m.reg(R), 2), "07") << name;
        // Q was set to 1 beforehand. Even an instruction that does nothing counts as one that
        // computed no flags, which the next SCF or CCF can see.
        EXPECT_EQ(m.reg(Q), 0) << name;
        EXPECT_EQ(m.reg(IM), 2) << name;
        const uint16_t _z80::*kept[] = {&_z80::bc, &_z80::de, &_z80::hl, &_z80::af, &_z80::sp,
                                        &_z80::ix, &_z80::iy, &_z80::bcp, &_z80::dep, &_z80::hlp,
                                        &_z80::afp, &_z80::iffw, &_z80::mptr};
        for (auto field : kept) EXPECT_EQ(hex(m.cpu.*field), hex(before.*field)) << name;
        EXPECT_EQ(m.reg(I), 0x3C) << name;
        EXPECT_TRUE(m.events({Ev::Write, Ev::In, Ev::Out, Ev::NoMreq}).empty()) << name;
    }
}

// ---------------------------------------------------------------------------
// Reset.

TEST(Z80Engine, ResetValues) {
    // Not prepared like the other machines: this test sets up its own state and then checks what
    // z80_reset replaces and what it leaves.
    Machine m;
    uint8_t *pages[4] = {};
    m.cpu.readPages = pages;
    m.load(0x0000, {0xDD});
    m.cpu.pc = 0;
    m.step();  // a prefix in progress: uop points into a list
    // Makes sure the reset really comes in the middle of an instruction; without that, the check
    // of uop below would prove nothing.
    ASSERT_FALSE(m.atBoundary());
    // None of these values is the reset value of its register, so one that the reset forgets shows
    // up.
    m.apply({{BC, 1}, {DE, 2}, {HL, 3}, {AF, 4}, {SP, 5}, {IX, 6}, {IY, 7}, {PC, 8}, {IR, 0x1234},
             {MPTR, 9}, {IFF1, 1}, {IFF2, 1}, {IM, 2}, {Q, 0}, {FLAGS, 1}});
    // The clock must survive a reset, as the machine's time goes on. The callback, the owner and
    // the page table survive too; they belong to the machine around the core.
    m.cpu.T = 11;
    const auto get = m.cpu.get;
    z80_reset(&m.cpu);
    EXPECT_EQ(m.cpu.T, 11u);
    EXPECT_EQ(m.reg(Q), 0xFF);
    for (Reg r : {BC, DE, HL, AF, SP, IX, IY, MPTR}) EXPECT_EQ(hex(m.reg(r)), "FFFF") << regName(r);
    for (uint16_t v : {m.cpu.bcp, m.cpu.dep, m.cpu.hlp, m.cpu.afp, m.cpu.tm, m.cpu.aux})
        EXPECT_EQ(hex(v), "FFFF");
    EXPECT_EQ(m.reg(PC), 0);
    EXPECT_EQ(m.reg(IR), 0);
    EXPECT_EQ(m.reg(IFF1), 0);
    EXPECT_EQ(m.reg(IFF2), 0);
    EXPECT_EQ(m.reg(IM), 0);
    EXPECT_EQ(m.reg(FLAGS), 0);
    // The DD in progress is dropped, so the next step starts a new instruction at address 0 and
    // not the rest of the old one.
    EXPECT_EQ(m.cpu.uop, zNull);
    EXPECT_EQ(m.cpu.get, get);
    EXPECT_EQ(m.cpu.owner, &m);
    EXPECT_EQ(m.cpu.readPages, pages);

    // LD A,R straight after reset: two M1 fetches, so A = 2; P/V = IFF2 = 0;
    // C kept from the reset F (0xFF).
    m.load(0x0000, {0xED, 0x5F});
    EXPECT_EQ(show(m.runInstruction()), show({4, 4, 1}));
    EXPECT_EQ(m.reg(A), 2);
    // A is 2, so S, Z and bits 5 and 3 are clear, and the load clears H and N. That leaves the
    // carry alone: 0x01.
    EXPECT_EQ(hex(m.reg(F), 2), "01");
}

// ---------------------------------------------------------------------------
// SCF and CCF: bits 5 and 3 from A alone after a flag-computing instruction
// (q != 0), from A | F otherwise.

TEST(Z80Engine, ScfCcfFollowQ) {
    struct Case {
        const char *name;
        std::vector<uint8_t> code;
        std::vector<RegValue> init;
        // For SCF after LD B,B with A = 0 and F = 0x28: the load makes q 0, so bits 5 and 3 come
        // from A | F = 0x28, and the carry makes 0x29. Taken from A alone they would give 0x01.
        uint8_t expectF;
        std::vector<MemByte> mem = {};
    };
    // Most rows that expect q = 0 start with Q at 1, so the first instruction must clear it. POP
    // AF and INC BC are the less obvious ones: POP AF loads F without computing it. In SCF after
    // SCF, the first gives 0x29 and sets q, so the second takes the bits from A = 0 and gives
    // 0x01. CCF moves the old carry into H: F = 0x29 becomes 0x38.
    const Case cases[] = {
        {"SCF after LD B,B", {0x40, 0x37}, {{A, 0x00}, {F, 0x28}, {Q, 1}}, 0x29},
        {"SCF after LD B,B, A=FF", {0x40, 0x37}, {{A, 0xFF}, {F, 0x00}, {Q, 1}}, 0x29},
        {"SCF after ADD A,0", {0xC6, 0x00, 0x37}, {{A, 0x00}, {F, 0x28}}, 0x41},
        {"SCF after POP AF", {0xF1, 0x37}, {{Q, 1}}, 0x29, {{0xF000, 0x28}, {0xF001, 0x00}}},
        {"SCF after RES 0,B", {0xCB, 0x80, 0x37}, {{A, 0x00}, {F, 0x28}, {Q, 1}}, 0x29},
        {"SCF after INC BC", {0x03, 0x37}, {{A, 0x00}, {F, 0x28}, {Q, 1}}, 0x29},
        {"CCF after LD B,B, C=1", {0x40, 0x3F}, {{A, 0x00}, {F, 0x29}, {Q, 1}}, 0x38},
        {"CCF after XOR A", {0xAF, 0x3F}, {{A, 0x28}, {F, 0x28}}, 0x45},
        {"SCF after SCF", {0x37, 0x37}, {{A, 0x00}, {F, 0x28}, {Q, 0}}, 0x01},
    };
    for (const auto &c : cases) {
        Machine m;
        m.setup(kOrg, c.code, c.mem, c.init);
        const auto end = static_cast<uint16_t>(kOrg + c.code.size());
        // The bound ends the loop if a wrong instruction length makes PC jump over the end; the
        // comparison below then reports it.
        for (int i = 0; i < 8 && m.reg(PC) != end; ++i) m.runInstruction();
        EXPECT_EQ(hex(m.reg(F), 2), hex(c.expectF, 2)) << c.name;
        // SCF and CCF count as flag-computing themselves.
        EXPECT_EQ(m.reg(Q), 1) << c.name;
    }
    // Straight after reset q = 0xFF counts as "computed": bits from A only.
    Machine m;
    // A is 0 and F has bits 5 and 3 set, so the two rules give different answers: 0x01 from A
    // alone, 0x29 from A | F. Q is left as the machine starts with it.
    m.cpu.af = 0x0028;
    m.load(0x0000, {0x37});
    m.runInstruction();
    EXPECT_EQ(hex(m.reg(F), 2), "01") << "SCF after reset";
}

// ---------------------------------------------------------------------------
// Maskable interrupt acceptance, running and halted.

TEST(Z80Engine, MaskableAcceptance) {
    struct Case {
        const char *name;
        uint8_t im;
        bool halted;
        uint8_t i;
        // The byte the machine puts on the data bus during the acknowledge: an opcode in IM 0, the
        // low half of the vector's address in IM 2, and of no effect in IM 1.
        uint8_t bus;
        std::vector<MemByte> mem;
        Steps steps;
        uint16_t pc;  // = MEMPTR afterwards
    };
    // 13 T: an acknowledge of 6, one internal T-state, then two pushes of 2+1.
    const Steps rst{6, 1, 2, 1, 2, 1};
    // 19 T: an acknowledge of 7, two pushes, then two reads of the vector, 2+1 each.
    const Steps im2{7, 2, 1, 2, 1, 2, 1, 2, 1};
    // With I = 0x80 and 0xFF on the bus the vector is at 0x80FF, low byte first, and its high byte
    // at 0x8100: the handler is 0x1234.
    const std::vector<MemByte> vec80FF = {{0x80FF, 0x34}, {0x8100, 0x12}};
    // In the row that wraps, the vector's low byte is at 0xFFFF and its high byte at 0x0000. The
    // row with bus 0x10 reads the vector at 0x8010, so the bus byte must really be used and not a
    // fixed 0xFF.
    const Case cases[] = {
        {"IM 0 bus FF", 0, false, 0x00, 0xFF, {}, rst, 0x0038},
        {"IM 0 bus FF halted", 0, true, 0x00, 0xFF, {}, rst, 0x0038},
        {"IM 0 bus C7 (RST 0)", 0, false, 0x00, 0xC7, {}, rst, 0x0000},
        {"IM 1", 1, false, 0x00, 0xFF, {}, rst, 0x0038},
        {"IM 1 halted", 1, true, 0x00, 0xFF, {}, rst, 0x0038},
        {"IM 2 I=80", 2, false, 0x80, 0xFF, vec80FF, im2, 0x1234},
        {"IM 2 I=80 halted", 2, true, 0x80, 0xFF, vec80FF, im2, 0x1234},
        {"IM 2 I=FF wraps", 2, false, 0xFF, 0xFF, {{0xFFFF, 0x78}, {0x0000, 0x56}}, im2, 0x5678},
        {"IM 2 I=80 bus 10", 2, false, 0x80, 0x10, {{0x8010, 0xCD}, {0x8011, 0xAB}}, im2, 0xABCD},
    };
    for (const auto &c : cases) {
        Machine m;
        m.prepare(kOrg);
        // The NOP never runs: INT is high at the first boundary, so acceptance comes before its
        // fetch and pushes its own address.
        m.load(kOrg, {static_cast<uint8_t>(c.halted ? 0x76 : 0x00)});
        m.apply(c.mem);
        m.apply({{IFF1, 1}, {IFF2, 1}, {IM, c.im}, {I, c.i}, {R, 0x10}, {Q, 1}});
        m.busByte = c.bus;
        uint16_t ret = kOrg;
        unsigned extraR = 0;
        if (c.halted) {
            EXPECT_EQ(show(m.runInstruction()), show({4})) << c.name;  // HALT
            EXPECT_EQ(m.reg(FLAGS), Z80_FLAG_HALTED) << c.name;
            EXPECT_EQ(m.step(), 4u) << c.name;  // one idle cycle
            // Returning must go on after the HALT, not run it again. R has counted the HALT and
            // the idle cycle by now.
            ret = kOrg + 1;
            extraR = 2;
        }
        EXPECT_EQ(show(m.runInstruction(1)), show(c.steps)) << c.name;
        EXPECT_EQ(hex(m.reg(PC)), hex(c.pc)) << c.name;
        // The handler's address ends up in MEMPTR in all three modes.
        EXPECT_EQ(hex(m.cpu.mptr), hex(c.pc)) << c.name << ": MEMPTR";
        EXPECT_EQ(hex(m.reg(SP)), "EFFE") << c.name;
        EXPECT_EQ(hex(m.word(0xEFFE)), hex(ret)) << c.name << ": pushed";
        EXPECT_EQ(m.reg(IFF1), 0) << c.name;
        EXPECT_EQ(m.reg(IFF2), 0) << c.name;
        // Acceptance ends the halted state. Were the flag left set, the machine would idle at the
        // handler's first byte.
        EXPECT_EQ(m.reg(FLAGS), 0) << c.name;
        // The acknowledge itself counts once: 0x10 becomes 0x11, or 0x13 after HALT and one idle
        // cycle.
        EXPECT_EQ(hex(m.reg(R), 2), hex(0x11 + extraR, 2)) << c.name;
        // IM 0/1 run an RST (q = 0); IM 2 leaves q as it was (HALT cleared it).
        EXPECT_EQ(m.reg(Q), (c.im == 2 && !c.halted) ? 1 : 0) << c.name;
    }
}

// No acceptance while IFF1 is 0, even with the line held.
TEST(Z80Engine, NoAcceptanceWithIff1Clear) {
    Machine m;
    m.prepare(kOrg);
    // IFF2 is 1 to show that it does not enable interrupts by itself.
    m.apply({{IFF1, 0}, {IFF2, 1}, {IM, 1}});
    // The memory after kOrg is zero, so these are five NOPs of 4 T. The unchanged SP below shows
    // that nothing was pushed.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(show(m.runInstruction(1)), show({4}));
    EXPECT_EQ(hex(m.reg(PC)), hex(kOrg + 5));
    EXPECT_EQ(hex(m.reg(SP)), "F000");
}

// ---------------------------------------------------------------------------
// NMI.

TEST(Z80Engine, NmiFromHaltAndReturn) {
    struct Case {
        const char *name;
        uint8_t retOp;  // ED xx at 0x0066
        // The two differ at the start in each row, so the copy of IFF1 into IFF2 at acceptance can
        // be told from leaving IFF2 alone.
        uint8_t iff1, iff2;
        uint8_t iff1AfterReturn;
    };
    // RETI restores IFF1 from IFF2 just as RETN does. In the row with IFF1 at 0, interrupts stay
    // disabled after the return, although IFF2 was 1 before the NMI.
    const Case cases[] = {
        {"RETN, IFF1 was 1", 0x45, 1, 0, 1},
        {"RETI, IFF1 was 1", 0x4D, 1, 0, 1},
        {"RETN, IFF1 was 0", 0x45, 0, 1, 0},
        {"RETN (ED 7D alias)", 0x7D, 1, 0, 1},
    };
    for (const auto &c : cases) {
        Machine m;
        m.prepare(kOrg);
        m.load(kOrg, {0x76});
        m.load(0x0066, {0xED, c.retOp});
        m.apply({{IFF1, c.iff1}, {IFF2, c.iff2}, {R, 0x20}, {Q, 1}});
        m.runInstruction();  // HALT
        m.step();            // idle
        // 11 T: a fetch of 5, then two pushes. No vector is read.
        EXPECT_EQ(show(m.runInstruction(0, 1)), show({5, 2, 1, 2, 1})) << c.name;
        EXPECT_EQ(hex(m.reg(PC)), "0066") << c.name;
        EXPECT_EQ(hex(m.cpu.mptr), "0066") << c.name;
        EXPECT_EQ(m.reg(IFF1), 0) << c.name;
        EXPECT_EQ(m.reg(IFF2), c.iff1) << c.name;
        EXPECT_EQ(m.reg(FLAGS), 0) << c.name << ": left the halted state";
        EXPECT_EQ(hex(m.word(m.reg(SP))), hex(kOrg + 1)) << c.name;
        EXPECT_EQ(hex(m.reg(R), 2), "23") << c.name;  // HALT, idle, NMI
        EXPECT_EQ(m.reg(Q), 0) << c.name;             // as HALT left it

        // 14 T: two fetches and two pops. It returns to the address after the HALT, so the machine
        // no longer idles.
        EXPECT_EQ(show(m.runInstruction()), show({4, 4, 2, 1, 2, 1})) << c.name;
        EXPECT_EQ(hex(m.reg(PC)), hex(kOrg + 1)) << c.name;
        EXPECT_EQ(m.reg(IFF1), c.iff1AfterReturn) << c.name;
        EXPECT_EQ(m.reg(IFF2), c.iff1) << c.name;
    }
}

// With both lines high at one boundary, the NMI's 11 T sequence runs. It clears IFF1, so the
// maskable interrupt stays blocked until the handler returns or enables it.
TEST(Z80Engine, NmiWinsOverMaskable) {
    Machine m;
    m.prepare(kOrg);
    m.apply({{IFF1, 1}, {IFF2, 1}, {IM, 1}});
    EXPECT_EQ(show(m.runInstruction(1, 1)), show({5, 2, 1, 2, 1}));
    EXPECT_EQ(hex(m.reg(PC)), "0066");
    EXPECT_EQ(m.reg(IFF1), 0);
    EXPECT_EQ(m.reg(IFF2), 1);
}

// ---------------------------------------------------------------------------
// EI, DI and the boundaries at which a held INT is taken.

// Steps with INT held until an IM 1 acceptance has run (PC 0x0038 at a
// boundary); returns the address it pushed.
uint16_t runUntilAccepted(Machine &m) {
    for (int i = 0; i < 100; ++i) {
        m.step(1);
        // PC alone is not enough: it can hold 0x0038 before the last step of the acceptance has
        // run. At a boundary the push is complete and SP points at the return address.
        if (m.atBoundary() && m.reg(PC) == 0x0038) return m.word(m.reg(SP));
    }
    // The ASSERT macros return without a value and cannot be used in a function that returns one.
    ADD_FAILURE() << "interrupt never accepted";
    return 0;
}

// INT is high from the first step, yet EI and the instruction after it both run before acceptance.
// Without that delay, EI followed by RET at the end of a handler could be interrupted before the
// RET, and the stack would grow.
TEST(Z80Engine, EiShadow) {
    struct Case {
        const char *name;
        std::vector<uint8_t> code;
        uint16_t pushed;
        Steps before;  // the steps before the acceptance
    };
    // A second EI extends the delay, so the NOP after it runs as well. A prefixed instruction
    // counts as one: LD IX,nn runs to its end.
    const Case cases[] = {
        {"EI; LD A,n", {0xFB, 0x3E, 0x42}, kOrg + 3, {4, 4, 2, 1}},
        {"EI; EI; NOP", {0xFB, 0xFB, 0x00}, kOrg + 3, {4, 4, 4}},
        {"EI; HALT", {0xFB, 0x76}, kOrg + 2, {4, 4}},
        {"EI; LD IX,nn", {0xFB, 0xDD, 0x21, 0x34, 0x12}, kOrg + 5, {4, 4, 4, 2, 1, 2, 1}},
    };
    for (const auto &c : cases) {
        Machine m;
        m.prepare(kOrg);
        m.load(kOrg, c.code);
        m.apply({{IFF1, 0}, {IFF2, 0}, {IM, 1}});
        // The pushed address tells how much of the code ran; the step list compared below also
        // shows that nothing else did.
        EXPECT_EQ(hex(runUntilAccepted(m)), hex(c.pushed)) << c.name;
        Steps ts;
        for (const auto &s : m.trace) ts.push_back(s.T);
        Steps want = c.before;
        want.insert(want.end(), {6, 1, 2, 1, 2, 1});
        EXPECT_EQ(show(ts), show(want)) << c.name;
    }
    // The HALT after EI really ran before the acceptance.
    Machine m;
    m.prepare(kOrg);
    m.load(kOrg, {0xFB, 0x76});
    m.step(1);
    m.step(1);
    // HALT has set the flag, but the engine is at a boundary, where the next step can take the
    // interrupt. The address pushed is then the one after the HALT.
    EXPECT_EQ(m.reg(FLAGS), Z80_FLAG_HALTED);
    EXPECT_TRUE(m.atBoundary());
}

TEST(Z80Engine, DiBeforeBoundaryBlocksInt) {
    // INT held from the start: EI; DI leaves IFF1 = 0 at the first boundary
    // where INT could be examined.
    Machine m;
    m.prepare(kOrg);
    m.load(kOrg, {0xFB, 0xF3, 0x00, 0x00});
    m.apply({{IM, 1}});
    // Six steps of one fetch each: EI, DI and four NOPs, the last two from the zero memory after
    // the code. Hence kOrg + 6.
    for (int i = 0; i < 6; ++i) m.step(1);
    EXPECT_EQ(hex(m.reg(PC)), hex(kOrg + 6));
    EXPECT_EQ(m.reg(IFF1), 0);
    EXPECT_TRUE(m.events({Ev::Write}).empty());

    // IFF1 = 1: DI runs with INT low, then INT rises at the boundary after it.
    Machine n;
    n.prepare(kOrg);
    n.load(kOrg, {0xF3, 0x00});
    n.apply({{IFF1, 1}, {IFF2, 1}, {IM, 1}});
    // DI has to run before INT rises, as IFF1 is still 1 at this first boundary. Two NOPs follow
    // with the line high.
    n.step(0);
    n.step(1);
    n.step(1);
    EXPECT_EQ(hex(n.reg(PC)), hex(kOrg + 3));
    EXPECT_EQ(hex(n.reg(SP)), "F000");
}

// An INT raised during an LDIR iteration is taken between iterations and
// pushes the address of the ED byte, so the LDIR resumes afterwards.
TEST(Z80Engine, IntBetweenLdirIterations) {
    Machine m;
    m.prepare(kOrg);
    m.load(kOrg, {0xED, 0xB0});
    m.apply({{IFF1, 1}, {IFF2, 1}, {IM, 1}, {BC, 3}, {HL, 0x9000}, {DE, 0xA000}});
    m.mem[0x9000] = 0x5A;
    // The first step has INT low; if high, it would be accepted before the LDIR had moved
    // anything.
    Steps ts{m.step(0)};
    const Steps rest = m.runToBoundary(1);
    ts.insert(ts.end(), rest.begin(), rest.end());
    // One whole iteration, 21 T: the line is high through all of it and still splits nothing.
    EXPECT_EQ(show(ts), show({4, 4, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(hex(m.reg(PC)), hex(kOrg));
    // The count, the pointers and the byte moved are complete for this iteration, so the LDIR can
    // go on from its registers alone.
    EXPECT_EQ(m.reg(BC), 2);
    EXPECT_EQ(m.mem[0xA000], 0x5A);
    EXPECT_EQ(show(m.runInstruction(1)), show({6, 1, 2, 1, 2, 1}));
    EXPECT_EQ(hex(m.reg(PC)), "0038");
    EXPECT_EQ(hex(m.word(m.reg(SP))), hex(kOrg));
}

// ---------------------------------------------------------------------------
// The halted state, with contention at PC.

unsigned delay3(Ev kind, uint16_t addr) {
    // Adds a flat 3 T for the three contention callbacks at 0x4000 to 0x7FFF, whatever the time:
    // 0x7FFF costs 3, 0x8000 nothing. A fixed delay makes the expected times simple sums. Plain
    // reads and writes cost nothing, or an access would be charged twice.
    switch (kind) {
    case Ev::Mreq:
    case Ev::NoMreq:
    case Ev::Io:
        return (addr & 0xC000) == 0x4000 ? 3 : 0;
    default:
        return 0;
    }
}

// LD A,I and LD A,R copy IFF2 into P/V; on the NMOS Z80 an interrupt
// accepted at the boundary right after them clears IFF2 before P/V is
// settled, so P/V reads 0. Any instruction in between, or an NMI (which
// keeps IFF2), leaves P/V as the load set it. The same on the step path and
// through z80_runInstruction.
TEST(Z80Engine, InterruptRightAfterLdAIOrRClearsPv) {
    struct Case {
        const char *name;
        std::vector<uint8_t> code;
        uint8_t iff;       // IFF1 = IFF2 at the start
        // Counted from 0. In LD A,I; NOP with 2, the load is run 0, the NOP run 1, and run 2 is
        // the acceptance. EI and the instruction after it are together run 0.
        unsigned intFrom;  // the instruction from which INT is held (the acceptance's is the last)
        bool nmi;          // the last is an NMI instead
        bool pv;           // P/V after the acceptance
    };
    // The rows differ in what stands between the load and the acceptance. Nothing clears P/V, a
    // prefix before the load makes no difference, and a NOP or LD B,(HL) leaves it set. LD B,(HL)
    // is a useful case since it computes no flags.
    const Case cases[] = {
        {"EI; LD A,I", {0xFB, 0xED, 0x57}, 0, 0, false, false},
        {"EI; LD A,R", {0xFB, 0xED, 0x5F}, 0, 0, false, false},
        {"LD A,I, INT rising after it", {0xED, 0x57}, 1, 1, false, false},
        {"DD LD A,R, INT rising after it", {0xDD, 0xED, 0x5F}, 1, 1, false, false},
        {"LD A,I; NOP, INT after the NOP", {0xED, 0x57, 0x00}, 1, 2, false, true},
        {"LD A,R; LD B,(HL), INT after it", {0xED, 0x5F, 0x46}, 1, 2, false, true},
        {"LD A,I, then an NMI", {0xED, 0x57}, 1, 1, true, true},
    };
    // Both ways of running the core must agree, since the correction of P/V depends on remembering
    // the instruction before the acceptance.
    for (const bool byInstruction : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (byInstruction ? ", z80_runInstruction" : ", steps"));
            Machine m;
            m.setup(kOrg, c.code, {{0x0038, 0xC9}, {0x0066, 0xC9}},
                    {{IFF1, c.iff}, {IFF2, c.iff}, {IM, 1}, {I, 0x85}, {R, 0xC0}, {F, 0x00}});
            // EI runs the instruction after it in its own list: one instruction.
            const unsigned instructions = c.code[0] == 0xFB ? 1 : c.intFrom;
            // One run more than there are instructions: the last is the acceptance, which ends at
            // the handler's first byte, before the RET there.
            for (unsigned n = 0; n <= instructions; ++n) {
                const bool last = n == instructions;
                // In the NMI row the INT line is kept low for the last run, so only the NMI is
                // asked for.
                const int intLine = n >= c.intFrom && !(last && c.nmi);
                const int nmiLine = last && c.nmi;
                if (byInstruction) {
                    z80_runInstruction(&m.cpu, intLine, nmiLine);
                } else {
                    m.runInstruction(intLine, nmiLine);
                }
            }
            EXPECT_EQ(hex(m.reg(PC)), c.nmi ? "0066" : "0038");
            // An NMI copies IFF1, here 1, into IFF2, so the value that the load put into P/V still
            // agrees with it.
            EXPECT_EQ(m.reg(IFF2), c.nmi ? 1 : 0);
            EXPECT_EQ(m.reg(FLAGS), 0);
            // S from the value loaded, Z clear, H and N clear, C as it was.
            EXPECT_EQ(m.reg(F) & 0xD3, 0x80);
            // 0x04 is P/V. The mask above leaves it out, together with bits 5 and 3, which depend
            // on the value loaded.
            EXPECT_EQ((m.reg(F) & 0x04) != 0, c.pv);
        }
    }
}

TEST(Z80Engine, HaltedStepsIdleAtPcAndCountR) {
    Machine m;
    m.prepare(0x4000);
    m.load(0x4000, {0x76});
    m.apply({{R, 0x7E}, {IFF1, 0}, {IM, 1}});
    m.delay = delay3;
    // The fetch at 0x4000 is delayed: 4 + 3.
    EXPECT_EQ(show(m.runInstruction()), show({7}));
    EXPECT_EQ(hex(m.reg(PC)), "4001");
    EXPECT_EQ(m.reg(FLAGS), Z80_FLAG_HALTED);
    EXPECT_EQ(hex(m.reg(R), 2), "7F");
    for (int i = 0; i < 4; ++i) {
        // The log and the trace keep growing, so the idle step's own entries are found from their
        // sizes before it.
        const size_t first = m.log.size();
        const size_t stepIndex = m.trace.size();
        EXPECT_EQ(m.step(i & 1), 7u) << "idle step " << i;  // INT held on odd ones: IFF1 = 0
        EXPECT_EQ(hex(m.reg(PC)), "4001");
        EXPECT_EQ(m.reg(FLAGS), Z80_FLAG_HALTED);
        EXPECT_TRUE(m.atBoundary());
        // Fatal, because the next lines read the entry at first. An idle cycle asks for contention
        // once, at the address after the HALT and not at the HALT.
        ASSERT_EQ(m.log.size(), first + 1) << "idle step " << i << ": one callback only";
        EXPECT_EQ(m.log[first].kind, Ev::Mreq);
        EXPECT_EQ(hex(m.log[first].addr), "4001");
        EXPECT_EQ(m.log[first].step, stepIndex);
    }
    // R low 7 bits advance once per idle cycle (wrapping), bit 7 untouched.
    EXPECT_EQ(hex(m.reg(R), 2), "03");
}

// ---------------------------------------------------------------------------
// Contention: which callback, at which address, in which step, and the delay
// added to that step's T.

struct Call {
    Ev kind;
    uint16_t addr;
    // The index of the step within the instruction, from 0, as in the trace of a new machine.
    size_t step;
};

std::string show(const std::vector<Call> &calls) {
    std::string s;
    for (const auto &c : calls)
        s += std::string(evName(c.kind)) + " " + hex(c.addr) + " @" + std::to_string(c.step) + "; ";
    return s;
}

struct ContentionCase {
    const char *name;
    uint16_t org;
    std::vector<uint8_t> code;
    std::vector<RegValue> init;
    std::vector<Call> calls;
    // Written out to check the step times independently of the machine without contention, which
    // would otherwise be its own reference.
    unsigned total;  // uncontended T
};

constexpr Ev M = Ev::Mreq, N = Ev::NoMreq, IO = Ev::Io;

// In LD (IX+5),A the displacement is read at 0x7FFF and the five internal T-states after it ask at
// that same address, not at the next PC, 0x8000; the write then asks at 0x3FFB + 5 = 0x4000. All
// nine calls are contended, so the 19 T become 19 + 27 = 46. OTIR asks at BC after B was
// decremented: 0x8000 becomes 0x7F00, for the port and for the five repeat T-states. LD I,A asks
// at the old I, since the register is written only after that T-state.
const ContentionCase kContention[] = {
    {"opcode fetch in contended memory", 0x4000, {0x3E, 0x42}, {},
     {{M, 0x4000, 0}, {M, 0x4001, 1}}, 7},
    {"LD (IX+5),A to 4000, d at 7FFF", 0x7FFD, {0xDD, 0x77, 0x05}, {{IX, 0x3FFB}},
     {{M, 0x7FFD, 0}, {M, 0x7FFE, 1}, {M, 0x7FFF, 2}, {N, 0x7FFF, 4}, {N, 0x7FFF, 5},
      {N, 0x7FFF, 6}, {N, 0x7FFF, 7}, {N, 0x7FFF, 8}, {M, 0x4000, 9}}, 19},
    {"LD (IX+5),n, n at 7FFF", 0x7FFC, {0xDD, 0x36, 0x05, 0x99}, {{IX, 0x9000}},
     {{M, 0x7FFC, 0}, {M, 0x7FFD, 1}, {M, 0x7FFE, 2}, {M, 0x7FFF, 4}, {N, 0x7FFF, 6},
      {N, 0x7FFF, 7}, {M, 0x9005, 8}}, 19},
    {"RLC (IX+5), op byte at 7FFF", 0x7FFC, {0xDD, 0xCB, 0x05, 0x06}, {{IX, 0x8000}},
     {{M, 0x7FFC, 0}, {M, 0x7FFD, 1}, {M, 0x7FFE, 2}, {M, 0x7FFF, 4}, {N, 0x7FFF, 5},
      {N, 0x7FFF, 6}, {M, 0x8005, 7}, {N, 0x8005, 9}, {M, 0x8005, 10}}, 23},
    {"PUSH BC, SP=8000, I=40", 0x8000, {0xC5}, {{SP, 0x8000}, {I, 0x40}, {R, 0x10}},
     {{M, 0x8000, 0}, {N, 0x4011, 1}, {M, 0x7FFF, 2}, {M, 0x7FFE, 4}}, 11},
    {"LDI, DE=7FFF", 0x8000, {0xED, 0xA0}, {{HL, 0x9000}, {DE, 0x7FFF}, {BC, 1}},
     {{M, 0x8000, 0}, {M, 0x8001, 1}, {M, 0x9000, 2}, {M, 0x7FFF, 4}, {N, 0x7FFF, 6},
      {N, 0x7FFF, 7}}, 16},
    {"LDI, DE=3FFF", 0x8000, {0xED, 0xA0}, {{HL, 0x9000}, {DE, 0x3FFF}, {BC, 1}},
     {{M, 0x8000, 0}, {M, 0x8001, 1}, {M, 0x9000, 2}, {M, 0x3FFF, 4}, {N, 0x3FFF, 6},
      {N, 0x3FFF, 7}}, 16},
    {"CALL at 7FFD, SP=8000", 0x7FFD, {0xCD, 0x34, 0x12}, {{SP, 0x8000}},
     {{M, 0x7FFD, 0}, {M, 0x7FFE, 1}, {M, 0x7FFF, 3}, {N, 0x7FFF, 5}, {M, 0x7FFF, 6},
      {M, 0x7FFE, 8}}, 17},
    {"CALL NZ taken at 7FFD", 0x7FFD, {0xC4, 0x34, 0x12}, {{SP, 0x8000}},
     {{M, 0x7FFD, 0}, {M, 0x7FFE, 1}, {M, 0x7FFF, 3}, {N, 0x7FFF, 5}, {M, 0x7FFF, 6},
      {M, 0x7FFE, 8}}, 17},
    {"JR taken, e at 7FFF", 0x7FFE, {0x18, 0x10}, {},
     {{M, 0x7FFE, 0}, {M, 0x7FFF, 1}, {N, 0x7FFF, 3}, {N, 0x7FFF, 4}, {N, 0x7FFF, 5},
      {N, 0x7FFF, 6}, {N, 0x7FFF, 7}}, 12},
    {"DJNZ taken, e at 7FFF", 0x7FFE, {0x10, 0x10}, {{B, 2}},
     {{M, 0x7FFE, 0}, {N, 0x0001, 1}, {M, 0x7FFF, 2}, {N, 0x7FFF, 4}, {N, 0x7FFF, 5},
      {N, 0x7FFF, 6}, {N, 0x7FFF, 7}, {N, 0x7FFF, 8}}, 13},
    {"IN A,(FE), A=7F", 0x8000, {0xDB, 0xFE}, {{A, 0x7F}},
     {{M, 0x8000, 0}, {M, 0x8001, 1}, {IO, 0x7FFE, 3}}, 11},
    {"OUT (FE),A, A=40", 0x8000, {0xD3, 0xFE}, {{A, 0x40}},
     {{M, 0x8000, 0}, {M, 0x8001, 1}, {IO, 0x40FE, 3}}, 11},
    {"OTIR repeat at the decremented BC", 0x8000, {0xED, 0xB3}, {{BC, 0x8000}, {HL, 0x9000}},
     {{M, 0x8000, 0}, {M, 0x8001, 1}, {N, 0x0002, 2}, {M, 0x9000, 3}, {IO, 0x7F00, 5},
      {N, 0x7F00, 7}, {N, 0x7F00, 8}, {N, 0x7F00, 9}, {N, 0x7F00, 10}, {N, 0x7F00, 11}}, 21},
    {"INC (HL), HL=4000", 0x8000, {0x34}, {{HL, 0x4000}},
     {{M, 0x8000, 0}, {M, 0x4000, 1}, {N, 0x4000, 3}, {M, 0x4000, 4}}, 11},
    {"EX (SP),HL, SP=7FFE", 0x8000, {0xE3}, {{SP, 0x7FFE}},
     {{M, 0x8000, 0}, {M, 0x7FFE, 1}, {M, 0x7FFF, 3}, {N, 0x7FFF, 5}, {M, 0x7FFF, 6},
      {M, 0x7FFE, 8}, {N, 0x7FFE, 10}, {N, 0x7FFE, 11}}, 19},
    {"LD I,A contends at the old IR", 0x8000, {0xED, 0x47}, {{I, 0x40}, {A, 0x12}},
     {{M, 0x8000, 0}, {M, 0x8001, 1}, {N, 0x4002, 2}}, 9},
};

TEST(Z80Engine, ContentionLandsInTheAskingStep) {
    for (const auto &c : kContention) {
        // The machine without delays gives the base times and the final state; the other must
        // differ from it only in time.
        Machine flat, contended;
        for (Machine *m : {&flat, &contended}) {
            m->prepare(c.org);
            m->load(c.org, c.code);
            m->apply(c.init);
        }
        contended.delay = delay3;
        const Steps base = flat.runInstruction();
        const Steps ts = contended.runInstruction();
        EXPECT_EQ(std::accumulate(base.begin(), base.end(), 0u), c.total) << c.name;

        std::vector<Call> calls;
        std::vector<unsigned> delays(ts.size(), 0);
        for (const auto &e : contended.events({Ev::Mreq, Ev::NoMreq, Ev::Io})) {
            calls.push_back({e.kind, e.addr, e.step});
            // Adds up, in case one step asks more than once. A call logged outside the trace is
            // left out here but still appears in the list of calls.
            if (e.step < delays.size()) delays[e.step] += e.delay;
        }
        EXPECT_EQ(show(calls), show(c.calls)) << c.name;
        // Fatal, because the loop below indexes delays by the steps of base. Contention may
        // lengthen a step but never add or remove one.
        ASSERT_EQ(ts.size(), base.size()) << c.name;
        Steps want(base);
        // INC (HL) at 0x4000 goes from {4,2,1,1,2,1} to {4,5,1,4,5,1}: the read, the internal
        // T-state and the write each wait 3. A delay charged to a neighbouring step would keep the
        // total but fail here.
        for (size_t i = 0; i < want.size(); ++i) want[i] += delays[i];
        EXPECT_EQ(show(ts), show(want)) << c.name;
        // The same registers and memory as without contention.
        for (Reg r : {BC, DE, HL, AF, SP, IX, IY, PC, IR, MPTR})
            EXPECT_EQ(hex(contended.reg(r)), hex(flat.reg(r))) << c.name << ": " << regName(r);
        // A plain truth check, so a failure does not print the whole memory.
        EXPECT_TRUE(contended.mem == flat.mem) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Flag results of the awkward cases.

struct FlagCase {
    const char *name;
    std::vector<uint8_t> code;
    std::vector<RegValue> init;
    // List just the registers that matter to the row; the ones left out are not compared.
    std::vector<RegValue> expect;
    std::vector<MemByte> mem = {};
    // An empty list checks nothing about memory, so a row that must not write needs writes = false
    // as well.
    std::vector<MemByte> expectMem = {};
    bool writes = true;  // false: the instruction must write nothing
};

// F is S 80, Z 40, bit 5 20, H 10, bit 3 08, P/V 04, N 02, C 01. ADD A,A with 0x80 overflows to 0:
// Z, P/V and C make 0x45. CP 28 from 0 leaves 0xD8 and sets S, H, N and C, 0x93; bits 5 and 3 from
// the operand make 0xBB, where the result would give 0x9B. LDI takes bit 5 from bit 1 of byte + A,
// so 0x0A sets both: 0xE9. BIT 6,(IX+10) takes them from the address's high byte: 0x27F8 + 0x10 =
// 0x2808 gives 0x28.
const FlagCase kFlags[] = {
    // 8-bit arithmetic and logic.
    {"ADD A,A 80", {0x87}, {{A, 0x80}}, {{A, 0x00}, {F, 0x45}}},
    {"ADC A,FF with C", {0xCE, 0xFF}, {{A, 0x00}, {F, 0x01}}, {{A, 0x00}, {F, 0x51}}},
    {"SUB 1 from 0", {0xD6, 0x01}, {{A, 0x00}}, {{A, 0xFF}, {F, 0xBB}}},
    {"SBC A,A with C", {0x9F}, {{A, 0x37}, {F, 0x01}}, {{A, 0xFF}, {F, 0xBB}}},
    {"SBC A,A no C", {0x9F}, {{A, 0x37}, {F, 0x00}}, {{A, 0x00}, {F, 0x42}}},
    {"CP 28 takes 5/3 from operand", {0xFE, 0x28}, {{A, 0x00}}, {{A, 0x00}, {F, 0xBB}}},
    {"AND 0", {0xE6, 0x00}, {{A, 0x5A}}, {{A, 0x00}, {F, 0x54}}},
    {"XOR A", {0xAF}, {{A, 0x5A}, {F, 0xFF}}, {{A, 0x00}, {F, 0x44}}},
    {"OR 80", {0xF6, 0x80}, {{A, 0x00}}, {{A, 0x80}, {F, 0x80}}},
    {"INC A 7F keeps C", {0x3C}, {{A, 0x7F}, {F, 0x01}}, {{A, 0x80}, {F, 0x95}}},
    {"INC A FF", {0x3C}, {{A, 0xFF}, {F, 0x00}}, {{A, 0x00}, {F, 0x50}}},
    {"DEC A 80", {0x3D}, {{A, 0x80}, {F, 0x00}}, {{A, 0x7F}, {F, 0x3E}}},
    {"DEC A 00 keeps C", {0x3D}, {{A, 0x00}, {F, 0x01}}, {{A, 0xFF}, {F, 0xBB}}},
    {"NEG 80", {0xED, 0x44}, {{A, 0x80}}, {{A, 0x80}, {F, 0x87}}},
    {"NEG 00", {0xED, 0x44}, {{A, 0x00}, {F, 0x01}}, {{A, 0x00}, {F, 0x42}}},
    {"NEG 01 (ED 4C)", {0xED, 0x4C}, {{A, 0x01}}, {{A, 0xFF}, {F, 0xBB}}},
    {"DAA 9A", {0x27}, {{A, 0x9A}, {F, 0x00}}, {{A, 0x00}, {F, 0x55}}},
    {"DAA 0F after a subtraction with H", {0x27}, {{A, 0x0F}, {F, 0x12}}, {{A, 0x09}, {F, 0x0E}}},
    {"DAA 15 after SUB 06", {0xD6, 0x06, 0x27}, {{A, 0x15}}, {{A, 0x09}, {F, 0x0E}}},
    // 16-bit arithmetic and accumulator rotates.
    {"ADD HL,DE 0FFF+1", {0x19}, {{HL, 0x0FFF}, {DE, 0x0001}}, {{HL, 0x1000}, {F, 0x10}}},
    {"ADD HL,HL 8000 keeps S Z P", {0x29}, {{HL, 0x8000}, {F, 0xC4}}, {{HL, 0x0000}, {F, 0xC5}}},
    {"ADD IX,IX 4444", {0xDD, 0x29}, {{IX, 0x4444}}, {{IX, 0x8888}, {F, 0x08}}},
    {"ADC HL,BC 7FFF+C", {0xED, 0x4A}, {{HL, 0x7FFF}, {F, 0x01}}, {{HL, 0x8000}, {F, 0x94}}},
    {"SBC HL,HL no C", {0xED, 0x62}, {{HL, 0x1234}}, {{HL, 0x0000}, {F, 0x42}}},
    {"SBC HL,HL with C", {0xED, 0x62}, {{HL, 0x1234}, {F, 0x01}}, {{HL, 0xFFFF}, {F, 0xBB}}},
    {"RRA 01", {0x1F}, {{A, 0x01}, {F, 0x40}}, {{A, 0x00}, {F, 0x41}}},
    {"RLCA 80", {0x07}, {{A, 0x80}, {F, 0xFF}}, {{A, 0x01}, {F, 0xC5}}},
    // CB group and nibble rotates.
    {"RLC B 80", {0xCB, 0x00}, {{B, 0x80}}, {{B, 0x01}, {F, 0x01}}},
    {"SRA A 80", {0xCB, 0x2F}, {{A, 0x80}}, {{A, 0xC0}, {F, 0x84}}},
    {"SLL A 80", {0xCB, 0x37}, {{A, 0x80}}, {{A, 0x01}, {F, 0x01}}},
    {"SRL A 01", {0xCB, 0x3F}, {{A, 0x01}}, {{A, 0x00}, {F, 0x45}}},
    {"RL A 80 no C", {0xCB, 0x17}, {{A, 0x80}}, {{A, 0x00}, {F, 0x45}}},
    {"RR A 01 with C", {0xCB, 0x1F}, {{A, 0x01}, {F, 0x01}}, {{A, 0x80}, {F, 0x81}}},
    {"BIT 7,H 80 with C", {0xCB, 0x7C}, {{H, 0x80}, {F, 0x01}}, {{F, 0x91}}},
    {"BIT 0,A 28", {0xCB, 0x47}, {{A, 0x28}}, {{F, 0x7C}}},
    {"RES 7,A keeps F, q=0", {0xCB, 0xBF}, {{A, 0xFF}, {F, 0xD7}, {Q, 1}}, {{A, 0x7F}, {F, 0xD7}, {Q, 0}}},
    {"SLA (HL) 81", {0xCB, 0x26}, {{HL, 0x9000}}, {{F, 0x01}}, {{0x9000, 0x81}}, {{0x9000, 0x02}}},
    {"RLD", {0xED, 0x6F}, {{A, 0x12}, {HL, 0x8123}, {F, 0x01}}, {{A, 0x13}, {F, 0x01}},
     {{0x8123, 0x34}}, {{0x8123, 0x42}}},
    {"RRD", {0xED, 0x67}, {{A, 0x12}, {HL, 0x8123}, {F, 0x01}}, {{A, 0x14}, {F, 0x05}},
     {{0x8123, 0x34}}, {{0x8123, 0x23}}},
    // Loads that compute flags, block and port forms.
    {"LD A,I with IFF2", {0xED, 0x57}, {{I, 0x80}, {IFF2, 1}, {F, 0x01}}, {{A, 0x80}, {F, 0x85}, {Q, 1}}},
    {"LDI 0A, A=0", {0xED, 0xA0}, {{HL, 0x9000}, {DE, 0xA000}, {BC, 1}, {F, 0xFF}},
     {{F, 0xE9}, {BC, 0}, {HL, 0x9001}, {DE, 0xA001}}, {{0x9000, 0x0A}}, {{0xA000, 0x0A}}},
    {"CPI 01, A=10", {0xED, 0xA1}, {{A, 0x10}, {HL, 0x9000}, {BC, 2}}, {{F, 0x3E}, {BC, 1}, {HL, 0x9001}},
     {{0x9000, 0x01}}},
    {"CPDR HL=0 wraps", {0xED, 0xB9}, {{A, 0x10}, {HL, 0x0000}, {BC, 1}}, {{HL, 0xFFFF}, {BC, 0}}},
    {"IN F,(C) reads 00", {0xED, 0x70}, {{BC, 0x0012}, {A, 0x66}, {F, 0x01}}, {{F, 0x45}, {A, 0x66}}},
    {"INI FF, C=01", {0xED, 0xA2}, {{BC, 0xFF01}, {HL, 0x9000}}, {{B, 0xFE}, {F, 0xBF}, {HL, 0x9001}},
     {}, {{0x9000, 0xFF}}},
    {"OUTI B=1, HL=00FF", {0xED, 0xA3}, {{BC, 0x0112}, {HL, 0x00FF}}, {{B, 0x00}, {F, 0x44}, {HL, 0x0100}}},
    // Indexed bit instructions, with and without a register copy.
    {"RLC (IX+5)", {0xDD, 0xCB, 0x05, 0x06}, {{IX, 0x8000}, {B, 0x55}}, {{F, 0x01}, {B, 0x55}, {MPTR, 0x8005}},
     {{0x8005, 0x80}}, {{0x8005, 0x01}}},
    {"RLC (IX-1),B", {0xDD, 0xCB, 0xFF, 0x00}, {{IX, 0x8000}}, {{B, 0x01}, {F, 0x01}, {MPTR, 0x7FFF}},
     {{0x7FFF, 0x80}}, {{0x7FFF, 0x01}}},
    {"RES 0,(IY+2),A", {0xFD, 0xCB, 0x02, 0x87}, {{IY, 0x9000}, {F, 0xD7}, {Q, 1}},
     {{A, 0xFE}, {F, 0xD7}, {Q, 0}}, {{0x9002, 0xFF}}, {{0x9002, 0xFE}}},
    {"BIT 0,(IX+0) as DD CB 00 40", {0xDD, 0xCB, 0x00, 0x40}, {{IX, 0x1234}, {F, 0x01}}, {{F, 0x55}},
     {{0x1234, 0xFE}}, {}, false},
    {"BIT 0,(IX+0) as DD CB 00 46", {0xDD, 0xCB, 0x00, 0x46}, {{IX, 0x1234}, {F, 0x01}}, {{F, 0x55}},
     {{0x1234, 0xFE}}, {}, false},
    {"SLL (IX+1),H", {0xDD, 0xCB, 0x01, 0x34}, {{IX, 0x8000}}, {{H, 0x01}, {IX, 0x8000}, {F, 0x01}},
     {{0x8001, 0x80}}, {{0x8001, 0x01}}},
    {"BIT 6,(IX+10) 5/3 from 28", {0xDD, 0xCB, 0x10, 0x76}, {{IX, 0x27F8}, {F, 0x01}},
     {{F, 0x7D}, {MPTR, 0x2808}}, {}, {}, false},
    {"BIT 7,(IY+0) 80", {0xFD, 0xCB, 0x00, 0x7E}, {{IY, 0x9000}, {F, 0x01}}, {{F, 0x91}},
     {{0x9000, 0x80}}, {}, false},
};

TEST(Z80Engine, FlagEdgeCases) {
    for (const auto &c : kFlags) {
        Machine m;
        m.setup(kOrg, c.code, c.mem, c.init);
        const auto end = static_cast<uint16_t>(kOrg + c.code.size());
        // Most rows are one instruction; DAA after SUB is two. The bound ends the loop if PC
        // misses the end of the code.
        for (int i = 0; i < 4 && m.reg(PC) != end; ++i) m.runInstruction();
        expectRegs(m, c.expect, c.name);
        expectMem(m, c.expectMem, c.name);
        if (!c.writes) {
            // Comparing memory would not notice a bit test that writes the same byte back; the log
            // of writes does.
            EXPECT_TRUE(m.events({Ev::Write}).empty()) << c.name << ": wrote memory";
        }
    }
}

// ---------------------------------------------------------------------------
// A block instruction that goes round again: the five extra T-states put PC
// back on its ED byte, MEMPTR one past it, and bits 5 and 3 of F from bits 13
// and 11 of that PC; the I/O forms also rework H and P/V from B and the byte
// moved. One iteration is run, at an address chosen for its high byte; the
// last iteration keeps the flags of the single forms.

struct RepeatCase {
    const char *name;
    // Bits 13 and 11 of this address become bits 5 and 3 of F: 0x2800 sets both, 0x2000 only bit
    // 5, 0x0800 only bit 3, and 0x0100 neither.
    uint16_t org;
    std::vector<uint8_t> code;
    std::vector<RegValue> init;
    std::vector<MemByte> mem;
    int inValue;  // what every port read returns (-1: the port's high byte)
    // MPTR is expected one past org when the instruction repeats. In the last rounds of LDIR and
    // CPIR it shows 0x5A5A, the starting value, and 0x5A5B, one more.
    std::vector<RegValue> expect;
};

// LDIR at 0x2800: BC is still 1, so P/V is set, and PC adds 0x28: 0x2C. At 0x27FF the high byte is
// 0x27, so only bit 5 is set: 0x24; taken from PC + 1 it would be 0x2C. INIR at 0x2800 with C = 1
// and byte 0xFF: k = 0xFF + 2 = 0x101 sets C, and bit 7 of the byte sets N. B has become 0x10, and
// stepping it down borrows from its low digit, so H is set. P/V comes out clear: 0x28 + 0x13 =
// 0x3B.
const RepeatCase kRepeats[] = {
    // LDIR/LDDR: n = byte + A would give 5/3 of 0x28 (byte 0A); PC gives them.
    {"LDIR at 2800", 0x2800, {0xED, 0xB0}, {{BC, 2}, {HL, 0x9000}, {DE, 0xA000}}, {}, -1,
     {{F, 0x2C}, {PC, 0x2800}, {MPTR, 0x2801}, {BC, 1}, {HL, 0x9001}, {DE, 0xA001}}},
    {"LDIR at 0100, byte 0A, S Z C kept", 0x0100, {0xED, 0xB0},
     {{BC, 2}, {HL, 0x9000}, {DE, 0xA000}, {F, 0xFF}}, {{0x9000, 0x0A}}, -1,
     {{F, 0xC5}, {PC, 0x0100}, {MPTR, 0x0101}}},
    {"LDIR across a page: PC 27FF, not PC + 1", 0x27FF, {0xED, 0xB0},
     {{BC, 2}, {HL, 0x9000}, {DE, 0xA000}}, {}, -1, {{F, 0x24}, {PC, 0x27FF}, {MPTR, 0x2800}}},
    {"LDDR at 2000, byte 08", 0x2000, {0xED, 0xB8}, {{BC, 3}, {HL, 0x9000}, {DE, 0xA000}},
     {{0x9000, 0x08}}, -1, {{F, 0x24}, {PC, 0x2000}, {MPTR, 0x2001}, {BC, 2}, {HL, 0x8FFF}}},
    {"LDIR last at 2800", 0x2800, {0xED, 0xB0}, {{BC, 1}, {HL, 0x9000}, {DE, 0xA000}}, {}, -1,
     {{F, 0x00}, {PC, 0x2802}, {MPTR, 0x5A5A}, {BC, 0}}},
    // CPIR/CPDR: S, Z, H, N, P/V and C as CPI/CPD.
    {"CPIR at 0800, A=10 byte 01", 0x0800, {0xED, 0xB1}, {{A, 0x10}, {BC, 2}, {HL, 0x9000}},
     {{0x9000, 0x01}}, -1, {{F, 0x1E}, {PC, 0x0800}, {MPTR, 0x0801}, {BC, 1}, {HL, 0x9001}}},
    {"CPDR at 0100, A=00 byte 01", 0x0100, {0xED, 0xB9}, {{BC, 2}, {HL, 0x9000}}, {{0x9000, 0x01}}, -1,
     {{F, 0x96}, {PC, 0x0100}, {MPTR, 0x0101}, {BC, 1}, {HL, 0x8FFF}}},
    {"CPIR found at 2800", 0x2800, {0xED, 0xB1}, {{A, 0x11}, {BC, 2}, {HL, 0x9000}}, {{0x9000, 0x11}}, -1,
     {{F, 0x46}, {PC, 0x2802}, {MPTR, 0x5A5B}}},
    // INIR/INDR: k = byte + (C ± 1); with C set, B is stepped once more.
    {"INIR k>255 byte FF, B 10 to 0F", 0x0100, {0xED, 0xB2}, {{BC, 0x1001}, {HL, 0x9000}}, {}, 0xFF,
     {{F, 0x03}, {B, 0x0F}, {PC, 0x0100}, {MPTR, 0x0101}, {HL, 0x9001}}},
    {"INIR at 2800 k>255 byte FF, B 11 to 10", 0x2800, {0xED, 0xB2}, {{BC, 0x1101}, {HL, 0x9000}}, {}, 0xFF,
     {{F, 0x3B}, {B, 0x10}, {PC, 0x2800}, {MPTR, 0x2801}}},
    {"INDR k>255 byte 01, B 11 to 10", 0x0100, {0xED, 0xBA}, {{BC, 0x1100}, {HL, 0x9000}}, {}, 0x01,
     {{F, 0x05}, {B, 0x10}, {PC, 0x0100}, {MPTR, 0x0101}, {HL, 0x8FFF}}},
    {"INIR at 0800 no carry, B 05 to 04", 0x0800, {0xED, 0xB2}, {{BC, 0x0510}, {HL, 0x9000}}, {}, 0x20,
     {{F, 0x08}, {B, 0x04}, {PC, 0x0800}, {MPTR, 0x0801}}},
    {"INIR last at 2800", 0x2800, {0xED, 0xB2}, {{BC, 0x0101}, {HL, 0x9000}}, {}, 0xFF,
     {{F, 0x53}, {B, 0x00}, {PC, 0x2802}, {MPTR, 0x0102}}},
    // OTIR/OTDR: k = byte + L after HL has been stepped.
    {"OTIR at 2000 no carry, byte 80", 0x2000, {0xED, 0xB3}, {{BC, 0x0312}, {HL, 0x90FF}},
     {{0x90FF, 0x80}}, -1, {{F, 0x26}, {B, 0x02}, {PC, 0x2000}, {MPTR, 0x2001}, {HL, 0x9100}}},
    {"OTIR k>255 byte 7F, B 0F to 0E", 0x0100, {0xED, 0xB3}, {{BC, 0x0F10}, {HL, 0x90FE}},
     {{0x90FE, 0x7F}}, -1, {{F, 0x05}, {B, 0x0E}, {PC, 0x0100}, {MPTR, 0x0101}}},
    {"OTDR k>255 byte 81, B 21 to 20", 0x0100, {0xED, 0xBB}, {{BC, 0x2110}, {HL, 0x9100}},
     {{0x9100, 0x81}}, -1, {{F, 0x17}, {B, 0x20}, {PC, 0x0100}, {MPTR, 0x0101}, {HL, 0x90FF}}},
    // Cases of the SingleStepTests Z80 vectors (named by opcode and number).
    {"ED B2 0007", 0x5F7E, {0xED, 0xB2}, {{B, 255}, {C, 216}, {HL, 0xA02C}}, {}, 172,
     {{F, 0x8B}, {PC, 0x5F7E}, {MPTR, 0x5F7F}}},
    {"ED B2 0003", 0x8B51, {0xED, 0xB2}, {{B, 213}, {C, 22}, {HL, 0x4A2E}}, {}, 26, {{F, 0x8C}, {PC, 0x8B51}}},
    {"ED BB 0003", 0x7D6C, {0xED, 0xBB}, {{B, 252}, {C, 106}, {HL, 0xD6AA}}, {{0xD6AA, 125}}, -1,
     {{F, 0xAD}, {PC, 0x7D6C}, {MPTR, 0x7D6D}}},
    {"ED BB 0001", 0x52BF, {0xED, 0xBB}, {{B, 207}, {C, 184}, {HL, 0xF013}}, {{0xF013, 162}}, -1,
     {{F, 0x86}, {PC, 0x52BF}}},
};

TEST(Z80Engine, RepeatingBlockInstructionFlags) {
    for (const auto &c : kRepeats) {
        Machine m;
        m.setup(c.org, c.code, c.mem, c.init);
        // Set after setup and before the run, since the IN forms read their port during the one
        // iteration. The other rows pass -1 and read no port.
        m.inValue = c.inValue;
        // One call is one iteration: the instruction ends with PC back on its ED byte, which is a
        // boundary. Running until PC passes the code, as the flag test above does, would finish
        // the block and lose the flags in between.
        m.runInstruction();
        expectRegs(m, c.expect, c.name);
    }
}

}  // namespace
