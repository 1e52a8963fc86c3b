// The channel mixer: turns a machine's per-sample channel sums (the beeper,
// and on the 128K family the three AY channels) into one left and one right
// value, with a volume and a pan per channel and a master volume, and keeps
// per-frame peak-to-peak levels of every channel and of both outputs for the
// sound panels' meters.
//
// The machine owns a zphAudioMixer, sets it up once:
//
//   mixer.setChannels(4, 4.0);        // channels, maximum volume
//   mixer.setVolume(0, 1.33); mixer.setPan(1, 0.0); ...
//   record->mixer = mixer.mixerS();
//
// and its core then calls, through the record,
//
//   m->step(m, sums, &right, &left);  // once per output sample
//   m->steps(m, sums, count, out);     // or a block of samples at once
//   m->stepsHeld(m, first, held, count, out);  // a block whose other channels hold still
//   m->stepsColumns(m, first, columns, count, out);  // the other channels in columns
//   m->reset(m);                      // once per frame, closing the meters
//
// Threads: step and reset run inside the frame on the machine's work queue;
// the panels read `l`, `r`, `cOut` and write `volume`, `cVol`, `cPan` from the
// main thread without a lock. Those values are atomics, each read and written
// whole (a reading may mix two frames). Everything else belongs to the core.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

struct zphAudioMixerS;

// One output sample from the channel sums (nchannel doubles). Note the order:
// right first, then left. Each output is about -1 for silence and rises with
// the level; the machine scales it to 16 bits.
typedef void (*zphAudioMixerStepF)(zphAudioMixerS *mixer, const double *sums, double *right, double *left);
// Closes the frame's level meters.
typedef void (*zphAudioMixerResetF)(zphAudioMixerS *mixer);
// `count` output samples at once, exactly as `count` calls of step:
// sums[i * nchannel + c] are the sums of sample i; out[2 * i] and
// out[2 * i + 1] receive its left and right outputs. Volumes and pans are
// read once for the whole block.
typedef void (*zphAudioMixerStepsF)(zphAudioMixerS *mixer, const double *sums, uint32_t count, double *out);
// `count` output samples exactly as steps with sums[i * nchannel] = first[i]
// and, for every sample, sums[i * nchannel + c] = held[c - 1]: the first
// channel changes from sample to sample, the others hold one value (a
// silent AY beside the beeper). Their share is worked out once per block.
typedef void (*zphAudioMixerStepsHeldF)(zphAudioMixerS *mixer, const double *first, const double *held,
                                        uint32_t count, double *out);

// `count` output samples exactly as steps with sums[i * nchannel] = first
// (the same in every sample) and, for the channels c >= 1, sums[i *
// nchannel + c] = columns[c - 1][i], or +0.0 in every sample where
// columns[c - 1] is null (a silent channel): the AY's channels, sample by
// sample, beside a held beeper. Two or four samples at a time (zphLanes.h)
// where that changes no bit of the outputs or meters.
typedef void (*zphAudioMixerColumnsF)(zphAudioMixerS *mixer, double first, const double *const *columns,
                                      uint32_t count, double *out);

// A mixer output as the machine stores it: 28672 times it, saturated to 16
// bits and truncated toward zero.
inline int16_t zphAudioMixerSample(double output) {
    const double s = 28672.0 * output;
    if (s >= 32767.0) return 32767;
    if (s <= -32768.0) return -32768;
    return static_cast<int16_t>(s);
}
// `count` of them, four at a time where the processor has AVX, else two.
void zphAudioMixerSamples(int16_t *out, const double *outputs, uint32_t count);

using zphMixerValue = std::atomic<double>;
static_assert(zphMixerValue::is_always_lock_free, "the panels read and write mixer values without a lock");
static_assert(sizeof(zphMixerValue) == sizeof(double), "mixer values keep the layout of plain doubles");

struct zphAudioMixerS {
    uint32_t nchannel;        // number of channels
    zphMixerValue *cPan;      // pan of each channel: 0.0 left, 0.5 centre, 1.0 right
    zphMixerValue *cVol;      // volume of each channel
    double max;               // 1 / the maximum volume given at set-up
    double lm, rm;            // lowest left and right output of the current frame
    double lM, rM;            // highest left and right output of the current frame
    zphMixerValue l, r;       // peak-to-peak of the left and right output over the last frame
    zphMixerValue volume;     // master volume, 1.0 at set-up
    double *cOutM, *cOutm;    // highest and lowest scaled input of each channel this frame
    zphMixerValue *cOut;      // peak-to-peak of each channel over the last frame
    zphAudioMixerStepF step;
    zphAudioMixerResetF reset;
    zphAudioMixerStepsF steps;
    zphAudioMixerStepsHeldF stepsHeld;
    zphAudioMixerColumnsF stepsColumns;
};

class zphAudioMixer {
public:
    zphAudioMixer();
    zphAudioMixer(const zphAudioMixer &) = delete;
    zphAudioMixer &operator=(const zphAudioMixer &) = delete;

    // Makes the per-channel arrays for n channels (all 0.0) and sets the
    // record up: max := 1 / maxVolume, volume := 1.0.
    void setChannels(uint32_t n, double maxVolume);

    // Volume and pan of one channel; a channel beyond nchannel is ignored.
    void setVolume(uint32_t channel, double volume);
    void setPan(uint32_t channel, double pan);

    // The record the machine's core and the panels use; it lives as long as
    // this object.
    zphAudioMixerS *mixerS() { return &mixerS_; }

private:
    zphAudioMixerS mixerS_;
    std::unique_ptr<zphMixerValue[]> pan, vol, cout;
    std::unique_ptr<double[]> coutm, coutM;
};
