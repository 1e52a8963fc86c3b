// A field added to the snapshot's list alone (this program's build adds the
// flash phase, which every machine record has) is a member, a JSON key and a
// copy to and from the record of every family, and the check keeps it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "spectrum_fixture.h"

namespace {

using namespace zphtest;

TEST(SnapshotExtraField, GoesThroughTheJsonFormAndEveryFamilysRecord) {
    ZPH_REQUIRE_SHARED(sharedFile("roms/ZXSpectrum48k.rom"));
    for (const char *model : {"zphZXSpectrum48k", "zphZXSpectrum16k", "zphZXSpectrum128k", "zphZxSpectrumPlus2A",
                              "zphZXSpectrumPlus3"}) {
        SCOPED_TRACE(model);
        auto m = makeMachine(model);
        for (int i = 0; i < 3; ++i) m->doFrame(false);
        m->spectrum()->flash = 1;
        const zphMachineSnapshot a = m->createSnapshot();
        EXPECT_EQ(a.spectrum.flash, 1);
        const nlohmann::json j = a.toJson();
        EXPECT_EQ(j["spectrum"]["flash"], 1);

        const auto back = zphMachineSnapshot::fromJsonText(a.toJsonText());
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, a);

        auto fresh = makeMachine(model);
        ASSERT_EQ(fresh->spectrum()->flash, 0);
        std::string message;
        ASSERT_TRUE(fresh->loadSnapshot(*back, &message)) << message;
        EXPECT_EQ(fresh->spectrum()->flash, 1);
        const zphMachineSnapshot b = fresh->createSnapshot();
        EXPECT_EQ(b.model, a.model);
        EXPECT_EQ(b.cpu, a.cpu);
        EXPECT_EQ(b.spectrum, a.spectrum);
        EXPECT_EQ(b.memory, a.memory);
    }
}

}  // namespace
