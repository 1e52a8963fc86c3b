// The 128K's AY runs mixed a run at a time under the sound panel's mixer
// settings (channel volumes, pans such as Stereo ABC, a muted channel, the
// master volume) against the single-T-state step: the same samples and
// meters bit for bit over frames of the benchmarks' tune.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "media/snap/zphSnapshotFile.h"
#include "mixer_setting.h"
#include "spectrum/zphZXSpectrum128k.h"
#include "spectrum_fixture.h"

namespace {

using namespace zphtest;

TEST(AYMixerSettings, TheTuneMixesAsInSingleStepsUnderEverySetting) {
    const MixerSetting settings[] = {
        {"stereo ABC", {1.33, 1.0, 1.0, 1.0}, {0.5, 0.0, 0.5, 1.0}, 1.0},
        {"stereo ACB, louder", {1.0, 1.2, 0.7, 1.4}, {0.5, 0.0, 1.0, 0.5}, 1.7},
        {"A and beeper muted", {0.0, 0.0, 1.0, 1.0}, {0.3, 0.5, 0.8, 0.1}, 0.6},
    };
    const std::string path = std::string(ZPH_SOUND_PROGRAMS) + "/ay-tune.sna";
    for (const MixerSetting &setting : settings) {
        SCOPED_TRACE(setting.name);
        std::shared_ptr<zphMachineProtocol> twins[2];
        for (auto &m : twins) {
            m = makeMachine("zphZXSpectrum128k");
            std::string why;
            const auto snapshot = zphImportSnapshotFile(m->snapshotModel(), path, m.get(), &why);
            ASSERT_TRUE(snapshot && m->loadSnapshot(*snapshot, &why)) << path << ": " << why;
            zphAudioMixerS *mixer = m->spectrum()->mixer;
            for (uint32_t c = 0; c < 4; ++c) {
                mixer->cVol[c] = setting.volumes[c];
                mixer->cPan[c] = setting.pans[c];
            }
            mixer->volume = setting.master;
        }
        std::vector<uint32_t> pa(kZphFramePixels), pb(kZphFramePixels);
        for (int frame = 0; frame < 40; ++frame) {
            _spectrum *sa = twins[0]->spectrum(), *sb = twins[1]->spectrum();
            sa->frameF(sa, false, pa.data());
            uint32_t *px = pb.data();
            do px = sb->step(sb, false, px);
            while (sb->t != 0 || sb->line != 0);
            ASSERT_EQ(0, std::memcmp(sa->audioBuffer, sb->audioBuffer, sizeof sa->audioBuffer)) << "frame " << frame;
            ASSERT_EQ(0, std::memcmp(sa->soundChannels, sb->soundChannels, sizeof sa->soundChannels)) << frame;
            for (uint32_t c = 0; c < 4; ++c) ASSERT_EQ(sa->mixer->cOut[c].load(), sb->mixer->cOut[c].load()) << c;
            ASSERT_EQ(sa->mixer->l.load(), sb->mixer->l.load()) << frame;
            ASSERT_EQ(sa->mixer->r.load(), sb->mixer->r.load()) << frame;
        }
        EXPECT_GT(leftSpread(twins[0]->spectrum()), 100) << "the tune sounds";
    }
}

}  // namespace
