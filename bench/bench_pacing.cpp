// Frames a second of a machine window paced without a sound card (no audio
// device, or SDL's dummy driver): the machine's own frame counter over a
// span of the host clock, for the 48K, the 128K and the +3, beside each
// model's real rate (its clock over its frame: 50.08 and 50.02). Run it on a
// display with the dummy driver, e.g.
//   SDL_AUDIODRIVER=dummy xvfb-run -a build/bench/zph_bench_pacing
// ZPH_PACING_SECONDS sets the span (60 by default); bench/pacing-vs-fuse.sh
// runs it beside Debian's fuse-sdl in the same minutes.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "app/zphMonitorWindowController.h"
#include "host/audio/zphAudioEngine.h"
#include "platform/ui/zphApplication.h"
#include "platform/zphAudioOutput.h"
#include "platform/zphFairGate.h"
#include "shared_data.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphRomLoader.h"
#include "spectrum/zphSpectrumRecord.h"

namespace {

int32_t framesOf(zphMonitorWindowController &window) {
    zphFairGate::Pass pass(window.machineGate().get());
    std::lock_guard<std::recursive_mutex> lock(window.machine()->monitor);
    return window.machine()->spectrum()->frame;
}

void BM_WindowFramesWithoutASoundCard(benchmark::State &state, const char *model) {
    zphSetRomFolder(zphtest::sharedFile("roms").string());
    auto machine = zphCreateMachine(model);
    machine->setRunning(true);
    auto window = std::make_unique<zphMonitorWindowController>();
    window->setMachine(machine);
    window->showWindow();
    if (!QTest::qWaitForWindowExposed(window->window())) state.counters["no display"] = 1;
    window->resume();
    const char *span = std::getenv("ZPH_PACING_SECONDS");
    const double seconds = span ? std::atof(span) : 60.0;
    // Booted to its menu or prompt first.
    if (!QTest::qWaitFor([&] { return framesOf(*window) >= 150; }, 20000)) state.counters["no boot"] = 1;
    double frames = 0, elapsed = 0;
    for (auto _ : state) {
        const int32_t from = framesOf(*window);
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(int(seconds * 1000));  // the window runs, paced by its null sink
        const int32_t to = framesOf(*window);
        const double s = double(clock.nsecsElapsed()) * 1e-9;
        frames += double(to - from);
        elapsed += s;
        state.SetIterationTime(s);
    }
    const zphSnapshotFamily family = machine->snapshotFamily();
    const double ideal = zphFramesPerSecond(family);
    state.counters["frames"] = frames;
    state.counters["seconds"] = elapsed;
    state.counters["frames/s"] = frames / elapsed;
    state.counters["real frames/s"] = ideal;
    state.counters["% of real"] = 100.0 * frames / elapsed / ideal;
    state.counters["sound card"] = window->audioEngine()->output()->hasDevice() ? 1 : 0;
    state.SetLabel(window->audioEngine()->output()->driver());
    window->shutdown();
}

BENCHMARK_CAPTURE(BM_WindowFramesWithoutASoundCard, 48k, "zphZXSpectrum48k")
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_WindowFramesWithoutASoundCard, 128k, "zphZXSpectrum128k")
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_WindowFramesWithoutASoundCard, plus3, "zphZXSpectrumPlus3")
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char **argv) {
    if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    zphApplication::prepare();
    zphApplication app(argc, argv);
    zphAudioOutput::prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
