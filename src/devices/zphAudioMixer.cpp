#include "zphAudioMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zphLanes.h"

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

// One sample's left and right sums (before the gain) into the meters.
[[gnu::always_inline]] inline void meter(zphMeterRange &meters, double l, double r) {
    meters.lm = std::min(l, meters.lm);
    meters.lM = std::max(meters.lM, l);
    meters.rm = std::min(meters.rm, r);
    meters.rM = std::max(meters.rM, r);
}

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
    meter(meters, l, r);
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

// What the sounding channels of a block mix with (mixColumns).
struct Lanes {
    const double *const *column;
    const double *vol, *wr, *wl;
    double r0, l0, gain;
};

// The lanes' helpers take them by reference (see zphLanes.h).
template <class V>
[[gnu::always_inline]] inline void splat(V &v, double a) {
    for (size_t i = 0; i < sizeof v / sizeof a; ++i) v[i] = a;
}
template <class V>
[[gnu::always_inline]] inline void load(V &v, const double *from) {
    std::memcpy(&v, from, sizeof v);
}
// The lowest and highest of the lanes; the values meet no ties of +0.0 and
// -0.0 and no NaN (see mixColumns), so the order does not matter.
template <class V>
[[gnu::always_inline]] inline double lowest(const V &v) {
    double m = v[0];
    for (size_t i = 1; i < sizeof v / sizeof m; ++i) m = std::min(m, static_cast<double>(v[i]));
    return m;
}
template <class V>
[[gnu::always_inline]] inline double highest(const V &v) {
    double m = v[0];
    for (size_t i = 1; i < sizeof v / sizeof m; ++i) m = std::max(m, static_cast<double>(v[i]));
    return m;
}
// W samples' left and right outputs, stored as pairs.
template <int W>
[[gnu::always_inline]] inline void storePairs(double *out, const zphLane<W> &left, const zphLane<W> &right) {
    zphLane<W> first, second;
    if constexpr (W == 2) {
        first = __builtin_shufflevector(left, right, 0, 2);
        second = __builtin_shufflevector(left, right, 1, 3);
    } else {
        first = __builtin_shufflevector(left, right, 0, 4, 1, 5);
        second = __builtin_shufflevector(left, right, 2, 6, 3, 7);
    }
    std::memcpy(out, &first, sizeof first);
    std::memcpy(out + W, &second, sizeof second);
}

// The samples of a block W at a time, for K sounding channels: each lane the
// same operations in the same order as mixColumns' loop (a minimum or
// maximum as minpd and maxpd take it). Returns the samples done (a multiple
// of W); lo, hi and the meters are those after them.
template <int W, uint32_t K>
[[gnu::always_inline]] inline uint32_t mixLanes(const Lanes &in, double *lo, double *hi, zphMeterRange &meters,
                                                uint32_t count, double *out) {
    using V = zphLane<W>;
    V lo2[K], hi2[K], vol[K], wr[K], wl[K];
    for (uint32_t k = 0; k < K; ++k) {
        splat(lo2[k], lo[k]);
        splat(hi2[k], hi[k]);
        splat(vol[k], in.vol[k]);
        splat(wr[k], in.wr[k]);
        splat(wl[k], in.wl[k]);
    }
    V lm, lM, rm, rM, r0, l0;
    splat(lm, meters.lm);
    splat(lM, meters.lM);
    splat(rm, meters.rm);
    splat(rM, meters.rM);
    splat(r0, in.r0);
    splat(l0, in.l0);
    uint32_t s = 0;
    for (; s + W <= count; s += W) {
        V r = r0, l = l0;
#pragma GCC unroll 3
        for (uint32_t k = 0; k < K; ++k) {
            V d;
            load(d, in.column[k] + s);
            d = d * kZphChannelScale * vol[k];
            lo2[k] = lo2[k] < d ? lo2[k] : d;
            hi2[k] = hi2[k] > d ? hi2[k] : d;
            r = r + wr[k] * d;
            l = l + wl[k] * d;
        }
        lm = lm < l ? lm : l;
        lM = l > lM ? l : lM;
        rm = r < rm ? r : rm;
        rM = r > rM ? r : rM;
        storePairs<W>(out + 2 * s, l * in.gain - 1.0, r * in.gain - 1.0);
    }
    for (uint32_t k = 0; k < K; ++k) {
        lo[k] = lowest(lo2[k]);
        hi[k] = highest(hi2[k]);
    }
    meters = {lowest(lm), highest(lM), lowest(rm), highest(rM)};
    return s;
}

// mixLanes<W, 1>: with one sounding channel beside the held ones, l and r
// are each a function of the channel's d alone, l0 + wl * d and r0 + wr * d,
// rising with d for a weight of 0 or more and falling for one below: their
// extremes over the block are those functions of the extremes of d, as are
// the channel's own meters. Only the extremes of d are kept W samples at a
// time.
template <int W>
[[gnu::always_inline]] inline uint32_t mixLanesOne(const Lanes &in, double *lo, double *hi, zphMeterRange &meters,
                                                   uint32_t count, double *out) {
    using V = zphLane<W>;
    const double *column = in.column[0];
    const double vol = in.vol[0], wr = in.wr[0], wl = in.wl[0], r0 = in.r0, l0 = in.l0, gain = in.gain;
    // The block's own extremes of d.
    V low, high;
    splat(low, HUGE_VAL);
    splat(high, -HUGE_VAL);
    uint32_t s = 0;
    for (; s + W <= count; s += W) {
        V d;
        load(d, column + s);
        d = d * kZphChannelScale * vol;
        low = low < d ? low : d;
        high = high > d ? high : d;
        storePairs<W>(out + 2 * s, (l0 + wl * d) * gain - 1.0, (r0 + wr * d) * gain - 1.0);
    }
    if (s) {
        const double dLow = lowest(low), dHigh = highest(high);
        auto extremes = [&](double weight, double base, double &m, double &M) {
            const double atLow = base + weight * dLow, atHigh = base + weight * dHigh;
            m = std::min(weight >= 0 ? atLow : atHigh, m);
            M = std::max(M, weight >= 0 ? atHigh : atLow);
        };
        extremes(wl, l0, meters.lm, meters.lM);
        extremes(wr, r0, meters.rm, meters.rM);
        *lo = std::min(dLow, *lo);
        *hi = std::max(dHigh, *hi);
    }
    return s;
}

// The sounding channels' samples W at a time, for n (1 to 3) of them.
template <int W>
[[gnu::always_inline]] inline uint32_t mixSounding(uint32_t n, const Lanes &in, double *lo, double *hi,
                                                   zphMeterRange &meters, uint32_t count, double *out) {
    switch (n) {
    case 1: return mixLanesOne<W>(in, lo, hi, meters, count, out);
    case 2: return mixLanes<W, 2>(in, lo, hi, meters, count, out);
    default: return mixLanes<W, 3>(in, lo, hi, meters, count, out);
    }
}
uint32_t mixSoundingNarrow(uint32_t n, const Lanes &in, double *lo, double *hi, zphMeterRange &meters,
                           uint32_t count, double *out) {
    return mixSounding<2>(n, in, lo, hi, meters, count, out);
}
ZPH_WIDE_LANES uint32_t mixSoundingWide(uint32_t n, const Lanes &in, double *lo, double *hi, zphMeterRange &meters,
                                        uint32_t count, double *out) {
    return mixSounding<4>(n, in, lo, hi, meters, count, out);
}

// mixBlock<N> for a held channel 0 and the other channels in columns
// (zphAudioMixerColumnsF). Channel 0's products and meter values are taken
// once (a repeated min or max of one value changes nothing after the first);
// so are a silent channel's, whose products of +0.0 or -0.0 leave r and l as
// they are (never -0.0 once 0 + w * d has been added) and are left out, as
// long as its volume and pan are finite (else the rows are mixed as rows).
// The sounding channels are mixed two or four samples at a time (the lanes)
// when that is exact:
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
    // Two or four samples at a time, each lane the same operations in the
    // same order as the loop below.
    if (lanes && count >= 2) {
        const Lanes in{column, vol, wr, wl, r0, l0, gain};
        s = zphWideLanes() ? mixSoundingWide(n, in, lo, hi, meters, count, out)
                           : mixSoundingNarrow(n, in, lo, hi, meters, count, out);
    }
    for (; s < count; ++s) {
        double r = r0, l = l0;
        for (uint32_t k = 0; k < n; ++k) {
            const double d = column[k][s] * kZphChannelScale * vol[k];
            lo[k] = std::min(d, lo[k]);
            hi[k] = std::max(d, hi[k]);
            r += wr[k] * d;
            l += wl[k] * d;
        }
        meter(meters, l, r);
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

namespace {

// W outputs at a time, clamped to the 16-bit range (as zphAudioMixerSample
// does; a NaN goes to the top, as minpd takes it), truncated to 32 bits and
// narrowed.
template <int W>
[[gnu::always_inline]] inline uint32_t samplesLanes(int16_t *out, const double *outputs, uint32_t count) {
    using V = zphLane<W>;
    uint32_t i = 0;
    for (; i + W <= count; i += W) {
        V v;
        load(v, outputs + i);
        v = v * 28672.0;
        v = v < 32767.0 ? v : 32767.0;
        v = v > -32768.0 ? v : -32768.0;
        using Types = zphLaneTypes<W>;
        const typename Types::S narrow =
            __builtin_convertvector(__builtin_convertvector(v, typename Types::I), typename Types::S);
        std::memcpy(out + i, &narrow, sizeof narrow);
    }
    return i;
}
uint32_t samplesNarrow(int16_t *out, const double *outputs, uint32_t count) {
    return samplesLanes<2>(out, outputs, count);
}
ZPH_WIDE_LANES uint32_t samplesWide(int16_t *out, const double *outputs, uint32_t count) {
    return samplesLanes<4>(out, outputs, count);
}

}  // namespace

void zphAudioMixerSamples(int16_t *out, const double *outputs, uint32_t count) {
    uint32_t i = zphWideLanes() ? samplesWide(out, outputs, count) : samplesNarrow(out, outputs, count);
    for (; i < count; ++i) out[i] = zphAudioMixerSample(outputs[i]);
}

zphAudioMixer::zphAudioMixer() : mixerS_{} {
    // The meters and levels start at 0, so a new mixer's first frame measures
    // its peaks against 0. Without channels the mixer is silent (every sample
    // -1) but safe to call. Its functions are set here, once.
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
}

void zphAudioMixer::setVolume(uint32_t channel, double volume) {
    if (channel < mixerS_.nchannel) mixerS_.cVol[channel].store(volume, relaxed);
}

void zphAudioMixer::setPan(uint32_t channel, double pan) {
    if (channel < mixerS_.nchannel) mixerS_.cPan[channel].store(pan, relaxed);
}
