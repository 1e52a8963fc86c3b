#include "zphAudioMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

void zphAudioMixerSteps(zphAudioMixerS *m, const double *sums, uint32_t count, double *out);

// The sum of a level held through sample i of a run, as the core counts it.
[[gnu::always_inline]] inline double heldSum(double level, const zphSampleSpans &spans, uint32_t i) {
    return ((spans.carry[i] * level + level) + (0.0 + spans.whole[i] * level)) + spans.frac[i] * level;
}

// mixBlock<N> for a run of held levels (zphAudioMixerLevelRunF): channel 0's
// products and meter values taken once, as mixBlockHeld takes its held
// channels; a channel at level 0 sums to +0.0 in every sample, so its
// products are +-0.0 and adding them leaves r and l as they are (never -0.0
// once 0 + w * d has been added): its meter values are taken once and it is
// left out of the samples. The others' sums are worked out sample by sample.
template <uint32_t N>
void mixLevelRun(zphAudioMixerS *m, double first, const double *levels, const zphSampleSpans &spans,
                 uint32_t count, double *out) {
    if (count == 0) return;
    const double d0 = first * kZphChannelScale * m->cVol[0].load(relaxed);
    m->cOutm[0] = std::min(d0, m->cOutm[0]);
    m->cOutM[0] = std::max(d0, m->cOutM[0]);
    const double p0 = m->cPan[0].load(relaxed);
    double r0 = 0, l0 = 0;
    r0 += rightWeight(p0) * d0;
    l0 += leftWeight(p0) * d0;
    // The channels that sound, in the order the block adds them.
    double level[N], vol[N], wr[N], wl[N], lo[N], hi[N];
    uint32_t channel[N], n = 0;
    for (uint32_t c = 1; c < N; ++c) {
        if (levels[c - 1] == 0.0) {
            const double d = 0.0 * kZphChannelScale * m->cVol[c].load(relaxed);
            m->cOutm[c] = std::min(d, m->cOutm[c]);
            m->cOutM[c] = std::max(d, m->cOutM[c]);
            continue;
        }
        const double p = m->cPan[c].load(relaxed);
        channel[n] = c;
        level[n] = levels[c - 1];
        vol[n] = m->cVol[c].load(relaxed);
        wr[n] = rightWeight(p);
        wl[n] = leftWeight(p);
        lo[n] = m->cOutm[c];
        hi[n] = m->cOutM[c];
        ++n;
    }
    zphMeterRange meters{m->lm, m->lM, m->rm, m->rM};
    const double gain = m->volume.load(relaxed) * m->max;
    uint32_t s = 0;
#if defined(__SSE2__)
    // Two samples at a time, each lane the same operations in the same order
    // as the scalar loop below. The sums of a sounding level are above 0, so
    // the lanes' minima and maxima (and those of l and r, never -0.0) meet no
    // ties of +0.0 and -0.0: they combine in any order to the scalar ones.
    if (count >= 2) {
        __m128d lo2[N], hi2[N];
        for (uint32_t k = 0; k < n; ++k) {
            lo2[k] = _mm_set1_pd(lo[k]);
            hi2[k] = _mm_set1_pd(hi[k]);
        }
        __m128d lm = _mm_set1_pd(meters.lm), lM = _mm_set1_pd(meters.lM), rm = _mm_set1_pd(meters.rm),
                rM = _mm_set1_pd(meters.rM);
        const __m128d scale = _mm_set1_pd(kZphChannelScale), zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0),
                      gain2 = _mm_set1_pd(gain);
        for (; s + 2 <= count; s += 2) {
            const __m128d carry = _mm_loadu_pd(spans.carry + s), whole = _mm_loadu_pd(spans.whole + s),
                          frac = _mm_loadu_pd(spans.frac + s);
            __m128d r = _mm_set1_pd(r0), l = _mm_set1_pd(l0);
            for (uint32_t k = 0; k < n; ++k) {
                const __m128d level2 = _mm_set1_pd(level[k]);
                const __m128d carried = _mm_add_pd(_mm_mul_pd(carry, level2), level2);
                const __m128d inside = _mm_add_pd(zero, _mm_mul_pd(whole, level2));
                const __m128d sum = _mm_add_pd(_mm_add_pd(carried, inside), _mm_mul_pd(frac, level2));
                const __m128d d = _mm_mul_pd(_mm_mul_pd(sum, scale), _mm_set1_pd(vol[k]));
                lo2[k] = _mm_min_pd(lo2[k], d);
                hi2[k] = _mm_max_pd(hi2[k], d);
                r = _mm_add_pd(r, _mm_mul_pd(_mm_set1_pd(wr[k]), d));
                l = _mm_add_pd(l, _mm_mul_pd(_mm_set1_pd(wl[k]), d));
            }
            lm = _mm_min_pd(lm, l);
            lM = _mm_max_pd(l, lM);
            rm = _mm_min_pd(r, rm);
            rM = _mm_max_pd(r, rM);
            const __m128d left = _mm_sub_pd(_mm_mul_pd(l, gain2), one),
                          right = _mm_sub_pd(_mm_mul_pd(r, gain2), one);
            _mm_storeu_pd(out + 2 * s, _mm_unpacklo_pd(left, right));
            _mm_storeu_pd(out + 2 * s + 2, _mm_unpackhi_pd(left, right));
        }
        auto lowest = [](__m128d v) { return std::min(_mm_cvtsd_f64(v), _mm_cvtsd_f64(_mm_unpackhi_pd(v, v))); };
        auto highest = [](__m128d v) { return std::max(_mm_cvtsd_f64(v), _mm_cvtsd_f64(_mm_unpackhi_pd(v, v))); };
        for (uint32_t k = 0; k < n; ++k) {
            lo[k] = lowest(lo2[k]);
            hi[k] = highest(hi2[k]);
        }
        meters = {lowest(lm), highest(lM), lowest(rm), highest(rM)};
    }
#endif
    for (; s < count; ++s) {
        double r = r0, l = l0;
        for (uint32_t k = 0; k < n; ++k) {
            const double d = heldSum(level[k], spans, s) * kZphChannelScale * vol[k];
            lo[k] = std::min(d, lo[k]);
            hi[k] = std::max(d, hi[k]);
            r += wr[k] * d;
            l += wl[k] * d;
        }
        meters.lm = std::min(l, meters.lm);
        meters.lM = std::max(meters.lM, l);
        meters.rm = std::min(meters.rm, r);
        meters.rM = std::max(meters.rM, r);
        out[2 * s] = l * gain - 1;
        out[2 * s + 1] = r * gain - 1;
    }
    for (uint32_t k = 0; k < n; ++k) {
        m->cOutm[channel[k]] = lo[k];
        m->cOutM[channel[k]] = hi[k];
    }
    storeMeters(m, meters);
}

void zphAudioMixerLevelRun(zphAudioMixerS *m, double first, const double *levels, const zphSampleSpans &spans,
                           uint32_t count, double *out) {
    if (m->nchannel == 4) {
        mixLevelRun<4>(m, first, levels, spans, count, out);
        return;
    }
    // Any other number of channels: the sums row by row.
    const uint32_t n = m->nchannel;
    auto sums = std::make_unique<double[]>(std::max(n, 1u));
    for (uint32_t s = 0; s < count; ++s) {
        if (n) sums[0] = first;
        for (uint32_t c = 1; c < n; ++c) sums[c] = heldSum(levels[c - 1], spans, s);
        zphAudioMixerSteps(m, sums.get(), 1, out + 2 * s);
    }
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
    mixerS_.levelRun = zphAudioMixerLevelRun;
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
    mixerS_.levelRun = zphAudioMixerLevelRun;
}

void zphAudioMixer::setVolume(uint32_t channel, double volume) {
    if (channel < mixerS_.nchannel) mixerS_.cVol[channel].store(volume, relaxed);
}

void zphAudioMixer::setPan(uint32_t channel, double pan) {
    if (channel < mixerS_.nchannel) mixerS_.cPan[channel].store(pan, relaxed);
}
