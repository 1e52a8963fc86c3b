#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "devices/zphAudioMixer.h"
#include "devices/zphLanes.h"

namespace {

// A channel sum of 18.2 is level 1.0 after the mixer's fixed 1/18.2 scale.
constexpr double kFullLevel = 18.2;
constexpr double kTolerance = 1e-12;

struct Output {
    double right, left;
};

Output step(zphAudioMixerS *m, const double *sums) {
    Output out{};
    m->step(m, sums, &out.right, &out.left);
    return out;
}

// Channel sums for sample s, channel c: varying every sample, or held in
// runs of 13 samples (one run across the 100-sample block boundary the
// tests use) that include +0.0 next to -0.0.
double channelSum(bool runs, uint32_t s, uint32_t c, uint32_t n) {
    if (!runs) return static_cast<double>(((s * n + c) * 7919) % 1000) / 37.0;
    constexpr double kLevels[] = {0.0, -0.0, 2.5, 2.5, -7.0, 0.0, 11.25};
    return kLevels[(s / 13) % 7] + c;
}

// Two mixers of n channels with the same volumes and pans.
void twinMixers(zphAudioMixer &a, zphAudioMixer &b, uint32_t n) {
    for (zphAudioMixer *mixer : {&a, &b}) {
        mixer->setChannels(n, 4.0);
        for (uint32_t i = 0; i < n; ++i) {
            mixer->setVolume(i, 0.5 + 0.25 * i);
            mixer->setPan(i, 0.3 * i);
        }
    }
}

// Closes both mixers' meters; they read the same.
void expectSameMeters(zphAudioMixer &a, zphAudioMixer &b, uint32_t n) {
    a.mixerS()->reset(a.mixerS());
    b.mixerS()->reset(b.mixerS());
    EXPECT_EQ(a.mixerS()->l.load(), b.mixerS()->l.load());
    EXPECT_EQ(a.mixerS()->r.load(), b.mixerS()->r.load());
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(a.mixerS()->cOut[i].load(), b.mixerS()->cOut[i].load());
}

}  // namespace

TEST(AudioMixer, PanLaw) {
    struct Case {
        double pan, leftWeight, rightWeight;
    };
    const Case cases[] = {
        {0.0, 1.0, 0.0},   // left only
        {0.25, 1.0, 0.5},
        {0.5, 1.0, 1.0},   // centre: full weight on both sides
        {0.75, 0.5, 1.0},
        {1.0, 0.0, 1.0},   // right only
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pan);
        zphAudioMixer mixer;
        mixer.setChannels(1, 1.0);
        mixer.setVolume(0, 1.0);
        mixer.setPan(0, c.pan);
        const double sums[] = {kFullLevel};
        const Output out = step(mixer.mixerS(), sums);
        EXPECT_NEAR(out.left + 1, c.leftWeight, kTolerance);
        EXPECT_NEAR(out.right + 1, c.rightWeight, kTolerance);
    }
}

TEST(AudioMixer, OutputScaling) {
    struct Case {
        double sum, channelVolume, masterVolume, maxVolume, expected;
    };
    const Case cases[] = {
        {kFullLevel, 1.0, 1.0, 4.0, -0.75},  // a 48K beeper at level 1
        {0.0, 1.0, 1.0, 4.0, -1.0},          // silence sits at -1
        {kFullLevel, 1.0, 0.5, 4.0, -0.875},
        {2 * kFullLevel, 0.5, 1.0, 4.0, -0.75},
        {kFullLevel, 1.33, 1.0, 4.0, 1.33 / 4 - 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sum << " " << c.channelVolume << " " << c.masterVolume);
        zphAudioMixer mixer;
        mixer.setChannels(1, c.maxVolume);
        mixer.setVolume(0, c.channelVolume);
        mixer.setPan(0, 0.5);
        zphAudioMixerS *m = mixer.mixerS();
        EXPECT_EQ(m->volume.load(), 1.0);
        m->volume = c.masterVolume;  // as the sound panel writes it
        const double sums[] = {c.sum};
        const Output out = step(m, sums);
        EXPECT_NEAR(out.left, c.expected, kTolerance);
        EXPECT_NEAR(out.right, c.expected, kTolerance);
    }
}

TEST(AudioMixer, ChannelsAddWithTheirOwnVolumeAndPan) {
    // The 128K family: beeper, AY A, B, C.
    zphAudioMixer mixer;
    mixer.setChannels(4, 4.0);
    const double volumes[] = {1.33, 1.0, 1.0, 1.0}, pans[] = {0.5, 0.0, 0.5, 1.0};
    for (uint32_t i = 0; i < 4; ++i) {
        mixer.setVolume(i, volumes[i]);
        mixer.setPan(i, pans[i]);
    }
    mixer.setVolume(4, 9.0);  // beyond the channels: ignored
    mixer.setPan(99, 9.0);
    zphAudioMixerS *m = mixer.mixerS();
    ASSERT_EQ(m->nchannel, 4u);
    EXPECT_EQ(m->max, 0.25);

    const double onlyA[] = {0, kFullLevel, 0, 0}, onlyC[] = {0, 0, 0, kFullLevel};
    Output a = step(m, onlyA), c = step(m, onlyC);
    EXPECT_NEAR(a.left, -0.75, kTolerance);
    EXPECT_NEAR(a.right, -1.0, kTolerance);
    EXPECT_NEAR(c.left, -1.0, kTolerance);
    EXPECT_NEAR(c.right, -0.75, kTolerance);

    const double all[] = {kFullLevel, kFullLevel, kFullLevel, kFullLevel};
    const Output out = step(m, all);
    EXPECT_NEAR(out.left, (1.33 + 1 + 1) / 4 - 1, kTolerance);
    EXPECT_NEAR(out.right, (1.33 + 1 + 1) / 4 - 1, kTolerance);
}

TEST(AudioMixer, FrameMeters) {
    zphAudioMixer mixer;
    mixer.setChannels(2, 4.0);
    mixer.setVolume(0, 2.0);
    mixer.setPan(0, 0.0);  // channel 0 on the left only
    mixer.setVolume(1, 1.0);
    mixer.setPan(1, 1.0);  // channel 1 on the right only
    zphAudioMixerS *m = mixer.mixerS();
    m->volume = 0.5;  // the meters measure the sums before the master volume

    // Positive levels only: 0.25 .. 0.5 on channel 0, 0.5 .. 1.0 on channel 1.
    auto frame = [&] {
        const double low[] = {kFullLevel / 4, kFullLevel / 2}, high[] = {kFullLevel / 2, kFullLevel};
        step(m, low);
        step(m, high);
        step(m, low);
        m->reset(m);
    };

    // A new mixer's meters start at 0, so its first frame measures from 0.
    frame();
    EXPECT_NEAR(m->l.load(), 1.0, kTolerance);
    EXPECT_NEAR(m->r.load(), 1.0, kTolerance);
    EXPECT_NEAR(m->cOut[0].load(), 1.0, kTolerance);
    EXPECT_NEAR(m->cOut[1].load(), 1.0, kTolerance);
    EXPECT_EQ(m->lm, 100000);
    EXPECT_EQ(m->rm, 100000);
    EXPECT_EQ(m->lM, -100000);
    EXPECT_EQ(m->rM, -100000);
    EXPECT_EQ(m->cOutm[1], 100000);
    EXPECT_EQ(m->cOutM[1], -100000);

    // Later frames start from +-100000: only the frame's own swing counts.
    frame();
    EXPECT_NEAR(m->l.load(), 0.5, kTolerance);
    EXPECT_NEAR(m->r.load(), 0.5, kTolerance);
    EXPECT_NEAR(m->cOut[0].load(), 0.5, kTolerance);
    EXPECT_NEAR(m->cOut[1].load(), 0.5, kTolerance);
}

TEST(AudioMixer, WithoutChannelsIsSilent) {
    zphAudioMixer idle;  // not set up yet
    zphAudioMixer none;
    none.setChannels(0, 4.0);
    for (zphAudioMixer *mixer : {&idle, &none}) {
        zphAudioMixerS *m = mixer->mixerS();
        ASSERT_NE(m->step, nullptr);
        const Output out = step(m, nullptr);
        EXPECT_EQ(out.left, -1.0);
        EXPECT_EQ(out.right, -1.0);
        m->reset(m);
        mixer->setVolume(0, 1.0);  // no channel 0: ignored
    }
}

// The outputs stored as 16-bit samples: 28672 times each, saturated and
// truncated toward zero; a block of them, at either width of the lanes and
// with a last few of its own, as each one alone.
TEST(AudioMixer, OutputsBecomeSamples) {
    const struct {
        double output;
        int16_t sample;
    } cases[] = {
        {-1.0, -28672}, {0.0, 0}, {-0.0, 0}, {0.5, 14336}, {1.0, 28672},
        {32767.0 / 28672, 32767},                    // the top
        {32766.999 / 28672, 32766},                  // just below it
        {1.2, 32767}, {100.0, 32767},                // saturated
        {-1.2, -32768}, {-100.0, -32768},
        {2.9 / 28672, 2}, {-2.9 / 28672, -2},        // toward zero
    };
    std::vector<double> outputs;
    for (const auto &c : cases) {
        EXPECT_EQ(zphAudioMixerSample(c.output), c.sample) << c.output;
        outputs.push_back(c.output);
    }
    for (int k = 0; k < 200; ++k) outputs.push_back(std::sin(k * 0.37) * 1.3 - 0.2);
    for (const int width : {2, 4}) {
        zphSetLaneWidth(width);
        for (const size_t count : {outputs.size(), outputs.size() - 1, outputs.size() - 3, size_t{9}}) {
            std::vector<int16_t> block(count);
            zphAudioMixerSamples(block.data(), outputs.data(), static_cast<uint32_t>(count));
            for (size_t i = 0; i < count; ++i)
                ASSERT_EQ(block[i], zphAudioMixerSample(outputs[i]))
                    << width << " lanes, output " << i << " of " << count;
        }
    }
    zphSetLaneWidth(4);
}

// The block form gives bit-identical outputs and meters to one step per
// sample, for a 48K's one channel and the 128K family's four, with sums
// that vary every sample or hold in runs.
TEST(AudioMixer, BlockOfStepsEqualsSingleSteps) {
    for (const bool runs : {false, true})
    for (uint32_t n : {1u, 4u}) {
        SCOPED_TRACE(testing::Message() << n << " channels, runs " << runs);
        zphAudioMixer a, b;
        twinMixers(a, b, n);
        constexpr uint32_t kSamples = 300;
        std::vector<double> sums(kSamples * n);
        for (uint32_t s = 0; s < kSamples; ++s)
            for (uint32_t c = 0; c < n; ++c) sums[s * n + c] = channelSum(runs, s, c, n);
        std::vector<double> single(2 * kSamples), block(2 * kSamples);
        for (uint32_t s = 0; s < kSamples; ++s)
            a.mixerS()->step(a.mixerS(), &sums[s * n], &single[2 * s + 1], &single[2 * s]);
        b.mixerS()->steps(b.mixerS(), sums.data(), 100, block.data());
        b.mixerS()->steps(b.mixerS(), &sums[100 * n], kSamples - 100, &block[200]);
        EXPECT_EQ(0, std::memcmp(single.data(), block.data(), single.size() * sizeof(double)));
        expectSameMeters(a, b, n);
    }
}

// A block whose channels after the first hold still (a silent AY beside the
// beeper, or any held levels) mixes exactly as the full block: the same
// outputs and the same meters, bit for bit.
TEST(AudioMixer, HeldChannelsEqualFullBlock) {
    const std::vector<std::vector<double>> helds = {{0.0, 0.0, 0.0}, {0.5, 3.25, 17.0}, {-0.0, 0.0, -2.0}};
    for (const bool runs : {false, true})
    for (uint32_t n : {1u, 4u}) {
        for (const auto &held : helds) {
            SCOPED_TRACE(testing::Message() << n << " channels, held " << held[0] << " " << held[1] << " "
                                            << held[2] << ", runs " << runs);
            zphAudioMixer a, b;
            twinMixers(a, b, n);
            constexpr uint32_t kSamples = 300;
            std::vector<double> first(kSamples), sums(kSamples * n);
            for (uint32_t s = 0; s < kSamples; ++s) {
                first[s] = channelSum(runs, s, 0, 1);
                sums[s * n] = first[s];
                for (uint32_t c = 1; c < n; ++c) sums[s * n + c] = held[c - 1];
            }
            std::vector<double> full(2 * kSamples), heldOut(2 * kSamples);
            // Two frames, the second starting from closed meters.
            for (int frame = 0; frame < 2; ++frame) {
                a.mixerS()->steps(a.mixerS(), sums.data(), kSamples, full.data());
                b.mixerS()->stepsHeld(b.mixerS(), first.data(), held.data(), 0, heldOut.data());
                b.mixerS()->stepsHeld(b.mixerS(), first.data(), held.data(), 100, heldOut.data());
                b.mixerS()->stepsHeld(b.mixerS(), &first[100], held.data(), kSamples - 100, &heldOut[200]);
                EXPECT_EQ(0, std::memcmp(full.data(), heldOut.data(), full.size() * sizeof(double)));
                expectSameMeters(a, b, n);
            }
        }
    }
}
