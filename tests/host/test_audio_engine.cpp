// The audio engine's render callback and frame step, driven by hand (the
// output pulls nothing), with a 48K machine behind a counting producer.
#include <gtest/gtest.h>
#include <SDL.h>
#include <cstdlib>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "host/audio/zphAudioEngine.h"
#include "host/audio/zphMachineFrameProducer.h"
#include "patience.h"
#include "spectrum/zphSpectrumRecord.h"
#include "temp_folder.h"
#include "spectrum/zphModelRegistry.h"
#include "platform/zphSerialQueue.h"
#include "spectrum/zphMachineProtocol.h"

namespace {

class CountingProducer : public zphMachineFrameProducer {
public:
    bool render() override {
        ++renders;
        return zphMachineFrameProducer::render();
    }
    void frameDone() override { ++framesDone; }
    std::atomic<int> renders{0}, framesDone{0};
};

// Holds a serial queue's thread until released (or destroyed).
class QueueGate {
public:
    explicit QueueGate(zphSerialQueue &queue) : state(std::make_shared<State>()) {
        queue.async([state = state] {
            std::unique_lock<std::mutex> guard(state->lock);
            state->wake.wait(guard, [&] { return state->open; });
        });
    }
    ~QueueGate() { release(); }
    void release() {
        std::lock_guard<std::mutex> guard(state->lock);
        state->open = true;
        state->wake.notify_all();
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable wake;
        bool open = false;
    };
    std::shared_ptr<State> state;
};

struct EngineFixture : ::testing::Test {
    void SetUp() override {
        machine = zphCreateMachine("zphZXSpectrum48k");
        machine->setRunning(true);
        producer = std::make_shared<CountingProducer>();
        producer->setMachine(machine);
        queue = std::make_shared<zphSerialQueue>("WarpQueue");
        engine = zphAudioEngine::create();
        engine->setMainView(producer);
        engine->setup(queue, zphAudioOutput::Kind::manual);
        engine->play();
    }
    void TearDown() override {
        engine->stop();
        queue->sync([] {});
    }
    // Fills the ring with `count` samples of value 1000.
    void fill(uint32_t count) {
        std::vector<int16_t> samples(count, 1000);
        ASSERT_EQ(engine->queue()->write(samples.data(), count), int(count));
    }
    int callback(uint32_t frames, std::vector<int16_t> &out) {
        out.assign(2 * frames + 16, int16_t(0x7777));
        return zphAudioEngine::render(engine.get(), frames, out.data());
    }

    std::shared_ptr<zphMachineProtocol> machine;
    std::shared_ptr<CountingProducer> producer;
    std::shared_ptr<zphSerialQueue> queue;
    std::shared_ptr<zphAudioEngine> engine;
};

}  // namespace

TEST_F(EngineFixture, SchedulesAStepOnlyWhenLessThanAFrameIsLeft) {
    QueueGate gate(*queue);
    std::vector<int16_t> out;
    fill(7680 + 1764);
    callback(882, out);  // leaves exactly 7680
    EXPECT_EQ(engine->queue()->used(), 7680);
    EXPECT_EQ(engine->stats().stepsScheduled, 0u) << "a whole frame left: no step";
    fill(1763);
    callback(882, out);  // leaves 7679
    EXPECT_EQ(engine->queue()->used(), 7679);
    EXPECT_EQ(engine->stats().stepsScheduled, 1u) << "less than a frame left: one step";
}

TEST_F(EngineFixture, AShortReadIsFollowedBySilenceAndNothingPastTheBuffer) {
    QueueGate gate(*queue);
    fill(1000);
    std::vector<int16_t> out;
    callback(882, out);
    for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(out[i], 1000) << i;
    for (size_t i = 1000; i < 1764; ++i) ASSERT_EQ(out[i], 0) << "zero tail at " << i;
    for (size_t i = 1764; i < out.size(); ++i) ASSERT_EQ(out[i], int16_t(0x7777)) << "guard at " << i;
    EXPECT_EQ(engine->stats().underruns, 1u);
}

TEST_F(EngineFixture, SilentAndSchedulesNothingUnlessPlayingARunningMachine) {
    QueueGate gate(*queue);
    struct Case {
        const char *name;
        bool playing, running, paused;
    };
    const Case cases[] = {
        {"not playing", false, true, false},
        {"machine paused", true, true, true},
        {"machine off", true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        engine->setPlaying(c.playing);
        machine->setPaused(c.paused);
        machine->setRunning(c.running);
        fill(100);
        std::vector<int16_t> out;
        callback(882, out);
        for (size_t i = 0; i < 1764; ++i) ASSERT_EQ(out[i], 0) << i;
        EXPECT_EQ(out[1764], int16_t(0x7777));
        EXPECT_EQ(engine->stats().stepsScheduled, 0u);
        std::vector<int16_t> drain(100);
        engine->queue()->read(drain.data(), 100);
    }
}

TEST_F(EngineFixture, PlayAndStopTwiceChangeNothingMore) {
    engine->play();
    EXPECT_TRUE(engine->playing());
    engine->stop();
    engine->stop();
    EXPECT_FALSE(engine->playing());
    engine->play();
    engine->play();
    EXPECT_TRUE(engine->playing());
    EXPECT_DOUBLE_EQ(engine->lowPassFilter(), 5000);
    EXPECT_DOUBLE_EQ(engine->highPassFilter(), 50);
}

// While the work queue is stalled, callbacks keep finding the ring low, yet
// only one step waits; when the queue runs again, one frame runs, not a burst.
TEST_F(EngineFixture, AStalledQueueHoldsOnlyOnePendingStep) {
    auto gate = std::make_unique<QueueGate>(*queue);
    std::vector<int16_t> out;
    for (int i = 0; i < 100; ++i) callback(480, out);
    EXPECT_EQ(engine->stats().stepsScheduled, 1u);
    EXPECT_EQ(engine->stats().maxPending, 1);
    gate.reset();
    queue->sync([] {});
    EXPECT_EQ(producer->renders.load(), 1);
    EXPECT_EQ(engine->queue()->used(), 7680) << "the one frame's samples";
    EXPECT_EQ(producer->framesDone.load(), 1);
    // The ring is full enough again: the next callbacks schedule the next
    // step only once less than a frame is left.
    callback(480, out);
    queue->sync([] {});
    EXPECT_EQ(engine->stats().stepsScheduled, 2u);
}

TEST_F(EngineFixture, AStepThatRanNoFrameWritesNoStaleSound) {
    QueueGate *gate = new QueueGate(*queue);
    std::vector<int16_t> out;
    callback(480, out);
    ASSERT_EQ(engine->stats().stepsScheduled, 1u);
    machine->setPaused(true);  // paused between the callback and the step
    delete gate;
    queue->sync([] {});
    EXPECT_EQ(producer->renders.load(), 1);
    EXPECT_EQ(engine->queue()->used(), 0);
    EXPECT_EQ(producer->framesDone.load(), 0);
}

TEST_F(EngineFixture, TheStepWritesTheFramesSamples) {
    std::vector<int16_t> out, frame(7680), expected(7680);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        callback(480, out);  // the ring is empty: one step
        queue->sync([] {});
        machine->copyAudioBuffer(expected.data());
        ASSERT_EQ(engine->queue()->read(frame.data(), 7680), 7680);
        EXPECT_EQ(frame, expected);
        EXPECT_EQ(engine->queue()->used(), 0);
    }
    EXPECT_EQ(producer->framesDone.load(), 3);
}

// The output's converter pulls the render callback in slices of at most 882
// frames.
TEST(AudioOutput, PullsInSlicesOfAtMost882Frames) {
    static std::vector<uint32_t> calls;
    calls.clear();
    auto render = [](void *, uint32_t frames, int16_t *buffer) {
        calls.push_back(frames);
        std::memset(buffer, 0, frames * 4);
        return 0;
    };
    zphAudioOutput output(render, nullptr);
    output.open(zphAudioOutput::Kind::manual);
    std::vector<float> out(2 * 2000);
    output.pull(out.data(), 2000);
    EXPECT_EQ(calls, (std::vector<uint32_t>{882, 882, 236}));
}

// The sound set-up started early, from any thread and any number of times,
// is the one the output then opens its device on (SDL's disk driver, which
// writes what it plays into a file of the test's own).
TEST(AudioOutput, OpensItsDeviceOnTheSetUpStartedEarly) {
    const zphtest::TempFolder temp("early");
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", (temp.path() / "played.raw").c_str(), 1);
    std::vector<std::thread> starters;
    for (int i = 0; i < 4; ++i)
        starters.emplace_back([] {
            zphAudioOutput::prepare();
            zphAudioOutput::awaitPrepared();
        });
    for (auto &t : starters) t.join();
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);

    static std::atomic<int> pulls{0};
    auto render = [](void *, uint32_t frames, int16_t *buffer) {
        ++pulls;
        std::memset(buffer, 0, frames * 4);
        return 0;
    };
    {
        zphAudioOutput output(render, nullptr);
        ASSERT_TRUE(output.open(zphAudioOutput::Kind::device)) << output.openError();
        EXPECT_EQ(output.driver(), "disk");
        EXPECT_TRUE(zphtest::waitUntil([] { return pulls.load() > 0; })) << "the device pulls";
    }
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "the early set-up stays up after the output goes";
}

// SDL's dummy driver plays into nothing and keeps no time of its own (its
// callbacks come 3.6 % slow): an engine set up for the device finds no
// device there and runs the null sink, paced at its machine's real frame
// rate (a frame's 3840 pairs at the model's clock over its frame), which
// then runs the machine's frames.
TEST(AudioOutput, SdlsDummyDriverGivesWayToTheNullSinkAtTheMachinesOwnRate) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    zphAudioOutput::awaitPrepared();
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0 && SDL_GetCurrentAudioDriver() &&
        std::string(SDL_GetCurrentAudioDriver()) != "dummy")
        GTEST_SKIP() << "SDL's sound is up on another driver in this process: run this test alone";
    std::string told;
    zphAudioEngine::setNoSoundHandler([&](const std::string &message) { told = message; });
    const struct {
        const char *model;
        double framesPerSecond;
    } models[] = {
        {"zphZXSpectrum48k", 3500000.0 / 69888},
        {"zphZXSpectrum128k", 3546900.0 / 70908},
        {"zphZXSpectrumPlus3", 3546900.0 / 70908},
    };
    for (const auto &m : models) {
        SCOPED_TRACE(m.model);
        auto machine = zphCreateMachine(m.model);
        machine->setRunning(true);
        auto producer = std::make_shared<zphMachineFrameProducer>();
        producer->setMachine(machine);
        auto queue = std::make_shared<zphSerialQueue>("WarpQueue");
        auto engine = zphAudioEngine::create();
        engine->setMainView(producer);
        engine->setup(queue);
        EXPECT_FALSE(engine->output()->hasDevice());
        EXPECT_EQ(engine->output()->driver(), "null");
        EXPECT_NEAR(engine->output()->sinkRate(), m.framesPerSecond * 3840, 1e-6);
        engine->play();
        const auto frames = [&] {
            std::lock_guard<std::recursive_mutex> lock(machine->monitor);
            return machine->spectrum()->frame;
        };
        const int32_t from = frames();
        EXPECT_TRUE(zphtest::waitUntil([&] { return frames() >= from + 5; })) << "frames run";
        engine->stop();
        queue->sync([] {});
        engine->setMainView(nullptr);
    }
    EXPECT_EQ(told, "No sound output; running without sound.");
    zphAudioEngine::setNoSoundHandler(nullptr);
}
