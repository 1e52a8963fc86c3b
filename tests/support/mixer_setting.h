// A setting of the sound panel's mixer, as the sound tests try them: the
// four channels' volumes and pans (A, B, C, beeper) and the master volume.
#pragma once

namespace zphtest {

struct MixerSetting {
    const char *name;
    double volumes[4], pans[4], master;
};

}  // namespace zphtest
