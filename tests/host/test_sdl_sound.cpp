// The whole sound path through SDL's disk driver: a 48K with the real ROM
// types BEEP 1,0 through its Mac key codes, the audio engine paces it and
// SDL records the output in a file, whose pitch is then measured; pausing
// the machine in the middle of the note leaves silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "shared_data.h"
#include "host/audio/zphAudioEngine.h"
#include "host/audio/zphMachineFrameProducer.h"
#include "patience.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphRomLoader.h"
#include "platform/zphSerialQueue.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphSpectrumRecord.h"
#include "temp_folder.h"

namespace {

// Mac virtual key codes of the keys typed.
constexpr uint8_t kOption = 58, kControl = 59, kZ = 6, k1 = 18, kComma = 43, k0 = 29, kReturn = 36;

void runFrames(zphMachineProtocol &machine, int frames) {
    for (int i = 0; i < frames; ++i) machine.doFrame(false);
}

// Presses and releases a key (with `with` held when non-zero), four frames
// each, as a typist would.
void type(zphMachineProtocol &machine, uint8_t code, uint8_t with = 0) {
    if (with) machine.keyDown(with);
    machine.keyDown(code);
    runFrames(machine, 4);
    machine.keyUp(code);
    if (with) machine.keyUp(with);
    runFrames(machine, 4);
}

// n more frames of the machine while the audio engine runs it (on its own
// queue, at the device's pace).
bool waitFrames(zphMachineProtocol &machine, int n) {
    const auto frame = [&] {
        std::lock_guard<std::recursive_mutex> lock(machine.monitor);
        return machine.spectrum()->frame;
    };
    const int64_t start = frame();
    return zphtest::waitUntil([&] { return frame() >= start + n; });
}

}  // namespace

TEST(SdlSound, BeepOnTheDiskDriverHasMiddleCsPitchAndPausingIsSilent) {
    const auto rom = zphtest::sharedFile("roms/ZXSpectrum48k.rom");
    ZPH_REQUIRE_SHARED(rom);
    // A recording of this run's own: parallel runs share the build folder.
    const zphtest::TempFolder temp("beep");
    const std::filesystem::path recording = temp.path() / "disk-driver.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", recording.c_str(), 1);

    zphSetRomFolder(rom.parent_path().string());
    std::shared_ptr<zphMachineProtocol> machine = zphCreateMachine("zphZXSpectrum48k");
    ASSERT_TRUE(machine->romErrors().empty());
    machine->setRunning(true);
    runFrames(*machine, 150);  // boots to the copyright message

    // BEEP is Symbol Shift + Z in extended mode (Option: Caps + Symbol Shift).
    type(*machine, kOption);
    type(*machine, kZ, kControl);
    type(*machine, k1);
    type(*machine, kComma);
    type(*machine, k0);

    auto queue = std::make_shared<zphSerialQueue>("WarpQueue");
    auto producer = std::make_shared<zphMachineFrameProducer>();
    producer->setMachine(machine);
    int rate = 0;
    {
        auto engine = zphAudioEngine::create();
        engine->setMainView(producer);
        engine->setup(queue);
        if (!engine->output()->hasDevice())
            GTEST_SKIP() << "SDL's disk audio driver could not be opened: " << engine->output()->openError();
        ASSERT_EQ(engine->output()->driver(), "disk");
        rate = engine->output()->deviceRate();
        engine->play();
        machine->keyDown(kReturn);
        ASSERT_TRUE(waitFrames(*machine, 5)) << "the engine runs the machine";
        machine->keyUp(kReturn);
        // Part of the one-second note (35 frames of it), then a pause in the
        // middle of it, while the device records half a second of silence.
        ASSERT_TRUE(waitFrames(*machine, 35));
        queue->sync([&] { machine->setPaused(true); });
        const auto recorded = [&] { return std::filesystem::file_size(recording); };
        const auto atPause = recorded();
        // The disk driver writes 32-bit float stereo.
        EXPECT_TRUE(zphtest::waitUntil([&] { return recorded() >= atPause + size_t(rate) * 8 / 2; }))
            << "the device goes on pulling while the machine is paused";
        engine->stop();
        queue->sync([] {});
        engine->setMainView(nullptr);
    }
    machine->setPaused(false);

    // The disk driver writes the device's format: 32-bit float stereo.
    std::vector<float> samples(std::filesystem::file_size(recording) / sizeof(float));
    {
        std::ifstream again(recording, std::ios::binary);
        again.read(reinterpret_cast<char *>(samples.data()), std::streamsize(samples.size() * sizeof(float)));
    }
    const size_t frames = samples.size() / 2;
    ASSERT_GT(frames, size_t(rate)) << "at least a second recorded";
    auto left = [&](size_t i) { return samples[2 * i]; };

    // The note: from the first to the last sample above a tenth of full scale.
    size_t first = frames, last = 0;
    for (size_t i = 0; i < frames; ++i)
        if (std::fabs(left(i)) > 0.1f) {
            first = std::min(first, i);
            last = i;
        }
    ASSERT_LT(first, last) << "no note recorded";
    const double noteSeconds = double(last - first) / rate;
    EXPECT_GT(noteSeconds, 0.3);
    EXPECT_LT(noteSeconds, 1.0) << "the pause cut the one-second note short";

    // Pitch from the rising zero crossings inside the note (its edges left
    // out), each placed between its two samples: the median period, so a
    // gap where a loaded host fell behind the card does not lower it.
    const size_t from = first + size_t(rate / 20), to = last - size_t(rate / 20);
    double previous = -1;
    std::vector<double> periods;
    for (size_t i = from; i + 1 < to; ++i) {
        const double a = left(i), b = left(i + 1);
        if (a < 0 && b >= 0) {
            const double t = double(i) + a / (a - b);
            if (previous >= 0) periods.push_back(t - previous);
            previous = t;
        }
    }
    ASSERT_GT(periods.size(), 50u);
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    const double pitch = rate / periods[periods.size() / 2];
    std::printf("device rate %d Hz; note %.3f s; measured pitch %.2f Hz (middle C 261.63 Hz, %+.2f %%)\n", rate,
                noteSeconds, pitch, (pitch / 261.63 - 1) * 100);
    EXPECT_NEAR(pitch, 261.6, 261.6 * 0.01);

    // While paused: silence to the end of the recording.
    float loudest = 0;
    for (size_t i = last + size_t(rate / 10); i < frames; ++i) loudest = std::max(loudest, std::fabs(left(i)));
    EXPECT_GT(frames, last + size_t(rate / 4)) << "the pause was recorded";
    EXPECT_LT(loudest, 1e-3f) << "sound while paused";
}
