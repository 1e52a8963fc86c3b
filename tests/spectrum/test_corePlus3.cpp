// The +3 family: every class boots to its menu without a disk and its
// Loader falls back to tape; the ports that differ from the +2A; the whole
// frame path equals the single T-state path while the ROM reads a disk; the
// drive sounds never wrap and the drive lights follow the controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "spectrum/cores/core128k.h"
#include "spectrum/cores/corePlus3.h"
#include "media/disk/zphDskDecoder.h"
#include "spectrum_fixture.h"
#include "zph-run/zphHeadlessRunner.h"
#include "zph-run/zphScreenText.h"
#include "devices/zphUpd765.h"
#include "spectrum/zphZXSpectrumPlus3.h"

namespace {

using namespace zphtest;

constexpr const char *kPlus3 = "zphZXSpectrumPlus3";

std::shared_ptr<zphZXSpectrumPlus3> makePlus3(const char *model = kPlus3) {
    return std::dynamic_pointer_cast<zphZXSpectrumPlus3>(makeMachine(model));
}

_spectrumPlus3 *record3(zphMachineProtocol &m) { return reinterpret_cast<_spectrumPlus3 *>(m.spectrum()); }

struct Menu {
    const char *model;
    const char *rom;
    std::vector<const char *> texts;
};

class Plus3BootsItsMenu : public ::testing::TestWithParam<Menu> {};

TEST_P(Plus3BootsItsMenu, ShowsTheMenuTextsWithoutADisk) {
    const Menu &menu = GetParam();
    ZPH_REQUIRE_SHARED(sharedFile(std::string("roms/") + menu.rom));
    auto machine = makeMachine(menu.model);
    ASSERT_TRUE(machine);
    EXPECT_STREQ(machine->className(), menu.model);
    EXPECT_TRUE(machine->romErrors().empty());
    zphHeadlessRunner runner(machine);
    for (const char *text : menu.texts)
        EXPECT_TRUE(runner.runUntilText(text, 500, false)) << text << "\n" << runner.screenText();
}

INSTANTIATE_TEST_SUITE_P(
    FamilyPlus3, Plus3BootsItsMenu,
    ::testing::Values(Menu{"zphZXSpectrumPlus3", "ZXSpectrumPlus3.4.0-0.rom", {"+3 BASIC", "Loader"}},
                      Menu{"zphZxSpectrumPlus3v41", "ZXSpectrumPlus3.4.1-0.rom", {"+3 BASIC", "Loader"}},
                      Menu{"zphZxSpectrumPlus3Spa", "ZXSpectrumPlus3.4.0-0Spa.rom", {"+3 BASIC", "Cargador"}},
                      Menu{"zphZxSpectrumPlus3v41Spa", "ZXSpectrumPlus3.4.1-0Spa.rom", {"+3 BASIC", "Cargador"}},
                      Menu{"zphZxSpectrumPlus3E", "+3e/ZXSpectrumPlus3e.0.rom", {"+3 BASIC", "Loader"}}),
    [](const auto &info) { return std::string(info.param.model); });

TEST(MachinePlus3, LoaderWithoutADiskLoadsFromTape) {
    const auto tape = sharedFile("testdata/tapes/sierpinsky.tap");
    ZPH_REQUIRE_SHARED(tape);
    ZPH_REQUIRE_SHARED(sharedFile("roms/ZXSpectrumPlus3.4.0-0.rom"));
    zphHeadlessRunner runner(makeMachine(kPlus3));
    ASSERT_TRUE(runner.runUntilText("Loader", 500, true)) << runner.screenText();
    ASSERT_TRUE(runner.insertTape(tape.string()));
    ASSERT_TRUE(runner.queueKeys("ENTER", runner.frames() + 5));
    ASSERT_TRUE(runner.runUntilText("Program: sierpinsky", 3000, true)) << runner.screenText();
    for (int i = 0; i < 500; ++i) runner.runFrame(true);
    EXPECT_EQ(runner.screenText().find("Tape loading error"), std::string::npos) << runner.screenText();
    // The program is in memory: BASIC's program area (PROG to VARS) holds it.
    _z80 *cpu = runner.machine()->cpuRecord();
    auto word = [&](uint16_t a) { return cpu->readPages[1][a & 0x3FFF] | cpu->readPages[1][(a + 1) & 0x3FFF] << 8; };
    EXPECT_GT(word(23627) - word(23635), 100) << runner.screenText();
}

TEST(PortsPlus3, MotorSwitchesEvenWhilePagingIsLocked) {
    auto m = makePlus3();
    _spectrumPlus3 *s = record3(*m);
    _z80 *cpu = m->cpuRecord();
    const zphUpd765S *fdc = s->upd765;
    sPlus3_out(cpu, 0x1FFD, 0x08);
    EXPECT_EQ(fdc->motorStatus, 1);
    EXPECT_EQ(s->memory1f, 0x08);
    sPlus3_out(cpu, 0x7FFD, 0x20);  // lock
    sPlus3_out(cpu, 0x1FFD, 0x05);  // motor off, special paging refused
    EXPECT_EQ(fdc->motorStatus, 0);
    EXPECT_EQ(s->memory1f, 0x08);
    EXPECT_EQ(cpu->readPages[0], m->roms()[0]);
    sPlus3_out(cpu, 0x1FFD, 0x0D);
    EXPECT_EQ(fdc->motorStatus, 1);
    EXPECT_EQ(s->memory1f, 0x08);
    // A reset stops the motor and unlocks the paging.
    m->resetMachine();
    EXPECT_EQ(fdc->motorStatus, 0);
    EXPECT_EQ(s->memory7f, 0);
    EXPECT_EQ(s->memory1f, 0);
}

TEST(PortsPlus3, ReadsOfControllerAyKempstonAndUnattachedPorts) {
    auto m = makePlus3();
    _spectrumPlus3 *s = record3(*m);
    _z80 *cpu = m->cpuRecord();
    s->joyState = 0x15;
    sPlus3_out(cpu, 0xFFFD, 7);
    sPlus3_out(cpu, 0xBFFD, 0x2A);
    const struct {
        uint16_t port;
        uint8_t value;
    } cases[] = {
        {0x2FFD, 0x80},  // main status: ready for a command
        {0x3FFD, 0xFF},  // data register with nothing to give
        {0xFFFD, 0x2A}, {0xBFFD, 0x2A},  // the AY's register 7
        {0x001F, 0x15},  // Kempston
        {0x00FF, 0xFF}, {0x7FFD, 0xFF}, {0x1FFD, 0xFF}, {0x0FFD, 0xFF}, {0x4001, 0xFF},
    };
    for (const auto &c : cases) {
        // In the paper area too: no floating bus.
        placeAt(*m, 14365 + 228 * 10 + 2, 0x8000, k128kLineT);
        EXPECT_EQ(sPlus3_in(cpu, c.port), c.value) << std::hex << c.port;
    }
    // A command byte makes the controller take parameters: RQM and DIO
    // change in the status.
    sPlus3_out(cpu, 0x3FFD, 0x03);  // SPECIFY
    EXPECT_EQ(sPlus3_in(cpu, 0x2FFD), 0x90);
    sPlus3_out(cpu, 0x3FFD, 0xAF);
    sPlus3_out(cpu, 0x3FFD, 0x03);
    EXPECT_EQ(sPlus3_in(cpu, 0x2FFD), 0x80);
    sPlus3_out(cpu, 0x3FFD, 0x08);  // SENSE INTERRUPT STATUS with none pending
    EXPECT_EQ(sPlus3_in(cpu, 0x2FFD) & 0xC0, 0xC0);
    EXPECT_EQ(sPlus3_in(cpu, 0x3FFD), 0x80);
    EXPECT_EQ(sPlus3_in(cpu, 0x2FFD), 0x80);
}

// Presses keys on a machine's matrix directly (the same on two machines).
void press(zphMachineProtocol &m, std::initializer_list<std::pair<int, uint8_t>> keys, bool down) {
    for (const auto &[row, mask] : keys) {
        uint8_t &r = m.spectrum()->keyboard[row];
        r = down ? static_cast<uint8_t>(r & ~mask) : static_cast<uint8_t>(r | mask);
    }
}

TEST(FramesPlus3, WholeFrameMatchesSingleStepsWhileTheRomReadsADisk) {
    // Two +3s side by side, one through the frame function and one T-state
    // by T-state: the menu's Loader reads and runs the disk's boot program. The
    // controller's search delays draw on rand(): both frames start from
    // the same seed.
    const auto image = sharedFile("testdata/disks/testdsk.dsk");
    ZPH_REQUIRE_SHARED(image);
    ZPH_REQUIRE_SHARED(sharedFile("roms/ZXSpectrumPlus3.4.0-0.rom"));
    std::srand(11);
    auto a = makePlus3();
    std::srand(11);
    auto b = makePlus3();
    for (auto *m : {a.get(), b.get()}) {
        std::shared_ptr<zphDskDecoder> disk = zphDskDecoder::loadDisk(image.string());
        m->insertDisk(disk, 0);
        m->insertDisk(disk, 2);
    }
    // Frame: keys (half-row, mask) pressed for 4 frames from then.
    using Keys = std::initializer_list<std::pair<int, uint8_t>>;
    const struct {
        int frame;
        Keys keys;
    } script[] = {
        {150, {{6, 0x01}}},  // ENTER on Loader: the disk's "DISK" program
    };
    std::vector<uint32_t> pa(kZphFramePixels), pb(kZphFramePixels);
    uint64_t lit = 0, transferFrames = 0;
    for (int frame = 0; frame < 330; ++frame) {
        for (const auto &step : script) {
            if (frame == step.frame) press(*a, step.keys, true), press(*b, step.keys, true);
            if (frame == step.frame + 4) press(*a, step.keys, false), press(*b, step.keys, false);
        }
        _spectrum *sa = a->spectrum(), *sb = b->spectrum();
        record3(*a)->ledA = record3(*b)->ledA = 0;
        const bool fast = frame % 7 == 6;
        std::srand(static_cast<unsigned>(frame));
        sa->frameF(sa, fast, pa.data());
        std::srand(static_cast<unsigned>(frame));
        uint32_t *px = pb.data();
        bool transfer = false;
        do {
            px = sb->step(sb, fast, px);
            const zphUpd765Phase r = record3(*b)->upd765->rstate;
            transfer = transfer || r == zphUpd765Phase::read || r == zphUpd765Phase::readLast;
        } while (sb->t != 0 || sb->line != 0);
        transferFrames += transfer;
        ASSERT_EQ(pa, pb) << "frame " << frame;
        ASSERT_EQ(0, std::memcmp(sa->audioBuffer, sb->audioBuffer, sizeof sa->audioBuffer)) << frame;
        ASSERT_EQ(0, std::memcmp(a->cpuRecord(), b->cpuRecord(), offsetof(_z80, readPages))) << "registers, " << frame;
        ASSERT_EQ(sa->T, sb->T) << frame;
        ASSERT_EQ(record3(*a)->ledA, record3(*b)->ledA) << frame;
        const zphUpd765S *fa = record3(*a)->upd765, *fb = record3(*b)->upd765;
        ASSERT_EQ(0, std::memcmp(fa->headUnload, fb->headUnload, sizeof fa->headUnload)) << frame;
        ASSERT_EQ(fa->delay, fb->delay) << frame;
        ASSERT_EQ(fa->power, fb->power) << frame;
        ASSERT_EQ(fa->sstate, fb->sstate) << frame;
        ASSERT_EQ(fa->status, fb->status) << frame;
        ASSERT_EQ(record3(*a)->motorSound, record3(*b)->motorSound) << frame;
        lit += record3(*a)->ledA;
    }
    EXPECT_GT(transferFrames, 5u) << "the ROM read sectors";
    EXPECT_GT(lit, 0u);
    EXPECT_NE(zphScreenText(*a).find("RUN PROGRAM OK"), std::string::npos) << zphScreenText(*a);
}

TEST(FramesPlus3, StatusReadsSeeTheControllerOfTheirOwnTState) {
    // A program polls the main status into memory while the controller
    // reads a sector nobody takes (its bytes come, one overruns, the result
    // follows), or, after such a read (its head's unload timer running),
    // seeks two cylinders. The status changes at T-states of
    // the controller's own; across every phase of the 37-T-state loop
    // against them, the whole frame path records what the single T-state
    // path does, and leaves the controller as it does: a read with the
    // motor off (the controller keeps its own clock) and on, a seek with the
    // motor on (the head's clicks in the sound follow its steps; it steps
    // with the beam until the seek ends and it takes its own clock back).
    const auto image = sharedFile("testdata/disks/testdsk.dsk");
    ZPH_REQUIRE_SHARED(image);
    std::shared_ptr<zphDskDecoder> disk = zphDskDecoder::loadDisk(image.string());
    const zphDskSectorInfoS *sector = disk->handle()->tracks[0]->sectors[0];
    const std::vector<uint8_t> read = {0x46, 0x00, sector->track, sector->side, sector->sID, sector->sSize,
                                       sector->sID, 0x2A, 0xFF};
    const std::vector<uint8_t> seek = {0x03, 0xAF, 0x03, 0x0F, 0x00, 0x02};   // SPECIFY, then SEEK
    const struct {
        const char *what;
        const std::vector<uint8_t> &command;
        bool readFirst, motor;
        int phases, frames;
        uint8_t polled;   // a status the program must have seen
    } cases[] = {
        {"read, motor off", read, false, false, 74, 2, 0xF0},
        {"read, motor on", read, false, true, 74, 2, 0xF0},
        {"seek, motor on", seek, true, true, 37, 3, 0x81},
    };
    for (const auto &c : cases) {
        for (int phase = 0; phase < c.phases; ++phase) {
            std::vector<uint8_t> recorded[2], polls;
            for (int path = 0; path < 2; ++path) {
                std::srand(static_cast<unsigned>(phase));
                auto m = makePlus3();
                m->insertDisk(disk, 0);
                _z80 *cpu = m->cpuRecord();
                // LD BC,0x2FFD; LD HL,0xC000; loop: IN A,(C); LD (HL),A; INC HL; JR loop
                poke(*m, 0x8000, {0x01, 0xFD, 0x2F, 0x21, 0x00, 0xC0, 0xED, 0x78, 0x77, 0x23, 0x18, 0xFA});
                cpu->iffw = 0;
                placeAt(*m, 30000 + phase, 0x8000, k128kLineT);
                // Clear the disk change, then the command.
                sPlus3_out(cpu, 0x3FFD, 0x08);
                sPlus3_in(cpu, 0x3FFD);
                sPlus3_in(cpu, 0x3FFD);
                sPlus3_out(cpu, 0x1FFD, c.motor ? 0x08 : 0x00);
                zphUpd765S *h = record3(*m)->upd765;
                if (c.readFirst) {
                    // The read taken to its result by the controller alone.
                    for (uint8_t v : read) sPlus3_out(cpu, 0x3FFD, v);
                    while ((zphUpd765In(h, 0) & 0xF0) != 0xD0) zphUpd765Step(h);
                    for (int i = 0; i < 7; ++i) sPlus3_in(cpu, 0x3FFD);
                }
                for (uint8_t v : c.command) sPlus3_out(cpu, 0x3FFD, v);
                _spectrum *sp = m->spectrum();
                std::vector<uint32_t> pixels(kZphFramePixels);
                for (int frame = 0; frame < c.frames; ++frame) {
                    if (path == 0) {
                        sp->frameF(sp, frame == 1, pixels.data());
                    } else {
                        uint32_t *px = pixels.data();
                        do px = sp->step(sp, frame == 1, px);
                        while (sp->t != 0 || sp->line != 0);
                    }
                    const auto *audio = reinterpret_cast<const uint8_t *>(sp->audioBuffer);
                    recorded[path].insert(recorded[path].end(), audio, audio + sizeof sp->audioBuffer);
                }
                const uint8_t *bank = cpu->readPages[3];
                recorded[path].insert(recorded[path].end(), bank, bank + 0x3000);
                if (path == 0) polls.assign(bank, bank + 0x3000);
                for (uint32_t v : {h->headUnload[0], h->delay, h->power, uint32_t(h->sstate), uint32_t(h->status),
                                   uint32_t(h->pc[0]), record3(*m)->ledA})
                    for (int i = 0; i < 4; ++i) recorded[path].push_back(uint8_t(v >> (8 * i)));
                if (&c.command == &read) EXPECT_EQ(h->rstate, zphUpd765Phase::result) << c.what << ": the command ended";
                else EXPECT_EQ(h->pc[0], 2) << c.what << ": the head reached the cylinder";
            }
            ASSERT_EQ(recorded[0], recorded[1]) << c.what << ", phase " << phase;
            ASSERT_NE(std::count(polls.begin(), polls.end(), c.polled), 0) << c.what;
        }
    }
}

TEST(FramesPlus3, WholeFrameMatchesSingleStepsWhileAProgramTakesSectors) {
    // A program gives READ DATA of a sector over and over, with the motor
    // off and on, polls the main status as the ROM does (IN A,(C) and JP P
    // back to it), pushes every byte on the stack and reads the result:
    // command bytes written, bytes taken within their 128 T-states, the
    // head's unload timer running through the later reads. From several
    // starting T-states the whole frame path leaves picture, sound, memory,
    // CPU (R too) and controller as the single T-state path does.
    const auto image = sharedFile("testdata/disks/testdsk.dsk");
    ZPH_REQUIRE_SHARED(image);
    std::shared_ptr<zphDskDecoder> disk = zphDskDecoder::loadDisk(image.string());
    const zphDskSectorInfoS *sector = disk->handle()->tracks[0]->sectors[0];
    ASSERT_EQ(sector->sSize, 2);
    for (const bool motor : {false, true})
    for (int start : {20000, 20001, 20063, 20127}) {
        std::vector<uint8_t> recorded[2];
        for (int path = 0; path < 2; ++path) {
            std::srand(static_cast<unsigned>(start));
            auto m = makePlus3();
            m->insertDisk(disk, 0);
            m->insertDisk(disk, 2);
            _z80 *cpu = m->cpuRecord();
            poke(*m, 0x8000, {
                0xF3, 0x31, 0x00, 0xC0,        // DI; start: LD SP,0xC000
                0x21, 0x40, 0x80, 0x16, 0x09,  // LD HL,command; LD D,9
                0x01, 0xFD, 0x2F,              // send: LD BC,0x2FFD
                0xED, 0x78, 0xF2, 0x0C, 0x80,  // IN A,(C); JP P,$-2 (RQM)
                0x06, 0x3F, 0x7E, 0xED, 0x79,  // LD B,0x3F; LD A,(HL); OUT (C),A
                0x23, 0x15, 0x20, 0xEF,        // INC HL; DEC D; JR NZ,send
                0x06, 0x2F,                    // read: LD B,0x2F
                0xED, 0x78, 0xF2, 0x1C, 0x80,  // IN A,(C); JP P,$-2
                0xE6, 0x20, 0x28, 0x07,        // AND 0x20 (execution); JR Z,result
                0x06, 0x3F, 0xED, 0x78, 0xF5,  // LD B,0x3F; IN A,(C); PUSH AF
                0x18, 0xEE,                    // JR read
                0x16, 0x07,                    // result: LD D,7
                0x06, 0x2F, 0xED, 0x78,        // LD B,0x2F; IN A,(C)
                0xF2, 0x30, 0x80,              // JP P,$-2
                0x06, 0x3F, 0xED, 0x78,        // LD B,0x3F; IN A,(C)
                0x15, 0x20, 0xF2,              // DEC D; JR NZ,$-12
                0xC3, 0x01, 0x80,              // JP start
            });
            poke(*m, 0x8040, {0x46, 0x00, sector->track, sector->side, sector->sID, sector->sSize, sector->sID,
                              0x2A, 0xFF});
            cpu->iffw = 0;
            placeAt(*m, start, 0x8000, k128kLineT);
            // Clear the disk changes.
            for (int unit = 0; unit < 2; ++unit) {
                sPlus3_out(cpu, 0x3FFD, 0x08);
                sPlus3_in(cpu, 0x3FFD);
                sPlus3_in(cpu, 0x3FFD);
            }
            if (motor) sPlus3_out(cpu, 0x1FFD, 0x08);
            _spectrum *sp = m->spectrum();
            std::vector<uint32_t> pixels(kZphFramePixels);
            uint32_t lit = 0;
            for (int frame = 0; frame < 5; ++frame) {
                const bool fast = frame == 2;
                record3(*m)->ledA = 0;
                if (path == 0) {
                    sp->frameF(sp, fast, pixels.data());
                } else {
                    uint32_t *px = pixels.data();
                    do px = sp->step(sp, fast, px);
                    while (sp->t != 0 || sp->line != 0);
                }
                const auto *audio = reinterpret_cast<const uint8_t *>(sp->audioBuffer);
                recorded[path].insert(recorded[path].end(), audio, audio + sizeof sp->audioBuffer);
                const auto *pic = reinterpret_cast<const uint8_t *>(pixels.data());
                recorded[path].insert(recorded[path].end(), pic, pic + pixels.size() * sizeof pixels[0]);
                lit += record3(*m)->ledA;
                for (int i = 0; i < 4; ++i) recorded[path].push_back(uint8_t(record3(*m)->ledA >> (8 * i)));
            }
            const zphUpd765S *h = record3(*m)->upd765;
            EXPECT_EQ(h->motorStatus, motor ? 1 : 0) << start;
            EXPECT_GT(lit, 0u) << start;
            // Every byte of the sector was taken.
            const uint8_t *stack = cpu->readPages[2];
            for (unsigned i = 0; i < 512; ++i)
                ASSERT_EQ(stack[0x3FFF - 2 * i], sector->data[i]) << start << ", byte " << i;
            recorded[path].insert(recorded[path].end(), stack, stack + 0x4000);
            for (const auto &entry : m->fdc().snapshotUpd765())
                for (int v : entry.second)
                    for (int i = 0; i < 4; ++i) recorded[path].push_back(uint8_t(v >> (8 * i)));
            const auto *registers = reinterpret_cast<const uint8_t *>(cpu);
            recorded[path].insert(recorded[path].end(), registers, registers + offsetof(_z80, readPages));
            for (int i = 0; i < 4; ++i) recorded[path].push_back(uint8_t(sp->T >> (8 * i)));
        }
        ASSERT_EQ(recorded[0], recorded[1]) << "from T-state " << start << (motor ? ", motor on" : "");
    }
}

TEST(SnapshotPlus3, RoundTripGoesOnAsTheMachineDoes) {
    // A +3 at its menu, its drive at rest (the controller's own state is not
    // in the snapshot): its snapshot, loaded into a new +3, runs on with the
    // same picture, sound and CPU.
    ZPH_REQUIRE_SHARED(sharedFile("roms/ZXSpectrumPlus3.4.0-0.rom"));
    auto a = makePlus3();
    const zphUpd765S *fdc = record3(*a)->upd765;
    for (int i = 0; i < 150 || ((fdc->motorStatus || fdc->power) && i < 2000); ++i) a->doFrame(false);
    ASSERT_FALSE(fdc->motorStatus || fdc->power);
    const zphMachineSnapshot snap = a->createSnapshot();
    EXPECT_EQ(snap.model, (zphSnapshotModel{"ZX Spectrum", "Plus3", "plus3"}));
    auto b = makePlus3();
    std::string message;
    ASSERT_TRUE(b->loadSnapshot(snap, &message)) << message;
    EXPECT_EQ(record3(*b)->memory1f, record3(*a)->memory1f);
    EXPECT_EQ(b->cpuRecord()->set, sPlus3_set);
    EXPECT_TRUE(snap.spectrum.upd765);
    EXPECT_EQ(b->fdc().snapshotUpd765(), a->fdc().snapshotUpd765());
    // The +3's own fields came through the load untouched.
    const _spectrumPlus3 *r = record3(*b);
    EXPECT_EQ(r->upd765, b->fdc().record());
    EXPECT_EQ(r->motor, sPlus3_motorSound().first);
    EXPECT_EQ(r->motorLast, sPlus3_motorSound().last);
    EXPECT_EQ(r->seek, sPlus3_seekSound().first);
    EXPECT_EQ(r->seekLast, sPlus3_seekSound().last);
    for (int frame = 0; frame < 3; ++frame) {
        std::vector<uint32_t> pa(kZphFramePixels), pb(kZphFramePixels);
        a->spectrum()->frameF(a->spectrum(), false, pa.data());
        b->spectrum()->frameF(b->spectrum(), false, pb.data());
        ASSERT_EQ(a->cpuRecord()->pc, b->cpuRecord()->pc) << frame;
        ASSERT_EQ(pa, pb) << frame;
        // The sample in progress at the snapshot is carried over as a sum:
        // the samples agree to within rounding.
        for (int i = frame == 0 ? 64 : 0; i < kZphAudioSamples; ++i)
            ASSERT_NEAR(a->spectrum()->audioBuffer[i], b->spectrum()->audioBuffer[i], 64) << frame << " " << i;
    }
}

// A +3 with a disk in drive A, the motor on and a SEEK to cylinder 30
// under way (about 48 frames at the slowest step rate).
std::shared_ptr<zphZXSpectrumPlus3> seekingPlus3() {
    auto m = makePlus3();
    const auto image = sharedFile("testdata/disks/testdsk.dsk");
    if (!std::filesystem::exists(image)) return nullptr;
    std::shared_ptr<zphDskDecoder> disk = zphDskDecoder::loadDisk(image.string());
    m->insertDisk(disk, 0);
    m->insertDisk(disk, 2);
    _z80 *cpu = m->cpuRecord();
    // Clear the disk change, then the motor and the seek.
    sPlus3_out(cpu, 0x3FFD, 0x08);
    sPlus3_in(cpu, 0x3FFD);
    sPlus3_in(cpu, 0x3FFD);
    sPlus3_out(cpu, 0x1FFD, 0x08);
    for (uint8_t v : {0x0F, 0x00, 30}) sPlus3_out(cpu, 0x3FFD, v);
    return m;
}

TEST(SoundPlus3, MotorAndSeekWithASilentBeeperNeverWrap) {
    ZPH_REQUIRE_SHARED(sharedFile("testdata/disks/testdsk.dsk"));
    auto m = seekingPlus3();
    _spectrumPlus3 *s = record3(*m);
    ASSERT_EQ(s->upd765->sstate, zphUpd765Phase::seek);
    // Beeper, MIC and the AY silent: the mixer's level sits near its floor.
    s->ear = s->mic = 0;
    const zphDriveSound motor = sPlus3_motorSound(), seek = sPlus3_seekSound();
    const int16_t loudest = static_cast<int16_t>(*std::max_element(motor.first, motor.last, [](int16_t x, int16_t y) { return std::abs(x) < std::abs(y); }));
    const int peak = std::abs(loudest) + *std::max_element(seek.first, seek.last);
    int16_t low = 32767, high = -32768;
    bool sawSeek = false;
    for (int frame = 0; frame < 40; ++frame) {
        std::vector<uint32_t> pixels(kZphFramePixels);
        s->frameF(m->spectrum(), false, pixels.data());
        sawSeek = sawSeek || s->upd765->sstate == zphUpd765Phase::seek;
        if (frame < 2) continue;  // the mixer settles
        for (int i = 0; i < kZphAudioSamples; ++i) {
            low = std::min(low, s->audioBuffer[i]);
            high = std::max(high, s->audioBuffer[i]);
        }
    }
    ASSERT_TRUE(sawSeek);
    // The silent level is about -27,700: the drive's samples go below the
    // 16-bit floor, where they stop instead of wrapping to the top.
    EXPECT_EQ(low, -32768);
    EXPECT_LT(high, -27000 + peak) << "a sample wrapped";
    EXPECT_GT(high - low, 2000) << "the drive is heard";
}

TEST(SoundPlus3, DriveSamplesAddToBothOfAPairAndSaturate) {
    // Each output times 28672, bounded to +-131072 (a NaN to the top),
    // truncated, plus its pair's drive sample, saturated to 16 bits: in
    // runs of every length up to 11, so that every output meets every
    // place in a run; and a pair held for up to 11 pairs.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double mixed[] = {0.0,  -0.0, 0.25, -0.25, 0.96, -0.97, 1.2, -1.2, 4.5, -4.6, 4.58,
                            -4.58, nan, 1e300, -1e300, 0.99999, -1.0, 1.14, -1.15, 0.5, 3e-5, -3e-5};
    const int32_t drive[] = {0, 20000, -20000, 5000, -32768, 32767, 1, -1, 12000, -7000, 300};
    auto expected = [](double v, int32_t d) {
        const int32_t s = static_cast<int32_t>(std::fmax(-131072.0, std::fmin(131072.0, 28672.0 * v))) + d;
        return static_cast<int16_t>(std::clamp(s, -32768, 32767));
    };
    constexpr int kCount = static_cast<int>(std::size(mixed));
    for (int length = 1; length <= 11; ++length)
        for (int first = 0; first + length <= kCount; ++first)
            for (int shift = 0; shift < 2; ++shift) {
                int16_t out[12];
                std::fill(std::begin(out), std::end(out), int16_t(0x5A5A));
                const int32_t *pairs = drive + shift;
                sPlus3_withDriveSamples(out, mixed + first, length, pairs);
                for (int i = 0; i < length; ++i) {
                    const int16_t want = i + 1 < length || i % 2 ? expected(mixed[first + i], pairs[i / 2]) : int16_t(0x5A5A);
                    ASSERT_EQ(want, out[i]) << "output " << first + i << " at " << i << " of " << length;
                }
                ASSERT_EQ(int16_t(0x5A5A), out[length]) << "past the run";
            }
    // A held pair gives what the same outputs given pair by pair do, the
    // motor's samples alone or with the seek's added.
    const int16_t motor[] = {0, 20000, -20000, 5000, -32768, 32767, 1, -1, 12000, -7000, 300};
    const int16_t seek[] = {9000, -12000, 3, 0, -32768, 32767, -5, 12000, -1, 7000, 0};
    for (const bool seeking : {false, true})
        for (int first = 0; first + 1 < kCount; ++first)
            for (int pairs = 0; pairs <= 11; ++pairs) {
                double repeated[22];
                int32_t sums[11];
                for (int k = 0; k < pairs; ++k) {
                    repeated[2 * k] = mixed[first];
                    repeated[2 * k + 1] = mixed[first + 1];
                    sums[k] = motor[k] + (seeking ? seek[k] : 0);
                }
                int16_t want[24], out[24];
                std::fill(std::begin(want), std::end(want), int16_t(0x5A5A));
                std::fill(std::begin(out), std::end(out), int16_t(0x5A5A));
                sPlus3_withDriveSamples(want, repeated, 2 * pairs, sums);
                sPlus3_withDriveHeld(out, mixed[first], mixed[first + 1], pairs, motor, seeking ? seek : nullptr);
                ASSERT_TRUE(std::equal(std::begin(want), std::end(want), std::begin(out)))
                    << "outputs " << first << " held for " << pairs << " pairs" << (seeking ? ", seeking" : "");
            }
}

struct Lights : zphDriveLightObserver {
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    void led(uint32_t drive, uint32_t value) override { seen.emplace_back(drive, value); }
};

TEST(LightsPlus3, GoOutOnTheFirstFrameWithoutALight) {
    ZPH_REQUIRE_SHARED(sharedFile("testdata/disks/testdsk.dsk"));
    auto m = seekingPlus3();
    auto lights = std::make_shared<Lights>();
    m->setDriveLightObserver(lights);
    _spectrumPlus3 *s = record3(*m);
    int on = 0, off = -1;
    for (int frame = 0; frame < 120 && off < 0; ++frame) {
        const size_t before = lights->seen.size();
        m->doFrame(true);
        if (s->ledA) {
            ++on;
            if (s->ledA == static_cast<uint32_t>(k128kFrameT)) {
                EXPECT_EQ(s->upd765->led[0], 2) << "seeking";
            }
        } else {
            off = frame;
            ASSERT_EQ(lights->seen.size(), before + 1) << frame;
            EXPECT_EQ(lights->seen.back(), std::make_pair(0u, 0u));
        }
    }
    ASSERT_GT(on, 30);
    ASSERT_GE(off, 0) << "the seek ended";
    // A light on for a whole frame: 70908 T-states, the first change only.
    ASSERT_GE(lights->seen.size(), 2u);
    EXPECT_EQ(lights->seen.front().first, 0u);
    EXPECT_GT(lights->seen.front().second, 0u);
    EXPECT_TRUE(std::all_of(lights->seen.begin(), lights->seen.end(), [](auto &l) { return l.first == 0; }));
    // No change, no news.
    const size_t count = lights->seen.size();
    for (int i = 0; i < 5; ++i) m->doFrame(true);
    EXPECT_EQ(lights->seen.size(), count);
}

}  // namespace
