// Speed of the Z80 core on zexall's workload: one iteration runs the first
// kSlice T-states of every one of zexall's instruction groups, each from a
// fresh load of the program with only that group left in its table. The mix
// covers the whole instruction set together with zexall's own CRC code.
//
// BM_ZexallSlices steps the CPU through z80_step; BM_ZexallSlicesRun runs the
// same slices a whole instruction at a time through z80_runInstruction (the
// record's callbacks); BM_ZexallSlicesBus through z80_runInstructionBus with
// the shim's flat memory as the bus, as a machine's core does.
//
// Counters: emulated Z80 instructions and T-states per host second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cpm_shim.h"
#include "z80_run_bus.h"
#include "shared_data.h"

namespace {

constexpr uint64_t kSlice = 3'000'000;  // T-states per group

// Flat RAM, no contention, ports reading 0xFF.
struct FlatBus {
    static cpm::Shim *shim(_z80 *z) { return static_cast<cpm::Shim *>(z->owner); }
    static uint8_t get(_z80 *z, uint16_t a) { return shim(z)->mem[a]; }
    static void set(_z80 *z, uint16_t a, uint8_t v) { shim(z)->mem[a] = v; }
    static uint8_t in(_z80 *, uint16_t) { return 0xFF; }
    static void out(_z80 *, uint16_t, uint8_t) {}
    static uint8_t busInt(_z80 *) { return 0xFF; }
    static unsigned contentionMreq(_z80 *, uint16_t) { return 0; }
    static unsigned contentionNoMreq(_z80 *, uint16_t) { return 0; }
    static unsigned contentionIO(_z80 *, uint16_t) { return 0; }
};

enum class Path { Step, Run, Bus };

void zexallSlices(benchmark::State &state, Path how) {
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
            if (how == Path::Bus)
                shim->runByInstruction(kSlice, z80_runInstructionBus<FlatBus>);
            else if (how == Path::Run)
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

void BM_ZexallSlices(benchmark::State &state) { zexallSlices(state, Path::Step); }
void BM_ZexallSlicesRun(benchmark::State &state) { zexallSlices(state, Path::Run); }
void BM_ZexallSlicesBus(benchmark::State &state) { zexallSlices(state, Path::Bus); }

}  // namespace

BENCHMARK(BM_ZexallSlices)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();
BENCHMARK(BM_ZexallSlicesRun)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();
BENCHMARK(BM_ZexallSlicesBus)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();

BENCHMARK_MAIN();
