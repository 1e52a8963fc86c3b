// The 128K's sound from the AY taken in runs (whole runs of the chip's
// generator ticks between the clocks that change its levels) against the
// single-T-state step, which clocks the chip at every odd T-state as it
// always did: samples, channel sums and meters the same, bit for bit, for
// a table of register settings written by a program at T-states that fall
// inside samples and between the chip's generator ticks, and over whole
// frames of a program of ours playing a tune; and the 48K beeper program
// of the benchmarks, whose level runs are mixed in blocks.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "ay_registers.h"
#include "devices/zphAY3819X.h"
#include "media/snap/zphSnapshotFile.h"
#include "spectrum/cores/core128k.h"
#include "spectrum/zphZXSpectrum128k.h"
#include "spectrum_fixture.h"

namespace {

using namespace zphtest;

constexpr uint16_t kCode = 0x8000, kTable = 0x9000;  // bank 2

// Writes AY registers from a table of (register, value, delay) entries, the
// delay (16 T-states a count, 0 for 256) before each write; register 0xFF
// starts the table again.
constexpr std::initializer_list<uint8_t> kPlayer = {
    0xF3,              // 8000 DI
    0x21, 0x00, 0x90,  // 8001 restart: LD HL,table
    0x56, 0x23,        // 8004 loop: LD D,(HL); INC HL
    0x7A, 0x3C,        //      LD A,D; INC A
    0x28, 0xF7,        //      JR Z,restart
    0x7E, 0x23,        //      LD A,(HL); INC HL
    0x5E, 0x23,        //      LD E,(HL); INC HL
    0x1D, 0x20, 0xFD,  // 800E DEC E; JR NZ,800E
    0x01, 0xFD, 0xFF,  //      LD BC,0xFFFD
    0xED, 0x51,        //      OUT (C),D
    0x06, 0xBF,        //      LD B,0xBF
    0xED, 0x79,        //      OUT (C),A
    0x18, 0xE8,        //      JR loop
};

struct Entry {
    uint8_t reg, value, delay;
};

struct Case {
    std::string name;
    std::vector<Entry> entries;
};

// All fourteen registers, a few T-states apart, then the changes.
Case settings(std::string name, const std::array<uint8_t, 14> &regs, std::vector<Entry> changes = {}) {
    Case c{std::move(name), {}};
    for (uint8_t r = 0; r < 14; ++r) c.entries.push_back({r, regs[r], static_cast<uint8_t>(1 + r % 3)});
    for (const Entry &e : changes) c.entries.push_back(e);
    // Long enough that the settings sound for about a frame before the
    // table starts again.
    c.entries.push_back({7, regs[7], 0});
    for (int i = 0; i < 12; ++i) c.entries.push_back({15, 0, 0});  // R15: an I/O port, no sound
    return c;
}

std::vector<Case> cases() {
    std::vector<Case> out;
    for (uint32_t p : {0u, 1u, 2u, 55u, 0x123u, 0xFFFu})
        out.push_back(settings("tone " + std::to_string(p), ayRegisters(p, p + 7, p * 2, 0, 0x38, 15, 10, 0x0C, 0, 0)));
    for (uint8_t p : {0, 1, 7, 31})
        out.push_back(settings("noise " + std::to_string(p), ayRegisters(0, 0, 90, p, 0x1D, 0, 14, 9, 0, 0)));
    for (uint8_t shape = 0; shape < 16; ++shape)
        for (uint32_t p : {0u, 3u, 300u})
            out.push_back(settings("envelope " + std::to_string(shape) + " period " + std::to_string(p),
                                   ayRegisters(0, 0, 200, 0, 0x3A, 0x10, 0, 0x10, p, shape)));
    for (uint8_t mixer : {0x00, 0x07, 0x38, 0x3F, 0x2A, 0x15})
        out.push_back(
            settings("mixer " + std::to_string(mixer), ayRegisters(40, 0x155, 3, 5, mixer, 15, 0x10, 7, 20, 0x0C)));
    // Writes inside a run of samples: tone periods, volumes, mixer, R13.
    out.push_back(settings("writes", ayRegisters(300, 500, 700, 3, 0x38, 15, 15, 0x10, 50, 0x0A),
                           {{0, 10, 37},
                            {8, 0, 11},
                            {7, 0x30, 90},
                            {8, 0x10, 5},
                            {13, 0x0E, 71},
                            {2, 1, 200},
                            {9, 0, 3},
                            {10, 0, 13},
                            {6, 0x1F, 29},
                            {7, 0x3F, 0},
                            {8, 6, 1}}));
    return out;
}

void load(zphMachineProtocol &m, const Case &c) {
    poke(m, kCode, kPlayer);
    _z80 *cpu = m.cpuRecord();
    uint16_t at = kTable;
    auto put = [&](uint8_t b) { cpu->writePages[at >> 14][at & 0x3FFF] = b, ++at; };
    for (const Entry &e : c.entries) put(e.reg), put(e.value), put(e.delay);
    put(0xFF);
}

// Frame function on `a`, single steps on `b`: the same sound, frame by
// frame, and with `ay` the same state of the AY's generators.
void compareFrames(zphMachineProtocol &a, zphMachineProtocol &b, int frames, const std::string &name, bool ay = true) {
    std::vector<uint32_t> pa(kZphFramePixels), pb(kZphFramePixels);
    for (int frame = 0; frame < frames; ++frame) {
        _spectrum *sa = a.spectrum(), *sb = b.spectrum();
        sa->frameF(sa, false, pa.data());
        uint32_t *px = pb.data();
        do px = sb->step(sb, false, px);
        while (sb->t != 0 || sb->line != 0);
        ASSERT_EQ(0, std::memcmp(sa->audioBuffer, sb->audioBuffer, sizeof sa->audioBuffer))
            << name << " frame " << frame;
        ASSERT_EQ(0, std::memcmp(sa->soundChannels, sb->soundChannels, sizeof sa->soundChannels))
            << name << " frame " << frame;
        for (uint32_t c = 0; c < sa->mixer->nchannel; ++c) ASSERT_EQ(sa->mixer->cOut[c].load(), sb->mixer->cOut[c].load()) << name;
        ASSERT_EQ(sa->mixer->l.load(), sb->mixer->l.load()) << name;
        ASSERT_EQ(sa->mixer->r.load(), sb->mixer->r.load()) << name;
        if (!ay) continue;
        const _zphAY3819XT *ha = reinterpret_cast<_spectrum128 *>(sa)->ay,
                           *hb = reinterpret_cast<_spectrum128 *>(sb)->ay;
        ASSERT_EQ(std::vector<uint32_t>({ha->aC, ha->bC, ha->cC, ha->aL, ha->bL, ha->cL, ha->nC, ha->nL, ha->eC, ha->eL,
                                         ha->count, ha->noiseShift}),
                  std::vector<uint32_t>({hb->aC, hb->bC, hb->cC, hb->aL, hb->bL, hb->cL, hb->nC, hb->nL, hb->eC, hb->eL,
                                         hb->count, hb->noiseShift}))
            << name << " frame " << frame;
    }
}

TEST(AYSoundRuns, RegisterSettingsSoundAsInSingleSteps) {
    for (const Case &c : cases()) {
        std::shared_ptr<zphMachineProtocol> twins[2];
        for (auto &m : twins) {
            m = makeMachine("zphZXSpectrum128k");
            load(*m, c);
            placeAt(*m, 0, kCode, k128kLineT);
        }
        compareFrames(*twins[0], *twins[1], 3, c.name);
        if (HasFatalFailure()) return;
    }
}

// One of the benchmarks' sound programs on two machines of `model`, run
// through the frame function and by single steps for `frames` frames.
void compareProgram(const char *model, const char *name, int frames, bool ay) {
    const std::string path = std::string(ZPH_SOUND_PROGRAMS) + "/" + name;
    std::shared_ptr<zphMachineProtocol> twins[2];
    for (auto &m : twins) {
        m = makeMachine(model);
        std::string why;
        const auto snapshot = zphImportSnapshotFile(m->snapshotModel(), path, m.get(), &why);
        ASSERT_TRUE(snapshot && m->loadSnapshot(*snapshot, &why)) << path << ": " << why;
    }
    compareFrames(*twins[0], *twins[1], frames, name, ay);
    EXPECT_GT(leftSpread(twins[0]->spectrum()), 1000);
}

TEST(AYSoundRuns, ATunePlaysAsInSingleSteps) {
    // Our tune player: three channels, a drum of noise and envelope, the
    // registers rewritten every frame.
    compareProgram("zphZXSpectrum128k", "ay-tune.sna", 60, true);
}

TEST(BeeperSoundRuns, TheBeeperProgramSoundsAsInSingleSteps) {
    // The 48K program toggling the beeper while it draws.
    compareProgram("zphZXSpectrum48k", "beeper.sna", 30, false);
}

}  // namespace
