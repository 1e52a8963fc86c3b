#include "zphSound.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "misc/zphResourceDirectory.h"
#include "platform/zphAudioOutput.h"

namespace {

constexpr int kRate = 48000;

std::vector<std::string> &log() {
    static std::vector<std::string> entries;
    return entries;
}

uint64_t nowMs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// The effects device, opened once; 0 when there is none (no sound card and
// no dummy driver): effects are then silent.
SDL_AudioDeviceID device() {
    static SDL_AudioDeviceID id = [] {
        zphAudioOutput::awaitPrepared();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return SDL_AudioDeviceID(0);
        SDL_AudioSpec want{};
        want.freq = kRate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        return SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    }();
    return id;
}

}  // namespace

zphSound::zphSound(std::string name) : name_(std::move(name)) {
    const std::string path = zphResourceDirectory() + "/sounds/" + name_ + ".wav";
    SDL_AudioSpec spec{};
    Uint8 *buffer = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV(path.c_str(), &spec, &buffer, &length)) return;
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_S16SYS, 2, kRate) >= 0) {
        std::vector<uint8_t> work(size_t(length) * size_t(cvt.len_mult));
        std::copy(buffer, buffer + length, work.begin());
        cvt.len = int(length);
        cvt.buf = work.data();
        if (cvt.needed == 0 || SDL_ConvertAudio(&cvt) == 0) {
            const size_t bytes = cvt.needed ? size_t(cvt.len_cvt) : size_t(length);
            samples.resize(bytes / 2);
            std::memcpy(samples.data(), work.data(), samples.size() * 2);
        }
    }
    SDL_FreeWAV(buffer);
}

zphSound::~zphSound() = default;

bool zphSound::isPlaying() const { return nowMs() < endsAt; }

bool zphSound::play() {
    if (isPlaying()) {
        log().push_back(name_ + " refused");
        return false;
    }
    log().push_back(name_ + " play");
    if (samples.empty()) return true;
    endsAt = nowMs() + samples.size() / 2 * 1000 / kRate;
    if (const SDL_AudioDeviceID id = device()) {
        SDL_QueueAudio(id, samples.data(), Uint32(samples.size() * 2));
        SDL_PauseAudioDevice(id, 0);
    }
    return true;
}

const std::vector<std::string> &zphSound::playLog() { return log(); }

void zphSound::clearPlayLog() { log().clear(); }
