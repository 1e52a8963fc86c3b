// A 128K loading TZX tapes through its boot menu's Tape Loader: ENTER on the
// highlighted first entry, the tape played into EAR, the program run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "temp_folder.h"
#include "spectrum_fixture.h"
#include "zph-run/zphHeadlessRunner.h"

namespace {

using namespace zphtest;
namespace fs = std::filesystem;

struct Case {
    const char *tape;
    bool convert;       // a TZX made with tapeconv (fuse-emulator-utils) from the shared tape
    const char *until;  // text the loaded program shows (or the report of a program that does not start itself)
    const char *header; // the program header still on the screen then, or nullptr
};

class TapeLoader128k : public ::testing::TestWithParam<Case> {};

TEST_P(TapeLoader128k, LoadsAndRunsTheProgram) {
    const Case c = GetParam();
    const fs::path source = sharedFile(std::string("testdata/tapes/") + c.tape);
    ZPH_REQUIRE_SHARED(source);
    ZPH_REQUIRE_SHARED(sharedFile("roms/ZXSpectrum128k.0.rom"));
    std::string path = source.string();
    const zphtest::TempFolder scratch("loader128");
    const fs::path &folder = scratch.path();
    if (c.convert) {
        if (std::system("command -v tapeconv >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "tapeconv (fuse-emulator-utils) not installed";
        path = (folder / (source.stem().string() + ".tzx")).string();
        const std::string command = "tapeconv '" + source.string() + "' '" + path + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    auto machine = makeMachine("zphZXSpectrum128k");
    zphHeadlessRunner runner(machine);
    ASSERT_TRUE(runner.runUntilText("Tape Loader", 500, true)) << runner.screenText();
    ASSERT_TRUE(runner.insertTape(path));
    ASSERT_TRUE(runner.queueKeys("ENTER", runner.frames() + 5));
    const bool ran = runner.runUntilText(c.until, 20000, true);
    const std::string text = runner.screenText();
    EXPECT_TRUE(ran) << text;
    EXPECT_EQ(text.find("Tape loading error"), std::string::npos) << text;
    if (c.header) {
        EXPECT_NE(text.find(c.header), std::string::npos) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Tapes, TapeLoader128k,
                         ::testing::Values(Case{"elautobus.tzx", false, "Es tu turno", nullptr},
                                           Case{"sierpinsky.tap", true, "0 OK, 0:1", "Program: sierpinsky"}),
                         [](const auto &info) { return std::string(info.param.convert ? "sierpinsky_tzx" : "elautobus"); });

}  // namespace
