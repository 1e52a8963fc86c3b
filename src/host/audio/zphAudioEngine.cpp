#include "zphAudioEngine.h"

#include <cstdio>
#include <cstring>

#include "spectrum/zphMachineProtocol.h"
#include "platform/zphSerialQueue.h"

namespace {

std::mutex noSoundLock;
std::function<void(const std::string &)> noSoundHandler;
bool noSoundTold = false;

void tellNoSound(const std::string &why) {
    std::function<void(const std::string &)> handler;
    {
        std::lock_guard<std::mutex> guard(noSoundLock);
        if (noSoundTold) return;
        noSoundTold = true;
        handler = noSoundHandler;
    }
    const std::string message = "No sound output; running without sound.";
    if (handler) {
        handler(message);
    } else {
        std::fprintf(stderr, "Zephyrine: %s%s%s\n", message.c_str(), why.empty() ? "" : " (",
                     why.empty() ? "" : (why + ")").c_str());
    }
}

}  // namespace

std::shared_ptr<zphAudioEngine> zphAudioEngine::create() {
    return std::shared_ptr<zphAudioEngine>(new zphAudioEngine());
}

zphAudioEngine::~zphAudioEngine() {
    // Closing the output ends the callbacks before the ring goes.
    output_.reset();
}

void zphAudioEngine::setNoSoundHandler(std::function<void(const std::string &)> handler) {
    std::lock_guard<std::mutex> guard(noSoundLock);
    noSoundHandler = std::move(handler);
}

void zphAudioEngine::setMainView(const std::shared_ptr<zphFrameProducer> &view) {
    std::lock_guard<std::recursive_mutex> lock(monitor);
    mainView_ = view;
}

std::shared_ptr<zphFrameProducer> zphAudioEngine::mainView() const {
    std::lock_guard<std::recursive_mutex> lock(const_cast<std::recursive_mutex &>(monitor));
    return mainView_.lock();
}

std::shared_ptr<zphSerialQueue> zphAudioEngine::renderQueue() const {
    std::lock_guard<std::mutex> guard(queueLock);
    return renderQueue_;
}

void zphAudioEngine::setRenderQueue(std::shared_ptr<zphSerialQueue> queue) {
    std::lock_guard<std::mutex> guard(queueLock);
    renderQueue_ = std::move(queue);
}

void zphAudioEngine::setup(std::shared_ptr<zphSerialQueue> queue, zphAudioOutput::Kind kind) {
    if (output_) return;
    setRenderQueue(std::move(queue));
    queue_ = zphSoundQueue::queue();
    output_ = std::make_unique<zphAudioOutput>(&zphAudioEngine::render, this);
    // Without a sound card the machine keeps its own time: a frame's 3840
    // pairs at its clock over its frame.
    if (const std::shared_ptr<zphFrameProducer> view = mainView(); view && view->machine()) {
        const zphSnapshotFamily family = view->machine()->snapshotFamily();
        output_->setSinkRate(uint64_t(kFrameSamples / 2) * uint64_t(family.clockHz), uint64_t(zphFrameLength(family)));
    }
    if (!output_->open(kind) && kind == zphAudioOutput::Kind::device) tellNoSound(output_->openError());
    setLowPassFilter(5000);
    setHighPassFilter(50);
}

void zphAudioEngine::play() {
    if (playing() || !output_) return;
    output_->start();
    setPlaying(true);
}

void zphAudioEngine::stop() {
    if (!playing()) return;
    if (output_) output_->stop();
    setPlaying(false);
}

void zphAudioEngine::setLowPassFilter(double hz) {
    lowPass_.store(hz);
    if (output_) output_->lowPass().setCutoff(hz);
}

void zphAudioEngine::setHighPassFilter(double hz) {
    highPass_.store(hz);
    if (output_) output_->highPass().setCutoff(hz);
}

zphAudioEngine::Stats zphAudioEngine::stats() const {
    Stats s;
    s.callbacks = callbacks.load();
    s.underruns = underruns.load();
    s.stepsScheduled = stepsScheduled.load();
    s.framesRun = framesRun.load();
    s.maxPending = maxPending.load();
    return s;
}

int zphAudioEngine::render(void *context, uint32_t frames, int16_t *buffer) {
    auto *engine = static_cast<zphAudioEngine *>(context);
    std::lock_guard<std::recursive_mutex> lock(engine->monitor);
    engine->callbacks.fetch_add(1, std::memory_order_relaxed);
    const uint32_t samples = 2 * frames;
    const std::shared_ptr<zphFrameProducer> view = engine->mainView_.lock();
    const std::shared_ptr<zphMachineProtocol> machine = view ? view->machine() : nullptr;
    if (!engine->playing() || !machine || !machine->running() || machine->paused()) {
        std::memset(buffer, 0, samples * sizeof(int16_t));
        return 0;
    }
    const int got = engine->queue_->read(buffer, samples);
    if (uint32_t(got) < samples) {
        std::memset(buffer + got, 0, (samples - uint32_t(got)) * sizeof(int16_t));
        engine->underruns.fetch_add(1, std::memory_order_relaxed);
    }
    // One step at a time: while one is pending (the work queue may be
    // stalled) no other is queued behind it.
    if (engine->queue_->used() <= kFrameSamples - 1 && !engine->stepPending.exchange(true)) {
        std::shared_ptr<zphSerialQueue> queue = engine->renderQueue();
        if (!queue) {
            engine->stepPending.store(false);
            return 0;
        }
        const int now = engine->pending.fetch_add(1) + 1;
        int seen = engine->maxPending.load();
        while (now > seen && !engine->maxPending.compare_exchange_weak(seen, now)) {
        }
        engine->stepsScheduled.fetch_add(1, std::memory_order_relaxed);
        queue->async([self = engine->shared_from_this()] { self->frameStep(); });
    }
    return 0;
}

void zphAudioEngine::frameStep() {
    const std::shared_ptr<zphFrameProducer> view = mainView();
    // Samples and the frame hook only for a frame that ran: a machine paused
    // in between would otherwise replay its last frame's sound on resume.
    if (view && view->render()) {
        if (const std::shared_ptr<zphMachineProtocol> machine = view->machine())
            queue_->write(machine->audioBuffer(), kFrameSamples);
        framesRun.fetch_add(1, std::memory_order_relaxed);
        view->frameDone();
    }
    pending.fetch_sub(1);
    stepPending.store(false);
}
