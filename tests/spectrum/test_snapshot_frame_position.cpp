// A machine resumes a Z80 snapshot at the frame T-state the file gives, and
// the file it writes gives the T-state the machine had reached: a counting
// loop in uncontended RAM measures how much of its first frame is left. A
// machine saved in the interrupt, halted or not, and the machine that loads
// its file run on alike.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "media/snap/zphSnapFamily.h"
#include "media/snap/zphZ80Decoder.h"
#include "misc/zphTripleBuffer.h"
#include "spectrum_fixture.h"

namespace {

using namespace zphtest;
using Bytes = std::vector<uint8_t>;

// DI, then INC BC (6 T-states) and JR back (12) for ever, at 0x8000.
constexpr uint8_t kLoop[] = {0xF3, 0x03, 0x18, 0xFD};
constexpr int kLoopT = 18;

struct Row {
    const char *model;
    int32_t frame;
};

void PrintTo(const Row &row, std::ostream *out) { *out << row.model; }

class FramePosition : public ::testing::TestWithParam<Row> {};

// The machine's snapshot with the counting loop about to start at `frameT`.
zphMachineSnapshot loopAt(zphMachineProtocol &m, int32_t frameT) {
    zphMachineSnapshot s = m.createSnapshot();
    // 0x8000 is the 48K's second bank and the 128K family's bank 2.
    const size_t bank = s.memory.size() == 3 ? 1 : 2;
    std::copy(std::begin(kLoop), std::end(kLoop), s.memory[bank].begin());
    s.cpu.pc = 0x8000;
    s.cpu.bc = 0;
    s.cpu.iffw = 0;
    s.cpu.flags = 0;
    if (s.spectrum.memory7f) s.spectrum.memory7f = 0x10;  // bank 0 at 0xC000, paging open
    if (s.spectrum.memory1f) s.spectrum.memory1f = 0x04;
    zphSetSnapshotFrameT(s.spectrum, zphsnap::familyFields(zphsnap::familyOf(s.model)), frameT);
    return s;
}

TEST_P(FramePosition, ResumesWhereTheFileSaysAndWritesWhereItIs) {
    ZPH_REQUIRE_SHARED(sharedFile("roms/ZXSpectrum48k.rom"));
    const Row row = GetParam();
    auto machine = makeMachine(row.model);
    for (const int32_t at : {0, 5000, 35453, row.frame - 224, row.frame - 1}) {
        SCOPED_TRACE(at);
        const Bytes file = zphZ80Decoder::exportZ80(loopAt(*machine, at));
        // Version 2 of the same file: no counter, at frame T-state 69,664.
        Bytes v2(file.begin(), file.begin() + 32 + 23);
        v2[30] = 23;
        if (v2[34] == 4) v2[34] = 3;
        v2.insert(v2.end(), file.begin() + 32 + 55, file.end());
        for (const Bytes *f : {&file, static_cast<const Bytes *>(&v2)}) {
            const int32_t start = f == &file ? at : zphZ80Decoder::kStartWithoutCounter;
            std::string message;
            const auto snap = zphZ80Decoder::importZ80(machine->snapshotModel(), *f, machine.get(), &message);
            ASSERT_TRUE(snap) << message;
            ASSERT_TRUE(machine->loadSnapshot(*snap, &message)) << message;
            // What the machine writes before it runs is where it stands.
            const Bytes again = zphZ80Decoder::exportZ80(machine->createSnapshot());
            EXPECT_EQ(zphZ80Decoder::frameTOfCounter(std::span<const uint8_t, 3>(again.data() + 55, 3), row.frame),
                      start);
            // The rest of the frame: one INC BC per loop, the DI first.
            machine->doFrame(false);
            const int left = row.frame - start - 4;
            const int counted = machine->cpuRecord()->bc;
            EXPECT_GE(counted, left / kLoopT) << (f == &file ? "version 3" : "version 2");
            EXPECT_LE(counted, left / kLoopT + 1) << (f == &file ? "version 3" : "version 2");
        }
    }
    // Mid-frame, the file gives the T-state the machine has reached.
    std::string message;
    const auto snap = zphZ80Decoder::importZ80(machine->snapshotModel(),
                                               zphZ80Decoder::exportZ80(loopAt(*machine, 1000)), machine.get(),
                                               &message);
    ASSERT_TRUE(snap) << message;
    ASSERT_TRUE(machine->loadSnapshot(*snap, &message)) << message;
    for (int i = 0; i < 300; ++i) runInstruction(*machine);
    const _spectrum *s = machine->spectrum();
    const int32_t reached = s->line * (row.frame == 69888 ? 224 : 228) + s->t;
    EXPECT_EQ(reached, 1000 + 4 + 299 / 2 * kLoopT + (299 % 2 ? 6 : 0));
    const Bytes mid = zphZ80Decoder::exportZ80(machine->createSnapshot());
    EXPECT_EQ(zphZ80Decoder::frameTOfCounter(std::span<const uint8_t, 3>(mid.data() + 55, 3), row.frame), reached);
}

// IM 2 through a table at 0x8000 (every byte 0x81) to a handler at 0x8181
// that counts the interrupts at 0x9000 (PUSH AF; LD A,(0x9000); INC A;
// LD (0x9000),A; POP AF; EI; RETI), and a main loop at 0x8200 that halts
// (HALT; JR back) or counts in BC (INC BC; JR back); placed 300 T-states
// before a frame's end, interrupts on, a screen without flashing cells.
void interruptedLoop(zphMachineProtocol &m, int32_t frame, bool halts) {
    _z80 *cpu = m.cpuRecord();
    for (int a = 0x4000; a < 0x5B00; ++a) cpu->writePages[1][a & 0x3FFF] = a < 0x5800 ? 0x55 : 0x38;
    for (int a = 0x8000; a <= 0x8100; ++a) cpu->writePages[a >> 14][a & 0x3FFF] = 0x81;
    poke(m, 0x8181, {0xF5, 0x3A, 0x00, 0x90, 0x3C, 0x32, 0x00, 0x90, 0xF1, 0xFB, 0xED, 0x4D});
    poke(m, 0x8200, {static_cast<uint8_t>(halts ? 0x76 : 0x03), 0x18, 0xFD});
    poke(m, 0x9000, {0});
    cpu->sp = 0xA000;
    cpu->ir = 0x8000;
    cpu->imodew = 2;
    cpu->iffw = 0x0101;
    placeAt(m, frame - 300, 0x8200, frame == 69888 ? 224 : 228);
}

// The state a Z80 file holds: the registers (not MEMPTR, q or the latches),
// whether halted, the memory, the paging, the beam.
std::string heldDifference(zphMachineProtocol &a, zphMachineProtocol &b) {
    const _z80 &x = *a.cpuRecord(), &y = *b.cpuRecord();
    const auto regs = [](const _z80 &c) {
        return std::vector<uint16_t>{c.bc, c.de, c.hl, c.af, c.sp, c.ix, c.iy, c.pc, c.ir,
                                     c.bcp, c.dep, c.hlp, c.afp, c.iffw, static_cast<uint16_t>(c.imodew & 0xFF),
                                     static_cast<uint16_t>(c.flags & Z80_FLAG_HALTED)};
    };
    if (regs(x) != regs(y)) return "registers";
    const _spectrum &s = *a.spectrum(), &t = *b.spectrum();
    if (std::tie(s.line, s.t, s.T) != std::tie(t.line, t.t, t.T)) return "beam";
    const zphSnapshotFamily family = a.snapshotFamily();
    for (int bank = 0; bank < family.banks; ++bank)
        if (std::memcmp(s.ram[bank], t.ram[bank], 16384) != 0) return "bank " + std::to_string(bank);
    if (family.paging128 && reinterpret_cast<const _spectrum128 &>(s).memory7f !=
                                reinterpret_cast<const _spectrum128 &>(t).memory7f)
        return "port 0x7FFD";
    if (family.paging1f && reinterpret_cast<const _spectrumPlus2A &>(s).memory1f !=
                               reinterpret_cast<const _spectrumPlus2A &>(t).memory1f)
        return "port 0x1FFD";
    return {};
}

// Saved at each of the first 40 T-states of a frame, with the interrupt's
// pulse in them, the CPU halted or not: the machine that loads the file
// runs on frame for frame as the machine saved. (A halted CPU about to take
// the interrupt is written past its HALT, where the interrupt leaves it;
// written at the HALT it took the interrupt first, returned to the HALT and
// waited there a whole frame.)
TEST_P(FramePosition, FilesSavedInTheInterruptRunOnAsTheMachineDid) {
    ZPH_REQUIRE_SHARED(sharedFile("roms/ZXSpectrum48k.rom"));
    const Row row = GetParam();
    auto saved = makeMachine(row.model), loaded = makeMachine(row.model);
    for (const bool halts : {true, false}) {
        for (int at = 0; at < 40; ++at) {
            SCOPED_TRACE(testing::Message() << (halts ? "halted" : "running") << ", saved at T " << at);
            interruptedLoop(*saved, row.frame, halts);
            _spectrum *s = saved->spectrum();
            uint32_t scratch[4096];
            while (s->line != 0 || s->t != at) s->step(s, false, scratch + 1024);
            const Bytes file = zphZ80Decoder::exportZ80(saved->createSnapshot());
            std::string message;
            const auto snap = zphZ80Decoder::importZ80(loaded->snapshotModel(), file, loaded.get(), &message);
            ASSERT_TRUE(snap) << message;
            ASSERT_TRUE(loaded->loadSnapshot(*snap, &message)) << message;
            ASSERT_EQ(heldDifference(*saved, *loaded), "");
            for (int frame = 0; frame < 8; ++frame) {
                saved->doFrame(false);
                loaded->doFrame(false);
                ASSERT_EQ(heldDifference(*saved, *loaded), "") << "frame " << frame;
                ASSERT_EQ(0, std::memcmp(saved->tripleBuffer()->work(), loaded->tripleBuffer()->work(),
                                         kZphFramePixels * 4))
                    << "picture, frame " << frame;
            }
            ASSERT_GE(saved->cpuRecord()->readPages[2][0x1000], 8) << "the interrupts were counted";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Models, FramePosition,
                         ::testing::Values(Row{"zphZXSpectrum48k", 69888}, Row{"zphZxSpectrumPlus2", 70908},
                                           Row{"zphZXSpectrum128k", 70908}, Row{"zphZxSpectrumPlus2A", 70908},
                                           Row{"zphZXSpectrumPlus3", 70908}),
                         [](const auto &info) { return std::string(info.param.model); });

}  // namespace
