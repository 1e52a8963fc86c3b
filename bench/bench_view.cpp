// The emulation view's cost per drawn frame, with a 48K publishing frames
// that each change its picture (a byte of the screen a frame): CPU time of
// the GUI thread and of the whole process (Mesa's llvmpipe rasterises on
// threads of its own) per frame, upload plus CRT passes plus the swap of its
// native window; and per frame that leaves the picture as it is, which the
// view takes and does not draw. Beside it, for reference at the same size:
// a bare native OpenGL window that only clears (the swap by itself), one
// that draws one linearly filtered texture over itself (the least any
// picture scaled to the window costs), and a bare OpenGL widget that only
// clears (Qt's composition of widget textures into their window, which the
// view no longer goes through). Run it on a display, e.g.
//   xvfb-run -a build/bench/zph_bench_view
//   LP_NUM_THREADS=0 xvfb-run -a build/bench/zph_bench_view   (all on the GUI thread)
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QOpenGLWindow>
#include <QOpenGLShaderProgram>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include "host/zphMainView.h"
#include "spectrum/zphModelRegistry.h"
#include "misc/zphTripleBuffer.h"
#include "spectrum/zphMachineProtocol.h"
#include "z80/z80.h"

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

// Shows the window; false, with the benchmark skipped, without a display.
bool shown(QWidget &window, benchmark::State &state) {
    window.show();
    if (QTest::qWaitForWindowExposed(&window)) return true;
    state.SkipWithError("no display");
    return false;
}

// state.range(1): 1 when each frame changes the picture, 0 when none does.
void BM_ViewFrame(benchmark::State &state) {
    auto machine = zphCreateMachine("zphZXSpectrum48k");
    machine->setRunning(true);
    for (int i = 0; i < 100; ++i) machine->doFrame(true);  // past the memory test
    QWidget window;
    const int width = int(state.range(0)), height = width * 3 / 4;
    window.resize(width, height);
    auto *view = new zphMainView(&window);
    view->setGeometry(0, 0, width, height);
    view->setMachine(machine);
    if (!shown(window, state)) return;
    view->run(true);
    const bool changing = state.range(1) != 0;
    uint8_t *screen = machine->cpuRecord()->writePages[1];  // 0x4000
    // The machine's frame is not counted: it runs on the work queue.
    measure(
        state,
        [view, screen, changing] {
            if (changing) ++screen[0];
            view->render();
        },
        [view] { return view->taken(); });
    state.counters["draws_per_frame"] = double(view->draws()) / double(std::max<uint64_t>(1, view->taken()));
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
    if (!shown(window, state)) return;
    measure(state, [bare] { bare->update(); }, [bare] { return bare->swaps; });
}

// A native window in a widget, as the view's picture is, that clears and,
// when asked, draws a 384 x 288 texture over itself with linear filtering.
class BareWindow : public QOpenGLWindow {
public:
    explicit BareWindow(bool textured) : textured(textured) {}
    uint64_t swaps = 0;

protected:
    void initializeGL() override {
        if (!textured) return;
        program.addShaderFromSourceCode(QOpenGLShader::Vertex,
                                        "attribute vec2 pos; varying vec2 tc;"
                                        "void main() { tc = pos * 0.5 + 0.5; gl_Position = vec4(pos, 0.0, 1.0); }");
        program.addShaderFromSourceCode(QOpenGLShader::Fragment,
                                        "uniform sampler2D t; varying vec2 tc;"
                                        "void main() { gl_FragColor = texture2D(t, tc); }");
        program.bindAttributeLocation("pos", 0);
        program.link();
        QOpenGLFunctions *f = context()->functions();
        f->glGenTextures(1, &texture);
        f->glBindTexture(GL_TEXTURE_2D, texture);
        std::vector<unsigned char> pixels(384 * 288 * 4);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 7);
        f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 384, 288, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    void paintGL() override {
        QOpenGLFunctions *f = context()->functions();
        f->glClearColor(0, 0, 0, 1);
        f->glClear(GL_COLOR_BUFFER_BIT);
        if (!textured) return;
        program.bind();
        f->glBindTexture(GL_TEXTURE_2D, texture);
        static const float corners[8] = {-1, -1, 1, -1, 1, 1, -1, 1};
        f->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, corners);
        f->glEnableVertexAttribArray(0);
        f->glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    }

private:
    bool textured;
    QOpenGLShaderProgram program;
    GLuint texture = 0;
};

void BM_BareGLWindowFrame(benchmark::State &state) {
    QWidget window;
    const int width = int(state.range(0)), height = width * 3 / 4;
    window.resize(width, height);
    auto *bare = new BareWindow(state.range(1) != 0);
    QWidget *holder = QWidget::createWindowContainer(bare, &window);
    holder->setGeometry(0, 0, width, height);
    QObject::connect(bare, &QOpenGLWindow::frameSwapped, bare, [bare] { ++bare->swaps; });
    if (!shown(window, state)) return;
    measure(state, [bare] { bare->update(); }, [bare] { return bare->swaps; });
}

}  // namespace

BENCHMARK(BM_ViewFrame)->Args({768, 1})->Args({768, 0})->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_BareGLWindowFrame)->Args({768, 0})->Args({768, 1})->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_BareGLWidgetFrame)->Arg(768)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
