// Emulated frames per host second, with picture and sound (normal) and
// without (fast, as in warp): the 48K on the ROM's BASIC editor waiting for
// a key, the 128K and the +2A on their start-up menus.
#include <benchmark/benchmark.h>

#include "shared_data.h"
#include "zphModelRegistry.h"
#include "zphRomLoader.h"
#include "zphTripleBuffer.h"
#include "zphZXSpectrum48k.h"

namespace {

std::shared_ptr<zphZXSpectrum48k> bootedMachine(benchmark::State &state, const char *model) {
    zphSetRomFolder(zphtest::sharedFile("roms").string());
    auto machine = zphCreateMachine(model);
    if (!machine->romErrors().empty()) {
        state.SkipWithError(machine->romErrors().front().c_str());
        return nullptr;
    }
    machine->setRunning(true);
    for (int i = 0; i < 300; ++i) machine->doFrame(false);
    return machine;
}

void frames(benchmark::State &state, const char *model, bool fast) {
    auto machine = bootedMachine(state, model);
    if (!machine) return;
    auto buffer = machine->tripleBuffer();
    for (auto _ : state) {
        if (!fast) buffer->swap();
        machine->doFrame(fast);
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

void BM_Spectrum48kNormalFrames(benchmark::State &state) { frames(state, "zphZXSpectrum48k", false); }
void BM_Spectrum48kFastFrames(benchmark::State &state) { frames(state, "zphZXSpectrum48k", true); }
void BM_Spectrum128kNormalFrames(benchmark::State &state) { frames(state, "zphZXSpectrum128k", false); }
void BM_Spectrum128kFastFrames(benchmark::State &state) { frames(state, "zphZXSpectrum128k", true); }
void BM_SpectrumPlus2ANormalFrames(benchmark::State &state) { frames(state, "zphZxSpectrumPlus2A", false); }
void BM_SpectrumPlus2AFastFrames(benchmark::State &state) { frames(state, "zphZxSpectrumPlus2A", true); }

BENCHMARK(BM_Spectrum48kNormalFrames)->MinTime(3)->UseRealTime();
BENCHMARK(BM_Spectrum48kFastFrames)->MinTime(3)->UseRealTime();
BENCHMARK(BM_Spectrum128kNormalFrames)->MinTime(3)->UseRealTime();
BENCHMARK(BM_Spectrum128kFastFrames)->MinTime(3)->UseRealTime();
BENCHMARK(BM_SpectrumPlus2ANormalFrames)->MinTime(3)->UseRealTime();
BENCHMARK(BM_SpectrumPlus2AFastFrames)->MinTime(3)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
