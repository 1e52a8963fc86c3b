// A block whose AY channels come in columns beside a held beeper, mixed two
// or four samples at a time where that is exact (both widths where the
// processor has four), against the same samples' sums mixed as rows: the
// same outputs and meters bit for bit, for held levels over the 128K's
// sample spans (0 among them: a silent column, or a null one), sums that
// step from sample to sample through 0 and below it (the sample in which a
// level starts), volumes and pans of every kind (muted channels, whose
// products tie +0.0 with -0.0, and settings past the bounds of the lanes),
// and a mixer of another number of channels.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "devices/zphAY3819X.h"
#include "devices/zphAudioMixer.h"
#include "devices/zphLanes.h"
#include "mixer_setting.h"

namespace {

using zphtest::MixerSetting;

// A level held over `count` samples of `sampleT` T-states from sample
// `first` of a frame, summed as the machine's core sums it: the share of
// the T-state of the sample's first boundary and that T-state once more,
// the T-states wholly inside, then the share of the last one.
std::vector<double> heldSums(double level, double sampleT, int first, int count) {
    std::vector<double> at;
    double soc = 0;
    for (int k = 0; k <= first + count; ++k, soc += sampleT) at.push_back(soc);
    auto ceilOf = [](double x) {
        int b = static_cast<int>(x);
        return b < x ? b + 1 : b;
    };
    std::vector<double> sums;
    for (int k = first; k < first + count; ++k) {
        const double carry = 1 - (at[k - 1] - ceilOf(at[k - 1]));
        const double whole = ceilOf(at[k]) - (ceilOf(at[k - 1]) + 1);
        sums.push_back(carry * level + level + (0.0 + whole * level) + (at[k] - ceilOf(at[k])) * level);
    }
    return sums;
}

// Sums that step every few samples, through +0.0 and below 0 (a level that
// starts in the T-state of a boundary), as the samples around the AY's
// level changes do.
std::vector<double> steppingSums(int channel, int count) {
    const double kSums[] = {0.0, 3.75, -0.25, 0.0, 12.5, 0.0078125, -0.5, 18.46875};
    std::vector<double> sums;
    for (int s = 0; s < count; ++s) sums.push_back(kSums[(s / (channel + 1) + channel) % 8]);
    return sums;
}

struct Columns {
    std::string name;
    std::array<std::vector<double>, 3> sums;  // empty: a null column
};

// Every meter value of a mixer, as its bits.
std::vector<uint64_t> meterBits(const zphAudioMixerS *m) {
    std::vector<double> values = {m->lm, m->lM, m->rm, m->rM};
    for (uint32_t c = 0; c < m->nchannel; ++c) {
        values.push_back(m->cOutm[c]);
        values.push_back(m->cOutM[c]);
    }
    std::vector<uint64_t> bits(values.size());
    std::memcpy(bits.data(), values.data(), values.size() * sizeof(double));
    return bits;
}

// A block mixed as rows on one mixer and in columns on another, each with
// the setting, over two frames (the second from closed meters); the columns
// in calls as the core's blocks split them, two of them with a last sample
// of their own, the last ending on a pair whose muted products are -0.0 and
// then +0.0.
void expectColumnsMixAsRows(const MixerSetting &setting, const Columns &block, double beeper, int count) {
    zphAudioMixer a, b;
    for (zphAudioMixer *mixer : {&a, &b}) {
        mixer->setChannels(4, 4.0);
        for (uint32_t c = 0; c < 4; ++c) {
            mixer->setVolume(c, setting.volumes[c]);
            mixer->setPan(c, setting.pans[c]);
        }
        mixer->mixerS()->volume = setting.master;
    }
    std::vector<double> rows(4 * count);
    for (int s = 0; s < count; ++s) {
        rows[4 * s] = beeper;
        for (int c = 1; c < 4; ++c) rows[4 * s + c] = block.sums[c - 1].empty() ? 0.0 : block.sums[c - 1][s];
    }
    std::vector<double> asRows(2 * count), asColumns(2 * count);
    for (int frame = 0; frame < 2; ++frame) {
        a.mixerS()->steps(a.mixerS(), rows.data(), count, asRows.data());
        for (const auto &[from, n] : {std::pair<int, int>{0, 127}, {127, 449}, {576, count - 576}}) {
            const double *columns[3];
            for (int c = 0; c < 3; ++c) columns[c] = block.sums[c].empty() ? nullptr : block.sums[c].data() + from;
            b.mixerS()->stepsColumns(b.mixerS(), beeper, columns, n, asColumns.data() + 2 * from);
        }
        ASSERT_EQ(0, std::memcmp(asRows.data(), asColumns.data(), asRows.size() * sizeof(double)));
        EXPECT_EQ(meterBits(a.mixerS()), meterBits(b.mixerS()));
        a.mixerS()->reset(a.mixerS());
        b.mixerS()->reset(b.mixerS());
    }
}

TEST(MixerColumns, ColumnsBesideAHeldBeeperMixAsTheirRows) {
    const MixerSetting settings[] = {
        {"centred", {1.33, 1.0, 1.0, 1.0}, {0.5, 0.5, 0.5, 0.5}, 1.0},
        {"ABC", {1.33, 1.0, 0.8, 1.0}, {0.5, 0.0, 0.5, 1.0}, 0.7},
        {"muted A", {0.0, 0.0, 2.0, 0.25}, {0.2, 0.9, 0.4, 0.75}, 1.5},
        {"muted C, pans past the edges", {1.0, 1.2, 0.9, 0.0}, {0.5, -0.5, 1.5, 0.5}, 1.0},
        {"a volume too small for the lanes", {1.0, 1e-9, 1.0, 1.0}, {0.5, 0.5, 0.5, 0.5}, 1.0},
    };
    constexpr int kCount = 704;
    auto held = [](double level) { return heldSums(level, 18.465625, 1, kCount); };
    const std::vector<Columns> blocks = {
        {"held levels", {{held(zphAY3819XVolume[15]), held(zphAY3819XVolume[9]), held(zphAY3819XVolume[1])}}},
        {"a level 0 and a null column", {{held(0.0), held(zphAY3819XVolume[12]), {}}}},
        {"null columns", {{{}, {}, {}}}},
        {"stepping sums", {{steppingSums(0, kCount), steppingSums(1, kCount), steppingSums(2, kCount)}}},
        {"stepping sums beside a null column", {{steppingSums(0, kCount), {}, held(zphAY3819XVolume[14])}}},
    };
    for (const int width : {2, 4}) {
        zphSetLaneWidth(width);
        for (const MixerSetting &setting : settings) {
            for (const Columns &block : blocks) {
                for (const double beeper : {0.0, 0.1029023746701847 * 18.465625, 18.465625}) {
                    SCOPED_TRACE(testing::Message() << width << " lanes, " << setting.name << ", " << block.name
                                                    << ", beeper " << beeper);
                    expectColumnsMixAsRows(setting, block, beeper, kCount);
                    if (HasFatalFailure()) break;
                }
            }
        }
    }
    zphSetLaneWidth(4);
}

TEST(MixerColumns, OtherChannelCountsMixRowByRow) {
    // Two channels: the beeper and one column.
    zphAudioMixer a, b;
    for (zphAudioMixer *mixer : {&a, &b}) {
        mixer->setChannels(2, 4.0);
        mixer->setVolume(0, 1.2);
        mixer->setVolume(1, 0.9);
        mixer->setPan(1, 0.3);
    }
    const std::vector<double> column = heldSums(zphAY3819XVolume[11], 18.2, 5, 50);
    std::vector<double> rows, asRows(100), asColumns(100);
    for (double sum : column) {
        rows.push_back(3.5);
        rows.push_back(sum);
    }
    a.mixerS()->steps(a.mixerS(), rows.data(), 50, asRows.data());
    const double *columns[] = {column.data()};
    b.mixerS()->stepsColumns(b.mixerS(), 3.5, columns, 50, asColumns.data());
    EXPECT_EQ(0, std::memcmp(asRows.data(), asColumns.data(), asRows.size() * sizeof(double)));
    EXPECT_EQ(meterBits(a.mixerS()), meterBits(b.mixerS()));
}

}  // namespace
