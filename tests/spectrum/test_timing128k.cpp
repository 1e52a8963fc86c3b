// Third-party timing test programs on the 128K and the +2A, loaded through
// the menu's tape loader: frame length, contention (the offset the gate
// array's later start gives), the floating bus, the interrupt's length and
// acceptance right after EI.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spectrum_fixture.h"
#include "zph-run/zphHeadlessRunner.h"

namespace {

using namespace zphtest;

struct Program {
    const char *model;
    const char *tape;
    const char *done;                // the text that ends the run
    std::vector<const char *> shows;  // what the screen must show then
};

class TimingProgram : public ::testing::TestWithParam<Program> {};

TEST_P(TimingProgram, ShowsTheRealMachinesResults) {
    const Program &p = GetParam();
    const auto tape = sharedFile(std::string("testdata/timing/") + p.tape);
    ZPH_REQUIRE_SHARED(tape);
    ZPH_REQUIRE_SHARED(sharedFile("roms/ZXSpectrum128k.0.rom"));
    ZPH_REQUIRE_SHARED(sharedFile("roms/ZXSpectrumPlus3.4.0-0.rom"));
    zphHeadlessRunner runner(makeMachine(p.model));
    ASSERT_TRUE(runner.runUntilText("BASIC", 500, true));
    for (int i = 0; i < 50; ++i) runner.runFrame(true);
    ASSERT_TRUE(runner.insertTape(tape.string()));
    ASSERT_TRUE(runner.queueKeys("ENTER", runner.frames()));  // the menu's tape loader
    ASSERT_TRUE(runner.runUntilText(p.done, 6000, true)) << runner.screenText();
    const std::string text = runner.screenText();
    for (const char *expected : p.shows) EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    EXPECT_EQ(text.find("failed"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, TimingProgram,
    ::testing::Values(
        Program{"zphZXSpectrum128k", "fusetest.tap", "0 OK",
                {"Frame length 0x8000 + 0x94fc", "Machine type: 128K", "Floating bus... passed",
                 "Contended memory... passed", "High port contention 2... passed", "0x7ffd read... passed"}},
        Program{"zphZxSpectrumPlus2A", "fusetest.tap", "0 OK",
                {"Frame length 0x8000 + 0x94fc", "Machine type: +3", "Contended memory... passed",
                 "High port contention 2... passed"}},
        Program{"zphZXSpectrum128k", "minfo.tap", "INT time: 3", {"Frame time: 70908", "INT time: 36"}},
        Program{"zphZxSpectrumPlus2A", "minfo.tap", "INT time: 3", {"Frame time: 70908", "INT time: 32"}},
        Program{"zphZXSpectrum128k", "eihalt.tap", "0 OK", {"Frame length:   70908 T", "EI at INT:      Passed", "EI/HALT at INT: Passed"}},
        Program{"zphZxSpectrumPlus2A", "eihalt.tap", "0 OK", {"Frame length:   70908 T", "EI at INT:      Passed", "EI/HALT at INT: Passed"}}),
    [](const auto &info) {
        std::string tape = info.param.tape;
        return std::string(info.param.model) + "_" + tape.substr(0, tape.find('.'));
    });

}  // namespace
