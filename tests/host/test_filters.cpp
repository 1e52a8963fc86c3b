// The two resonant filters against the analogue second-order responses they
// stand for, at 192 kHz.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/zphResonantFilter.h"

namespace {

constexpr double kRate = 192000;

// |H(j f/fc)| of the second-order prototypes with Q = 1 (0 dB resonance).
double analogueDb(zphResonantFilter::Kind kind, double fc, double f) {
    const double x = f / fc, q = 1.0;
    const double den = std::sqrt((1 - x * x) * (1 - x * x) + (x / q) * (x / q));
    const double gain = kind == zphResonantFilter::Kind::lowPass ? 1.0 / den : x * x / den;
    return 20 * std::log10(gain);
}

// Gain of the filter for a sine of frequency f, measured on the steady part.
double measuredDb(zphResonantFilter &filter, double f) {
    const int settle = int(kRate * std::max(0.2, 20.0 / f));
    const int measure = int(kRate * std::max(0.1, 10.0 / f));
    std::vector<float> buffer(2 * size_t(settle + measure));
    for (size_t i = 0; i < buffer.size() / 2; ++i) {
        const float v = float(0.5 * std::sin(2 * M_PI * f * double(i) / kRate));
        buffer[2 * i] = buffer[2 * i + 1] = v;
    }
    filter.reset();
    filter.process(buffer.data(), settle + measure);
    double sum = 0;
    for (int i = settle; i < settle + measure; ++i) sum += double(buffer[2 * size_t(i)]) * buffer[2 * size_t(i)];
    const double rms = std::sqrt(sum / measure);
    return 20 * std::log10(rms / (0.5 / std::sqrt(2.0)));
}

}  // namespace

TEST(ResonantFilter, GainsFollowTheSecondOrderResponseAtTheCutOffAndTwiceIt) {
    using Kind = zphResonantFilter::Kind;
    struct Case {
        Kind kind;
        double cutoff;
    };
    const Case cases[] = {
        {Kind::lowPass, 1000}, {Kind::lowPass, 2500}, {Kind::lowPass, 5000},
        {Kind::highPass, 20},  {Kind::highPass, 50},  {Kind::highPass, 200},
    };
    for (const Case &c : cases) {
        zphResonantFilter filter(c.kind, kRate, c.cutoff);
        // At the cut-off and twice it; the high-pass also an octave below,
        // where its stop band starts.
        std::vector<double> at{c.cutoff, 2 * c.cutoff};
        if (c.kind == Kind::highPass) at.push_back(c.cutoff / 2);
        for (double f : at) {
            const double expected = analogueDb(c.kind, c.cutoff, f);
            const double got = measuredDb(filter, f);
            std::printf("%s fc %6.0f Hz at %6.0f Hz: measured %7.3f dB, analogue %7.3f dB\n",
                        c.kind == Kind::lowPass ? "low-pass " : "high-pass", c.cutoff, f, got, expected);
            EXPECT_NEAR(got, expected, 0.2) << (c.kind == Kind::lowPass ? "low" : "high") << "-pass fc "
                                            << c.cutoff << " at " << f;
        }
    }
}

TEST(ResonantFilter, HighPassRemovesDirectCurrent) {
    zphResonantFilter filter(zphResonantFilter::Kind::highPass, kRate, 50);
    std::vector<float> step(2 * 19200, 0.8f);  // 100 ms of a constant level
    filter.process(step.data(), 19200);
    EXPECT_GT(step[0], 0.5f) << "the step passes at first";
    EXPECT_LT(std::fabs(step[step.size() - 2]), 1e-4f) << "and decays to nothing";
}

TEST(ResonantFilter, CutOffsOutOfRangeKeepTheOutputFinite) {
    for (double cutoff : {std::nan(""), 1e9, -5.0, 0.0}) {
        for (auto kind : {zphResonantFilter::Kind::lowPass, zphResonantFilter::Kind::highPass}) {
            zphResonantFilter filter(kind, kRate, 1000);
            filter.setCutoff(cutoff);
            std::vector<float> buffer(2 * 4000);
            for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = (i / 200) % 2 ? 1.0f : -1.0f;
            filter.process(buffer.data(), 4000);
            for (float v : buffer) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 4.0f) << "cut-off " << cutoff;
        }
    }
}
