// Loading and flattening each test tape: the reader (file to blocks) and the
// whole tape played pulse by pulse as the machine takes it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shared_data.h"
#include "media/tape/zphTapeDecoderFactory.h"

namespace fs = std::filesystem;

namespace {

void loadTape(benchmark::State &state, const std::string &path) {
    for (auto _ : state) {
        auto tape = zphTapeDecoderForPath(path);
        tape->load(path);
        benchmark::DoNotOptimize(tape->decoder()->numberOfBlocks);
    }
}

void flattenTape(benchmark::State &state, const std::string &path) {
    auto tape = zphTapeDecoderForPath(path);
    tape->load(path);
    uint64_t pulses = 0;
    for (auto _ : state) {
        zphTapeDecoderProtocolS *p = tape->decoder();
        tape->reset();
        p->running = true;
        pulses = 0;
        for (;;) {
            int32_t level = 0;
            const uint32_t r = p->step(p, &level);
            if (r == 0) break;
            if (r > kZphTapeMaxPulse) p->running = p->blockIndex < p->numberOfBlocks;
            ++pulses;
        }
        benchmark::DoNotOptimize(pulses);
    }
    state.counters["pulses"] = static_cast<double>(pulses);
    state.counters["pulses/s"] = benchmark::Counter(static_cast<double>(pulses), benchmark::Counter::kIsIterationInvariantRate);
}

int registerTapes() {
    std::error_code ec;
    for (const char *folder : {"testdata/tapes", "testdata/media/libspectrum"})
        for (const auto &e : fs::directory_iterator(zphtest::sharedFile(folder), ec)) {
            const std::string ext = e.path().extension().string();
            if (ext != ".tap" && ext != ".tzx" && ext != ".csw") continue;
            const std::string path = e.path().string(), name = e.path().filename().string();
            benchmark::RegisterBenchmark(("load/" + name).c_str(), loadTape, path)->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("flatten/" + name).c_str(), flattenTape, path)->Unit(benchmark::kMicrosecond);
        }
    return 0;
}

const int registered = registerTapes();

}  // namespace

BENCHMARK_MAIN();
