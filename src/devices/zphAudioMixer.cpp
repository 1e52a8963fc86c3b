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

// The rows of a block given in columns (zphAudioMixerColumnsF), mixed row by
// row a chunk at a time.
template <uint32_t N>
void mixColumnsAsRows(zphAudioMixerS *m, double first, const double *const *columns, uint32_t count, double *out) {
    constexpr uint32_t kChunk = 128;
    double rows[N * kChunk];
    for (uint32_t done = 0; done < count; done += kChunk) {
        const uint32_t n = std::min(kChunk, count - done);
        for (uint32_t s = 0; s < n; ++s) {
            rows[N * s] = first;
            for (uint32_t c = 1; c < N; ++c) rows[N * s + c] = columns[c - 1] ? columns[c - 1][done + s] : 0.0;
        }
        mixBlock<N>(m, rows, n, out + 2 * done);
    }
}

// Whether a meter's running value combines from two lanes to the row-by-row
// value: not NaN, and not -0.0 (which ties with +0.0).
inline bool laneMeter(double v) { return !std::isnan(v) && !(v == 0 && std::signbit(v)); }

#if defined(__SSE2__)
// What the sounding channels of a block mix with (mixColumns).
struct Lanes {
    const double *const *column;
    const double *vol, *wr, *wl;
    double r0, l0, gain;
};

// The samples of a block two at a time, for K sounding channels: each lane
// the same operations in the same order as mixColumns' loop. Returns the
// samples done (an even number); lo, hi and the meters are those after them.
template <uint32_t K>
uint32_t mixLanes(const Lanes &in, double *lo, double *hi, zphMeterRange &meters, uint32_t count, double *out) {
    __m128d lo2[K], hi2[K], vol2[K], wr2[K], wl2[K];
    for (uint32_t k = 0; k < K; ++k) {
        lo2[k] = _mm_set1_pd(lo[k]);
        hi2[k] = _mm_set1_pd(hi[k]);
        vol2[k] = _mm_set1_pd(in.vol[k]);
        wr2[k] = _mm_set1_pd(in.wr[k]);
        wl2[k] = _mm_set1_pd(in.wl[k]);
    }
    __m128d lm = _mm_set1_pd(meters.lm), lM = _mm_set1_pd(meters.lM), rm = _mm_set1_pd(meters.rm),
            rM = _mm_set1_pd(meters.rM);
    const __m128d scale = _mm_set1_pd(kZphChannelScale), one = _mm_set1_pd(1.0), gain2 = _mm_set1_pd(in.gain),
                  r02 = _mm_set1_pd(in.r0), l02 = _mm_set1_pd(in.l0);
    uint32_t s = 0;
    for (; s + 2 <= count; s += 2) {
        __m128d r = r02, l = l02;
#pragma GCC unroll 3
        for (uint32_t k = 0; k < K; ++k) {
            const __m128d d = _mm_mul_pd(_mm_mul_pd(_mm_loadu_pd(in.column[k] + s), scale), vol2[k]);
            lo2[k] = _mm_min_pd(lo2[k], d);
            hi2[k] = _mm_max_pd(hi2[k], d);
            r = _mm_add_pd(r, _mm_mul_pd(wr2[k], d));
            l = _mm_add_pd(l, _mm_mul_pd(wl2[k], d));
        }
        lm = _mm_min_pd(lm, l);
        lM = _mm_max_pd(l, lM);
        rm = _mm_min_pd(r, rm);
        rM = _mm_max_pd(r, rM);
        const __m128d left = _mm_sub_pd(_mm_mul_pd(l, gain2), one), right = _mm_sub_pd(_mm_mul_pd(r, gain2), one);
        _mm_storeu_pd(out + 2 * s, _mm_unpacklo_pd(left, right));
        _mm_storeu_pd(out + 2 * s + 2, _mm_unpackhi_pd(left, right));
    }
    auto lowest = [](__m128d v) { return std::min(_mm_cvtsd_f64(v), _mm_cvtsd_f64(_mm_unpackhi_pd(v, v))); };
    auto highest = [](__m128d v) { return std::max(_mm_cvtsd_f64(v), _mm_cvtsd_f64(_mm_unpackhi_pd(v, v))); };
    for (uint32_t k = 0; k < K; ++k) {
        lo[k] = lowest(lo2[k]);
        hi[k] = highest(hi2[k]);
    }
    meters = {lowest(lm), highest(lM), lowest(rm), highest(rM)};
    return s;
}
#endif

#if defined(__SSE2__)
// mixLanes<1>: with one sounding channel beside the held ones, l and r are
// each a function of the channel's d alone, l0 + wl * d and r0 + wr * d,
// rising with d for a weight of 0 or more and falling for one below: their
// extremes over the block are those functions of the extremes of d, as are
// the channel's own meters. Only the extremes of d are kept two samples at
// a time.
uint32_t mixLanesOne(const Lanes &in, double *lo, double *hi, zphMeterRange &meters, uint32_t count, double *out) {
    const double *column = in.column[0];
    const __m128d scale = _mm_set1_pd(kZphChannelScale), vol = _mm_set1_pd(in.vol[0]), wr = _mm_set1_pd(in.wr[0]),
                  wl = _mm_set1_pd(in.wl[0]), r0 = _mm_set1_pd(in.r0), l0 = _mm_set1_pd(in.l0),
                  one = _mm_set1_pd(1.0), gain = _mm_set1_pd(in.gain);
    // The block's own extremes of d.
    __m128d low = _mm_set1_pd(HUGE_VAL), high = _mm_set1_pd(-HUGE_VAL);
    uint32_t s = 0;
    for (; s + 2 <= count; s += 2) {
        const __m128d d = _mm_mul_pd(_mm_mul_pd(_mm_loadu_pd(column + s), scale), vol);
        low = _mm_min_pd(low, d);
        high = _mm_max_pd(high, d);
        const __m128d r = _mm_add_pd(r0, _mm_mul_pd(wr, d)), l = _mm_add_pd(l0, _mm_mul_pd(wl, d));
        const __m128d left = _mm_sub_pd(_mm_mul_pd(l, gain), one), right = _mm_sub_pd(_mm_mul_pd(r, gain), one);
        _mm_storeu_pd(out + 2 * s, _mm_unpacklo_pd(left, right));
        _mm_storeu_pd(out + 2 * s + 2, _mm_unpackhi_pd(left, right));
    }
    const double dLow = std::min(_mm_cvtsd_f64(low), _mm_cvtsd_f64(_mm_unpackhi_pd(low, low)));
    const double dHigh = std::max(_mm_cvtsd_f64(high), _mm_cvtsd_f64(_mm_unpackhi_pd(high, high)));
    if (s) {
        auto extremes = [&](double weight, double base, double &m, double &M) {
            const double atLow = base + weight * dLow, atHigh = base + weight * dHigh;
            m = std::min(weight >= 0 ? atLow : atHigh, m);
            M = std::max(M, weight >= 0 ? atHigh : atLow);
        };
        extremes(in.wl[0], in.l0, meters.lm, meters.lM);
        extremes(in.wr[0], in.r0, meters.rm, meters.rM);
        *lo = std::min(dLow, *lo);
        *hi = std::max(dHigh, *hi);
    }
    return s;
}
#endif

// mixBlock<N> for a held channel 0 and the other channels in columns
// (zphAudioMixerColumnsF). Channel 0's products and meter values are taken
// once (a repeated min or max of one value changes nothing after the first);
// so are a silent channel's, whose products of +0.0 or -0.0 leave r and l as
// they are (never -0.0 once 0 + w * d has been added) and are left out, as
// long as its volume and pan are finite (else the rows are mixed as rows).
// The sounding channels are mixed two samples at a time when that is exact:
// a volume above 0 makes no d -0.0 (a channel's sum is never -0.0), so the
// lanes' minima and maxima, and those of l and r, meet no ties of +0.0 and
// -0.0 and combine to the row-by-row ones; volumes and weights within bounds
// keep every value finite.
template <uint32_t N>
void mixColumns(zphAudioMixerS *m, double first, const double *const *columns, uint32_t count, double *out) {
    if (count == 0) return;
    for (uint32_t c = 1; c < N; ++c) {
        if (!columns[c - 1] &&
            !(std::isfinite(m->cVol[c].load(relaxed)) && std::isfinite(m->cPan[c].load(relaxed)))) {
            mixColumnsAsRows<N>(m, first, columns, count, out);
            return;
        }
    }
    const double d0 = first * kZphChannelScale * m->cVol[0].load(relaxed);
    m->cOutm[0] = std::min(d0, m->cOutm[0]);
    m->cOutM[0] = std::max(d0, m->cOutM[0]);
    const double p0 = m->cPan[0].load(relaxed);
    double r0 = 0, l0 = 0;
    r0 += rightWeight(p0) * d0;
    l0 += leftWeight(p0) * d0;
    zphMeterRange meters{m->lm, m->lM, m->rm, m->rM};
    bool lanes = laneMeter(meters.lm) && laneMeter(meters.lM) && laneMeter(meters.rm) && laneMeter(meters.rM);
    // The sounding channels, in the order the rows add them.
    const double *column[N];
    double vol[N], wr[N], wl[N], lo[N], hi[N];
    uint32_t channel[N], n = 0;
    for (uint32_t c = 1; c < N; ++c) {
        const double v = m->cVol[c].load(relaxed), p = m->cPan[c].load(relaxed);
        if (!columns[c - 1]) {
            const double d = 0.0 * kZphChannelScale * v;
            m->cOutm[c] = std::min(d, m->cOutm[c]);
            m->cOutM[c] = std::max(d, m->cOutM[c]);
            continue;
        }
        lanes = lanes && v >= 1e-6 && v <= 1e6 && p >= -1e6 && p <= 1e6 && laneMeter(m->cOutm[c]) &&
                laneMeter(m->cOutM[c]);
        column[n] = columns[c - 1];
        channel[n] = c;
        vol[n] = v;
        wr[n] = rightWeight(p);
        wl[n] = leftWeight(p);
        lo[n] = m->cOutm[c];
        hi[n] = m->cOutM[c];
        ++n;
    }
    const double gain = m->volume.load(relaxed) * m->max;
    uint32_t s = 0;
    if (n == 0) {
        // Every row the same: mixed once.
        outputRow<1>(meters, l0, r0, gain, &first, 0, 1, out);
        for (s = 1; s < count; ++s) {
            out[2 * s] = out[0];
            out[2 * s + 1] = out[1];
        }
        storeMeters(m, meters);
        return;
    }
#if defined(__SSE2__)
    // Two samples at a time, each lane the same operations in the same order
    // as the loop below.
    if (lanes && count >= 2) {
        const Lanes lanesIn{column, vol, wr, wl, r0, l0, gain};
        switch (n) {
        case 1: s = mixLanesOne(lanesIn, lo, hi, meters, count, out); break;
        case 2: s = mixLanes<2>(lanesIn, lo, hi, meters, count, out); break;
        default: s = mixLanes<3>(lanesIn, lo, hi, meters, count, out); break;
        }
    }
#endif
    for (; s < count; ++s) {
        double r = r0, l = l0;
        for (uint32_t k = 0; k < n; ++k) {
            const double d = column[k][s] * kZphChannelScale * vol[k];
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

void zphAudioMixerStepsColumns(zphAudioMixerS *m, double first, const double *const *columns, uint32_t count,
                               double *out) {
    if (m->nchannel == 4) {
        mixColumns<4>(m, first, columns, count, out);
        return;
    }
    // Any other number of channels: the sums row by row.
    const uint32_t n = m->nchannel;
    auto sums = std::make_unique<double[]>(std::max(n, 1u));
    for (uint32_t s = 0; s < count; ++s) {
        if (n) sums[0] = first;
        for (uint32_t c = 1; c < n; ++c) sums[c] = columns[c - 1] ? columns[c - 1][s] : 0.0;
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
    mixerS_.stepsColumns = zphAudioMixerStepsColumns;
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
    mixerS_.stepsColumns = zphAudioMixerStepsColumns;
}

void zphAudioMixer::setVolume(uint32_t channel, double volume) {
    if (channel < mixerS_.nchannel) mixerS_.cVol[channel].store(volume, relaxed);
}

void zphAudioMixer::setPan(uint32_t channel, double pan) {
    if (channel < mixerS_.nchannel) mixerS_.cPan[channel].store(pan, relaxed);
}
