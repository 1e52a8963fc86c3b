// zph-pace: measures how the sound output paces a machine. A 48K runs for
// --seconds (10 by default) with its frames scheduled by the audio engine,
// once on the null sink and once on SDL's dummy driver, and the tool prints
// the frame rate, the underruns after the first second, the most frame steps
// pending at once, and the frames run in the second after a 500 ms stall of
// the work queue. Exits 1 when a figure is outside its bounds.
//
//   zph-pace [--roms DIR] [--seconds S] [--mode null|dummy|both]
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "host/audio/zphAudioEngine.h"
#include "host/audio/zphMachineFrameProducer.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphRomLoader.h"
#include "platform/zphSerialQueue.h"
#include "spectrum/zphMachineProtocol.h"

namespace {

using clock_type = std::chrono::steady_clock;

double since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

struct Bounds {
    double low, high;
};

bool check(const char *what, double value, Bounds bounds, const char *format) {
    const bool ok = value >= bounds.low && value <= bounds.high;
    std::printf("  %-40s ", what);
    std::printf(format, value);
    std::printf("   [%g .. %g] %s\n", bounds.low, bounds.high, ok ? "ok" : "OUT OF BOUNDS");
    return ok;
}

bool measure(const char *name, zphAudioOutput::Kind kind, double seconds, Bounds fpsBounds) {
    std::shared_ptr<zphMachineProtocol> machine = zphCreateMachine("zphZXSpectrum48k");
    auto queue = std::make_shared<zphSerialQueue>("WarpQueue");
    auto producer = std::make_shared<zphMachineFrameProducer>();
    producer->setMachine(machine);
    machine->setRunning(true);

    auto engine = zphAudioEngine::create();
    engine->setMainView(producer);
    engine->setup(queue, kind);
    std::printf("%s: driver %s, device rate %d Hz, period %d frames\n", name,
                engine->output()->driver().c_str(), engine->output()->deviceRate(),
                engine->output()->devicePeriod());
    if (kind == zphAudioOutput::Kind::device && !engine->output()->hasDevice()) {
        std::printf("  no device could be opened (%s)\n", engine->output()->openError().c_str());
        return false;
    }

    const auto start = clock_type::now();
    engine->play();
    std::this_thread::sleep_until(start + std::chrono::seconds(1));
    const zphAudioEngine::Stats atOne = engine->stats();
    std::this_thread::sleep_until(start + std::chrono::duration_cast<clock_type::duration>(
                                              std::chrono::duration<double>(seconds)));
    const double elapsed = since(start);
    const zphAudioEngine::Stats atEnd = engine->stats();

    // A 500 ms stall of the work queue, then the frames of the next second.
    clock_type::time_point stallEnd;
    uint64_t framesAtStallEnd = 0;
    std::mutex stallLock;
    std::condition_variable stallDone;
    bool stalled = false;
    queue->async([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::lock_guard<std::mutex> guard(stallLock);
        stallEnd = clock_type::now();
        framesAtStallEnd = engine->stats().framesRun;
        stalled = true;
        stallDone.notify_one();
    });
    {
        std::unique_lock<std::mutex> guard(stallLock);
        stallDone.wait(guard, [&] { return stalled; });
    }
    std::this_thread::sleep_until(stallEnd + std::chrono::seconds(1));
    const zphAudioEngine::Stats afterStall = engine->stats();
    engine->stop();
    queue->sync([machine] { machine->setPaused(true); });

    bool ok = true;
    ok &= check("frames per second", double(atEnd.framesRun) / elapsed, fpsBounds, "%8.3f");
    std::printf("  %-40s %8.3f s, %llu frames, %llu callbacks\n", "measured over", elapsed,
                static_cast<unsigned long long>(atEnd.framesRun),
                static_cast<unsigned long long>(atEnd.callbacks));
    std::printf("  %-40s %8llu\n", "underruns in the first second",
                static_cast<unsigned long long>(atOne.underruns));
    ok &= check("underruns after the first second", double(atEnd.underruns - atOne.underruns), {0, 0},
                "%8.0f");
    ok &= check("most frame steps pending at once", double(afterStall.maxPending), {0, 1}, "%8.0f");
    ok &= check("frames in the second after a 500 ms stall", double(afterStall.framesRun - framesAtStallEnd),
                {0, 51}, "%8.0f");
    return ok;
}

int usage(const char *error) {
    std::fprintf(stderr, "zph-pace: %s\nusage: zph-pace [--roms DIR] [--seconds S] [--mode null|dummy|both]\n",
                 error);
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    double seconds = 10;
    std::string mode = "both";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--roms" && i + 1 < argc) {
            if (!std::filesystem::is_directory(argv[i + 1])) return usage("no such ROM folder");
            zphSetRomFolder(argv[++i]);
        } else if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
            if (seconds < 2) return usage("--seconds must be at least 2");
        } else if (arg == "--mode" && i + 1 < argc) {
            mode = argv[++i];
        } else {
            return usage(("unknown option " + arg).c_str());
        }
    }
    bool ok = true;
    if (mode == "null" || mode == "both")
        ok &= measure("null sink", zphAudioOutput::Kind::nullSink, seconds, {49.7, 50.3});
    if (mode == "dummy" || mode == "both") {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ok &= measure("SDL dummy driver", zphAudioOutput::Kind::device, seconds, {45, 56});
    }
    std::printf("%s\n", ok ? "all figures within bounds" : "some figures out of bounds");
    return ok ? 0 : 1;
}
