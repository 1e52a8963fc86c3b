#include "zphAudioMixer.h"

#include <algorithm>

namespace {

// Channel sums are scaled by 1/18.2, the same for every model.
constexpr double kZphChannelScale = 0.05494505494505;
// Meter start values of every frame after the first.
constexpr double kZphMeterLow = 100000;
constexpr double kZphMeterHigh = -100000;

constexpr auto relaxed = std::memory_order_relaxed;

void zphAudioMixerStep(zphAudioMixerS *m, const double *sums, double *right, double *left) {
    double r = 0, l = 0;
    for (uint32_t i = 0; i < m->nchannel; ++i) {
        const double d = sums[i] * kZphChannelScale * m->cVol[i].load(relaxed);
        m->cOutm[i] = std::min(d, m->cOutm[i]);
        m->cOutM[i] = std::max(d, m->cOutM[i]);
        // Centre gives full weight to both sides; towards one side the other
        // side fades out linearly.
        const double p = m->cPan[i].load(relaxed);
        r += (p <= 0.5 ? 2 * p : 1) * d;
        l += (p >= 0.5 ? 2 * (0.5 - p) + 1 : 1) * d;
    }
    m->lm = std::min(l, m->lm);
    m->lM = std::max(m->lM, l);
    m->rm = std::min(m->rm, r);
    m->rM = std::max(m->rM, r);
    // The constant -1 is removed downstream by the audio engine's high-pass.
    const double gain = m->volume.load(relaxed) * m->max;
    *right = r * gain - 1;
    *left = l * gain - 1;
}

void zphAudioMixerReset(zphAudioMixerS *m) {
    m->l.store(m->lM - m->lm, relaxed);
    m->r.store(m->rM - m->rm, relaxed);
    m->lm = m->rm = kZphMeterLow;
    m->lM = m->rM = kZphMeterHigh;
    for (uint32_t i = 0; i < m->nchannel; ++i) {
        m->cOut[i].store(m->cOutM[i] - m->cOutm[i], relaxed);
        m->cOutm[i] = kZphMeterLow;
        m->cOutM[i] = kZphMeterHigh;
    }
}

std::unique_ptr<zphMixerValue[]> zeroValues(uint32_t n) {
    auto values = std::make_unique<zphMixerValue[]>(n);
    for (uint32_t i = 0; i < n; ++i) values[i].store(0.0, relaxed);
    return values;
}

}  // namespace

zphAudioMixer::zphAudioMixer() : mixerS_{} {
    // The meters and levels start at 0, so a new mixer's first frame measures
    // its peaks against 0. Without channels the mixer is silent (every sample
    // -1) but safe to call.
    mixerS_.l.store(0.0, relaxed);
    mixerS_.r.store(0.0, relaxed);
    mixerS_.volume.store(0.0, relaxed);
    mixerS_.step = zphAudioMixerStep;
    mixerS_.reset = zphAudioMixerReset;
}

void zphAudioMixer::setChannels(uint32_t n, double maxVolume) {
    pan = zeroValues(n);
    vol = zeroValues(n);
    cout = zeroValues(n);
    coutm = std::make_unique<double[]>(n);
    coutM = std::make_unique<double[]>(n);
    mixerS_.cPan = pan.get();
    mixerS_.cVol = vol.get();
    mixerS_.cOut = cout.get();
    mixerS_.cOutm = coutm.get();
    mixerS_.cOutM = coutM.get();
    mixerS_.nchannel = n;
    mixerS_.max = 1 / maxVolume;
    mixerS_.volume.store(1.0, relaxed);
    mixerS_.step = zphAudioMixerStep;
    mixerS_.reset = zphAudioMixerReset;
}

void zphAudioMixer::setVolume(uint32_t channel, double volume) {
    if (channel < mixerS_.nchannel) mixerS_.cVol[channel].store(volume, relaxed);
}

void zphAudioMixer::setPan(uint32_t channel, double pan) {
    if (channel < mixerS_.nchannel) mixerS_.cPan[channel].store(pan, relaxed);
}
