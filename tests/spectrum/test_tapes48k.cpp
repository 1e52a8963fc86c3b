// Real tapes through the ROM loader: LOAD "" typed on the keyboard, the tape
// played into EAR, then the program run.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "basic_tape.h"
#include "spectrum_fixture.h"
#include "zph-run/zphHeadlessRunner.h"
#include "media/tape/zphTapeBlocks.h"
#include "media/tape/zphTapeDecoderProtocol.h"
#include "misc/zphTripleBuffer.h"

namespace {

using namespace zphtest;

std::vector<uint32_t> picture(zphHeadlessRunner &runner) {
    runner.runFrame(false);
    auto buffer = runner.machine()->tripleBuffer();
    buffer->swap();
    const uint32_t *pixels = buffer->get();
    return {pixels, pixels + kZphFramePixels};
}

bool soundMoves(zphMachineProtocol &m) {
    const int16_t *s = m.audioBuffer();
    for (int i = 2; i < kZphAudioSamples; i += 2)
        if (s[i] != s[0]) return true;
    return false;
}

class RealTape : public ::testing::TestWithParam<const char *> {};

TEST_P(RealTape, LoadsAndRuns) {
    const auto tape = sharedFile(std::string("testdata/tapes/") + GetParam() + ".tap");
    ZPH_REQUIRE_SHARED(tape);
    ZPH_REQUIRE_SHARED(sharedFile("roms/ZXSpectrum48k.rom"));
    auto machine = makeMachine();
    zphHeadlessRunner runner(machine);
    ASSERT_TRUE(loadBasicTape(runner, tape));
    const std::vector<uint32_t> before = picture(runner);
    bool ran = false;
    for (int i = 0; i < 100 && !ran; ++i) {
        for (int f = 0; f < 20; ++f) runner.runFrame(false);
        ran = picture(runner) != before || soundMoves(*machine);
    }
    EXPECT_TRUE(ran) << "nothing changed after RUN:\n" << runner.screenText();
    EXPECT_EQ(runner.screenText().find("Tape loading error"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Tapes, RealTape, ::testing::Values("sierpinsky", "3dbasic", "grafica-bits"));

// A tape of bytes (an assembler listing): LOAD "" CODE puts them where the
// header says.
TEST(RealTapeBytes, LoadCodePutsTheBytesInPlace) {
    const auto path = sharedFile("testdata/tapes/sonido.tap");
    ZPH_REQUIRE_SHARED(path);
    ZPH_REQUIRE_SHARED(sharedFile("roms/ZXSpectrum48k.rom"));
    const std::vector<uint8_t> file = readFile(path);
    ASSERT_GE(file.size(), 21u + 2u);
    const uint16_t start = static_cast<uint16_t>(file[16] | file[17] << 8);
    const uint16_t length = static_cast<uint16_t>(file[14] | file[15] << 8);
    ASSERT_GE(file.size(), 21u + 3u + length);
    auto machine = makeMachine();
    zphHeadlessRunner runner(machine);
    ASSERT_TRUE(runner.runUntilText("1982 Sinclair Research Ltd", 500, true));
    ASSERT_TRUE(runner.insertTape(path.string()));
    // LOAD "" CODE: CODE is Extended mode (Caps and Symbol Shift) then I.
    ASSERT_TRUE(runner.queueKeys("J SS+P SS+P CS+SS I ENTER", runner.frames() + 5));
    ASSERT_TRUE(runner.runUntilText("0 OK", 3000, true)) << runner.screenText();
    EXPECT_NE(runner.screenText().find("Bytes: SONIDO.GEN"), std::string::npos);
    _z80 *cpu = machine->cpuRecord();
    for (uint16_t i = 0; i < length; ++i)
        ASSERT_EQ(cpu->get(cpu, static_cast<uint16_t>(start + i)), file[21 + 3 + i]) << "byte " << i;
}

}  // namespace
