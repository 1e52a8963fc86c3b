// The sound card side of the audio engine: an SDL2 output device at the
// card's own rate, fed by a converter that pulls a render callback at 192000
// Hz (signed 16-bit interleaved stereo) in slices of at most 882 frames,
// passes them through the high-pass and then the low-pass filter, and
// resamples them to the card through an SDL_AudioStream.
//
//   render (192 kHz S16) -> high-pass -> low-pass -> SDL_AudioStream -> card
//
// When no audio device can be opened, or SDL's dummy driver is the one it
// has (a driver that plays into nothing and keeps no time of its own), a
// null sink on a thread of its own pulls the same path in real time (about
// 960 frames every 5 ms, at the sink's rate: by default 192000 a second,
// the machine's own where its engine sets it) and discards it, so a machine
// paced by its sound runs at its real frame rate.
//
// The render callback runs on the SDL audio thread (or the null sink's); it
// must fill all 2 x frames samples.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zphRealTimePacer.h"
#include "zphResonantFilter.h"

struct _SDL_AudioStream;

// Fills `frames` stereo frames (2 x frames samples) at 192 kHz; returns 0.
using zphRenderCallback = int (*)(void *context, uint32_t frames, int16_t *buffer);

class zphAudioOutput {
public:
    static constexpr int kRenderRate = 192000;
    static constexpr uint32_t kMaxFramesPerSlice = 882;

    // device: the default output device, or the null sink when none opens;
    // nullSink: the null sink directly; manual: nothing pulls, the owner
    // calls pull itself (tests, offline rendering).
    enum class Kind { device, nullSink, manual };

    // Starts SDL's sound set-up (its drivers look for the sound server and
    // the cards) on a thread of its own, so that it runs beside the rest of
    // the program's start-up; the subsystem then stays up until the process
    // ends. Once per process; later calls do nothing.
    static void prepare();
    // Waits for that set-up, if one was started. Everything that calls SDL
    // waits first (SDL's set-up is not safe from two threads at once); open
    // does it itself.
    static void awaitPrepared();

    zphAudioOutput(zphRenderCallback render, void *context);
    ~zphAudioOutput();
    zphAudioOutput(const zphAudioOutput &) = delete;
    zphAudioOutput &operator=(const zphAudioOutput &) = delete;

    // Opens the output of the kind asked for; pulling starts at once.
    // Returns true when a device was opened.
    bool open(Kind kind = Kind::device);
    // The null sink's pace: numerator / denominator frames (at 192 kHz) a
    // second; before open.
    void setSinkRate(uint64_t numerator, uint64_t denominator) { sinkPacer.setRate(numerator, denominator); }
    double sinkRate() const { return sinkPacer.rate(); }
    // Starts and stops pulling. stop returns after a callback under way has
    // finished, so no render call is made after it.
    void start();
    void stop();
    bool started() const { return started_.load(std::memory_order_acquire); }

    bool hasDevice() const { return device != 0; }
    // The device's rate and frames per device period (0 for the null sink),
    // the driver's name and, when open fell back, why.
    int deviceRate() const { return rate; }
    int devicePeriod() const { return period; }
    const std::string &driver() const { return driverName; }
    const std::string &openError() const { return error; }

    zphResonantFilter &highPass() { return highPass_; }
    zphResonantFilter &lowPass() { return lowPass_; }

    // Pulls `frames` frames at 192 kHz through the callback and the filters
    // into `out` (interleaved floats, full scale 1.0), in slices of at most
    // 882 frames. The SDL callback and the null sink both use it.
    void pull(float *out, uint32_t frames);

private:
    // Opens the default device and the stream to its rate (device stays 0,
    // and error says why, when it cannot).
    void openDevice();
    static void sdlCallback(void *userdata, uint8_t *stream, int len);
    void fill(uint8_t *stream, int len);
    void nullSinkLoop();

    zphRenderCallback render;
    void *context;
    zphResonantFilter highPass_, lowPass_;
    bool sdlAudio = false;
    uint32_t device = 0;
    _SDL_AudioStream *stream = nullptr;
    int rate = 0, period = 0;
    std::string driverName, error;
    std::vector<float> slice;
    std::vector<int16_t> pcm;
    std::atomic<bool> started_{false};
    bool manual = false;
    std::atomic<bool> sinkStop{false};
    zphRealTimePacer sinkPacer{kRenderRate, 1};
    std::thread sink;
};
