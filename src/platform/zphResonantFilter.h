// A second-order (12 dB per octave) resonant low-pass or high-pass filter on
// interleaved stereo floats, the kind the sound output chain uses after its
// converter. Its parameters are the cut-off frequency and the resonance in dB
// at the cut-off (0 dB by default, so the gain at the cut-off is exactly 1).
//
// It is a bilinear-transform biquad with the analogue prototypes
//   low-pass   H(s) = 1 / (s^2 + s/Q + 1)
//   high-pass  H(s) = s^2 / (s^2 + s/Q + 1)      (s in units of the cut-off)
// and Q = 10^(resonance / 20). The cut-off is prewarped, so the gain at the
// cut-off is exact; below a tenth of the sample rate the whole response
// follows the analogue one within a few tenths of a dB.
//
// setCutoff may run on any thread: the new value is taken at the start of the
// next process call, keeping the filter's state, so changes make no click.
#pragma once

#include <atomic>

class zphResonantFilter {
public:
    enum class Kind { lowPass, highPass };

    zphResonantFilter(Kind kind, double sampleRate, double cutoff, double resonanceDb = 0.0);

    // Cut-offs outside 10 Hz .. 0.45 x the sample rate are clamped; a value
    // that is not a number is ignored. Never makes the filter unstable.
    void setCutoff(double hz);
    double cutoff() const { return cutoff_.load(std::memory_order_relaxed); }
    Kind kind() const { return kind_; }

    // Filters `frames` interleaved stereo frames in place.
    void process(float *samples, int frames);
    // Clears the state (silence in, silence out).
    void reset();

private:
    void design(double hz);

    Kind kind_;
    double rate;
    double q;
    std::atomic<double> cutoff_;
    double designed = -1.0;  // the cut-off the coefficients were made for
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double z1[2] = {}, z2[2] = {};  // transposed direct form II, per channel
};
