// The snapshot record on its own, for every family (the 128K and +2A/+3
// machines are checked here before any of them exists): the JSON form of
// their own fields, and what each family refuses or clamps.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "spectrum/zphMachineSnapshot.h"

namespace {

zphMachineSnapshot familySnapshot(const char *model, const char *submodel, int banks, int channels) {
    zphMachineSnapshot s;
    s.model = {"ZX Spectrum", model, submodel};
    for (int b = 0; b < banks; ++b) s.setBank(static_cast<size_t>(b), std::vector<uint8_t>(16384, uint8_t(b + 1)));
    s.spectrum.soundChannels.assign(static_cast<size_t>(channels), 0.25);
    s.spectrum.line = 100;
    s.spectrum.t = 50;
    s.spectrum.so = 100 * 228 + 50;
    s.cpu.pc = 0x1234;
    return s;
}

TEST(SnapshotRecord, JsonFormOf128kAndPlus3Fields) {
    zphMachineSnapshot s = familySnapshot("Plus3", "Plus2A spa", 8, 4);
    s.spectrum.memory7f = 0x17;
    s.spectrum.aySelect = 7;
    s.spectrum.ay = std::array<uint8_t, 16>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    s.spectrum.memory1f = 0x04;
    s.spectrum.upd765 = std::map<std::string, std::vector<int>>{
        {"pc", {1, 2, 3, 40}}, {"delay", {4194304}}, {"transfer", {1, 0, 0, 2, 2, 0, 4, 2, 3, 17, 0}}};
    const nlohmann::json j = s.toJson();
    EXPECT_EQ(j["spectrum"]["upd765"]["pc"][3], 40);
    EXPECT_EQ(j["spectrum"]["upd765"]["delay"][0], 4194304);
    EXPECT_EQ(j["spectrum"]["upd765"]["transfer"].size(), 11u);
    EXPECT_EQ(j["spectrum"]["memory7f"], 0x17);
    EXPECT_EQ(j["spectrum"]["aySelect"], 7);
    EXPECT_EQ(j["spectrum"]["ay"]["r"].size(), 16u);
    EXPECT_EQ(j["spectrum"]["ay"]["r"][15], 16);
    EXPECT_EQ(j["spectrum"]["memory1f"], 4);
    EXPECT_EQ(j["spectrum"]["soundChannels"].size(), 4u);
    EXPECT_EQ(j["memory"].size(), 8u);
    EXPECT_TRUE(j["memory"].contains("ram7"));
    EXPECT_EQ(j["model"]["submodel"], "Plus2A spa");
    EXPECT_EQ(zphMachineSnapshot::fromJson(j), s);
}

TEST(SnapshotRecord, MalformedControllerStateReadsAsNumbers) {
    nlohmann::json j = familySnapshot("Plus3", "plus3", 8, 4).toJson();
    j["spectrum"]["upd765"] = {{"pc", {1e300, "x", -5e12, 7.9, nullptr}},
                               {"irq", 18446744073709551615ull},
                               {"led", "not an array"},
                               {"buffer", std::vector<int>(40, 9)}};
    const zphMachineSnapshot s = zphMachineSnapshot::fromJson(j);
    ASSERT_TRUE(s.spectrum.upd765);
    const auto &fdc = *s.spectrum.upd765;
    EXPECT_EQ(fdc.at("pc"), (std::vector<int>{2147483647, 0, -2147483647 - 1, 7, 0}));
    EXPECT_EQ(fdc.at("irq"), (std::vector<int>{2147483647}));
    EXPECT_FALSE(fdc.contains("led"));
    EXPECT_EQ(fdc.at("buffer").size(), 16u);
    // Only the +2A/+3 family keeps it.
    zphMachineSnapshot other = familySnapshot("128k", "128k", 8, 4);
    other.spectrum.upd765 = fdc;
    ASSERT_EQ(zphCheckSnapshot(other, kZphFamily128k), "");
    EXPECT_FALSE(other.spectrum.upd765);
}

TEST(SnapshotRecord, FamiliesRefuseEachOther) {
    const struct {
        zphMachineSnapshot snap;
        const zphSnapshotFamily *family;
        bool loads;
    } rows[] = {
        {familySnapshot("48k", "48k", 3, 1), &kZphFamily48k, true},
        {familySnapshot("48k", "16k", 1, 1), &kZphFamily48k, true},
        {familySnapshot("48k", "16k", 1, 1), &kZphFamily16k, true},
        {familySnapshot("48k", "48k", 3, 1), &kZphFamily16k, false},
        {familySnapshot("128k", "128k", 8, 4), &kZphFamily128k, true},
        {familySnapshot("128k", "plus2", 8, 4), &kZphFamily128k, true},
        {familySnapshot("Plus3", "plus3", 8, 4), &kZphFamilyPlus3, true},
        {familySnapshot("128k", "128k", 8, 4), &kZphFamily48k, false},
        {familySnapshot("48k", "48k", 3, 1), &kZphFamily128k, false},
        {familySnapshot("Plus3", "plus3", 8, 4), &kZphFamily128k, false},
        {familySnapshot("128k", "128k", 8, 4), &kZphFamilyPlus3, false},
        {familySnapshot("128k", "128k", 8, 1), &kZphFamily128k, false},  // one sound channel
    };
    for (const auto &row : rows) {
        zphMachineSnapshot s = row.snap;
        const std::string message = zphCheckSnapshot(s, *row.family);
        EXPECT_EQ(message.empty(), row.loads) << row.snap.model.submodel << " on " << row.family->model << ": "
                                               << message;
        if (!row.loads) {
            EXPECT_EQ(s, row.snap) << "a refused snapshot is left as it was";
        }
    }
}

TEST(SnapshotRecord, OneTwentyEightKClamps) {
    zphMachineSnapshot s = familySnapshot("128k", "128k", 8, 4);
    s.spectrum.ay = std::array<uint8_t, 16>{};
    s.spectrum.ay->fill(0xFF);
    s.spectrum.aySelect = 0xFE;
    s.spectrum.memory1f = 3;  // no 0x1FFD on the 128K
    s.memory[3].resize(100);
    ASSERT_EQ(zphCheckSnapshot(s, kZphFamily128k), "");
    const std::array<uint8_t, 16> masked = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                                            0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};
    EXPECT_EQ(s.spectrum.ay, masked);
    EXPECT_EQ(s.spectrum.aySelect, 0x0E);
    EXPECT_FALSE(s.spectrum.memory1f);
    EXPECT_EQ(s.memory[3].size(), 16384u);
    EXPECT_EQ(s.memory[3][100], 0);
    EXPECT_EQ(s.spectrum.memory7f, 0);  // missing reads as 0

    // The 128K frame: 311 lines of 228 T-states.
    zphMachineSnapshot line = familySnapshot("128k", "128k", 8, 4);
    line.spectrum.line = 311;
    EXPECT_NE(zphCheckSnapshot(line, kZphFamily128k), "");
    line.spectrum.line = 310;
    line.spectrum.t = 227;
    EXPECT_EQ(zphCheckSnapshot(line, kZphFamily128k), "");
    line.spectrum.t = 228;
    EXPECT_NE(zphCheckSnapshot(line, kZphFamily128k), "");

    // A sample index outside the buffer is rebuilt from the beam position
    // with the 128K's sample length.
    zphMachineSnapshot sound = familySnapshot("Plus3", "plus3", 8, 4);
    sound.spectrum.soundIndex = 9000;
    ASSERT_EQ(zphCheckSnapshot(sound, kZphFamilyPlus3), "");
    const int samples = static_cast<int>((100 * 228 + 50 - 1) / 18.465625) + 1;
    EXPECT_EQ(sound.spectrum.soundIndex, 2 * samples);
    EXPECT_FLOAT_EQ(sound.spectrum.soc, static_cast<float>(samples * 18.465625));
    EXPECT_EQ(sound.spectrum.memory1f, 0);
}

// What the JSON reader keeps is bounded by the snapshot's own sizes: a bank
// longer than 16384 bytes is not decoded, and the check refuses it; a
// thumbnail other than a 384 x 288 RGBA picture reads as none.
TEST(SnapshotRecord, JsonReaderBoundsBanksAndThumbnail) {
    const zphMachineSnapshot base = familySnapshot("48k", "48k", 3, 1);
    const std::vector<uint8_t> picture(384 * 288 * 4, 0x5A);
    const std::string full = zphBase64Encode(picture);
    const struct {
        const char *name;
        nlohmann::json bank1, w, h, payload;
        bool refused, thumb;
    } rows[] = {
        {"whole bank and picture", zphBase64Encode(std::vector<uint8_t>(16384, 7)), 384, 288, full, false, true},
        {"short bank", zphBase64Encode(std::vector<uint8_t>(100, 7)), 384, 288, full, false, true},
        {"bank one byte long", zphBase64Encode(std::vector<uint8_t>(16385, 7)), 384, 288, full, true, true},
        {"bank of 8 MB text", std::string(8 << 20, 'A'), 384, 288, full, true, true},
        {"long bank, not Base64", std::string(30000, '!'), 384, 288, full, true, true},
        {"picture too wide", nullptr, 385, 288, full, false, false},
        {"picture of 2^32 - 1 rows", nullptr, 384, 4294967295u, full, false, false},
        {"no size", nullptr, nullptr, nullptr, full, false, false},
        {"payload one pixel short", nullptr, 384, 288, zphBase64Encode(std::vector<uint8_t>(picture.size() - 4)), false,
         false},
        {"payload of 8 MB text", nullptr, 384, 288, std::string(8 << 20, 'A'), false, false},
        {"payload not Base64", nullptr, 384, 288, std::string(full.size(), '*'), false, false},
        {"payload a number", nullptr, 384, 288, 5, false, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        nlohmann::json j = base.toJson();
        if (!row.bank1.is_null()) j["memory"]["ram1"] = row.bank1;
        j["thumb"] = {{"w", row.w}, {"h", row.h}, {"payload", row.payload}};
        zphMachineSnapshot s = zphMachineSnapshot::fromJson(j);
        ASSERT_GE(s.memory.size(), 2u);
        EXPECT_LE(s.memory[1].size(), 16385u);
        EXPECT_EQ(zphCheckSnapshot(s, kZphFamily48k).empty(), !row.refused);
        if (row.thumb) {
            EXPECT_EQ(s.thumb, (zphSnapshotThumb{384, 288, picture}));
        } else {
            EXPECT_EQ(s.thumb, zphSnapshotThumb{});
        }
    }
}

}  // namespace
