// The 128K and +2A cores against known answers: paging through 0x7FFD and
// 0x1FFD, contention by bank and slot, I/O contention, the floating bus, the
// interrupt's length, frame length and samples, and the whole-frame function
// against the single-T-state step.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "spectrum/cores/core128k.h"
#include "spectrum/cores/corePlus2A.h"
#include "spectrum_fixture.h"
#include "media/tape/zphTapeDecoderFactory.h"
#include "media/tape/zphTapeDecoderProtocol.h"
#include "spectrum/zphZXSpectrum128k.h"

namespace {

using namespace zphtest;

constexpr uint16_t kCode = 0x8000;  // bank 2: never contended
constexpr const char *k128k = "zphZXSpectrum128k";
constexpr const char *kPlus2A = "zphZxSpectrumPlus2A";

_spectrum128 *record128(zphMachineProtocol &m) { return reinterpret_cast<_spectrum128 *>(m.spectrum()); }
_spectrumPlus2A *record2A(zphMachineProtocol &m) { return reinterpret_cast<_spectrumPlus2A *>(m.spectrum()); }

void out(zphMachineProtocol &m, uint16_t port, uint8_t value) { m.cpuRecord()->out(m.cpuRecord(), port, value); }
uint8_t in(zphMachineProtocol &m, uint16_t port) { return m.cpuRecord()->in(m.cpuRecord(), port); }

// Which RAM bank (or ROM, as -1 - n) a slot reads.
int readBank(zphMachineProtocol &m, int slot) {
    const uint8_t *page = m.cpuRecord()->readPages[slot];
    for (int b = 0; b < 8; ++b)
        if (page == m.spectrum()->ram[b]) return b;
    for (int r = 0; r < static_cast<int>(m.roms().size()); ++r)
        if (page == m.roms()[r]) return -1 - r;
    return 99;
}

TEST(Paging128k, Port7FFD) {
    auto m = makeMachine(k128k);
    _spectrum128 *s = record128(*m);
    EXPECT_EQ(readBank(*m, 0), -1);
    EXPECT_EQ(readBank(*m, 1), 5);
    EXPECT_EQ(readBank(*m, 2), 2);
    EXPECT_EQ(readBank(*m, 3), 0);
    for (uint8_t bank = 0; bank < 8; ++bank) {
        out(*m, 0x7FFD, bank);
        EXPECT_EQ(readBank(*m, 3), bank);
        EXPECT_EQ(m->cpuRecord()->writePages[3], s->ram[bank]);
        EXPECT_EQ(s->memory7f, bank);
    }
    out(*m, 0x7FFD, 0x08);
    EXPECT_EQ(s->screen, s->ram[7]);
    out(*m, 0x7FFD, 0x10);
    EXPECT_EQ(s->screen, s->ram[5]);
    EXPECT_EQ(readBank(*m, 0), -2);  // ROM 1
    // Any port with A15 and A1 clear decodes as 0x7FFD.
    out(*m, 0x0001, 0x03);
    EXPECT_EQ(readBank(*m, 3), 3);
    // The lock holds until a reset, against every later write.
    out(*m, 0x7FFD, 0x27);
    EXPECT_EQ(readBank(*m, 3), 7);
    out(*m, 0x7FFD, 0x00);
    out(*m, 0x7FFD, 0x01);
    EXPECT_EQ(readBank(*m, 3), 7);
    EXPECT_EQ(s->memory7f, 0x27);
    m->resetMachine();
    EXPECT_EQ(s->memory7f, 0);
    EXPECT_EQ(readBank(*m, 3), 0);
    EXPECT_EQ(readBank(*m, 0), -1);
    out(*m, 0x7FFD, 0x04);
    EXPECT_EQ(readBank(*m, 3), 4);
}

TEST(Paging128k, ReadingPort7FFDPagesTheFloatingBus) {
    auto m = makeMachine(k128k);
    _spectrum128 *s = record128(*m);
    placeAt(*m, 100, kCode, k128kLineT);  // top border: the bus holds 0xFF
    EXPECT_EQ(in(*m, 0x7FFD), 0xFF);
    EXPECT_EQ(s->memory7f, 0xFF);
    EXPECT_EQ(readBank(*m, 3), 7);
    EXPECT_EQ(s->screen, s->ram[7]);
    out(*m, 0x7FFD, 0x00);  // locked by bit 5
    EXPECT_EQ(readBank(*m, 3), 7);
}

TEST(Paging128k, MemoryWritesSkipTheRom) {
    auto m = makeMachine(k128k);
    _z80 *cpu = m->cpuRecord();
    const uint8_t before = cpu->get(cpu, 0x0100);
    cpu->set(cpu, 0x0100, static_cast<uint8_t>(~before));
    EXPECT_EQ(cpu->get(cpu, 0x0100), before);
    out(*m, 0x7FFD, 0x05);
    cpu->set(cpu, 0xC000, 0x5A);
    EXPECT_EQ(cpu->get(cpu, 0x4000), 0x5A) << "bank 5 is at 0x4000 and 0xC000";
}

TEST(PagingPlus2A, SpecialConfigurationsAndRoms) {
    auto m = makeMachine(kPlus2A);
    _spectrumPlus2A *s = record2A(*m);
    struct Case {
        uint8_t v1f;
        int banks[4];
    } cases[] = {
        {0x01, {0, 1, 2, 3}}, {0x03, {4, 5, 6, 7}}, {0x05, {4, 5, 6, 3}}, {0x07, {4, 7, 6, 3}},
    };
    for (const Case &c : cases) {
        out(*m, 0x1FFD, c.v1f);
        EXPECT_EQ(s->memory1f, c.v1f);
        for (int slot = 0; slot < 4; ++slot)
            EXPECT_EQ(readBank(*m, slot), c.banks[slot]) << "0x1FFD " << int(c.v1f) << " slot " << slot;
    }
    // Special mode writes RAM at 0x0000 too.
    _z80 *cpu = m->cpuRecord();
    out(*m, 0x1FFD, 0x01);
    cpu->set(cpu, 0x0000, 0xA5);
    EXPECT_EQ(s->ram[0][0], 0xA5);
    // Normal mode: ROM = 2 x (0x1FFD bit 2) + 0x7FFD bit 4.
    struct Rom {
        uint8_t v1f, v7f;
        int rom;
    } roms[] = {{0x00, 0x00, 0}, {0x00, 0x10, 1}, {0x04, 0x00, 2}, {0x04, 0x10, 3}};
    for (const Rom &r : roms) {
        out(*m, 0x1FFD, r.v1f);
        out(*m, 0x7FFD, r.v7f);
        EXPECT_EQ(readBank(*m, 0), -1 - r.rom) << int(r.v1f) << " " << int(r.v7f);
        EXPECT_EQ(readBank(*m, 1), 5);
        EXPECT_EQ(readBank(*m, 3), 0);
    }
    // The 0x7FFD lock also holds 0x1FFD.
    out(*m, 0x7FFD, 0x20);
    out(*m, 0x1FFD, 0x01);
    EXPECT_EQ(s->memory1f, 0x04);
    EXPECT_EQ(readBank(*m, 0), -3);
}

TEST(PagingPlus2A, ResetFromSpecialPagingReturnsToRom0) {
    auto m = makeMachine(kPlus2A);
    _spectrumPlus2A *s = record2A(*m);
    _z80 *cpu = m->cpuRecord();
    out(*m, 0x7FFD, 0x07);
    out(*m, 0x1FFD, 0x07);
    m->resetMachine();
    EXPECT_EQ(s->memory1f, 0);
    EXPECT_EQ(s->memory7f, 0);
    const int normal[4] = {-1, 5, 2, 0};
    for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(readBank(*m, slot), normal[slot]);
    const uint8_t rom = cpu->get(cpu, 0x0000);
    cpu->set(cpu, 0x0000, static_cast<uint8_t>(~rom));
    EXPECT_EQ(cpu->get(cpu, 0x0000), rom) << "writes below 0x4000 are ignored again";
    EXPECT_EQ(m->cpuRecord()->pc, 0);
}

TEST(PagingPlus2A, PortReads) {
    auto m = makeMachine(kPlus2A);
    _spectrumPlus2A *s = record2A(*m);
    out(*m, 0xFFFD, 8);
    out(*m, 0xBFFD, 0x1F);
    EXPECT_EQ(in(*m, 0xFFFD), 0x1F);
    EXPECT_EQ(in(*m, 0xBFFD), 0x1F) << "0xBFFD reads the AY too";
    s->joyState = 0x12;
    EXPECT_EQ(in(*m, 0x001F), 0x12);
    m->cpuRecord()->readPages[1][0] = 0x42;
    placeAt(*m, 14364, kCode, k128kLineT);  // paper: no floating bus here
    EXPECT_EQ(in(*m, 0x40FF), 0xFF);
}

TEST(Timing128k, ContentionTableEdges) {
    const uint8_t *c = s128k_contentionTable();
    EXPECT_EQ(c[14360], 0);
    const uint8_t run[8] = {6, 5, 4, 3, 2, 1, 0, 0};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(c[14361 + i], run[i & 7]) << 14361 + i;
    EXPECT_EQ(c[14361 + 128], 0);
    EXPECT_EQ(c[254 * 228 + 225], 0);
    const uint8_t *p = sPlus2A_contentionTable();
    EXPECT_EQ(p[14360], 0);
    const uint8_t run2A[8] = {1, 0, 7, 6, 5, 4, 3, 2};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p[14361 + i], run2A[i & 7]) << 14361 + i;
    EXPECT_EQ(p[14361 + 128], 0);
}

// T-states of LD A,(HL) from uncontended code, its read cycle starting at
// frame T-state `readStart` (four T-states after the fetch).
int loadTime(zphMachineProtocol &m, uint16_t address, int readStart) {
    poke(m, kCode, {0x7E});
    m.cpuRecord()->hl = address;
    placeAt(m, readStart - 4, kCode, k128kLineT);
    return runInstruction(m);
}

TEST(Timing128k, MemoryContentionByBankAndSlot) {
    auto m = makeMachine(k128k);
    struct Case {
        uint8_t v7f;
        uint16_t address;
        int total;
    } cases[] = {
        {0x00, 0x4000, 13}, {0x00, 0x8000, 7}, {0x00, 0xC000, 7}, {0x01, 0xC000, 13},
        {0x02, 0xC000, 7},  {0x03, 0xC000, 13}, {0x05, 0xC000, 13}, {0x07, 0xC000, 13},
    };
    for (const Case &c : cases) {
        m->resetMachine();
        out(*m, 0x7FFD, c.v7f);
        EXPECT_EQ(loadTime(*m, c.address, 14361), c.total) << int(c.v7f) << " " << c.address;
    }
    EXPECT_EQ(loadTime(*m, 0x4000, 14366), 8);
    EXPECT_EQ(loadTime(*m, 0x4000, 14367), 7);
}

TEST(TimingPlus2A, MemoryContentionByBankAndSlot) {
    auto m = makeMachine(kPlus2A);
    struct Case {
        uint8_t v1f, v7f;
        uint16_t address;
        int total;
    } cases[] = {
        {0x00, 0x00, 0x4000, 8}, {0x00, 0x00, 0xC000, 7}, {0x00, 0x01, 0xC000, 7},
        {0x00, 0x04, 0xC000, 8}, {0x00, 0x07, 0xC000, 8}, {0x00, 0x00, 0x0000, 7},
        {0x01, 0x00, 0x0000, 7}, {0x01, 0x00, 0xC000, 7},  // banks 0-3: none
        {0x03, 0x00, 0x0000, 8}, {0x03, 0x00, 0xC000, 8},  // banks 4-7: all, 0xC000 (bank 7) too
        {0x05, 0x00, 0xC000, 7}, {0x07, 0x00, 0x4000, 8},
    };
    for (const Case &c : cases) {
        m->resetMachine();
        out(*m, 0x1FFD, c.v1f);
        out(*m, 0x7FFD, c.v7f);
        // Code in bank 2 at 0x8000 (slot 2 holds bank 2 or 6: both set up).
        poke(*m, kCode, {0x7E});
        EXPECT_EQ(loadTime(*m, c.address, 14361), c.total)
            << int(c.v1f) << " " << int(c.v7f) << " " << c.address;
    }
    m->resetMachine();
    EXPECT_EQ(loadTime(*m, 0x4000, 14363), 14) << "the delay of 7";
    EXPECT_EQ(loadTime(*m, 0x4000, 14360), 7);
}

TEST(Timing128k, IoContention) {
    auto m = makeMachine(k128k);
    struct Case {
        uint8_t v7f;
        uint16_t port;
        int at;
        unsigned delay;
    } cases[] = {
        {0, 0x40FE, 14361, 6}, {0, 0x40FE, 14362, 5}, {0, 0x40FE, 14367, 0}, {0, 0x40FF, 14361, 12},
        {0, 0x00FE, 14361, 5}, {0, 0x00FF, 14361, 0}, {0, 0xC0FF, 14361, 0}, {1, 0xC0FF, 14361, 12},
        {1, 0xC0FE, 14361, 6}, {0, 0xC0FE, 14361, 5}, {0, 0x7FFE, 100, 0},
    };
    for (const auto &c : cases) {
        out(*m, 0x7FFD, c.v7f);
        placeAt(*m, c.at, kCode, k128kLineT);
        EXPECT_EQ(s128k_contentionIO(m->cpuRecord(), c.port), c.delay)
            << std::hex << c.port << std::dec << " at " << c.at << " bank " << int(c.v7f);
    }
}

TEST(TimingPlus2A, NoIoContention) {
    auto m = makeMachine(kPlus2A);
    // OUT (0xFE),A from uncontended code, its port cycle in the contended
    // window: 11 T-states, never more.
    for (int k = 0; k < 8; ++k) {
        poke(*m, kCode, {0xD3, 0xFE});
        m->cpuRecord()->af = 0x4000;
        placeAt(*m, 14361 + k - 7, kCode, k128kLineT);
        EXPECT_EQ(runInstruction(*m), 11) << k;
    }
}

TEST(Timing128k, FloatingBusSequenceFrom14364) {
    // IN A,(0xFF) from uncontended code: the port callback runs nine
    // T-states after the fetch and the bus is sampled one T-state later.
    auto m = makeMachine(k128k);
    poke(*m, 0x4000, {0xB0, 0xB1, 0xB2});
    poke(*m, 0x5800, {0xA0, 0xA1, 0xA2});
    const int first = 14364;
    const uint8_t expected[] = {0xFF, 0xB0, 0xA0, 0xB1, 0xA1, 0xFF, 0xFF, 0xFF, 0xFF, 0xB2, 0xA2};
    for (int k = 0; k < 11; ++k) {
        const int sampled = first - 1 + k;
        poke(*m, kCode, {0xDB, 0xFF});
        m->cpuRecord()->af = 0xFF00;
        placeAt(*m, sampled - 1 - 9, kCode, k128kLineT);
        runInstruction(*m);
        EXPECT_EQ(z80_hi(m->cpuRecord()->af), expected[k]) << "sampled at " << sampled;
    }
    // The AY's port A reads the same bus.
    _spectrum128 *s = record128(*m);
    zphAY3819Xout(s->ay, 7, 0x00);
    placeAt(*m, first - 1, kCode, k128kLineT);
    EXPECT_EQ(zphAY3819Xin(s->ay, 14), 0xB0);
    placeAt(*m, 100, kCode, k128kLineT);
    EXPECT_EQ(zphAY3819Xin(s->ay, 14), 0xFF);
}

TEST(Timing128k, InterruptAcceptedUpToItsLastTState) {
    struct Case {
        const char *model;
        int last;
    } cases[] = {{k128k, 35}, {"zphZxSpectrumPlus2", 35}, {kPlus2A, 31}, {"zphZXSpectrumPlus2E", 31}};
    for (const Case &c : cases) {
        for (int t : {0, c.last, c.last + 1, 100}) {
            auto m = makeMachine(c.model);
            poke(*m, kCode, {0x00});
            _z80 *cpu = m->cpuRecord();
            cpu->iffw = 0x0101;
            cpu->imodew = 0x0101;  // IM 1
            placeAt(*m, t, kCode, k128kLineT);
            uint32_t scratch[16];
            m->spectrum()->step(m->spectrum(), false, scratch);
            EXPECT_EQ(z80_iff1(cpu) == 0, t <= c.last) << c.model << " boundary at T-state " << t;
        }
    }
}

class Frames128k : public ::testing::TestWithParam<const char *> {};

// Two machines of `model` with the same RAM fill, each playing the same tape.
std::pair<std::shared_ptr<zphMachineProtocol>, std::shared_ptr<zphMachineProtocol>> twinsWithTape(const char *model) {
    const auto tapePath = sharedFile("testdata/tapes/sierpinsky.tap");
    std::srand(7);
    auto a = makeMachine(model);
    std::srand(7);
    auto b = makeMachine(model);
    for (auto *m : {a.get(), b.get()}) {
        auto tape = zphTapeDecoderForPath(tapePath.string());
        if (!tape || !tape->load(tapePath.string())) {
            ADD_FAILURE() << "cannot load " << tapePath;
            continue;
        }
        tape->decoder()->running = true;
        m->setTapeDecoder(std::move(tape));
    }
    return {a, b};
}

// The AY's first 14 registers written into a machine's chip.
void writeAY(zphMachineProtocol &m, const std::array<uint8_t, 14> &regs) {
    for (uint32_t r = 0; r < 14; ++r) zphAY3819Xout(record128(m)->ay, r, regs[r]);
}

TEST_P(Frames128k, WholeFrameMatchesSingleSteps) {
    // Two machines booting side by side, one through the frame function,
    // one T-state by T-state, with a tape playing and the AY sounding tones
    // and an envelope: picture, sound and CPU state stay identical.
    ZPH_REQUIRE_SHARED(sharedFile("testdata/tapes/sierpinsky.tap"));
    auto [a, b] = twinsWithTape(GetParam());
    std::vector<uint32_t> pa(kZphFramePixels), pb(kZphFramePixels);
    for (int frame = 0; frame < 150; ++frame) {
        if (frame == 100) {
            // The menu is up: make the AY sound (noise off: it draws on rand()).
            for (auto *m : {a.get(), b.get()}) writeAY(*m, {0x1C, 0x01, 0x47, 0, 0x90, 0, 0, 0x38, 15, 9, 0x10, 40, 0, 0x0E});
        }
        _spectrum *sa = a->spectrum(), *sb = b->spectrum();
        const bool fast = frame % 5 == 4;
        sa->frameF(sa, fast, pa.data());
        uint32_t *px = pb.data();
        do px = sb->step(sb, fast, px);
        while (sb->t != 0 || sb->line != 0);
        ASSERT_EQ(pa, pb) << "frame " << frame;
        ASSERT_EQ(0, std::memcmp(sa->audioBuffer, sb->audioBuffer, sizeof sa->audioBuffer)) << frame;
        ASSERT_EQ(a->cpuRecord()->pc, b->cpuRecord()->pc) << frame;
        ASSERT_EQ(sa->T, sb->T) << frame;
        ASSERT_EQ(sa->level, sb->level) << frame;
        ASSERT_EQ(record128(*a)->memory7f, record128(*b)->memory7f) << frame;
        ASSERT_EQ(record128(*a)->ay->count, record128(*b)->ay->count) << frame;
    }
    // The AY was heard.
    EXPECT_GT(leftSpread(a->spectrum()), 1000);
}

TEST_P(Frames128k, SilentAYSoundsTheSameHoweverItIsSilent) {
    // Two machines booting with a tape playing: on one the AY's volumes are
    // 0, on the other channel A follows an envelope that has decayed to 0
    // and holds there, so the chip is not known to be silent and its levels
    // are summed sample by sample. The channels add nothing either way:
    // samples and meters stay identical.
    ZPH_REQUIRE_SHARED(sharedFile("testdata/tapes/sierpinsky.tap"));
    auto [a, b] = twinsWithTape(GetParam());
    std::vector<uint32_t> pa(kZphFramePixels), pb(kZphFramePixels);
    for (int frame = 0; frame < 120; ++frame) {
        if (frame == 60) {
            // Tones on A and B, noise off; A on the envelope \___ (period 1),
            // which reaches 0 within the frame.
            for (auto *m : {a.get(), b.get()}) {
                const uint8_t amplitudeA = m == b.get() ? 0x10 : 0x00;
                writeAY(*m, {0x1C, 0x01, 0x47, 0, 0x90, 0, 0, 0x3C, amplitudeA, 0, 0, 1, 0, 0x00});
            }
        }
        _spectrum *sa = a->spectrum(), *sb = b->spectrum();
        sa->frameF(sa, false, pa.data());
        sb->frameF(sb, false, pb.data());
        if (frame <= 60) continue;  // the envelope decays
        ASSERT_EQ(0, std::memcmp(sa->audioBuffer, sb->audioBuffer, sizeof sa->audioBuffer)) << frame;
        ASSERT_EQ(0, std::memcmp(sa->soundChannels, sb->soundChannels, sizeof sa->soundChannels)) << frame;
        ASSERT_EQ(sa->mixer->l.load(), sb->mixer->l.load()) << frame;
        ASSERT_EQ(sa->mixer->r.load(), sb->mixer->r.load()) << frame;
        for (int c = 0; c < 4; ++c) ASSERT_EQ(sa->mixer->cOut[c].load(), sb->mixer->cOut[c].load()) << frame;
        ASSERT_EQ(record128(*a)->ay->count, record128(*b)->ay->count) << frame;
    }
    // The beeper was heard: the tape's edges reach the sound.
    EXPECT_GT(leftSpread(a->spectrum()), 1000);
}

TEST_P(Frames128k, AYTurnedDownAndUpSoundsAsInSingleSteps) {
    // A program sounding a tone on channel A and turning its volume to 0
    // (every volume 0: the chip falls silent a clock later) and back to 15,
    // about every 3,000 T-states: the frame function's samples, channel sums
    // and meters stay those of the single steps.
    std::vector<std::shared_ptr<zphMachineProtocol>> twins;
    for (int k = 0; k < 2; ++k) {
        std::srand(11);
        auto m = makeMachine(GetParam());
        poke(*m, kCode, {0xF3,                                  // DI
                         0x01, 0xFD, 0xFF,                      // LD BC,0xFFFD
                         0x3E, 0x07, 0xED, 0x79,                // R7:
                         0x06, 0xBF, 0x3E, 0x3E, 0xED, 0x79,    //   tone A only
                         0x06, 0xFF, 0xAF, 0xED, 0x79,          // R0:
                         0x06, 0xBF, 0x3E, 0x40, 0xED, 0x79,    //   0x40
                         0x06, 0xFF, 0x3E, 0x08, 0xED, 0x79,    // loop: R8:
                         0x06, 0xBF, 0x3E, 0x0F, 0xED, 0x79,    //   15
                         0x1E, 0xC8, 0x1D, 0x20, 0xFD,          // 200 x DEC E
                         0xAF, 0xED, 0x79,                      // R8: 0
                         0x1E, 0x97, 0x1D, 0x20, 0xFD,          // 151 x DEC E
                         0x18, 0xE5});                          // JR loop
        placeAt(*m, 0, kCode, k128kLineT);
        twins.push_back(m);
    }
    std::vector<uint32_t> pa(kZphFramePixels), pb(kZphFramePixels);
    for (int frame = 0; frame < 30; ++frame) {
        _spectrum *sa = twins[0]->spectrum(), *sb = twins[1]->spectrum();
        sa->frameF(sa, false, pa.data());
        uint32_t *px = pb.data();
        do px = sb->step(sb, false, px);
        while (sb->t != 0 || sb->line != 0);
        ASSERT_EQ(0, std::memcmp(sa->audioBuffer, sb->audioBuffer, sizeof sa->audioBuffer)) << frame;
        ASSERT_EQ(0, std::memcmp(sa->soundChannels, sb->soundChannels, sizeof sa->soundChannels)) << frame;
        ASSERT_EQ(sa->mixer->l.load(), sb->mixer->l.load()) << frame;
        for (int c = 0; c < 4; ++c) ASSERT_EQ(sa->mixer->cOut[c].load(), sb->mixer->cOut[c].load()) << frame;
        ASSERT_EQ(record128(*twins[0])->ay->count, record128(*twins[1])->ay->count) << frame;
    }
    EXPECT_GT(leftSpread(twins[0]->spectrum()), 1000);
}

INSTANTIATE_TEST_SUITE_P(Cores, Frames128k, ::testing::Values(k128k, kPlus2A));

// A machine of `model` running, with interrupts off, a program that turns
// snow on and off while the CPU runs whole instructions: I set to 0x40 by
// LD I,A in the top border (after the interrupt's T-states), a delay over the paper lines, I back to 0; then
// I at 0xC0 and an odd bank paged into slot 3 by OUT (0x7FFD), a longer
// delay, bank 0 again and HALT. `snowI` false leaves I at 0 throughout. The
// screen holds a pattern that snow changes.
std::shared_ptr<zphMachineProtocol> snowMachine(const char *model, bool snowI) {
    std::srand(7);
    auto m = makeMachine(model);
    const uint8_t i1 = snowI ? 0x40 : 0x00, i2 = snowI ? 0xC0 : 0x00;
    poke(*m, kCode, {0x16, 0x08, 0x15, 0x20, 0xFD,  // LD D,8; DEC D; JR NZ (past the interrupt)
                     0x3E, i1, 0xED, 0x47,     // LD A,i1; LD I,A
                     0xCD, 0x30, 0x80,         // CALL delay
                     0xAF, 0xED, 0x47,         // XOR A; LD I,A
                     0x3E, i2, 0xED, 0x47,     // LD A,i2; LD I,A
                     0x01, 0xFD, 0x7F,         // LD BC,0x7FFD
                     0x3E, 0x01, 0xED, 0x79,   // LD A,1; OUT (C),A
                     0xCD, 0x30, 0x80,         // CALL delay
                     0xCD, 0x30, 0x80,         // CALL delay
                     0xAF, 0xED, 0x79,         // XOR A; OUT (C),A
                     0x76});                   // HALT
    poke(*m, kCode + 0x30, {0x1E, 0x0E,        // delay: LD E,14
                            0x16, 0x00,        // outer: LD D,0
                            0x15, 0x20, 0xFD,  // inner: DEC D; JR NZ,inner
                            0x1D, 0x20, 0xF8,  // DEC E; JR NZ,outer
                            0xC9});            // RET
    _z80 *cpu = m->cpuRecord();
    for (int i = 0; i < 6912; ++i) cpu->writePages[1][i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    const bool is48k = std::string(model) == "zphZXSpectrum48k";
    placeAt(*m, 0, kCode, is48k ? k48kLineT : k128kLineT);
    cpu->iffw = 0;
    cpu->sp = 0x9000;
    return m;
}

TEST(Snow, WholeFrameMatchesSingleStepsAsRunsTurnSnowOnAndOff) {
    for (const char *model : {"zphZXSpectrum48k", k128k, kPlus2A}) {
        SCOPED_TRACE(model);
        auto a = snowMachine(model, true), b = snowMachine(model, true), clean = snowMachine(model, false);
        std::vector<uint32_t> pa(kZphFramePixels), pb(kZphFramePixels), pc(kZphFramePixels);
        bool snowSeen = false;
        for (int frame = 0; frame < 3; ++frame) {
            _spectrum *sa = a->spectrum(), *sb = b->spectrum(), *sc = clean->spectrum();
            sa->frameF(sa, false, pa.data());
            sc->frameF(sc, false, pc.data());
            uint32_t *px = pb.data();
            do px = sb->step(sb, false, px);
            while (sb->t != 0 || sb->line != 0);
            ASSERT_EQ(pa, pb) << "frame " << frame;
            ASSERT_EQ(a->cpuRecord()->pc, b->cpuRecord()->pc) << frame;
            ASSERT_EQ(a->cpuRecord()->ir, b->cpuRecord()->ir) << frame;
            snowSeen = snowSeen || pa != pc;
        }
        EXPECT_TRUE(a->cpuRecord()->flags & Z80_FLAG_HALTED) << "the program ran to its end";
        // Snow on the 48K and 128K; never on the +2A.
        EXPECT_EQ(snowSeen, std::string(model) != kPlus2A);
    }
}

TEST(Stripes, FramesDrawnAgainIntoTheirBufferMatchSingleSteps) {
    // A program changing the border every 1,576 T-states, as a tape loader
    // does, so that some lines are drawn whole and others in pieces, which
    // move from frame to frame. In between it writes the same border again,
    // and bitmap and attribute bytes that the beam has or has not yet
    // fetched; once every 256 rounds it switches the screen shown (on the
    // 128K family). Between frames bitmap and attribute rows, palette
    // entries and the flash phase change and change back a frame later, and
    // I turns snow on for a frame now and then. The frame function draws
    // into one buffer again and again; the single steps draw every pixel
    // afresh.
    for (const char *model : {"zphZXSpectrum48k", k128k, kPlus2A}) {
        SCOPED_TRACE(model);
        std::vector<std::shared_ptr<zphMachineProtocol>> twins;
        for (int k = 0; k < 2; ++k) {
            std::srand(3);
            auto m = makeMachine(model);
            poke(*m, kCode, {0xF3,              // DI
                             0x21, 0x00, 0x48,  // LD HL,0x4800
                             0x11, 0x00, 0x59,  // LD DE,0x5900
                             0x0E, 0x00,        // LD C,0
                             0xD9,              // EXX
                             0x01, 0xFD, 0x7F,  // LD BC,0x7FFD
                             0x16, 0x00,        // LD D,0
                             0xD9,              // EXX
                             0x79,              // loop: LD A,C
                             0x0F, 0x0F, 0x0F,  // RRCA x3: the border C / 8
                             0xD3, 0xFE,        // OUT (0xFE),A
                             0x71, 0x2C,        // LD (HL),C; INC L
                             0x12, 0x1C,        // LD (DE),A; INC E
                             0x0C,              // INC C
                             0x20, 0x08,        // JR NZ,skip
                             0xD9,              // EXX
                             0x7A, 0xEE, 0x08,  // LD A,D; XOR 8
                             0x57,              // LD D,A
                             0xED, 0x79,        // OUT (C),A: the other screen
                             0xD9,              // EXX
                             0x06, 0x0A,        // skip: LD B,10
                             0x10, 0xFE,        // DJNZ $
                             0x18, 0xE5});      // JR loop
            uint8_t *screen = m->cpuRecord()->writePages[1];
            for (int i = 0; i < 6912; ++i) screen[i] = static_cast<uint8_t>(i * 13 + (i >> 7));
            const bool is48k = std::string(model) == "zphZXSpectrum48k";
            if (!is48k)
                for (int i = 0; i < 6912; ++i) m->spectrum()->ram[7][i] = static_cast<uint8_t>(i * 5 + (i >> 6));
            placeAt(*m, 0, kCode, is48k ? k48kLineT : k128kLineT);
            twins.push_back(m);
        }
        std::vector<uint32_t> pa(kZphFramePixels), pb(kZphFramePixels);
        for (int frame = 0; frame < 60; ++frame) {
            for (auto &m : twins) {
                _spectrum *s = m->spectrum();
                uint8_t *screen = m->cpuRecord()->writePages[1];
                // A third of the bitmap rows, or of the attribute rows.
                const int third = frame / 2 % 3;
                for (int y = third; y < 192; y += 3) {
                    const int at = 2048 * (y >> 6) + 32 * ((y >> 3) & 7) + 256 * (y & 7);
                    if (frame / 6 % 2 == 0) {
                        for (int x = 0; x < 32; ++x) screen[at + x] ^= 0xA5;
                    } else if (y < 24) {
                        for (int x = 0; x < 32; ++x) screen[6144 + 32 * y + x] ^= 0xC7;
                    }
                }
                if (frame % 8 == 3 || frame % 8 == 4) s->palette[frame % 16 / 2] ^= 0x00302010;
                if (frame % 9 == 4) s->flash = !s->flash;
                // Snow (but on the +2A) on one frame in four.
                _z80 *cpu = m->cpuRecord();
                cpu->ir = static_cast<uint16_t>((frame % 4 == 1 ? 0x4000 : 0) | (cpu->ir & 0xFF));
            }
            _spectrum *sa = twins[0]->spectrum(), *sb = twins[1]->spectrum();
            sa->frameF(sa, false, pa.data());
            uint32_t *px = pb.data();
            do px = sb->step(sb, false, px);
            while (sb->t != 0 || sb->line != 0);
            ASSERT_EQ(pa, pb) << "frame " << frame;
            ASSERT_EQ(0, std::memcmp(sa->audioBuffer, sb->audioBuffer, sizeof sa->audioBuffer)) << frame;
            // The beam's latches as the last cells left them.
            const auto latches = [](const _spectrum *s) {
                return std::array<uint32_t, 8>{s->pixel, s->attr, s->pl, s->al, s->fg, s->bg, s->bcol, s->bl};
            };
            ASSERT_EQ(latches(sa), latches(sb)) << frame;
        }
    }
}

TEST(Frames128k, TapeCodeFFFFFFFEDoesNotStopTheTape) {
    auto m = makeMachine(k128k);
    zphTapeDecoderProtocolS player{};
    player.running = true;
    player.step = [](zphTapeDecoderProtocolS *, int32_t *) -> uint32_t { return 0xFFFFFFFEu; };
    m->spectrum()->cassetteDecoder = &player;
    uint32_t scratch[16];
    m->spectrum()->step(m->spectrum(), true, scratch);
    EXPECT_TRUE(player.running);
    player.step = [](zphTapeDecoderProtocolS *, int32_t *) -> uint32_t { return 0xFFFFFFFFu; };
    m->spectrum()->step(m->spectrum(), true, scratch);
    EXPECT_FALSE(player.running);
    m->spectrum()->cassetteDecoder = nullptr;
}

}  // namespace
