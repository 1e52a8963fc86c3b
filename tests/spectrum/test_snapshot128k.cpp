// Machine snapshots on the 128K and +2A families: the model each class
// names, the screen bank of the thumbnail, and a program running with its
// own paging and AY tone carried through SNA and Z80 files.
#include <gtest/gtest.h>

#include <cstring>

#include "media/snap/zphSNADecoder.h"
#include "media/snap/zphZ80Decoder.h"
#include "spectrum_fixture.h"
#include "devices/zphAY3819X.h"
#include "misc/zphTripleBuffer.h"

namespace {

using namespace zphtest;

_spectrum128 *record128(zphMachineProtocol &m) { return reinterpret_cast<_spectrum128 *>(m.spectrum()); }

std::vector<uint32_t> picture(zphMachineProtocol &m) {
    const uint32_t *px = m.tripleBuffer()->work();
    return {px, px + kZphFramePixels};
}

TEST(Snapshot128k, ModelsAndFamilyFields) {
    const struct {
        const char *className, *model, *submodel;
        bool port1f;
    } rows[] = {{"zphZXSpectrum128k", "128k", "128k", false},
                {"zphZXSpectrum128kSpa", "128k", "128k", false},
                {"zphZxSpectrumPlus2", "128k", "plus2", false},
                {"zphZXSpectrumPlus2Fr", "128k", "plus2", false},
                {"zphZxSpectrumPlus2Spa", "128k", "plus2", false},
                {"zphZxSpectrumPlus2A", "Plus3", "Plus2A", true},
                {"zphZXSpectrumPlus2Av41", "Plus3", "Plus2A", true},
                {"zphZxSpectrumPlus2ASpa", "Plus3", "Plus2A spa", true},
                {"zphZxSpectrumPlus2Av41Spa", "Plus3", "Plus2A", true},
                {"zphZXSpectrumPlus2E", "Plus3", "Plus2A", true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.className);
        auto m = makeMachine(row.className);
        const zphMachineSnapshot s = m->createSnapshot();
        EXPECT_EQ(s.model, (zphSnapshotModel{"ZX Spectrum", row.model, row.submodel}));
        EXPECT_EQ(s.memory.size(), 8u);
        EXPECT_EQ(s.spectrum.soundChannels.size(), 4u);
        EXPECT_TRUE(s.spectrum.memory7f && s.spectrum.aySelect && s.spectrum.ay);
        EXPECT_EQ(s.spectrum.memory1f.has_value(), row.port1f);
        EXPECT_EQ(m->snapshotFamily().paging1f, row.port1f);
        // Its own snapshot loads back; one of the other 128K-layout family does not.
        std::string message;
        EXPECT_TRUE(m->loadSnapshot(s, &message)) << message;
        zphMachineSnapshot other = s;
        other.model.model = row.port1f ? "128k" : "Plus3";
        EXPECT_FALSE(m->loadSnapshot(other, &message));
    }
}

TEST(Snapshot128k, FrameSnapshotShowsTheScreenBank) {
    auto m = makeMachine("zphZXSpectrum128k");
    _spectrum128 *s = record128(*m);
    std::memset(s->ram[5], 0x00, 6912);
    std::memset(s->ram[7], 0xFF, 6144);
    std::memset(s->ram[7] + 6144, 0x07, 768);  // white ink on black
    auto centre = [&] {
        const std::vector<uint8_t> data = m->frameSnapshot(nullptr, 1);
        uint32_t v;
        std::memcpy(&v, data.data() + 4 * (150 * 384 + 200), 4);
        return v;
    };
    s->memory7f = 0x00;
    const uint32_t bank5 = centre();
    s->memory7f = 0x08;
    const uint32_t bank7 = centre();
    EXPECT_NE(bank5, bank7);
    EXPECT_EQ(bank7, s->palette[7]);
}

// Bank 7 paged at 0xC000 and shown; the IM 2 handler at 0x8181 bumps one
// screen byte per interrupt while the main loop at 0x820A jumps to itself.
void startProgram(zphMachineProtocol &m) {
    _z80 *cpu = m.cpuRecord();
    cpu->out(cpu, 0x7FFD, 0x0F);
    for (auto [reg, value] : {std::pair{0, 0x80}, {1, 0x01}, {7, 0x3E}, {8, 12}, {4, 0x33}}) {
        cpu->out(cpu, 0xFFFD, static_cast<uint8_t>(reg));
        cpu->out(cpu, 0xBFFD, static_cast<uint8_t>(value));
    }
    uint8_t *bank2 = m.spectrum()->ram[2];
    std::memset(bank2, 0x81, 0x101);  // the vector table at 0x8000
    poke(m, 0x8181, {0x34, 0x23, 0xFB, 0xC9});                             // INC (HL); INC HL; EI; RET
    poke(m, 0x8200, {0xED, 0x5E, 0x3E, 0x80, 0xED, 0x47, 0x21, 0x00, 0xC0,  // IM 2; LD A,0x80; LD I,A; LD HL,0xC000
                     0xFB, 0x18, 0xFE});                                    // EI; JR -2
    std::memset(m.spectrum()->ram[7], 0, 6912);
    cpu->sp = 0xBF00;
    cpu->iffw = 0;
    placeAt(m, 0, 0x8200, 228);
}

std::vector<uint8_t> screen7(zphMachineProtocol &m) {
    const uint8_t *p = m.spectrum()->ram[7];
    return {p, p + 6912};
}

class SnapshotFiles128k : public ::testing::TestWithParam<const char *> {};

TEST_P(SnapshotFiles128k, RunningProgramSurvivesSnaAndZ80) {
    ZPH_REQUIRE_SHARED(sharedFile("roms/ZXSpectrum128k.0.rom"));
    auto machine = makeMachine(GetParam());
    for (int f = 0; f < 50; ++f) machine->doFrame(false);
    startProgram(*machine);
    for (int f = 0; f < 20; ++f) machine->doFrame(false);
    const zphMachineSnapshot snap = machine->createSnapshot();
    ASSERT_EQ(snap.spectrum.memory7f, 0x0F);

    std::string message;
    const auto sna = zphSNADecoder::exportSNA(snap, &message);
    ASSERT_TRUE(sna) << message;
    EXPECT_EQ(sna->size(), zphSNADecoder::k128kSize);
    const std::vector<uint8_t> z80 = zphZ80Decoder::exportZ80(snap);

    auto fromSna = makeMachine(GetParam());
    auto fromZ80 = makeMachine(GetParam());
    const auto a = zphSNADecoder::importSna(fromSna->snapshotModel(), *sna, fromSna.get(), &message);
    ASSERT_TRUE(a) << message;
    ASSERT_TRUE(fromSna->loadSnapshot(*a, &message)) << message;
    const auto b = zphZ80Decoder::importZ80(fromZ80->snapshotModel(), z80, fromZ80.get(), &message);
    ASSERT_TRUE(b) << message;
    ASSERT_TRUE(fromZ80->loadSnapshot(*b, &message)) << message;

    for (const zphMachineSnapshot *file : {&*a, &*b}) {
        EXPECT_EQ(file->memory, snap.memory);
        EXPECT_EQ(file->spectrum.memory7f, snap.spectrum.memory7f);
        EXPECT_EQ(file->spectrum.memory1f.has_value(), snap.spectrum.memory1f.has_value());
        const zphSnapshotCpu &c = file->cpu, &o = snap.cpu;
        EXPECT_EQ(std::vector<uint16_t>({c.bc, c.de, c.hl, c.af, c.sp, c.ix, c.iy, c.pc, c.bcp, c.dep, c.hlp, c.afp}),
                  std::vector<uint16_t>({o.bc, o.de, o.hl, o.af, o.sp, o.ix, o.iy, o.pc, o.bcp, o.dep, o.hlp, o.afp}));
        EXPECT_EQ(c.imodew & 3, 2);
    }
    // Only the Z80 file keeps the AY.
    EXPECT_EQ(b->spectrum.ay, snap.spectrum.ay);
    EXPECT_EQ(b->spectrum.aySelect, snap.spectrum.aySelect);
    EXPECT_EQ(fromZ80->cpuRecord()->readPages[3], fromZ80->spectrum()->ram[7]);
    EXPECT_EQ(record128(*fromZ80)->ay->r[8], 12);

    const std::vector<uint8_t> screenThen = screen7(*machine);
    for (int f = 0; f < 100; ++f) {
        machine->doFrame(false);
        fromSna->doFrame(false);
        fromZ80->doFrame(false);
    }
    EXPECT_NE(screen7(*machine), screenThen) << "the program stood still";
    EXPECT_TRUE(screen7(*fromSna) == screen7(*machine));
    EXPECT_TRUE(screen7(*fromZ80) == screen7(*machine));
    EXPECT_TRUE(picture(*fromSna) == picture(*machine));
    EXPECT_TRUE(picture(*fromZ80) == picture(*machine));
}

INSTANTIATE_TEST_SUITE_P(Family128k, SnapshotFiles128k,
                         ::testing::Values("zphZXSpectrum128k", "zphZxSpectrumPlus2", "zphZxSpectrumPlus2A"));

}  // namespace
