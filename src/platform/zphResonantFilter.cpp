#include "zphResonantFilter.h"

#include <algorithm>
#include <cmath>

zphResonantFilter::zphResonantFilter(Kind kind, double sampleRate, double cutoff, double resonanceDb)
    : kind_(kind), rate(sampleRate), q(std::pow(10.0, resonanceDb / 20.0)), cutoff_(1000.0) {
    setCutoff(cutoff);
    design(this->cutoff());
}

void zphResonantFilter::setCutoff(double hz) {
    if (std::isnan(hz)) return;
    cutoff_.store(std::clamp(hz, 10.0, 0.45 * rate), std::memory_order_relaxed);
}

void zphResonantFilter::reset() {
    z1[0] = z1[1] = z2[0] = z2[1] = 0.0;
}

void zphResonantFilter::design(double hz) {
    const double w0 = 2.0 * M_PI * hz / rate;
    const double cosw = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    if (kind_ == Kind::lowPass) {
        b0 = (1.0 - cosw) / 2.0 / a0;
        b1 = (1.0 - cosw) / a0;
    } else {
        b0 = (1.0 + cosw) / 2.0 / a0;
        b1 = -(1.0 + cosw) / a0;
    }
    b2 = b0;
    a1 = -2.0 * cosw / a0;
    a2 = (1.0 - alpha) / a0;
    designed = hz;
}

void zphResonantFilter::process(float *samples, int frames) {
    const double hz = cutoff();
    if (hz != designed) design(hz);
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < 2; ++c) {
            const double x = samples[2 * i + c];
            const double y = b0 * x + z1[c];
            z1[c] = b1 * x - a1 * y + z2[c];
            z2[c] = b2 * x - a2 * y;
            samples[2 * i + c] = float(y);
        }
    }
    // Keep a decaying tail out of the denormal range.
    for (int c = 0; c < 2; ++c) {
        if (std::fabs(z1[c]) < 1e-20) z1[c] = 0.0;
        if (std::fabs(z2[c]) < 1e-20) z2[c] = 0.0;
    }
}
