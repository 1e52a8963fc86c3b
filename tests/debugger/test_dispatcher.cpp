// The dispatcher: lines reach the commands as values, whatever they hold;
// actions from the scripts are read safely; run, stop, step and breakpoints
// act on a running machine; a breakpoint's pause saves dirty disks; the
// file choice keeps its callback in the registry until it ends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <limits>

#include "temp_folder.h"
#include "console_rig.h"
#include "media/disk/zphDskDecoder.h"
#include "z80/z80.h"

namespace {

// A command of the tests only: writes back its argument string, or returns
// what its argument names.
const char *kEcho = "package.preload['zph.commands.echo'] = function() return {\n"
                    "  name = 'echo', abbr = 'e',\n"
                    "  doCmd = function(self, cs, args) cs.white('[%s]', (args:gsub('%z', '<NUL>'))) return 0 end } end\n"
                    "package.preload['zph.commands.answer'] = function() return {\n"
                    "  name = 'answer', abbr = 'ans',\n"
                    "  doCmd = function(self, cs, args) return loadstring('return ' .. args)() end } end\n"
                    "dispatcher.register('zph.commands.echo')\n"
                    "dispatcher.register('zph.commands.answer')";

}  // namespace

// All the cases share one rig, so their order counts: the last one, the empty line, repeats
// whatever command ran before it. The brackets that echo writes round its argument string make
// kept or dropped blanks visible.
TEST(Dispatcher, LinesReachTheCommandsUnchanged) {
    ZPH_REQUIRE_SHARED(zphtest::sharedFile("roms/ZXSpectrum48k.rom"));
    zphConsoleRig rig("zphZXSpectrum48k");
    ASSERT_TRUE(rig.host->run(kEcho));
    // The explicit length of 5 keeps the NUL and the b after it; built from the bare literal, the
    // string would end at "e a".
    const std::string nul("e a\0b", 5);
    // From the first case: the blanks before the command and between it and its arguments are
    // dropped, while the two after "4000 2" stay. An unrecognized line is quoted back whole, its
    // "%s" unexpanded.
    struct Case {
        std::string line, output;
    } cases[] = {
        {"  e   4000 2  ", "{white}[4000 2  ]"},
        {"e it's \\ a \"quote\"\nnext line", "{white}[it's \\ a \"quote\"\nnext line]"},
        {"e ]] .. os.exit() .. [[", "{white}[]] .. os.exit() .. [[]"},
        {"e %s%d%n", "{white}[%s%d%n]"},
        {nul, "{white}[a<NUL>b]"},
        {"xyz%s foo", "{red}Unrecognized command \"{white}xyz%s foo{red}\"\n"},
        {"   ", "{red}Unrecognized command \"{white}   {red}\"\n"},
        {"", "{white}[]"},  // the last command again, without arguments
    };
    // The two unrecognized lines just before the empty one don't become the command to repeat: the
    // empty line still reaches echo, which gets "" and writes "[]".
    for (const Case &c : cases) EXPECT_EQ(rig.line(c.line), c.output) << c.line;
}

// With no earlier command there is nothing to repeat, so an empty line writes nothing and is no
// error. Once "t" has run, the same empty line gives its output again.
TEST(Dispatcher, AnEmptyLineBeforeAnyCommandDoesNothing) {
    ZPH_REQUIRE_SHARED(zphtest::sharedFile("roms/ZXSpectrum48k.rom"));
    zphConsoleRig rig("zphZXSpectrum48k");
    EXPECT_EQ(rig.line(""), "");
    EXPECT_EQ(rig.line(""), "");
    EXPECT_EQ(rig.line("t"), "{lime}Hello World!!!\n");
    EXPECT_EQ(rig.line(""), "{lime}Hello World!!!\n");
}

// The two conversions are static and need no machine, so their table comes ahead of the ROM
// requirement. The rest sends the same kinds of value through a command's return values.
TEST(Dispatcher, ActionsFromTheScriptsAreReadSafely) {
    // An action is cut toward zero and becomes 0 when it doesn't fit an int; an address keeps the
    // low 16 bits of the cut value. So -3.5 gives action -3 and address 0x10000 - 3 = 0xFFFD, and
    // 2^32 + 0x02BF gives action 0 but address 0x02BF. 1e300 is a multiple of 65536, hence address
    // 0.
    struct Number {
        double value;
        int action;
        uint16_t address;
    } numbers[] = {
        {2.9, 2, 2},
        {-3.5, -3, 0xFFFD},
        {0x18000, 0x18000, 0x8000},
        {1e300, 0, 0},
        {-1e300, 0, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0},
        {std::numeric_limits<double>::infinity(), 0, 0},
        {4294967296.0 + 0x02BF, 0, 0x02BF},
    };
    for (const Number &n : numbers) {
        EXPECT_EQ(zphCommandDispatcher::actionCode(n.value), n.action) << n.value;
        EXPECT_EQ(zphCommandDispatcher::breakAddress(n.value), n.address) << n.value;
    }
    ZPH_REQUIRE_SHARED(zphtest::sharedFile("roms/ZXSpectrum48k.rom"));
    zphConsoleRig rig("zphZXSpectrum48k");
    ASSERT_TRUE(rig.host->run(kEcho));
    // Paused first, so that a value wrongly taken for an action that resumes the machine would
    // show below.
    rig.machine->setPaused(true);
    // A numeric string is no action; huge and non-finite numbers are none.
    for (const char *line : {"ans '2'", "ans 2^80", "ans 0/0", "ans 1/0", "ans nil", "ans"}) {
        rig.line(line);
        EXPECT_TRUE(rig.machine->paused()) << line;
    }
    // A breakpoint address that is no number sets nothing; a huge one its
    // low 16 bits.
    rig.line("ans 'x', 5");
    // breakAddress turns NaN into 0, which is also a real address. The empty list therefore shows
    // that such a value is refused before it is converted, and not stored as 0.
    rig.line("ans 0/0, 5");
    EXPECT_TRUE(rig.machine->breakPoints().empty());
    // A double holds 2^40 + 0x1234 exactly, and 2^40 adds nothing to the low 16 bits, so 0x1234
    // remains.
    rig.line("ans 2^40 + 0x1234, 5");
    EXPECT_EQ(rig.machine->breakPoints(), std::vector<uint16_t>{0x1234});
    // Typed, a number beyond every integer type is refused and sets none.
    EXPECT_EQ(rig.line("b $FFFFFFFFFFFFFFFFFFFF"),
              "{red}Error: address \"{white}$FFFFFFFFFFFFFFFFFFFF{red}\" out of range (0 to 0xffff).\n"
              "{orange}Usage: {yellow}breakpoint{white} address\n");
    EXPECT_EQ(rig.machine->breakPoints(), std::vector<uint16_t>{0x1234});
}

TEST(Dispatcher, ABreakpointStopsTheRunningMachineAndStepsFollow) {
    ZPH_REQUIRE_SHARED(zphtest::sharedFile("roms/ZXSpectrum48k.rom"));
    zphConsoleRig rig("zphZXSpectrum48k", 100);
    _z80 *cpu = rig.machine->cpuRecord();
    rig.machine->setDebugging(1);
    EXPECT_EQ(rig.line("b $02bf"), "{orange}Breakpoint setted at address: \n{white}02bf");
    EXPECT_EQ(rig.line("r"), "{lime}Machine running\n");
    // At most three frames: a breakpoint that is never reached fails the assertion below instead
    // of looping for ever.
    for (int f = 0; f < 3 && !rig.machine->paused(); ++f) rig.machine->doFrameDebug();
    ASSERT_TRUE(rig.machine->paused());
    EXPECT_EQ(cpu->pc, 0x02BF);
    EXPECT_TRUE(rig.machine->atInstructionBoundary());
    // Each step runs one instruction: KEYBOARD's CALL KEY-SCAN, then KEY-SCAN.
    const uint16_t expected[] = {0x028E, 0x0290, 0x0293, 0x0296};
    // Each value is pc after one step. The first step takes the call from 0x02BF to 0x028E; the
    // next three pass instructions of 2, 3 and 3 bytes.
    for (uint16_t pc : expected) {
        EXPECT_EQ(rig.line("s"), "");
        EXPECT_EQ(cpu->pc, pc);
        EXPECT_TRUE(rig.machine->atInstructionBoundary());
    }
    EXPECT_EQ(rig.line(""), "");  // the empty line steps again
    EXPECT_TRUE(rig.machine->paused());
    // Running on reaches the breakpoint again in the next frame's interrupt.
    rig.line("r");
    for (int f = 0; f < 3 && !rig.machine->paused(); ++f) rig.machine->doFrameDebug();
    EXPECT_TRUE(rig.machine->paused());
    EXPECT_EQ(cpu->pc, 0x02BF);
    // One breakpoint for 0x8000 and 0x18000.
    rig.line("b $8000");
    // The typed "b" can't stand in here: "answer" hands the dispatcher a number above 0xFFFF
    // straight from a script.
    ASSERT_TRUE(rig.host->run(kEcho));
    // 0x18000 & 0xFFFF is 0x8000, which is already in the list, so no second entry appears.
    rig.line("ans 0x18000, 5");
    EXPECT_EQ(rig.machine->breakPoints(), (std::vector<uint16_t>{0x02BF, 0x8000}));
}

TEST(Dispatcher, ABreakpointPauseSavesDirtyDisks) {
    ZPH_REQUIRE_SHARED(zphtest::sharedFile("roms/ZXSpectrumPlus3.4.1-0.rom"));
    const std::filesystem::path source = zphtest::sharedFile("testdata/disks/testdsk.dsk");
    ZPH_REQUIRE_SHARED(source);
    const zphtest::TempFolder scratch("bp-disk");
    const auto path = scratch.path() / "disk.dsk";
    std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
    // The copy takes over the permissions of its source, which may be read-only, and the save must
    // be able to write to it.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    zphConsoleRig rig("zphZXSpectrumPlus3", 100);
    std::shared_ptr<zphDskDecoder> disk = zphDskDecoder::loadDisk(path.string());
    disk->setWriteProtected(false);
    // One disk object goes into both slots, yet a single save is expected below: slots that share
    // a disk must not write it twice.
    rig.machine->insertDisk(disk, 0);
    rig.machine->insertDisk(disk, 2);
    std::vector<bool> saves;
    rig.machine->setDiskSaveObserver([&](uint32_t, const std::string &, bool ok) { saves.push_back(ok); });
    disk->handle()->dirty = 200;  // far from its own write-back
    rig.machine->setDebugging(1);
    // 0x0038 is where the Z80 goes on an interrupt in mode 1, so a running frame reaches it
    // without any typed program.
    rig.line("b $0038");
    for (int f = 0; f < 3 && !rig.machine->paused(); ++f) rig.machine->doFrameDebug();
    ASSERT_TRUE(rig.machine->paused());
    EXPECT_EQ(rig.machine->cpuRecord()->pc, 0x0038);
    EXPECT_EQ(saves, std::vector<bool>{true});
    EXPECT_EQ(disk->handle()->dirty, 0);
    // The disks come out while the saves vector still exists. The observer refers to it, and as
    // the later local it is destroyed before the rig.
    rig.machine->insertDisk(nullptr, 0);
    rig.machine->insertDisk(nullptr, 2);
}

TEST(Dispatcher, TheFileChoiceEndsWithTheOutputOnTheConsole) {
    ZPH_REQUIRE_SHARED(zphtest::sharedFile("roms/ZXSpectrumPlus3.4.1-0.rom"));
    zphConsoleRig rig("zphZXSpectrumPlus3");
    // No chooser: the choice ends as cancelled.
    rig.dispatcher->setFileChooser(nullptr);
    // Without a chooser the choice ends inside the same call, so both marks stand in the output of
    // one line.
    EXPECT_EQ(rig.line("md a"), "{waits for a file}{late}");
    // A choice that ends later, after other lines used the state.
    std::function<void(const std::string *)> pending;
    // This chooser only stores the callback, so "md a" returns with its choice still open and the
    // test decides when it ends.
    rig.dispatcher->setFileChooser([&](const std::vector<std::string> &types, auto done) {
        EXPECT_EQ(types, std::vector<std::string>{"dsk"});
        pending = done;
    });
    EXPECT_EQ(rig.line("md a"), "{waits for a file}");
    // Another command runs on the same Lua state in between, so the waiting callback can't depend
    // on what was left on the stack.
    EXPECT_EQ(rig.line("t"), "{lime}Hello World!!!\n");
    ASSERT_TRUE(pending);
    const std::string path = zphtest::sharedFile("testdata/disks/testdsk.dsk").string();
    pending(&path);
    ASSERT_EQ(rig.late.size(), 1u);
    EXPECT_EQ(rig.tagged(rig.late[0]), "{lime}Disk mounted in slot \"{white}a{lime}\"\n");
    // Cleared so that the check at the end sees only what the second choice might write.
    rig.late.clear();
    EXPECT_EQ(rig.dispatcher->diskCount(), 1u);
    // The finished choice must leave the Lua stack balanced, or each mount would make it grow.
    EXPECT_EQ(lua_gettop(rig.host->state()), 0);
    // A dispatcher gone before the choice ends: nothing is called.
    rig.line("md b");
    // pending now holds the callback of "md b" and outlives the dispatcher, so it must notice that
    // its owner is gone before using it.
    rig.dispatcher.reset();
    pending(&path);
    EXPECT_TRUE(rig.late.empty());
}

TEST(Dispatcher, TwoDisksAreListedUnderOneHeader) {
    ZPH_REQUIRE_SHARED(zphtest::sharedFile("roms/ZXSpectrumPlus3.4.1-0.rom"));
    const std::string path = zphtest::sharedFile("testdata/disks/testdsk.dsk").string();
    ZPH_REQUIRE_SHARED(std::filesystem::path(path));
    zphConsoleRig rig("zphZXSpectrumPlus3");
    // The same file serves both mounts: disks are told apart by the name given to "md", so the
    // list shows two entries and the count is 2.
    rig.choices = {path, path};
    rig.line("md one");
    rig.line("md two");
    const std::string list = rig.line("ld");
    const std::string header = "{paleGreen}-------------\nDisks mounted\n-------------\n\n";
    // rfind from position 0 can match only at the start, so this tests for a prefix. The next
    // search begins after the header and would find a second one.
    EXPECT_EQ(list.rfind(header, 0), 0u) << list;
    EXPECT_EQ(list.find("Disks mounted", header.size()), std::string::npos) << list;
    EXPECT_NE(list.find("{yellow}one {cyan}testdsk.dsk\n"), std::string::npos) << list;
    EXPECT_NE(list.find("{yellow}two {cyan}testdsk.dsk\n"), std::string::npos) << list;
    EXPECT_EQ(rig.dispatcher->diskCount(), 2u);
}

// The Lua side reaches the decoder's records through its own FFI declarations. Should a field move
// on one side only, scripts would read wrong bytes without any error, so offsets and sizes are
// compared here.
TEST(Dispatcher, DiskRecordsHaveTheDecodersLayout) {
    zphTestHost t;
    const std::string got = t.eval(
        "local ffi = require('ffi'); require('zph.decoders.dsk')\n"
        "local o = ffi.offsetof\n"
        "return table.concat({ o('zphDskS', 'tracksN'), o('zphDskS', 'sidesN'), o('zphDskS', 'tracks'),\n"
        "  o('zphDskTrackS', 'trackN'), o('zphDskTrackS', 'sideN'), o('zphDskTrackS', 'nsector'),\n"
        "  o('zphDskTrackS', 'sectors'), o('zphDskSectorInfoS', 'sID'), o('zphDskSectorInfoS', 'sSize'),\n"
        "  o('zphDskSectorInfoS', 'st1'), o('zphDskSectorInfoS', 'st2'), o('zphDskSectorInfoS', 'rsize'),\n"
        "  o('zphDskSectorInfoS', 'data'), ffi.sizeof('zphDskSectorInfoS'), ffi.sizeof('zphDskTrackS') }, ' ')");
    // The order must match the Lua list above entry by entry; a field added to one needs its
    // partner at the same place in the other.
    const size_t expected[] = {offsetof(zphDskS, tracksN), offsetof(zphDskS, sidesN), offsetof(zphDskS, tracks),
                               offsetof(zphDskTrackS, trackN), offsetof(zphDskTrackS, sideN),
                               offsetof(zphDskTrackS, nsector), offsetof(zphDskTrackS, sectors),
                               offsetof(zphDskSectorInfoS, sID), offsetof(zphDskSectorInfoS, sSize),
                               offsetof(zphDskSectorInfoS, st1), offsetof(zphDskSectorInfoS, st2),
                               offsetof(zphDskSectorInfoS, rsize), offsetof(zphDskSectorInfoS, data),
                               sizeof(zphDskSectorInfoS), sizeof(zphDskTrackS)};
    std::string want;
    // Joined with single blanks just as table.concat does, so one comparison covers the whole
    // layout and a failure prints both rows of numbers.
    for (size_t v : expected) {
        if (!want.empty()) want += ' ';
        want += std::to_string(v);
    }
    EXPECT_EQ(got, want);
}
