#include "zphSound.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

#include "misc/zphResourceDirectory.h"
#include "platform/zphAudioOutput.h"

namespace {

constexpr int kRate = zphSound::kRate;
constexpr double kPi = 3.14159265358979323846;

unsigned long long nowMs() {
    return static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now().time_since_epoch())
                                               .count());
}

// ---- the effects the program makes ----

// A small noise source, the same sequence on every run.
struct Noise {
    uint32_t s = 0x12345678;
    double next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return double(s) / 2147483648.0 - 1.0;
    }
};

std::vector<short> toPcm(const std::vector<double> &v) {
    std::vector<short> out(v.size());
    for (size_t i = 0; i < v.size(); ++i) out[i] = short(std::clamp(v[i], -1.0, 1.0) * 30000.0);
    return out;
}

// A mechanical click: a burst of filtered noise and a low thump, decaying.
void addClick(std::vector<double> &v, double at, double ms, double thumpHz, double gain, Noise &n) {
    const size_t start = size_t(at * kRate), count = size_t(ms * kRate / 1000.0);
    if (v.size() < start + count) v.resize(start + count);
    double lp = 0;
    for (size_t i = 0; i < count; ++i) {
        const double t = double(i) / kRate, env = std::exp(-t * 4000.0 / ms);
        lp += 0.35 * (n.next() - lp);
        v[start + i] += gain * env * (0.6 * lp + 0.5 * std::sin(2 * kPi * thumpHz * t));
    }
}

// A motor: a hum at `hz` with its harmonics and a little brush noise, made
// of whole periods so that it loops without a seam.
std::vector<double> motor(double hz, double seconds, double noise, double warble) {
    const size_t periods = size_t(hz * seconds);
    const size_t count = size_t(double(periods) * kRate / hz);
    std::vector<double> v(count);
    Noise n;
    double lp = 0;
    for (size_t i = 0; i < count; ++i) {
        const double t = double(i) / kRate, p = 2 * kPi * hz * t;
        lp += 0.08 * (n.next() - lp);
        const double w = 1.0 + warble * std::sin(2 * kPi * t / seconds);
        v[i] = 0.18 * w * (std::sin(p) + 0.5 * std::sin(2 * p) + 0.25 * std::sin(3 * p)) + noise * lp;
    }
    return v;
}

std::vector<short> made(const std::string &name) {
    Noise n;
    std::vector<double> v;
    if (name == "Cassette sounds/Button") {
        addClick(v, 0.0, 18, 180, 0.9, n);
        addClick(v, 0.03, 12, 120, 0.5, n);
    } else if (name == "Cassette sounds/Release") {
        addClick(v, 0.0, 12, 240, 0.6, n);
    } else if (name == "Cassette sounds/Eject") {
        addClick(v, 0.0, 20, 150, 0.9, n);
        addClick(v, 0.06, 60, 90, 0.6, n);
        addClick(v, 0.16, 25, 200, 0.5, n);
    } else if (name == "Cassette sounds/Playing") {
        v = motor(75, 1.0, 0.25, 0.05);
    } else if (name == "Cassette sounds/Rew") {
        v = motor(310, 1.0, 0.4, 0.15);
    } else if (name == "Funk") {
        const size_t count = size_t(0.25 * kRate);
        v.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const double t = double(i) / kRate, f = 520.0 - 300.0 * t;
            v[i] = 0.45 * std::exp(-t * 9) * (std::sin(2 * kPi * f * t) + 0.3 * std::sin(6 * kPi * f * t));
        }
    } else if (name == "Disk Sounds/Insert") {
        addClick(v, 0.0, 30, 110, 0.7, n);
        addClick(v, 0.09, 40, 70, 0.9, n);
    } else if (name == "Disk Sounds/Eject") {
        addClick(v, 0.0, 50, 80, 0.9, n);
        addClick(v, 0.07, 25, 160, 0.6, n);
    } else if (name == "Disk Sounds/Switch") {
        addClick(v, 0.0, 8, 400, 0.8, n);
    }
    return toPcm(v);
}

// The file's samples in the mixer's format; empty when there is no such
// file or it does not read.
std::vector<short> fromFile(const std::string &name) {
    const std::string path = zphResourceDirectory() + "/sounds/" + name + ".wav";
    SDL_AudioSpec spec{};
    Uint8 *buffer = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV(path.c_str(), &spec, &buffer, &length)) return {};
    std::vector<short> out;
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_S16SYS, 1, kRate) >= 0) {
        std::vector<uint8_t> work(size_t(length) * size_t(std::max(1, cvt.len_mult)));
        std::copy(buffer, buffer + length, work.begin());
        cvt.len = int(length);
        cvt.buf = work.data();
        if (cvt.needed == 0 || SDL_ConvertAudio(&cvt) == 0) {
            const size_t bytes = cvt.needed ? size_t(cvt.len_cvt) : size_t(length);
            out.resize(bytes / 2);
            std::memcpy(out.data(), work.data(), out.size() * 2);
        }
    }
    SDL_FreeWAV(buffer);
    return out;
}

// ---- the mixer ----

struct Voice {
    std::shared_ptr<const std::vector<short>> pcm;
    const zphSound *sound;
    size_t pos = 0;
    bool looping = false;
};

struct Mixer {
    std::mutex lock;  // voices and the log
    std::vector<Voice> voices;
    std::vector<std::string> log;
    SDL_AudioDeviceID device = 0;
    bool tried = false, muted = false;

    static void callback(void *self, Uint8 *stream, int len) {
        auto *m = static_cast<Mixer *>(self);
        auto *out = reinterpret_cast<int16_t *>(stream);
        const int count = len / 2;
        std::lock_guard<std::mutex> g(m->lock);
        for (int i = 0; i < count; ++i) {
            int sum = 0;
            for (auto &voice : m->voices) {
                if (voice.pos >= voice.pcm->size()) {
                    if (!voice.looping || voice.pcm->empty()) continue;
                    voice.pos = 0;
                }
                sum += (*voice.pcm)[voice.pos++];
            }
            out[i] = int16_t(std::clamp(sum, -32768, 32767));
        }
        std::erase_if(m->voices, [](const Voice &v) { return !v.looping && v.pos >= v.pcm->size(); });
    }

    // Opens the device on first use; a machine without one stays silent.
    void open() {
        if (tried || muted) return;
        tried = true;
        zphAudioOutput::awaitPrepared();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
        SDL_AudioSpec want{}, have{};
        want.freq = kRate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 1024;
        want.callback = &Mixer::callback;
        want.userdata = this;
        device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device) SDL_PauseAudioDevice(device, 0);
    }
};

Mixer &mixer() {
    static Mixer *m = new Mixer;  // lives to the end: the device thread may still call it
    return *m;
}

}  // namespace

zphSound::zphSound(std::string name) : name_(std::move(name)) {
    std::vector<short> pcm = fromFile(name_);
    if (pcm.empty()) pcm = made(name_);
    samples_ = std::make_shared<const std::vector<short>>(std::move(pcm));
}

zphSound::~zphSound() {
    // Its voices keep their samples but not the sound.
    Mixer &m = mixer();
    std::lock_guard<std::mutex> g(m.lock);
    for (auto &voice : m.voices)
        if (voice.sound == this) voice.sound = nullptr;
}

zphSound &zphSound::named(const std::string &name) {
    static auto *sounds = new std::map<std::string, std::unique_ptr<zphSound>>;
    auto it = sounds->find(name);
    if (it == sounds->end()) it = sounds->emplace(name, std::make_unique<zphSound>(name)).first;
    return *it->second;
}

void zphSound::start(bool looping) {
    Mixer &m = mixer();
    m.open();
    std::lock_guard<std::mutex> g(m.lock);
    m.log.push_back((looping ? "loop " : "play ") + name_);
    if (!looping) endsAt = nowMs() + samples_->size() * 1000 / kRate;
    if (samples_->empty() || m.muted || !m.device) return;
    m.voices.push_back({samples_, this, 0, looping});
}

void zphSound::play() { start(false); }

void zphSound::loop() { start(true); }

bool zphSound::playOnce() {
    if (nowMs() < endsAt) {
        Mixer &m = mixer();
        std::lock_guard<std::mutex> g(m.lock);
        m.log.push_back("refuse " + name_);
        return false;
    }
    play();
    return true;
}

void zphSound::stop() {
    Mixer &m = mixer();
    std::lock_guard<std::mutex> g(m.lock);
    m.log.push_back("stop " + name_);
    std::erase_if(m.voices, [&](const Voice &v) { return v.sound == this; });
    endsAt = 0;
}

bool zphSound::isPlaying() const {
    if (nowMs() < endsAt) return true;
    Mixer &m = mixer();
    std::lock_guard<std::mutex> g(m.lock);
    return std::any_of(m.voices.begin(), m.voices.end(), [&](const Voice &v) { return v.sound == this; });
}

void zphSound::setMuted(bool muted) { mixer().muted = muted; }

std::vector<std::string> zphSound::log() {
    Mixer &m = mixer();
    std::lock_guard<std::mutex> g(m.lock);
    return m.log;
}

void zphSound::clearLog() {
    Mixer &m = mixer();
    std::lock_guard<std::mutex> g(m.lock);
    m.log.clear();
}
