// SAVE on a 48K with the real ROM, recorded onto a new tape of each kind: the
// program is made by zmakebas, loaded from its TAP, saved with SAVE "name"
// while the deck records, listed by listbasic (fuse-emulator-utils) and
// loaded back into a fresh machine.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "temp_folder.h"
#include "spectrum_fixture.h"
#include "media/tape/zphTapeDecoderFactory.h"
#include "media/tape/zphTapeDecoderProtocol.h"
#include "zph-run/zphHeadlessRunner.h"

namespace {

using namespace zphtest;
namespace fs = std::filesystem;

const char *const kSource =
    "10 REM zephyrine saves\n"
    "20 FOR i=1 TO 3\n"
    "30 PRINT \"line \";i\n"
    "40 NEXT i\n";

bool have(const char *tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

std::string output(const std::string &command) {
    std::string out;
    if (std::FILE *f = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
        ::pclose(f);
    }
    return out;
}

// Types LOAD "" and waits until the program is in.
bool loadProgram(zphHeadlessRunner &runner, const std::string &tape) {
    if (!runner.runUntilText("1982 Sinclair Research Ltd", 500, true)) return false;
    if (!runner.insertTape(tape)) return false;
    runner.queueKeys("J SS+P SS+P ENTER", runner.frames() + 5);
    if (!runner.runUntilText("Program:", 1500, true)) return false;
    return runner.runUntilText("0 OK", 3000, true);
}

// Records SAVE "saved" typed on the machine onto a new tape at path.
void saveOnto(zphHeadlessRunner &runner, const fs::path &path) {
    std::shared_ptr<zphTapeDecoderProtocol> tape = zphTapeDecoderForPath(path.string());
    tape->setPath(path.string());
    tape->setWriteProtected(false);
    runner.machine()->setTapeDecoder(tape);
    {
        std::lock_guard guard(tape->monitor);
        ASSERT_TRUE(tape->startRec());
    }
    runner.queueKeys("S SS+P S A V E D SS+P ENTER", runner.frames() + 10);
    ASSERT_TRUE(runner.runUntilText("press any key", 500, true)) << runner.screenText();
    runner.queueKeys("ENTER", runner.frames() + 2);
    ASSERT_TRUE(runner.runUntilText("0 OK", 2000, true)) << runner.screenText();
    for (int k = 0; k < 50; ++k) runner.runFrame(true);  // a second of silence after it
    std::lock_guard guard(tape->monitor);
    ASSERT_TRUE(tape->endRec());
    EXPECT_EQ(tape->recordingProblems(), 0u);
}

class TapeRecording : public ::testing::TestWithParam<const char *> {};

TEST_P(TapeRecording, SaveOnTheMachineListsAndLoadsBack) {
    const std::string ext = GetParam();
    ZPH_REQUIRE_SHARED(sharedFile("roms/ZXSpectrum48k.rom"));
    if (!have("zmakebas")) GTEST_SKIP() << "zmakebas not installed";
    const zphtest::TempFolder scratch("recording-" + ext);
    const fs::path &folder = scratch.path();
    std::ofstream(folder / "prog.bas") << kSource;
    const fs::path source = folder / "prog.tap";
    ASSERT_EQ(std::system(("zmakebas -n prog -o '" + source.string() + "' '" + (folder / "prog.bas").string() + "'").c_str()), 0);

    // Load the program, then record SAVE "saved" onto a new tape.
    auto machine = makeMachine();
    zphHeadlessRunner runner(machine);
    ASSERT_TRUE(loadProgram(runner, source.string())) << runner.screenText();
    const fs::path saved = folder / ("saved." + ext);
    saveOnto(runner, saved);
    if (HasFatalFailure()) return;

    // A fresh machine loads the saved tape.
    auto fresh = makeMachine();
    zphHeadlessRunner again(fresh);
    ASSERT_TRUE(loadProgram(again, saved.string())) << again.screenText();
    const std::string loaded = again.screenText();
    EXPECT_NE(loaded.find("Program: saved"), std::string::npos) << loaded;
    EXPECT_EQ(loaded.find("Tape loading error"), std::string::npos) << loaded;

    // listbasic lists the source from a TAP or TZX. It reads no program out
    // of PZX data blocks or a CSW's pulses: those are listed through the
    // fresh machine, which saves what it loaded onto a TAP.
    if (have("listbasic")) {
        fs::path listed = saved;
        if (ext == "pzx" || ext == "csw") {
            listed = folder / "again.tap";
            saveOnto(again, listed);
            if (HasFatalFailure()) return;
        }
        const std::string expected = output("listbasic '" + source.string() + "'");
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(output("listbasic '" + listed.string() + "'"), expected);
    }

    // And it runs.
    again.queueKeys("R ENTER", again.frames() + 5);
    EXPECT_TRUE(again.runUntilText("line 3", 500, true)) << again.screenText();
}

INSTANTIATE_TEST_SUITE_P(Kinds, TapeRecording, ::testing::Values("tap", "tzx", "pzx", "csw"),
                         [](const auto &info) { return std::string(info.param); });

}  // namespace
