// The 48K family as whole machines: booting the real ROMs, keys through the
// key tables and the matrix, breakpoints, reset and power.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "machine_difference.h"
#include "spectrum_fixture.h"
#include "scoped_variable.h"
#include "temp_folder.h"
#include "zph-run/zphHeadlessRunner.h"
#include "misc/zphTripleBuffer.h"

namespace {

using namespace zphtest;

class BootsItsRom : public ::testing::TestWithParam<const char *> {};

TEST_P(BootsItsRom, ShowsTheCopyright) {
    ZPH_REQUIRE_SHARED(sharedFile("roms/ZXSpectrum48k.rom"));
    zphHeadlessRunner runner(makeMachine(GetParam()));
    EXPECT_TRUE(runner.runUntilText("1982 Sinclair Research Ltd", 500, false)) << runner.screenText();
}

INSTANTIATE_TEST_SUITE_P(Family48k, BootsItsRom,
                         ::testing::Values("zphZXSpectrum48k", "zphZXSpectrum48kIssue2",
                                           "zphZXSpectrumPlus", "zphZXSpectrum16k",
                                           "zphZXSpectrum16kIssue2"));

TEST(Machine48k, BootsOpenSeBasicWithoutSinclairRom) {
    const std::filesystem::path opense = "/usr/share/spectrum-roms/opense.rom";
    ZPH_REQUIRE_SHARED(opense);
    const zphtest::TempFolder folder("no-roms");
    const std::filesystem::path &empty = folder.path();
    std::shared_ptr<zphMachineProtocol> machine;
    {
        const zphtest::ScopedVariable home("HOME", empty.string()), resources("ZEPHYRINE_RESOURCES", empty.string());
        zphSetRomFolder(empty.string());
        machine = zphCreateMachine("zphZXSpectrum48k");
        zphSetRomFolder("");
    }
    EXPECT_TRUE(machine->romErrors().empty());
    zphHeadlessRunner runner(machine);
    for (int i = 0; i < 300; ++i) runner.runFrame(false);
    const std::string text = runner.screenText();
    EXPECT_EQ(text.find("Sinclair"), std::string::npos) << text;
    EXPECT_NE(text.find_first_not_of(" \n"), std::string::npos) << "blank screen";
}

TEST(Machine48k, MissingRomIsReportedWithWhereItWasLookedFor) {
    const zphtest::TempFolder folder("no-roms");
    const std::filesystem::path &empty = folder.path();
    zphSetRomFolder(empty.string());
    const zphRomImage image = zphFindRom("ZXSpectrum128k.0");
    zphSetRomFolder("");
    EXPECT_FALSE(image.found());
    const std::string message = image.missingMessage("ZXSpectrum128k.0");
    EXPECT_NE(message.find("ZXSpectrum128k.0.rom"), std::string::npos) << message;
    EXPECT_NE(message.find(empty.string()), std::string::npos) << message;
    EXPECT_EQ(image.data.size(), 16384u);
}

TEST(Machine48k, TypingPrint2Plus2ShowsFour) {
    ZPH_REQUIRE_SHARED(sharedFile("roms/ZXSpectrum48k.rom"));
    auto machine = makeMachine();
    zphHeadlessRunner runner(machine);
    ASSERT_TRUE(runner.runUntilText("1982 Sinclair Research Ltd", 500, false));
    // Mac virtual key codes through the host-key table: P (PRINT in K mode),
    // 2, Control (Symbol Shift) with K for '+', 2, Return.
    auto tap = [&](std::initializer_list<uint8_t> codes) {
        for (uint8_t c : codes) machine->keyDown(c);
        for (int i = 0; i < 4; ++i) runner.runFrame(false);
        for (uint8_t c : codes) machine->keyUp(c);
        for (int i = 0; i < 4; ++i) runner.runFrame(false);
    };
    tap({35});
    tap({19});
    tap({59, 40});
    tap({19});
    tap({36});
    for (int i = 0; i < 20; ++i) runner.runFrame(false);
    const std::string text = runner.screenText();
    EXPECT_EQ(text.substr(0, 2), "4 ") << text;
    EXPECT_NE(text.find("0 OK, 0:1"), std::string::npos) << text;
}

TEST(Machine48k, PowerOffResetsAndPowerOnStartsTheRom) {
    auto machine = makeMachine();
    _z80 *cpu = machine->cpuRecord();
    for (int i = 0; i < 10; ++i) machine->doFrame(false);
    machine->spectrum()->keyboard[3] = 0x00;
    machine->setRunning(false);
    EXPECT_EQ(cpu->pc, 0);
    EXPECT_EQ(cpu->sp, 0xFFFF);
    EXPECT_EQ(machine->spectrum()->keyboard[3], 0xFF);
    EXPECT_EQ(machine->spectrum()->border, 0xFF000000u);
    cpu->pc = 0x1234;
    machine->setRunning(false);  // already off: no reset
    EXPECT_EQ(cpu->pc, 0x1234);
    machine->doFrame(false);     // off: nothing runs
    EXPECT_EQ(cpu->pc, 0x1234);
}

// Breakpoints stop at instruction boundaries with PC on the address and the
// instruction there not yet run.
struct BreakCase {
    const char *name;
    std::vector<uint8_t> code;  // at 0x8000
    uint16_t breakAt;
    bool stops;
};

TEST(Machine48k, BreakpointsStopAtBoundaries) {
    const BreakCase cases[] = {
        {"JP target", {0xC3, 0x10, 0x80}, 0x8010, true},
        {"JR target", {0x18, 0x0E}, 0x8010, true},
        {"CALL target", {0xCD, 0x10, 0x80}, 0x8010, true},
        {"RET target", {0x21, 0x10, 0x80, 0xE5, 0xC9}, 0x8010, true},
        {"RETI target", {0x21, 0x10, 0x80, 0xE5, 0xED, 0x4D}, 0x8010, true},
        {"RETN target", {0x21, 0x10, 0x80, 0xE5, 0xED, 0x45}, 0x8010, true},
        {"after LD B,n", {0x06, 0x05, 0x04}, 0x8002, true},
        {"after ADD A,n", {0xC6, 0x05, 0x04}, 0x8002, true},
        {"operand of LD B,n", {0x06, 0x05, 0x18, 0xFC}, 0x8001, false},
        {"operand of JP", {0xC3, 0x00, 0x80}, 0x8002, false},
    };
    for (const auto &c : cases) {
        auto m = makeMachine();
        _z80 *cpu = m->cpuRecord();
        std::vector<uint8_t> code = c.code;
        code.resize(0x10, 0x00);
        code.insert(code.end(), {0x04, 0x18, 0xFE});  // 0x8010: INC B; JR $
        uint16_t a = 0x8000;
        for (uint8_t b : code) cpu->writePages[a >> 14][a & 0x3FFF] = b, ++a;
        placeAt(*m, 30000, 0x8000);
        cpu->iffw = 0;
        cpu->sp = 0xF000;
        z80_hi(cpu->bc) = 0;
        m->setBreakPoint(c.breakAt, true);
        m->setDebugging(1);
        for (int f = 0; f < 3 && !m->paused(); ++f) m->doFrameDebug();
        EXPECT_EQ(m->paused(), c.stops) << c.name;
        if (!c.stops) continue;
        EXPECT_EQ(cpu->pc, c.breakAt) << c.name;
        EXPECT_TRUE(m->atInstructionBoundary()) << c.name;
        const uint8_t b = z80_hi(cpu->bc);
        // Resuming passes the address it stopped at and runs on into the
        // closing JR $ at 0x8011.
        m->setPaused(false);
        m->doFrameDebug();
        EXPECT_FALSE(m->paused()) << c.name << ": stopped again at once";
        EXPECT_TRUE(cpu->pc >= 0x8011 && cpu->pc <= 0x8013) << c.name << ": PC " << cpu->pc;
        EXPECT_GT(z80_hi(cpu->bc), b) << c.name << ": the instruction at the breakpoint did not run";
    }
}

TEST(Machine48k, BreakpointOnTheInterruptEntry) {
    auto m = makeMachine();
    _z80 *cpu = m->cpuRecord();
    poke(*m, 0x8000, {0xFB, 0x18, 0xFE});  // EI; JR $
    placeAt(*m, 1000, 0x8000);
    cpu->imodew = 0x0001;
    m->setBreakPoint(0x0038, true);
    m->setDebugging(1);
    for (int f = 0; f < 3 && !m->paused(); ++f) m->doFrameDebug();
    ASSERT_TRUE(m->paused());
    EXPECT_EQ(cpu->pc, 0x0038);
    EXPECT_TRUE(m->atInstructionBoundary());
}

TEST(Machine48k, StepInstructionRunsOneInstructionWhilePaused) {
    auto m = makeMachine();
    _z80 *cpu = m->cpuRecord();
    poke(*m, 0x8000, {0x04, 0x04, 0x18, 0xFC});
    placeAt(*m, 30000, 0x8000);
    z80_hi(cpu->bc) = 0;
    m->stepInstruction();  // running, not paused: nothing
    EXPECT_EQ(cpu->pc, 0x8000);
    m->setPaused(true);
    m->stepInstruction();
    EXPECT_EQ(cpu->pc, 0x8001);
    EXPECT_EQ(z80_hi(cpu->bc), 1);
    EXPECT_TRUE(m->atInstructionBoundary());
    // A single step draws into the work buffer at the beam position.
    auto buffer = m->tripleBuffer();
    const uint32_t *work = buffer->work();
    m->stepInstruction();
    EXPECT_EQ(z80_hi(cpu->bc), 2);
    EXPECT_EQ(buffer->work(), work);
}

// DD, FD and EI prefixes from 0x6000 to the top of memory (about 2.3 frames
// of them), interrupts off: a single step, which would run to the chain's
// end, ends at a prefix after a frame's T-states (the next one makes the
// chain forget it); a snapshot taken inside the chain (mid-frame, its EIs
// having enabled the interrupts, which the chain never takes) is taken at
// the next prefix, from which the chain runs on as from a boundary, and the
// machine that loads it runs on as the one it was taken of.
TEST(Machine48k, StepsAndSnapshotsStopInsideLongChainsOfPrefixes) {
    auto m = makeMachine(), twin = makeMachine();
    _z80 *cpu = m->cpuRecord();
    static constexpr uint8_t kPrefixes[] = {0xDD, 0xFD, 0xDD, 0xDD, 0xFB, 0xFD};
    for (int a = 0x6000; a <= 0xFFFF; ++a) cpu->writePages[a >> 14][a & 0x3FFF] = kPrefixes[a % 6];
    placeAt(*m, 30000, 0x6000);
    cpu->iffw = 0;
    m->setPaused(true);
    for (int i = 0; i < 2; ++i) {
        const uint16_t pc = cpu->pc;
        m->stepInstruction();
        // A frame of prefixes, four T-states each (none contended past 0x8000).
        EXPECT_GE(cpu->pc, pc + 69888 / 4 - 2600) << "step " << i;
        EXPECT_LE(cpu->pc, pc + 69888 / 4 + 1) << "step " << i;
        ASSERT_EQ(m->spectrum()->T, 0) << "step " << i;
        ASSERT_FALSE(m->atInstructionBoundary()) << "step " << i;
    }
    m->setPaused(false);
    // Deep into the chain; EI has enabled interrupts, which are not taken in
    // the chain.
    uint32_t scratch[4096];
    while (m->spectrum()->line < 100) m->spectrum()->step(m->spectrum(), false, scratch + 1024);
    const uint16_t pc = cpu->pc;
    ASSERT_GE(pc, 0x6000 + 10000);
    const zphMachineSnapshot snap = m->createSnapshot();
    EXPECT_LE(snap.cpu.pc, pc + 1);
    EXPECT_TRUE(m->atInstructionBoundary());
    ASSERT_TRUE(twin->loadSnapshot(snap));
    // Kept out of snapshots: the flash phase, and the 128K family's first
    // border latch, which the load sets and the 48K never uses.
    twin->spectrum()->flash = m->spectrum()->flash;
    twin->spectrum()->bl = m->spectrum()->bl;
    for (int frame = 0; frame < 3; ++frame) {
        m->doFrame(false);
        twin->doFrame(false);
    }
    EXPECT_EQ(machineDifference(*m, *twin, 3, false), "");
    EXPECT_LT(cpu->pc, 0x6000) << "the chain has ended (at the ROM)";
}

}  // namespace

// A ROM file that is there but is no image is passed over and said by name
// with what is wrong with it, not called missing; for the 48K family the
// free ROM stands in, and says so.
TEST(Machine48k, ARomFoundButWrongIsSaidWithWhatIsWrong) {
    struct Case {
        const char *what;
        void (*make)(const std::filesystem::path &file);
        const char *told;
    };
    const Case cases[] = {
        {"4 GB", [](const std::filesystem::path &f) {
             std::ofstream(f).put('x');
             std::filesystem::resize_file(f, uint64_t(4) << 30);
         }, " is 4,294,967,296 bytes, not the 16,384 expected"},
        {"a byte short", [](const std::filesystem::path &f) { std::ofstream(f) << std::string(16383, 'x'); },
         " is 16,383 bytes, not the 16,384 expected"},
        {"a byte long", [](const std::filesystem::path &f) { std::ofstream(f) << std::string(16385, 'x'); },
         " is 16,385 bytes, not the 16,384 expected"},
        {"a FIFO", [](const std::filesystem::path &f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
         " is not a regular file"},
        {"a folder", [](const std::filesystem::path &f) { std::filesystem::create_directory(f); }, " is a folder"},
        {"a link to /dev/zero", [](const std::filesystem::path &f) { std::filesystem::create_symlink("/dev/zero", f); },
         " is not a regular file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const zphtest::TempFolder folder("bad-roms");
        const zphtest::ScopedVariable data("XDG_DATA_HOME", folder.path().string());
        zphSetRomFolder(folder.path().string());
        for (const char *name : {"ZXSpectrum128k.0.rom", "ZXSpectrum48k.rom"}) c.make(folder.path() / name);
        const zphRomImage k128 = zphFindRom("ZXSpectrum128k.0");
        const std::string told128 = k128.problem("ZXSpectrum128k.0");
        EXPECT_FALSE(k128.found());
        EXPECT_NE(told128.find((folder.path() / "ZXSpectrum128k.0.rom").string() + c.told), std::string::npos)
            << told128;
        EXPECT_EQ(told128.find("not found"), std::string::npos) << told128;
        // The 48K: the free ROM stands in, and the machine says so.
        if (std::filesystem::exists("/usr/share/spectrum-roms/opense.rom")) {
            auto machine = zphCreateMachine("zphZXSpectrum48k");
            ASSERT_EQ(machine->romErrors().size(), 1u);
            const std::string told48 = machine->romErrors()[0];
            EXPECT_NE(told48.find((folder.path() / "ZXSpectrum48k.rom").string() + c.told), std::string::npos)
                << told48;
            EXPECT_NE(told48.find("the free OpenSE BASIC ROM (/usr/share/spectrum-roms/opense.rom) stands in"),
                      std::string::npos)
                << told48;
        }
    }
    zphSetRomFolder("");
}
