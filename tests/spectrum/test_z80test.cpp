// The z80test suite, run the way a user would: a 48K with the real ROM, the
// tape in the deck, LOAD "" typed on the keyboard (on the 128K and the +2A
// the menu's tape loader) and played through EAR into the ROM's own loader.
// Each program ends its run with a summary line.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "spectrum_fixture.h"
#include "zph-run/zphHeadlessRunner.h"

namespace {

using namespace zphtest;

struct Z80Run {
    const char *model;
    const char *program;
};

class Z80Test : public ::testing::TestWithParam<Z80Run> {};

TEST_P(Z80Test, AllTestsPassed) {
    const Z80Run &run = GetParam();
    const auto tape = sharedFile(std::string("testdata/z80/z80test/") + run.program + ".tap");
    ZPH_REQUIRE_SHARED(tape);
    const bool is48k = std::string(run.model) == "zphZXSpectrum48k";
    ZPH_REQUIRE_SHARED(sharedFile(is48k ? "roms/ZXSpectrum48k.rom" : "roms/ZXSpectrum128k.0.rom"));
    ZPH_REQUIRE_SHARED(sharedFile("roms/ZXSpectrumPlus3.4.0-0.rom"));
    zphHeadlessRunner runner(makeMachine(run.model));
    if (is48k) {
        ASSERT_TRUE(runner.runUntilText("1982 Sinclair Research Ltd", 500, true));
        ASSERT_TRUE(runner.insertTape(tape.string()));
        ASSERT_TRUE(runner.queueKeys("J SS+P SS+P ENTER", runner.frames() + 5));
    } else {
        // The menu's first entry loads from tape.
        ASSERT_TRUE(runner.runUntilText("BASIC", 500, true));
        for (int i = 0; i < 50; ++i) runner.runFrame(true);
        ASSERT_TRUE(runner.insertTape(tape.string()));
        ASSERT_TRUE(runner.queueKeys("ENTER", runner.frames() + 5));
    }

    const auto start = std::chrono::steady_clock::now();
    const uint64_t first = runner.frames();
    std::string text;
    bool finished = false;
    // z80full runs for about ten emulated minutes; allow twice that.
    for (int chunk = 0; chunk < 2400 && !finished; ++chunk) {
        for (int f = 0; f < 25; ++f) runner.runFrame(true);
        text = runner.screenText();
        finished = text.find("all tests passed") != std::string::npos ||
                   text.find("tests failed") != std::string::npos;
        // The results scroll through the ROM's printer, which asks first.
        if (!finished && text.find("scroll?") != std::string::npos && !runner.keysPending())
            runner.queueKeys("Y", runner.frames());
    }
    const double host = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double emulated = (runner.frames() - first) / 50.0;
    std::printf("%s on %s: %.0f s emulated in %.1f s host\n", run.program, run.model, emulated, host);
    RecordProperty("emulated_seconds", static_cast<int>(emulated));
    EXPECT_NE(text.find("all tests passed"), std::string::npos) << text;
}

std::vector<Z80Run> runs() {
    std::vector<Z80Run> list;
    for (const char *model : {"zphZXSpectrum48k", "zphZXSpectrum128k", "zphZxSpectrumPlus2A"})
        for (const char *program : {"z80full", "z80doc", "z80flags", "z80docflags", "z80ccf", "z80memptr"})
            list.push_back({model, program});
    return list;
}

INSTANTIATE_TEST_SUITE_P(Programs, Z80Test, ::testing::ValuesIn(runs()), [](const auto &info) {
    return std::string(info.param.model) + "_" + info.param.program;
});

}  // namespace
