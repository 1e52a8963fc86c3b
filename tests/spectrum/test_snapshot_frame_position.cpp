// A machine resumes a Z80 snapshot at the frame T-state the file gives, and
// the file it writes gives the T-state the machine had reached: a counting
// loop in uncontended RAM measures how much of its first frame is left.
#include <gtest/gtest.h>

#include "media/snap/zphSnapFamily.h"
#include "media/snap/zphZ80Decoder.h"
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

INSTANTIATE_TEST_SUITE_P(Models, FramePosition,
                         ::testing::Values(Row{"zphZXSpectrum48k", 69888}, Row{"zphZxSpectrumPlus2", 70908},
                                           Row{"zphZXSpectrum128k", 70908}, Row{"zphZxSpectrumPlus2A", 70908},
                                           Row{"zphZXSpectrumPlus3", 70908}),
                         [](const auto &info) { return std::string(info.param.model); });

}  // namespace
