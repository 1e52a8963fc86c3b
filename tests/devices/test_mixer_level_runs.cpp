// A run of held levels mixed at once (the AY's channels holding their levels
// over whole samples beside a held beeper) against the same samples' sums
// worked out and mixed as a block: the same outputs and meters bit for bit,
// for the levels the chip gives (0 among them: a channel left out), the
// 128K's sample spans, volumes and pans of every kind, and a mixer of another
// number of channels.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "devices/zphAY3819X.h"
#include "devices/zphAudioMixer.h"
#include "mixer_setting.h"

namespace {

struct Spans {
    std::vector<double> carry, whole, frac;
};

// The spans of `count` samples of `sampleT` T-states from sample `first`
// of a frame, as the core's sample clock gives them.
Spans frameSpans(double sampleT, int first, int count) {
    std::vector<double> at;
    double soc = 0;
    for (int k = 0; k <= first + count; ++k, soc += sampleT) at.push_back(soc);
    auto ceilOf = [](double x) {
        int b = static_cast<int>(x);
        return b < x ? b + 1 : b;
    };
    Spans s;
    for (int k = first; k < first + count; ++k) {
        s.carry.push_back(1 - (at[k - 1] - ceilOf(at[k - 1])));
        s.whole.push_back(ceilOf(at[k]) - (ceilOf(at[k - 1]) + 1));
        s.frac.push_back(at[k] - ceilOf(at[k]));
    }
    return s;
}

using zphtest::MixerSetting;

TEST(MixerLevelRuns, ARunOfHeldLevelsMixesAsItsSums) {
    const MixerSetting settings[] = {
        {"centred", {1.33, 1.0, 1.0, 1.0}, {0.5, 0.5, 0.5, 0.5}, 1.0},
        {"ABC", {1.33, 1.0, 0.8, 1.0}, {0.5, 0.0, 0.5, 1.0}, 0.7},
        {"muted A", {0.0, 0.0, 2.0, 0.25}, {0.2, 0.9, 0.4, 0.75}, 1.5},
    };
    const std::vector<std::vector<double>> levelSets = {
        {zphAY3819XVolume[15], zphAY3819XVolume[9], zphAY3819XVolume[1]},
        {0.0, zphAY3819XVolume[12], 0.0},
        {zphAY3819XVolume[3], 0.0, zphAY3819XVolume[14]},
        {0.0, 0.0, 0.0},
    };
    const Spans spans = frameSpans(18.465625, 1, 700);
    const uint32_t count = static_cast<uint32_t>(spans.frac.size());
    for (const MixerSetting &setting : settings)
        for (const auto &levels : levelSets)
            for (const double beeper : {0.0, 0.1029023746701847 * 18.465625, 18.465625}) {
                SCOPED_TRACE(testing::Message() << setting.name << ", levels " << levels[0] << " " << levels[1]
                                                << " " << levels[2] << ", beeper " << beeper);
                zphAudioMixer a, b;
                for (zphAudioMixer *mixer : {&a, &b}) {
                    mixer->setChannels(4, 4.0);
                    for (uint32_t c = 0; c < 4; ++c) {
                        mixer->setVolume(c, setting.volumes[c]);
                        mixer->setPan(c, setting.pans[c]);
                    }
                    mixer->mixerS()->volume = setting.master;
                }
                std::vector<double> sums(4 * count);
                for (uint32_t s = 0; s < count; ++s) {
                    sums[4 * s] = beeper;
                    for (uint32_t c = 1; c < 4; ++c) {
                        // As the core sums a level over a sample.
                        const double level = levels[c - 1];
                        const double carried = spans.carry[s] * level + level;
                        const double inside = 0.0 + spans.whole[s] * level;
                        sums[4 * s + c] = carried + inside + spans.frac[s] * level;
                    }
                }
                std::vector<double> block(2 * count), run(2 * count);
                // Two frames, the second from closed meters; the run in two
                // calls, as the core's blocks split it.
                for (int frame = 0; frame < 2; ++frame) {
                    a.mixerS()->steps(a.mixerS(), sums.data(), count, block.data());
                    for (const auto &[from, n] : {std::pair<uint32_t, uint32_t>{0, 128}, {128, count - 128}}) {
                        const zphSampleSpans at{spans.carry.data() + from, spans.whole.data() + from,
                                                spans.frac.data() + from};
                        b.mixerS()->levelRun(b.mixerS(), beeper, levels.data(), at, n, run.data() + 2 * from);
                    }
                    ASSERT_EQ(0, std::memcmp(block.data(), run.data(), block.size() * sizeof(double)));
                    a.mixerS()->reset(a.mixerS());
                    b.mixerS()->reset(b.mixerS());
                    EXPECT_EQ(a.mixerS()->l.load(), b.mixerS()->l.load());
                    EXPECT_EQ(a.mixerS()->r.load(), b.mixerS()->r.load());
                    for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(a.mixerS()->cOut[c].load(), b.mixerS()->cOut[c].load()) << c;
                }
            }
}

TEST(MixerLevelRuns, OtherChannelCountsMixRowByRow) {
    // Two channels: the beeper and one held level.
    const Spans spans = frameSpans(18.2, 5, 50);
    zphAudioMixer a, b;
    for (zphAudioMixer *mixer : {&a, &b}) {
        mixer->setChannels(2, 4.0);
        mixer->setVolume(0, 1.2);
        mixer->setVolume(1, 0.9);
        mixer->setPan(1, 0.3);
    }
    const double level = zphAY3819XVolume[11];
    std::vector<double> sums, block(100), run(100);
    for (size_t s = 0; s < 50; ++s) {
        sums.push_back(3.5);
        sums.push_back(spans.carry[s] * level + level + (0.0 + spans.whole[s] * level) + spans.frac[s] * level);
    }
    a.mixerS()->steps(a.mixerS(), sums.data(), 50, block.data());
    b.mixerS()->levelRun(b.mixerS(), 3.5, &level, {spans.carry.data(), spans.whole.data(), spans.frac.data()}, 50,
                         run.data());
    EXPECT_EQ(0, std::memcmp(block.data(), run.data(), block.size() * sizeof(double)));
}

}  // namespace
