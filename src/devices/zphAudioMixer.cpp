#include "zphAudioMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Channel sums are scaled by 1/18.2, the same for every model.
constexpr double kZphChannelScale = 0.05494505494505;
// Meter start values of every frame after the first.
constexpr double kZphMeterLow = 100000;
constexpr double kZphMeterHigh = -100000;

constexpr auto relaxed = std::memory_order_relaxed;

// Centre gives full weight to both sides; towards one side the other side
// fades out linearly.
inline double rightWeight(double pan) { return pan <= 0.5 ? 2 * pan : 1; }
inline double leftWeight(double pan) { return pan >= 0.5 ? 2 * (0.5 - pan) + 1 : 1; }

void zphAudioMixerStep(zphAudioMixerS *m, const double *sums, double *right, double *left) {
    double r = 0, l = 0;
    for (uint32_t i = 0; i < m->nchannel; ++i) {
        const double d = sums[i] * kZphChannelScale * m->cVol[i].load(relaxed);
        m->cOutm[i] = std::min(d, m->cOutm[i]);
        m->cOutM[i] = std::max(d, m->cOutM[i]);
        const double p = m->cPan[i].load(relaxed);
        r += rightWeight(p) * d;
        l += leftWeight(p) * d;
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

// Whether two rows of N channel sums are the same bit for bit. A row that
// repeats the one before it mixes to the same outputs and leaves the meters
// as they are (a repeated min or max of one value changes nothing after the
// first), so a run of equal rows is mixed once.
template <uint32_t N>
inline bool sameRow(const double *a, const double *b) {
    return std::memcmp(a, b, N * sizeof(double)) == 0;
}

// The output meters' running extremes, held in locals while a block mixes.
struct zphMeterRange {
    double lm, lM, rm, rM;
};

inline void storeMeters(zphAudioMixerS *m, const zphMeterRange &meters) {
    m->lm = meters.lm;
    m->lM = meters.lM;
    m->rm = meters.rm;
    m->rM = meters.rM;
}

// One mixed row's outputs (left and right sums r and l before the gain) into
// the meters and `out` at sample s, and into the samples after it while the
// rows there (`rows`, N sums each) repeat the row at s bit for bit. Returns
// the first sample after them.
template <uint32_t N>
[[gnu::always_inline]] inline uint32_t outputRow(zphMeterRange &meters, double l, double r, double gain,
                                                 const double *rows, uint32_t s, uint32_t count, double *out) {
    meters.lm = std::min(l, meters.lm);
    meters.lM = std::max(meters.lM, l);
    meters.rm = std::min(meters.rm, r);
    meters.rM = std::max(meters.rM, r);
    const double left = l * gain - 1, right = r * gain - 1;
    const double *row = rows + s * N;
    do {
        out[2 * s] = left;
        out[2 * s + 1] = right;
    } while (++s < count && sameRow<N>(row, rows + s * N));
    return s;
}

// The same arithmetic as zphAudioMixerStep with the mixer's state held in
// locals, for a machine's number of channels known at compile time.
template <uint32_t N>
void mixBlock(zphAudioMixerS *m, const double *sums, uint32_t count, double *out) {
    double vol[N], wr[N], wl[N], lo[N], hi[N];
    for (uint32_t i = 0; i < N; ++i) {
        vol[i] = m->cVol[i].load(relaxed);
        const double p = m->cPan[i].load(relaxed);
        wr[i] = rightWeight(p);
        wl[i] = leftWeight(p);
        lo[i] = m->cOutm[i];
        hi[i] = m->cOutM[i];
    }
    zphMeterRange meters{m->lm, m->lM, m->rm, m->rM};
    const double gain = m->volume.load(relaxed) * m->max;
    for (uint32_t s = 0; s < count;) {
        const double *row = sums + s * N;
        double r = 0, l = 0;
        for (uint32_t i = 0; i < N; ++i) {
            const double d = row[i] * kZphChannelScale * vol[i];
            lo[i] = std::min(d, lo[i]);
            hi[i] = std::max(d, hi[i]);
            r += wr[i] * d;
            l += wl[i] * d;
        }
        s = outputRow<N>(meters, l, r, gain, sums, s, count, out);
    }
    for (uint32_t i = 0; i < N; ++i) {
        m->cOutm[i] = lo[i];
        m->cOutM[i] = hi[i];
    }
    storeMeters(m, meters);
}

// mixBlock<N> for sums whose channels 1..N-1 hold the values `held`: the
// same operations in the same order, with the held channels' products and
// meter values taken once (a repeated min or max of one value changes
// nothing after the first).
template <uint32_t N>
void mixBlockHeld(zphAudioMixerS *m, const double *first, const double *held, uint32_t count, double *out) {
    if (count == 0) return;
    const double vol = m->cVol[0].load(relaxed);
    const double p0 = m->cPan[0].load(relaxed);
    const double wr = rightWeight(p0), wl = leftWeight(p0);
    double heldR[N], heldL[N];
    for (uint32_t i = 1; i < N; ++i) {
        const double d = held[i - 1] * kZphChannelScale * m->cVol[i].load(relaxed);
        m->cOutm[i] = std::min(d, m->cOutm[i]);
        m->cOutM[i] = std::max(d, m->cOutM[i]);
        const double p = m->cPan[i].load(relaxed);
        heldR[i] = rightWeight(p) * d;
        heldL[i] = leftWeight(p) * d;
    }
    // Adding +0.0 leaves any sum other than -0.0 as it is, and r and l are
    // never -0.0 once 0 + w * d has been added: held shares that are all
    // +0.0 (silent channels) need not be added at all.
    bool heldZero = true;
    for (uint32_t i = 1; i < N; ++i)
        heldZero = heldZero && heldR[i] == 0.0 && !std::signbit(heldR[i]) && heldL[i] == 0.0 &&
                   !std::signbit(heldL[i]);
    double lo = m->cOutm[0], hi = m->cOutM[0];
    zphMeterRange meters{m->lm, m->lM, m->rm, m->rM};
    const double gain = m->volume.load(relaxed) * m->max;
    for (uint32_t s = 0; s < count;) {
        const double d = first[s] * kZphChannelScale * vol;
        lo = std::min(d, lo);
        hi = std::max(d, hi);
        double r = 0, l = 0;
        r += wr * d;
        l += wl * d;
        if (!heldZero) {
            for (uint32_t i = 1; i < N; ++i) {
                r += heldR[i];
                l += heldL[i];
            }
        }
        s = outputRow<1>(meters, l, r, gain, first, s, count, out);
    }
    m->cOutm[0] = lo;
    m->cOutM[0] = hi;
    storeMeters(m, meters);
}

void zphAudioMixerStepsHeld(zphAudioMixerS *m, const double *first, const double *held, uint32_t count,
                            double *out) {
    switch (m->nchannel) {
    case 1: mixBlockHeld<1>(m, first, held, count, out); break;
    case 4: mixBlockHeld<4>(m, first, held, count, out); break;
    default: {
        const uint32_t n = m->nchannel;
        if (n == 0) {
            for (uint32_t s = 0; s < count; ++s) zphAudioMixerStep(m, nullptr, out + 2 * s + 1, out + 2 * s);
            return;
        }
        auto sums = std::make_unique<double[]>(n);
        for (uint32_t c = 1; c < n; ++c) sums[c] = held[c - 1];
        for (uint32_t s = 0; s < count; ++s) {
            sums[0] = first[s];
            zphAudioMixerStep(m, sums.get(), out + 2 * s + 1, out + 2 * s);
        }
    }
    }
}

void zphAudioMixerSteps(zphAudioMixerS *m, const double *sums, uint32_t count, double *out) {
    switch (m->nchannel) {
    case 1: mixBlock<1>(m, sums, count, out); break;
    case 4: mixBlock<4>(m, sums, count, out); break;
    default:
        for (uint32_t s = 0; s < count; ++s)
            zphAudioMixerStep(m, sums + s * m->nchannel, out + 2 * s + 1, out + 2 * s);
    }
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
    mixerS_.steps = zphAudioMixerSteps;
    mixerS_.stepsHeld = zphAudioMixerStepsHeld;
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
    mixerS_.steps = zphAudioMixerSteps;
    mixerS_.stepsHeld = zphAudioMixerStepsHeld;
}

void zphAudioMixer::setVolume(uint32_t channel, double volume) {
    if (channel < mixerS_.nchannel) mixerS_.cVol[channel].store(volume, relaxed);
}

void zphAudioMixer::setPan(uint32_t channel, double pan) {
    if (channel < mixerS_.nchannel) mixerS_.cPan[channel].store(pan, relaxed);
}
