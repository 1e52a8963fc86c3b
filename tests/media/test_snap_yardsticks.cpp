// The SNA and Z80 converters against Debian's fuse-emulator-utils: snapdump
// must print what our import holds (registers, IFF1/IFF2, IM, the SHA-1 of
// every RAM page) for the libspectrum test files and for files snapconv
// makes, snapdump must read our exports back as the records they came from,
// and snapconv must turn our Z80 export into our own SNA export.
#include <gtest/gtest.h>

#include "shared_data.h"
#include "media/snap/zphSNADecoder.h"
#include "media/snap/zphZ80Decoder.h"
#include "snap_records.h"

namespace {

using namespace snaptest;
using Bytes = std::vector<uint8_t>;

std::optional<zphMachineSnapshot> importFile(const zphSnapshotModel &model, const Bytes &file, bool sna) {
    std::string message;
    auto s = sna ? zphSNADecoder::importSna(model, file, nullptr, &message)
                 : zphZ80Decoder::importZ80(model, file, nullptr, &message);
    EXPECT_TRUE(s) << message;
    return s;
}

TEST(SnapYardsticks, LibspectrumFiles) {
    SNAP_REQUIRE_FUSE_UTILS();
    const struct {
        const char *name;
        zphSnapshotModel model;
    } rows[] = {{"empty.z80", model48k()}, {"plus3.z80", modelPlus3()}, {"empty.z80", model128k()}};
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.name) + " as " + row.model.submodel);
        const auto path = zphtest::sharedFile(std::string("testdata/media/libspectrum/") + row.name);
        ZPH_REQUIRE_SHARED(path);
        auto s = importFile(row.model, zphtest::readFile(path), false);
        ASSERT_TRUE(s);
        const Dump d = snapdump(path.string());
        if (row.model.model == "128k") {
            // A 48K file on the 128K family: the same pages, 48K BASIC locked in.
            expectDumpMatches(d, *s, false);
            for (int bank : {5, 2, 0}) EXPECT_EQ(sha1(*s->bank(bank)), d.pages.at(bank));
            EXPECT_EQ(s->spectrum.memory7f, 0x30);
            continue;
        }
        expectDumpMatches(d, *s);
        if (row.model.model == "Plus3") {
            EXPECT_EQ(s->spectrum.memory7f, d.values.at("128 mem"));
            EXPECT_EQ(s->spectrum.memory1f, d.values.at("+3 mem"));
        }
    }
}

TEST(SnapYardsticks, SnaFilesMadeBySnapconv) {
    SNAP_REQUIRE_FUSE_UTILS();
    Scratch dir;
    const struct {
        const char *name;
        zphSnapshotModel model;
    } rows[] = {{"empty.z80", model48k()}, {"plus3.z80", model128k()}, {"plus3.z80", modelPlus3()}};
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.name) + " as " + row.model.submodel);
        const auto path = zphtest::sharedFile(std::string("testdata/media/libspectrum/") + row.name);
        ZPH_REQUIRE_SHARED(path);
        const std::string sna = dir.path("t.sna");
        std::filesystem::remove(sna);
        run("snapconv '" + path.string() + "' '" + sna + "'");
        const Bytes file = dir.read("t.sna");
        ASSERT_FALSE(file.empty());
        auto s = importFile(row.model, file, true);
        ASSERT_TRUE(s);
        expectDumpMatches(snapdump(sna), *s);
    }
}

// Our version-3 export, snapconv's raw (-n) and compressed (-c) rewrites of
// it, and versions 2 and 1 made from them: each read by us and by snapdump.
std::vector<std::pair<std::string, Bytes>> z80Variants(const Scratch &dir, const zphMachineSnapshot &s) {
    std::vector<std::pair<std::string, Bytes>> out;
    const Bytes ours = zphZ80Decoder::exportZ80(s);
    dir.write("ours.z80", ours);
    out.emplace_back("ours v3", ours);
    for (const char *flag : {"-n", "-c"}) {
        const std::string name = std::string("conv") + flag + ".z80";
        run(std::string("snapconv ") + flag + " '" + dir.path("ours.z80") + "' '" + dir.path(name) + "'");
        out.emplace_back(std::string("snapconv ") + flag, dir.read(name));
    }
    const Bytes &raw = out[1].second;
    if (raw.size() < 32) return out;
    const size_t extra = raw[30] | raw[31] << 8;
    // Version 2: the first 23 bytes of the extra header, mode 3 for a 128K.
    Bytes v2(raw.begin(), raw.begin() + 32 + 23);
    v2[30] = 23;
    if (v2[34] == 4) v2[34] = 3;
    v2.insert(v2.end(), raw.begin() + 32 + static_cast<long>(extra), raw.end());
    out.emplace_back("version 2", v2);
    if (s.model.model == "48k") {
        // Version 1: PC in the header, the 48K compressed with its end marker
        // and raw.
        Bytes ram;
        for (size_t b = 0; b < 3; ++b) {
            const Bytes page = zphsnap::bankOrZeros(s, b);
            ram.insert(ram.end(), page.begin(), page.end());
        }
        Bytes v1(raw.begin(), raw.begin() + 30);
        v1[6] = raw[32], v1[7] = raw[33];
        Bytes v1raw = v1;
        v1raw.insert(v1raw.end(), ram.begin(), ram.end());
        out.emplace_back("version 1 raw", v1raw);
        v1[12] |= 0x20;
        const Bytes packed = zphZ80Decoder::encodeMemory(ram, true);
        v1.insert(v1.end(), packed.begin(), packed.end());
        out.emplace_back("version 1 compressed", v1);
    }
    return out;
}

TEST(SnapYardsticks, Z80VersionsAgreeWithSnapdump) {
    SNAP_REQUIRE_FUSE_UTILS();
    Scratch dir;
    for (const auto &model : {model48k(), model128k(), modelPlus3()}) {
        for (uint32_t seed : {1u, 2u}) {
            const zphMachineSnapshot s = randomSnapshot(model, seed);
            for (const auto &[name, file] : z80Variants(dir, s)) {
                SCOPED_TRACE(model.submodel + " " + std::to_string(seed) + " " + name);
                ASSERT_GT(file.size(), 30u);
                const std::string path = dir.write("variant.z80", file);
                auto ours = importFile(model, file, false);
                ASSERT_TRUE(ours);
                const Dump d = snapdump(path);
                expectDumpMatches(d, *ours);
                // Every variant holds the record it was made from.
                EXPECT_EQ(ours->cpu, s.cpu);
                EXPECT_EQ(ours->memory, s.memory);
                if (model.model != "48k") {
                    EXPECT_EQ(ours->spectrum.memory7f, d.values.at("128 mem"));
                    EXPECT_EQ(ours->spectrum.ay, s.spectrum.ay);
                }
            }
        }
    }
}

TEST(SnapYardsticks, SnapdumpReadsOurExportsBack) {
    SNAP_REQUIRE_FUSE_UTILS();
    Scratch dir;
    for (const auto &model : {model48k(), model16k(), model128k(), modelPlus3()}) {
        for (uint32_t seed : {1u, 2u}) {
            SCOPED_TRACE(model.submodel + " " + std::to_string(seed));
            zphMachineSnapshot s = randomSnapshot(model, seed);
            const Dump z = snapdump(dir.write("ours.z80", zphZ80Decoder::exportZ80(s)));
            if (model.submodel == "16k") {
                EXPECT_EQ(z.machine, "Spectrum 16K");
                expectDumpMatches(z, s, false);
                EXPECT_EQ(sha1(s.memory[0]), z.pages.at(5));
                continue;
            }
            expectDumpMatches(z, s);
            if (model.model != "48k") {
                EXPECT_EQ(*s.spectrum.memory7f, z.values.at("128 mem"));
            }
            if (model.model == "Plus3") {
                EXPECT_EQ(*s.spectrum.memory1f, z.values.at("+3 mem"));
            }
            // SNA keeps IFF2 alone, which the loader's RETN copies into IFF1.
            s.cpu.iffw = (s.cpu.iffw >> 8) ? 0x0101 : 0;
            const Dump a = snapdump(dir.write("ours.sna", *zphSNADecoder::exportSNA(s)));
            expectDumpMatches(a, s);
        }
    }
}

TEST(SnapYardsticks, SnapconvTurnsOurZ80IntoOurSna) {
    SNAP_REQUIRE_FUSE_UTILS();
    Scratch dir;
    for (const auto &model : {model48k(), model128k(), modelPlus3()}) {
        for (uint32_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(model.submodel + " " + std::to_string(seed));
            zphMachineSnapshot s = randomSnapshot(model, seed);
            s.cpu.iffw = (s.cpu.iffw >> 8) ? 0x0101 : 0;
            dir.write("ours.z80", zphZ80Decoder::exportZ80(s));
            std::filesystem::remove(dir.path("x.sna"));
            run("snapconv '" + dir.path("ours.z80") + "' '" + dir.path("x.sna") + "'");
            const Bytes theirs = dir.read("x.sna");
            const auto ours = zphSNADecoder::exportSNA(s);
            ASSERT_TRUE(ours);
            ASSERT_EQ(theirs.size(), ours->size());
            for (size_t i = 0; i < theirs.size(); ++i)
                ASSERT_EQ(theirs[i], (*ours)[i]) << "first difference at offset " << i;
        }
    }
}

}  // namespace
