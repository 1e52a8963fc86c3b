#include "zphAudioOutput.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <pthread.h>

namespace {

// The device period asked for: 240 frames at 48 kHz is 5 ms, a whole number
// of milliseconds (the dummy and disk drivers sleep whole milliseconds), and
// at most 2 x 882 frames at 192 kHz per callback, so one callback never
// drains more than a quarter of a machine frame from the ring.
constexpr int kWantedRate = 48000;
constexpr int kWantedPeriod = 240;

// The null sink's period: 5 ms of 192 kHz frames (the most it pulls at once
// when it is on time).
constexpr uint32_t kSinkFrames = 960;

void setSdlHints() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Zephyrine");
}

// The thread of prepare; joined by the first wait, or at exit.
struct Preparation {
    std::mutex lock;
    std::thread thread;
    bool started = false;
    ~Preparation() {
        if (thread.joinable()) thread.join();
    }
};

Preparation &preparation() {
    static Preparation value;
    return value;
}

}  // namespace

void zphAudioOutput::prepare() {
    Preparation &p = preparation();
    std::lock_guard<std::mutex> guard(p.lock);
    if (p.started) return;
    p.started = true;
    p.thread = std::thread([] {
        setSdlHints();
        SDL_InitSubSystem(SDL_INIT_AUDIO);  // a failure shows again, and is told, at open
        SDL_TLSCleanup();  // this thread's error text and other state, which SDL keeps per thread
    });
}

void zphAudioOutput::awaitPrepared() {
    Preparation &p = preparation();
    std::lock_guard<std::mutex> guard(p.lock);
    if (p.thread.joinable()) p.thread.join();
}

zphAudioOutput::zphAudioOutput(zphRenderCallback render_, void *context_)
    : render(render_),
      context(context_),
      highPass_(zphResonantFilter::Kind::highPass, kRenderRate, 50.0),
      lowPass_(zphResonantFilter::Kind::lowPass, kRenderRate, 5000.0),
      slice(kMaxFramesPerSlice * 2),
      pcm(kMaxFramesPerSlice * 2) {}

zphAudioOutput::~zphAudioOutput() {
    stop();
    if (device) SDL_CloseAudioDevice(device);
    if (stream) SDL_FreeAudioStream(stream);
    if (sdlAudio) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void zphAudioOutput::openDevice() {
    SDL_AudioSpec want{}, have{};
    want.freq = kWantedRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = kWantedPeriod;
    want.callback = &zphAudioOutput::sdlCallback;
    want.userdata = this;
    // SDL converts the format and channels if the card differs; the rate is
    // the card's own, and our stream converts to it.
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device == 0) {
        error = SDL_GetError();
        return;
    }
    rate = have.freq;
    period = have.samples;
    stream = SDL_NewAudioStream(AUDIO_F32SYS, 2, kRenderRate, AUDIO_F32SYS, 2, rate);
    if (!stream) {
        error = SDL_GetError();
        SDL_CloseAudioDevice(device);
        device = 0;
    }
}

bool zphAudioOutput::open(Kind kind) {
    if (device || started()) return hasDevice();
    if (kind == Kind::device) {
        awaitPrepared();
        setSdlHints();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            error = SDL_GetError();
        } else {
            sdlAudio = true;
            if (const char *name = SDL_GetCurrentAudioDriver()) driverName = name;
            if (driverName == "dummy") {
                // It plays into nothing and paces its callbacks by sleeps
                // that add up slow: the null sink keeps the time instead.
                error = "SDL's dummy driver";
            } else {
                openDevice();
            }
        }
    }
    manual = kind == Kind::manual;
    if (!device) {
        driverName = manual ? "manual" : "null";
        rate = kRenderRate;
        period = 0;
    }
    start();
    return hasDevice();
}

void zphAudioOutput::start() {
    if (started_.exchange(true)) return;
    if (device) {
        SDL_PauseAudioDevice(device, 0);
    } else if (!manual) {
        sinkStop.store(false, std::memory_order_release);
        sink = std::thread([this] { nullSinkLoop(); });
    }
}

void zphAudioOutput::stop() {
    if (!started_.exchange(false)) return;
    if (device) {
        // SDL holds the device lock around the callback: once pausing
        // returns, no callback is running.
        SDL_PauseAudioDevice(device, 1);
    } else {
        sinkStop.store(true, std::memory_order_release);
        if (sink.joinable()) sink.join();
    }
}

void zphAudioOutput::pull(float *out, uint32_t frames) {
    while (frames > 0) {
        const uint32_t n = std::min(frames, kMaxFramesPerSlice);
        render(context, n, pcm.data());
        for (uint32_t i = 0; i < 2 * n; ++i) out[i] = float(pcm[i]) * (1.0f / 32768.0f);
        highPass_.process(out, int(n));
        lowPass_.process(out, int(n));
        out += 2 * n;
        frames -= n;
    }
}

void zphAudioOutput::sdlCallback(void *userdata, uint8_t *out, int len) {
    static_cast<zphAudioOutput *>(userdata)->fill(out, len);
}

void zphAudioOutput::fill(uint8_t *out, int len) {
    constexpr int kFrameBytes = 2 * int(sizeof(float));
    // Pull just enough 192 kHz frames for the stream to cover this period.
    for (int guard = 0; guard < 64; ++guard) {
        const int available = SDL_AudioStreamAvailable(stream);
        if (available >= len) break;
        const double missing = double(len - available) / kFrameBytes;
        const uint32_t frames = uint32_t(std::clamp(missing * kRenderRate / rate + 1.0, 1.0,
                                                    double(kMaxFramesPerSlice)));
        pull(slice.data(), frames);
        SDL_AudioStreamPut(stream, slice.data(), int(frames) * kFrameBytes);
    }
    const int got = std::max(0, SDL_AudioStreamGet(stream, out, len));
    if (got < len) std::memset(out + got, 0, size_t(len - got));
}

void zphAudioOutput::nullSinkLoop() {
    pthread_setname_np(pthread_self(), "zphNullSink");
    using clock = std::chrono::steady_clock;
    std::vector<float> scratch(kSinkFrames * 2);
    zphPaceInRealTime(
        sinkPacer, kSinkFrames,
        [] { return int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now().time_since_epoch()).count()); },
        [](int64_t until) { std::this_thread::sleep_until(clock::time_point(std::chrono::nanoseconds(until))); },
        [&](uint32_t frames) { pull(scratch.data(), frames); },
        [this] { return !sinkStop.load(std::memory_order_acquire); });
}
