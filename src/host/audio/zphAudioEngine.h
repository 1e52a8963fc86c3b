// Plays one machine's sound through the sound card and, by the card's demand
// for samples, paces the emulation: every frame of a machine window that is
// not warping is started from the engine's render callback.
//
//   auto engine = zphAudioEngine::create();
//   engine->setMainView(view->producer());
//   engine->setup(warpQueue);   // the output runs, silent
//   engine->play();             // pulls samples, schedules frames
//
// The render callback (audio thread) reads 2n samples from the sound ring
// and, when the ring then holds 7679 samples or fewer (less than one frame),
// schedules one frame step on the work queue. The step runs the view's
// producer step, writes the frame's 7680 samples into the ring and posts the
// machine window's frameDone. At most one step is pending at a time, so a
// stalled work queue never leaves a burst of frames behind it.
//
// Threads: render on the audio thread, holding `monitor`; steps on the work
// queue; everything else on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/zphAudioOutput.h"
#include "zphFrameProducer.h"
#include "misc/zphSoundQueue.h"

class zphSerialQueue;

class zphAudioEngine : public std::enable_shared_from_this<zphAudioEngine> {
public:
    // Samples in one machine frame: 3840 stereo pairs, 20 ms at 192 kHz.
    static constexpr int kFrameSamples = 7680;

    // A silent engine; nothing is built until setup.
    static std::shared_ptr<zphAudioEngine> create();
    ~zphAudioEngine();
    zphAudioEngine(const zphAudioEngine &) = delete;
    zphAudioEngine &operator=(const zphAudioEngine &) = delete;

    // The view whose machine supplies the samples (kept weakly).
    void setMainView(const std::shared_ptr<zphFrameProducer> &view);
    std::shared_ptr<zphFrameProducer> mainView() const;

    // Keeps the queue, makes the ring, opens and starts the output, and sets
    // the cut-offs to 5000 Hz (low-pass) and 50 Hz (high-pass); playing stays
    // off. With no audio device the null sink runs instead, at the view's
    // machine's real frame rate (set the view first), and the no-sound
    // handler is told once per process.
    void setup(std::shared_ptr<zphSerialQueue> queue,
               zphAudioOutput::Kind kind = zphAudioOutput::Kind::device);
    void play();
    void stop();
    bool playing() const { return playing_.load(std::memory_order_acquire); }
    void setPlaying(bool playing) { playing_.store(playing, std::memory_order_release); }

    std::shared_ptr<zphSerialQueue> renderQueue() const;
    void setRenderQueue(std::shared_ptr<zphSerialQueue> queue);

    void setLowPassFilter(double hz);
    void setHighPassFilter(double hz);
    double lowPassFilter() const { return lowPass_.load(); }
    double highPassFilter() const { return highPass_.load(); }

    zphSoundQueue *queue() const { return queue_.get(); }
    zphAudioOutput *output() const { return output_.get(); }

    // The render callback: fills `frames` stereo frames of `buffer`.
    static int render(void *context, uint32_t frames, int16_t *buffer);

    // Counters for the pacing tools and tests, all since setup.
    struct Stats {
        uint64_t callbacks = 0;       // render calls
        uint64_t underruns = 0;       // playing calls that found fewer samples than asked
        uint64_t stepsScheduled = 0;  // frame steps dispatched
        uint64_t framesRun = 0;       // steps that ran a frame
        int maxPending = 0;           // most steps pending at once
    };
    Stats stats() const;

    // Told once per process when no audio device could be opened; by default
    // it prints the message on the standard error.
    static void setNoSoundHandler(std::function<void(const std::string &)> handler);

    // Held by the render callback for each call.
    std::recursive_mutex monitor;

private:
    zphAudioEngine() = default;
    void frameStep();

    std::weak_ptr<zphFrameProducer> mainView_;  // guarded by monitor
    std::shared_ptr<zphSerialQueue> renderQueue_;  // guarded by queueLock
    mutable std::mutex queueLock;
    std::unique_ptr<zphSoundQueue> queue_;
    std::unique_ptr<zphAudioOutput> output_;
    std::atomic<bool> playing_{false};
    std::atomic<double> lowPass_{5000.0}, highPass_{50.0};
    std::atomic<bool> stepPending{false};

    std::atomic<uint64_t> callbacks{0}, underruns{0}, stepsScheduled{0}, framesRun{0};
    std::atomic<int> pending{0}, maxPending{0};
};
