// The 128K family as whole machines: every class boots its ROMs to its menu,
// 128 BASIC takes typed lines, and BASIC's PLAY sounds through the AY on the
// side the mixer's pan puts its channel.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "spectrum/cores/core128k.h"
#include "spectrum_fixture.h"
#include "zph-run/zphHeadlessRunner.h"

namespace {

using namespace zphtest;

struct Menu {
    const char *model;
    const char *rom;  // one of its ROM files, to skip without the shared ROMs
    std::vector<const char *> texts;
};

class BootsItsMenu : public ::testing::TestWithParam<Menu> {};

TEST_P(BootsItsMenu, ShowsTheMenuTexts) {
    const Menu &menu = GetParam();
    ZPH_REQUIRE_SHARED(sharedFile(std::string("roms/") + menu.rom));
    auto machine = makeMachine(menu.model);
    EXPECT_TRUE(machine->romErrors().empty());
    zphHeadlessRunner runner(machine);
    for (const char *text : menu.texts)
        EXPECT_TRUE(runner.runUntilText(text, 500, false)) << text << "\n" << runner.screenText();
}

// The menus' texts as the ROMs hold them (the Spanish 128K starts in
// 128 BASIC with its own copyright screen).
INSTANTIATE_TEST_SUITE_P(
    Family128k, BootsItsMenu,
    ::testing::Values(
        Menu{"zphZXSpectrum128k", "ZXSpectrum128k.0.rom", {"128 BASIC", "Tape Loader", "Tape Tester"}},
        Menu{"zphZXSpectrum128kSpa", "ZXSpectrum128kSpa.0.rom", {"1985 Sinclair Research Ltd"}},
        Menu{"zphZxSpectrumPlus2", "ZXSpectrumPlus2.0.rom", {"128 BASIC", "Tape Loader"}},
        Menu{"zphZXSpectrumPlus2Fr", "ZXSpectrumPlus2Fr.0.rom", {"BASIC 128K", "Cassette", "Calculatrice"}},
        Menu{"zphZxSpectrumPlus2Spa", "ZXSpectrumPlus2Spa.0.rom", {"128 BASIC", "Carg. cinta", "Calculadora"}},
        Menu{"zphZxSpectrumPlus2A", "ZXSpectrumPlus3.4.0-0.rom", {"+3 BASIC", "Loader"}},
        Menu{"zphZXSpectrumPlus2Av41", "ZXSpectrumPlus3.4.1-0.rom", {"+3 BASIC", "Loader"}},
        Menu{"zphZxSpectrumPlus2ASpa", "ZXSpectrumPlus3.4.0-0Spa.rom", {"+3 BASIC", "Cargador"}},
        Menu{"zphZxSpectrumPlus2Av41Spa", "ZXSpectrumPlus3.4.1-0Spa.rom", {"+3 BASIC", "Cargador"}},
        Menu{"zphZXSpectrumPlus2E", "+3e/ZXSpectrumPlus3e.0.rom", {"+3 BASIC", "Loader"}}),
    [](const auto &info) { return std::string(info.param.model); });

// A 128K in 128 BASIC, waiting for a line.
std::shared_ptr<zphMachineProtocol> in128Basic(zphHeadlessRunner &runner) {
    if (!runner.runUntilText("128 BASIC", 500, false)) return nullptr;
    for (int i = 0; i < 50; ++i) runner.runFrame(false);
    // Cursor down to "128 BASIC", ENTER, and give the editor time to start.
    runner.queueKeys("CS+6 ENTER", runner.frames());
    for (int i = 0; i < 100; ++i) runner.runFrame(false);
    return runner.machine();
}

void typeLine(zphHeadlessRunner &runner, const std::string &keys) {
    runner.queueKeys(keys, runner.frames());
    while (runner.keysPending()) runner.runFrame(false);
    for (int i = 0; i < 25; ++i) runner.runFrame(false);
}

TEST(Machine128k, TypingPrint2Plus2ShowsFour) {
    ZPH_REQUIRE_SHARED(sharedFile("roms/ZXSpectrum128k.0.rom"));
    zphHeadlessRunner runner(makeMachine("zphZXSpectrum128k"));
    ASSERT_TRUE(in128Basic(runner)) << runner.screenText();
    typeLine(runner, "P R I N T SPACE 2 SS+K 2 ENTER");
    const std::string text = runner.screenText();
    EXPECT_NE(text.find("print 2+2"), std::string::npos) << text;
    EXPECT_NE(text.find("\n4 "), std::string::npos) << text;
    EXPECT_NE(text.find("0 OK"), std::string::npos) << text;
}

TEST(Machine128k, PlayedNoteIsOnTheLeftAtItsPitch) {
    // PLAY "9a": a semibreve A above middle C (440 Hz) on AY channel A,
    // which the mixer pans fully left.
    ZPH_REQUIRE_SHARED(sharedFile("roms/ZXSpectrum128k.0.rom"));
    zphHeadlessRunner runner(makeMachine("zphZXSpectrum128k"));
    auto machine = in128Basic(runner);
    ASSERT_TRUE(machine) << runner.screenText();
    runner.queueKeys("P L A Y SPACE SS+P 9 A SS+P ENTER", runner.frames());
    while (runner.keysPending()) runner.runFrame(false);
    for (int i = 0; i < 10; ++i) runner.runFrame(false);
    std::vector<double> left, right;
    for (int frame = 0; frame < 40; ++frame) {
        runner.runFrame(false);
        const int16_t *audio = machine->audioBuffer();
        for (int i = 0; i < kZphAudioSamples; i += 2) {
            left.push_back(audio[i]);
            right.push_back(audio[i + 1]);
        }
    }
    auto spread = [](const std::vector<double> &v) {
        return *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end());
    };
    ASSERT_GT(spread(left), 2000) << runner.screenText();
    EXPECT_LT(spread(right), 50) << "channel A is panned left";
    // Rising crossings of the middle level over the 40 frames.
    const double middle = (*std::max_element(left.begin(), left.end()) +
                           *std::min_element(left.begin(), left.end())) / 2;
    int rises = 0;
    for (size_t i = 1; i < left.size(); ++i)
        if (left[i - 1] < middle && left[i] >= middle) ++rises;
    const double seconds = 40.0 * k128kFrameT / 3546900.0;
    EXPECT_NEAR(rises / seconds, 440.0, 440.0 * 0.01);
}

}  // namespace
