// The TZX and CSW forms of real tapes through the ROM loader of a 48K: LOAD ""
// typed on the keyboard, the tape played into EAR, the program run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "temp_folder.h"
#include "spectrum_fixture.h"
#include "media/tape/zphTapeDecoderProtocol.h"
#include "zph-run/zphHeadlessRunner.h"

namespace {

using namespace zphtest;
namespace fs = std::filesystem;

// A tape made by tapeconv (fuse-emulator-utils) from a shared one, or the
// shared file itself when ext is empty.
std::string tapeFile(const std::string &name, const std::string &ext, const fs::path &folder) {
    const fs::path source = sharedFile("testdata/tapes/" + name);
    if (ext.empty()) return source.string();
    const fs::path out = folder / (fs::path(name).stem().string() + ext);
    const std::string command = "tapeconv '" + source.string() + "' '" + out.string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 ? out.string() : std::string();
}

struct Case {
    const char *tape;
    const char *ext;    // "" for the file itself, else the form tapeconv makes
    const char *until;  // text the running program shows
};

class FormatTape : public ::testing::TestWithParam<Case> {};

TEST_P(FormatTape, LoadsThroughTheRomAndRuns) {
    const Case c = GetParam();
    ZPH_REQUIRE_SHARED(sharedFile("testdata/tapes/" + std::string(c.tape)));
    ZPH_REQUIRE_SHARED(sharedFile("roms/ZXSpectrum48k.rom"));
    if (*c.ext && std::system("command -v tapeconv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tapeconv (fuse-emulator-utils) not installed";
    const zphtest::TempFolder scratch("formats");
    const fs::path &folder = scratch.path();
    const std::string path = tapeFile(c.tape, c.ext, folder);
    ASSERT_FALSE(path.empty());
    auto machine = makeMachine();
    zphHeadlessRunner runner(machine);
    ASSERT_TRUE(runner.runUntilText("1982 Sinclair Research Ltd", 500, true));
    ASSERT_TRUE(runner.insertTape(path));
    ASSERT_TRUE(runner.queueKeys("J SS+P SS+P ENTER", runner.frames() + 5));
    ASSERT_TRUE(runner.runUntilText("Program:", 1500, true)) << runner.screenText();
    const bool ran = runner.runUntilText(c.until, 20000, true);
    const std::string text = runner.screenText();
    EXPECT_TRUE(ran) << text;
    EXPECT_EQ(text.find("Tape loading error"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Tapes, FormatTape,
                         ::testing::Values(Case{"sierpinsky.tap", ".tzx", "0 OK"}, Case{"sierpinsky.tap", ".csw", "0 OK"},
                                           Case{"sierpinsky.csw", "", "0 OK"}, Case{"elautobus.tzx", "", "Es tu turno"},
                                           Case{"elautobus.tzx", ".csw", "Es tu turno"}),
                         [](const auto &info) {
                             std::string n = std::string(info.param.tape) + info.param.ext;
                             for (char &ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

}  // namespace
