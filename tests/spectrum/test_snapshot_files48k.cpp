// A real program through the snapshot files: a BASIC program loaded from
// tape and running is exported to SNA and Z80, imported into fresh
// machines, and shows the same screen as the original 100 frames later.
#include <gtest/gtest.h>

#include <cstring>

#include "media/snap/zphSNADecoder.h"
#include "media/snap/zphZ80Decoder.h"
#include "basic_tape.h"
#include "spectrum_fixture.h"
#include "media/tape/zphTapeDecoderProtocol.h"
#include "zph-run/zphHeadlessRunner.h"
#include "misc/zphTripleBuffer.h"

namespace {

using namespace zphtest;

std::vector<uint32_t> picture(zphMachineProtocol &m) {
    const uint32_t *px = m.tripleBuffer()->work();
    return {px, px + kZphFramePixels};
}

std::vector<uint8_t> screenMemory(zphMachineProtocol &m) {
    const uint8_t *screen = m.spectrum()->ram[0];
    return {screen, screen + 6912};
}

class RunningProgram : public ::testing::TestWithParam<const char *> {};

TEST_P(RunningProgram, SurvivesSnaAndZ80) {
    const auto tape = sharedFile(std::string("testdata/tapes/") + GetParam() + ".tap");
    ZPH_REQUIRE_SHARED(tape);
    ZPH_REQUIRE_SHARED(sharedFile("roms/ZXSpectrum48k.rom"));
    auto machine = makeMachine();
    zphHeadlessRunner runner(machine);
    ASSERT_TRUE(loadBasicTape(runner, tape));
    // Let the program draw for a while, then take the tape out and stop
    // where the flash phase is 0, as it is on a fresh machine.
    for (int f = 0; f < 150 || runner.keysPending(); ++f) runner.runFrame(false);
    machine->setTapeDecoder(nullptr);
    while (machine->spectrum()->frame % 32 != 0) machine->doFrame(false);
    const std::vector<uint8_t> screenThen = screenMemory(*machine);

    const zphMachineSnapshot snap = machine->createSnapshot();
    std::string message;
    const auto sna = zphSNADecoder::exportSNA(snap, &message);
    ASSERT_TRUE(sna) << message;
    const std::vector<uint8_t> z80 = zphZ80Decoder::exportZ80(snap);

    auto fromSna = makeMachine();
    auto fromZ80 = makeMachine();
    const auto a = zphSNADecoder::importSna(fromSna->snapshotModel(), *sna, fromSna.get(), &message);
    ASSERT_TRUE(a) << message;
    ASSERT_TRUE(fromSna->loadSnapshot(*a, &message)) << message;
    const auto b = zphZ80Decoder::importZ80(fromZ80->snapshotModel(), z80, fromZ80.get(), &message);
    ASSERT_TRUE(b) << message;
    ASSERT_TRUE(fromZ80->loadSnapshot(*b, &message)) << message;
    // The imports' thumbnails show the screen as it was.
    EXPECT_EQ(a->thumb.payload, machine->frameSnapshot(screenThen.data(), snap.spectrum.border));

    for (int f = 0; f < 100; ++f) {
        machine->doFrame(false);
        fromSna->doFrame(false);
        fromZ80->doFrame(false);
    }
    EXPECT_NE(screenMemory(*machine), screenThen) << "the program stood still";
    EXPECT_TRUE(screenMemory(*fromSna) == screenMemory(*machine));
    EXPECT_TRUE(screenMemory(*fromZ80) == screenMemory(*machine));
    EXPECT_TRUE(picture(*fromSna) == picture(*machine));
    EXPECT_TRUE(picture(*fromZ80) == picture(*machine));
}

INSTANTIATE_TEST_SUITE_P(BasicTapes, RunningProgram, ::testing::Values("sierpinsky", "3dbasic"));

}  // namespace
