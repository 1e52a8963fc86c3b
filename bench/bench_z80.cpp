// Speed of the Z80 core on zexall's workload: one iteration runs the first
// kSlice T-states of every one of zexall's instruction groups, each from a
// fresh load of the program with only that group left in its table. The mix
// covers the whole instruction set together with zexall's own CRC code.
//
// BM_ZexallSlices steps the CPU through z80_step; BM_ZexallSlicesRun runs the
// same slices a whole instruction at a time through z80_runInstruction.
//
// Counters: emulated Z80 instructions and T-states per host second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cpm_shim.h"
#include "shared_data.h"

namespace {

constexpr uint64_t kSlice = 3'000'000;  // T-states per group

void zexallSlices(benchmark::State &state, bool byInstruction) {
    const auto path = zphtest::sharedFile("testdata/z80/zex/zexall.com");
    if (!std::filesystem::exists(path)) {
        state.SkipWithError(("zexall not found: " + path.string() +
                             " (set ZEPHYRINE_SHARED to the shared folder)").c_str());
        return;
    }
    const std::vector<uint8_t> com = zphtest::readFile(path);
    auto shim = std::make_unique<cpm::Shim>();
    if (!shim->load(com)) {
        state.SkipWithError("zexall image does not fit in memory");
        return;
    }
    const std::vector<uint16_t> groups = shim->zexGroups();
    if (groups.empty()) {
        state.SkipWithError("zexall: no group table at 0x013A");
        return;
    }

    uint64_t instructions = 0, tstates = 0;
    for (auto _ : state) {
        for (const uint16_t g : groups) {
            shim->load(com);
            shim->zexSelect(g);
            if (byInstruction)
                shim->runByInstruction(kSlice);
            else
                shim->run(kSlice);
            instructions += shim->instructions;
            tstates += shim->tstates;
        }
        benchmark::DoNotOptimize(shim->mem.data());
    }
    state.counters["instructions/s"] =
        benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
    state.counters["T-states/s"] =
        benchmark::Counter(static_cast<double>(tstates), benchmark::Counter::kIsRate);
}

void BM_ZexallSlices(benchmark::State &state) { zexallSlices(state, false); }
void BM_ZexallSlicesRun(benchmark::State &state) { zexallSlices(state, true); }

}  // namespace

BENCHMARK(BM_ZexallSlices)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();
BENCHMARK(BM_ZexallSlicesRun)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();

BENCHMARK_MAIN();
