// Fast frames per host second inside the machine window's warp loop (fast
// frames back to back, a displayed frame every 50 ms, the key gate checked
// between frames, the frame-rate hook counting), beside the same machine's
// headless fast frames in the same run. Run it on a display, e.g.
//   xvfb-run -a build/bench/zph_bench_warp
// (without one the picture is not drawn, the loop runs all the same).
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTest>

#include <cstdlib>
#include <memory>

#include "shared_data.h"
#include "platform/ui/zphApplication.h"
#include "spectrum/zphModelRegistry.h"
#include "app/zphMonitorWindowController.h"
#include "spectrum/zphRomLoader.h"
#include "spectrum/zphMachineProtocol.h"

namespace {

std::shared_ptr<zphMachineProtocol> bootedMachine() {
    zphSetRomFolder(zphtest::sharedFile("roms").string());
    auto machine = zphCreateMachine("zphZXSpectrum48k");
    machine->setRunning(true);
    for (int i = 0; i < 300; ++i) machine->doFrame(true);
    return machine;
}

void BM_WarpLoopFastFrames(benchmark::State &state) {
    auto machine = bootedMachine();
    auto window = std::make_unique<zphMonitorWindowController>();
    window->setUseNullSink(true);
    window->setMachine(machine);
    window->showWindow();
    if (!QTest::qWaitForWindowExposed(window->window())) state.counters["no display"] = 1;
    window->resume();
    window->toggleWarp();
    QTest::qWait(300);  // into its stride
    double frames = 0, seconds = 0;
    for (auto _ : state) {
        const uint64_t before = window->warpFrames();
        QElapsedTimer timer;
        timer.start();
        QTest::qWait(1000);  // the main thread keeps drawing the displayed frames
        const double elapsed = timer.nsecsElapsed() * 1e-9;
        frames += double(window->warpFrames() - before);
        seconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    window->toggleWarp();
    state.counters["fast frames/s"] = frames / seconds;
    state.counters["title %"] = 2.0 * frames / seconds;
}

void BM_HeadlessFastFrames(benchmark::State &state) {
    auto machine = bootedMachine();
    for (auto _ : state) machine->doFrame(true);
    state.counters["fast frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_WarpLoopFastFrames)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeadlessFastFrames)->MinTime(3)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    zphApplication::prepare();
    zphApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
