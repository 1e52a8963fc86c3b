// Emulated 48K frames per host second, with picture and sound (normal) and
// without (fast, as in warp), on the ROM's BASIC editor waiting for a key.
#include <benchmark/benchmark.h>

#include "shared_data.h"
#include "zphModelRegistry.h"
#include "zphRomLoader.h"
#include "zphTripleBuffer.h"
#include "zphZXSpectrum48k.h"

namespace {

std::shared_ptr<zphZXSpectrum48k> bootedMachine(benchmark::State &state) {
    zphSetRomFolder(zphtest::sharedFile("roms").string());
    auto machine = zphCreateMachine("zphZXSpectrum48k");
    if (!machine->romErrors().empty()) {
        state.SkipWithError(machine->romErrors().front().c_str());
        return nullptr;
    }
    machine->setRunning(true);
    for (int i = 0; i < 300; ++i) machine->doFrame(false);
    return machine;
}

void frames(benchmark::State &state, bool fast) {
    auto machine = bootedMachine(state);
    if (!machine) return;
    auto buffer = machine->tripleBuffer();
    for (auto _ : state) {
        if (!fast) buffer->swap();
        machine->doFrame(fast);
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

void BM_Spectrum48kNormalFrames(benchmark::State &state) { frames(state, false); }
void BM_Spectrum48kFastFrames(benchmark::State &state) { frames(state, true); }

BENCHMARK(BM_Spectrum48kNormalFrames)->MinTime(3)->UseRealTime();
BENCHMARK(BM_Spectrum48kFastFrames)->MinTime(3)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
