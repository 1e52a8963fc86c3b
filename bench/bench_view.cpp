// The emulation view's cost on the GUI thread: CPU time of the GUI thread per
// drawn frame (upload plus CRT draw plus Qt's composition), with a 48K
// publishing frames. Run it on a display, e.g.
//   xvfb-run -a build/bench/zph_bench_view
// Mesa's llvmpipe rasterises on threads of its own; their time is not
// counted here (the wall time per frame is reported beside it).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

#include <ctime>
#include <memory>

#include "host/zphMainView.h"
#include "spectrum/zphModelRegistry.h"
#include "misc/zphTripleBuffer.h"
#include "spectrum/zphMachineProtocol.h"

namespace {

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void BM_ViewFrame(benchmark::State &state) {
    auto machine = zphCreateMachine("zphZXSpectrum48k");
    machine->setRunning(true);
    QWidget window;
    const int width = int(state.range(0)), height = width * 3 / 4;
    window.resize(width, height);
    auto *view = new zphMainView(&window);
    view->setGeometry(0, 0, width, height);
    view->setMachine(machine);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        state.SkipWithError("no display");
        return;
    }
    view->run(true);
    double cpu = 0, wall = 0;
    uint64_t frames = 0;
    for (auto _ : state) {
        // The machine's frame is not counted: it runs on the work queue.
        view->render();
        const uint64_t draws = view->draws();
        QElapsedTimer timer;
        timer.start();
        const double start = threadCpuSeconds();
        while (view->draws() == draws && timer.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        cpu += threadCpuSeconds() - start;
        wall += double(timer.nsecsElapsed()) * 1e-9;
        ++frames;
        state.SetIterationTime(threadCpuSeconds() - start);
    }
    state.counters["gui_ms_per_frame"] = frames ? 1000.0 * cpu / double(frames) : 0.0;
    state.counters["wall_ms_per_frame"] = frames ? 1000.0 * wall / double(frames) : 0.0;
}

}  // namespace

BENCHMARK(BM_ViewFrame)->Arg(768)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
