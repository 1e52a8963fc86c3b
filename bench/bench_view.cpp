// The emulation view's cost per drawn frame, with a 48K publishing frames:
// CPU time of the GUI thread and of the whole process (Mesa's llvmpipe
// rasterises on threads of its own) per frame, upload plus CRT draw plus
// Qt's composition of the widget into its window, beside a bare OpenGL
// widget of the same size that only clears (what Qt's composition and the
// swap cost by themselves). Run it on a display, e.g.
//   xvfb-run -a build/bench/zph_bench_view
//   LP_NUM_THREADS=0 xvfb-run -a build/bench/zph_bench_view   (all on the GUI thread)
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QTest>
#include <QWidget>

#include <ctime>
#include <functional>
#include <memory>

#include "host/zphMainView.h"
#include "spectrum/zphModelRegistry.h"
#include "misc/zphTripleBuffer.h"
#include "spectrum/zphMachineProtocol.h"

namespace {

double cpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Frames until the benchmark has its time: `next` asks for one, `drawn`
// counts them. The GUI thread sleeps in its event loop between them.
void measure(benchmark::State &state, const std::function<void()> &next, const std::function<uint64_t()> &drawn) {
    double gui = 0, process = 0, wall = 0;
    uint64_t frames = 0;
    for (auto _ : state) {
        const uint64_t before = drawn();
        QElapsedTimer timer;
        timer.start();
        const double g = cpuSeconds(CLOCK_THREAD_CPUTIME_ID), p = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        next();
        while (drawn() == before && timer.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        gui += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - g;
        process += cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - p;
        wall += double(timer.nsecsElapsed()) * 1e-9;
        ++frames;
        state.SetIterationTime(cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - p);
    }
    const double n = frames ? double(frames) : 1.0;
    state.counters["gui_ms_per_frame"] = 1000.0 * gui / n;
    state.counters["process_ms_per_frame"] = 1000.0 * process / n;
    state.counters["wall_ms_per_frame"] = 1000.0 * wall / n;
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
    // The machine's frame is not counted: it runs on the work queue.
    measure(state, [view] { view->render(); }, [view] { return view->draws(); });
}

// A widget that only clears, drawn on request.
class BareWidget : public QOpenGLWidget {
public:
    using QOpenGLWidget::QOpenGLWidget;
    uint64_t swaps = 0;

protected:
    void paintGL() override {
        context()->functions()->glClearColor(0, 0, 0, 1);
        context()->functions()->glClear(GL_COLOR_BUFFER_BIT);
    }
};

void BM_BareGLWidgetFrame(benchmark::State &state) {
    QWidget window;
    const int width = int(state.range(0)), height = width * 3 / 4;
    window.resize(width, height);
    auto *bare = new BareWidget(&window);
    bare->setGeometry(0, 0, width, height);
    QObject::connect(bare, &QOpenGLWidget::frameSwapped, bare, [bare] { ++bare->swaps; });
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        state.SkipWithError("no display");
        return;
    }
    measure(state, [bare] { bare->update(); }, [bare] { return bare->swaps; });
}

}  // namespace

BENCHMARK(BM_ViewFrame)->Arg(768)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_BareGLWidgetFrame)->Arg(768)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
