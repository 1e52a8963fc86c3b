// Machine snapshots on the 48K family: taken at an instruction boundary
// without running more, restored field for field, twins that run alike, the
// JSON form, and malformed snapshots refused or clamped before they reach
// the machine.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>

#include "spectrum_fixture.h"
#include "devices/zphAY3819X.h"
#include "zph-run/zphHeadlessRunner.h"
#include "misc/zphTripleBuffer.h"

namespace {

using namespace zphtest;

const char *const kModels[] = {"zphZXSpectrum48k", "zphZXSpectrum48kIssue2", "zphZXSpectrumPlus",
                               "zphZXSpectrum16k", "zphZXSpectrum16kIssue2"};
const char *const kModels128k[] = {"zphZXSpectrum128k",     "zphZXSpectrum128kSpa",     "zphZxSpectrumPlus2",
                                   "zphZXSpectrumPlus2Fr",  "zphZxSpectrumPlus2Spa",    "zphZxSpectrumPlus2A",
                                   "zphZXSpectrumPlus2Av41", "zphZxSpectrumPlus2ASpa", "zphZxSpectrumPlus2Av41Spa",
                                   "zphZXSpectrumPlus2E"};

// A machine of `model` booted for 64 frames (the flash phase back at 0).
std::shared_ptr<zphMachineProtocol> booted(const std::string &model) {
    auto m = makeMachine(model);
    for (int i = 0; i < 64; ++i) m->doFrame(false);
    return m;
}

// The 128K family's record (its common fields are laid out as the 48K's).
_spectrum128 *record128(zphMachineProtocol &m) { return reinterpret_cast<_spectrum128 *>(m.spectrum()); }

std::vector<uint32_t> picture(zphMachineProtocol &m) {
    const uint32_t *px = m.tripleBuffer()->work();
    return {px, px + kZphFramePixels};
}

class SnapshotRoundTrip : public ::testing::TestWithParam<const char *> {};

TEST_P(SnapshotRoundTrip, RestoresEveryFieldAndTwinsRunAlike) {
    ZPH_REQUIRE_SHARED(sharedFile("roms/ZXSpectrum48k.rom"));
    auto m = booted(GetParam());
    m->spectrum()->joyState = 0x15;
    _z80 *cpu = m->cpuRecord();
    const bool family128k = m->snapshotFamily().paging128;
    const bool family1f = m->snapshotFamily().paging1f;
    if (family128k) {
        // A tone on channel A and a register other than the last one selected.
        for (auto [reg, value] : {std::pair{0, 0x40}, {7, 0x3E}, {8, 15}, {13, 0x0A}, {5, 0x0C}}) {
            cpu->out(cpu, 0xFFFD, static_cast<uint8_t>(reg));
            cpu->out(cpu, 0xBFFD, static_cast<uint8_t>(value));
        }
        for (int i = 0; i < 3; ++i) m->doFrame(false);
    }
    const zphMachineSnapshot a = m->createSnapshot();
    ASSERT_TRUE(m->atInstructionBoundary());
    // At a boundary a second snapshot runs nothing: it is the same.
    EXPECT_EQ(m->createSnapshot(), a);

    // Change memory, registers, beam, border, sound and port state.
    _spectrum *s = m->spectrum();
    for (uint8_t *bank : {s->ram[0]}) std::memset(bank, 0x55, 16384);
    if (a.memory.size() >= 3) std::memset(s->ram[2], 0xAA, 16384);
    if (family128k) {
        std::memset(s->ram[7], 0x77, 16384);
        cpu->out(cpu, 0xFFFD, 8);
        cpu->out(cpu, 0xBFFD, 3);
        cpu->out(cpu, 0xFFFD, 1);
        if (family1f) cpu->out(cpu, 0x1FFD, 0x01);  // all RAM: banks 0-3
        cpu->out(cpu, 0x7FFD, 0x1E);
        for (double &c : record128(*m)->soundChannels) c = 0.25;
    }
    cpu->af = 0x1234, cpu->pc = 0x4321, cpu->iffw = 0x0101, cpu->imodew = 2, cpu->ir = 0x3F7F;
    cpu->sp = 0x1111, cpu->afp = 0x2222, cpu->mptr = 0x3333, cpu->flags = 1;
    placeAt(*m, 30000, 0x8000);
    s->border = s->palette[3];
    s->mic = s->ear = 1;
    s->joyState = 0;
    s->frame = 999;
    s->soundChannels[0] = 0.5;

    std::string message;
    ASSERT_TRUE(m->loadSnapshot(a, &message)) << message;
    EXPECT_EQ(m->createSnapshot(), a);
    EXPECT_EQ(s->border, s->palette[a.spectrum.border]);
    EXPECT_EQ(s->joyState, 0x15);
    if (family128k) {
        // The paging of the loaded ports is in place again.
        const uint8_t v7f = *a.spectrum.memory7f;
        EXPECT_EQ(cpu->readPages[3], s->ram[v7f & 7]);
        EXPECT_EQ(cpu->writePages[3], s->ram[v7f & 7]);
        const int rom = (family1f ? (*a.spectrum.memory1f >> 1 & 2) : 0) | (v7f >> 4 & 1);
        EXPECT_EQ(cpu->readPages[0], s->rom[rom]);
        EXPECT_EQ(cpu->readPages[1], s->ram[5]);
        EXPECT_EQ(record128(*m)->aySelect, *a.spectrum.aySelect);
        EXPECT_EQ(record128(*m)->ay->r[8], (*a.spectrum.ay)[8]);
        EXPECT_NE((*a.spectrum.ay)[0], 0);  // the tone written before the snapshot
    }

    auto twin = makeMachine(GetParam());
    ASSERT_TRUE(twin->loadSnapshot(a, &message)) << message;
    for (int i = 0; i < 100; ++i) {
        m->doFrame(false);
        twin->doFrame(false);
    }
    EXPECT_TRUE(picture(*m) == picture(*twin));
    zphMachineSnapshot after = m->createSnapshot(), twinAfter = twin->createSnapshot();
    EXPECT_EQ(after.cpu, twinAfter.cpu);
    EXPECT_EQ(after.memory, twinAfter.memory);
    EXPECT_EQ(after.spectrum, twinAfter.spectrum);
    EXPECT_EQ(after.spectrum.frame, a.spectrum.frame + 100);
}

INSTANTIATE_TEST_SUITE_P(Family48k, SnapshotRoundTrip, ::testing::ValuesIn(kModels));
INSTANTIATE_TEST_SUITE_P(Family128k, SnapshotRoundTrip, ::testing::ValuesIn(kModels128k));

// The loaded sound sums become the sample in progress in the loading
// record's own fields (the +2A family's record lays its core's working
// fields out after port 0x1FFD, the 128K's do not).
template <class R>
void expectSampleInProgress(zphMachineProtocol &m, const std::vector<double> &channels) {
    const R *r = reinterpret_cast<const R *>(m.spectrum());
    EXPECT_EQ(r->soundCarry, channels[0]);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(r->ayCarry[k], channels[k + 1]);
        EXPECT_EQ(r->ayAcc[k], 0.0);
    }
    for (uint32_t t : r->levelT) EXPECT_EQ(t, 0u);
    EXPECT_EQ(r->screen, m.spectrum()->ram[5]);
}

class SnapshotSound128k : public ::testing::TestWithParam<const char *> {};

TEST_P(SnapshotSound128k, SumsLandInTheRecordsOwnFields) {
    ZPH_REQUIRE_SHARED(sharedFile("roms/ZXSpectrum48k.rom"));
    auto m = booted(GetParam());
    zphMachineSnapshot a = m->createSnapshot();
    a.spectrum.soundChannels = {0.125, 0.25, 0.375, 0.5};
    auto twin = makeMachine(GetParam());
    // A running sample's state to be replaced.
    for (int i = 0; i < 3; ++i) twin->doFrame(false);
    std::string message;
    ASSERT_TRUE(twin->loadSnapshot(a, &message)) << message;
    if (twin->snapshotFamily().paging1f) expectSampleInProgress<_spectrumPlus2A>(*twin, a.spectrum.soundChannels);
    else expectSampleInProgress<_spectrum128>(*twin, a.spectrum.soundChannels);
}

INSTANTIATE_TEST_SUITE_P(Family128k, SnapshotSound128k, ::testing::ValuesIn(kModels128k));

TEST(Snapshot48k, TakenMidInstructionFinishesOnlyThatInstruction) {
    auto m = makeMachine();
    poke(*m, 0x8000, {0x3E, 0x42, 0x06, 0x43});  // LD A,0x42; LD B,0x43
    placeAt(*m, 40000, 0x8000);
    uint32_t scratch[4096];
    m->spectrum()->step(m->spectrum(), false, scratch + 1024);
    ASSERT_FALSE(m->atInstructionBoundary());
    const zphMachineSnapshot s = m->createSnapshot();
    EXPECT_EQ(s.cpu.pc, 0x8002);
    EXPECT_EQ(s.cpu.af >> 8, 0x42);
    EXPECT_EQ(s.spectrum.line * 224 + s.spectrum.t, 40000 + 7);
    EXPECT_EQ(s.spectrum.T, 0);
}

TEST(Snapshot48k, ModelsAndFamilyFields) {
    const struct {
        const char *model, *submodel;
        size_t banks;
    } rows[] = {{"zphZXSpectrum48k", "48k", 3},        {"zphZXSpectrum48kIssue2", "48k", 3},
                {"zphZXSpectrumPlus", "48k", 3},       {"zphZXSpectrum16k", "16k", 1},
                {"zphZXSpectrum16kIssue2", "16k", 1}};
    for (const auto &row : rows) {
        const zphMachineSnapshot s = makeMachine(row.model)->createSnapshot();
        EXPECT_EQ(s.model, (zphSnapshotModel{"ZX Spectrum", "48k", row.submodel})) << row.model;
        EXPECT_EQ(s.memory.size(), row.banks) << row.model;
        EXPECT_EQ(s.spectrum.soundChannels.size(), 1u) << row.model;
        EXPECT_FALSE(s.spectrum.memory7f || s.spectrum.aySelect || s.spectrum.ay || s.spectrum.memory1f);
        EXPECT_EQ(s.thumb.w, 384u);
        EXPECT_EQ(s.thumb.h, 288u);
        EXPECT_EQ(s.thumb.payload.size(), 384u * 288u * 4u);
    }
}

TEST(Snapshot48k, PortsAndTapeStateGoToTheirOwnFields) {
    auto m = makeMachine();
    _spectrum *s = m->spectrum();
    s->mic = 1, s->ear = 0, s->joyState = 0x1F, s->level = 1, s->cassetteT = 1234;
    const zphMachineSnapshot snap = m->createSnapshot();
    EXPECT_EQ(snap.spectrum.mic, 1);
    EXPECT_EQ(snap.spectrum.ear, 0);
    EXPECT_EQ(snap.spectrum.joyState, 0x1F);
    auto other = makeMachine();
    _spectrum *o = other->spectrum();
    o->mic = 0, o->ear = 1, o->joyState = 0, o->level = 0;
    o->flash = 1;
    o->keyboard[3] = 0xFE;
    ASSERT_TRUE(other->loadSnapshot(snap));
    EXPECT_EQ(o->mic, 1);
    EXPECT_EQ(o->ear, 0);
    EXPECT_EQ(o->joyState, 0x1F);
    EXPECT_EQ(o->level, 1u);
    EXPECT_EQ(o->cassetteT, 1234u);
    // The flash phase and the keyboard are not part of a snapshot.
    EXPECT_EQ(o->flash, 1);
    EXPECT_EQ(o->keyboard[3], 0xFE);
}

TEST(Snapshot48k, FrameSnapshotOfAZeroScreen) {
    auto m = makeMachine();
    const std::vector<uint8_t> screen(6912, 0);
    const std::vector<uint8_t> data = m->frameSnapshot(screen.data(), 2);
    ASSERT_EQ(data.size(), 442368u);
    auto pixel = [&](int x, int y) {
        uint32_t v;
        std::memcpy(&v, data.data() + 4 * (y * 384 + x), 4);
        return v;
    };
    for (auto [x, y] : {std::pair{0, 0}, {383, 287}, {10, 150}, {200, 10}}) EXPECT_EQ(pixel(x, y), 0xFF0000CDu);
    for (auto [x, y] : {std::pair{64, 48}, {200, 150}, {319, 239}}) EXPECT_EQ(pixel(x, y), 0xFF000000u);
}

// The first displayed frame after a load shows the whole picture of the
// loaded screen, as a frame shows it: above the load point (line 200 here)
// too, where the frame's beam draws nothing (the buffer held black, or a
// frame of the machine before the load). On the 128K the screen is the one
// shown: bank 7 while 0x7FFD bit 3 is set.
TEST(Snapshot48k, FirstFrameAfterALoadShowsTheWholePicture) {
    for (const char *model : {"zphZXSpectrum48k", "zphZXSpectrum128k"}) {
        SCOPED_TRACE(model);
        auto m = makeMachine(model);
        const bool is128 = std::string(model) != "zphZXSpectrum48k";
        zphMachineSnapshot s = m->createSnapshot();
        std::vector<uint8_t> screen(6912);
        for (size_t i = 0; i < screen.size(); ++i) screen[i] = i < 6144 ? static_cast<uint8_t>(i * 7) : 0x0E + (i & 0x30);
        const size_t shown = is128 ? 7 : 0, code = is128 ? 2 : 1;  // the banks at 0x4000 or shown, 0x8000
        std::copy(screen.begin(), screen.end(), s.memory[shown].begin());
        if (is128) std::fill_n(s.memory[5].begin(), 6912, 0x00);
        s.memory[code][0] = 0x18, s.memory[code][1] = 0xFE;  // JR $ at 0x8000
        s.cpu.pc = 0x8000;
        s.cpu.iffw = 0;
        s.cpu.flags = 0;
        s.spectrum.border = 2;
        if (is128) s.spectrum.memory7f = 0x08;
        zphSetSnapshotFrameT(s.spectrum, m->snapshotFamily(), 200 * m->snapshotFamily().lineT);
        auto fresh = makeMachine(model);
        ASSERT_TRUE(fresh->loadSnapshot(s));
        fresh->doFrame(false);
        const std::vector<uint8_t> whole = fresh->frameSnapshot(screen.data(), 2);
        EXPECT_EQ(0, std::memcmp(fresh->tripleBuffer()->work(), whole.data(), whole.size()));
        // The next frame is drawn whole by the beam, alike.
        fresh->doFrame(false);
        EXPECT_EQ(0, std::memcmp(fresh->tripleBuffer()->work(), whole.data(), whole.size()));
    }
}

TEST(Snapshot48k, JsonFormKeepsEveryFieldUnderItsKey) {
    ZPH_REQUIRE_SHARED(sharedFile("roms/ZXSpectrum48k.rom"));
    auto m = booted("zphZXSpectrum48k");
    const zphMachineSnapshot a = m->createSnapshot();
    const nlohmann::json j = a.toJson();
    for (const char *key : {"bc", "de", "hl", "af", "sp", "ix", "iy", "pc", "bcp", "dep", "hlp", "afp", "tm",
                            "aux", "iffw", "imodew", "ir", "mptr", "flags", "T"})
        EXPECT_TRUE(j["cpu"].contains(key)) << key;
    for (const char *key : {"border", "fg", "bg", "line", "t", "T", "M", "frame", "so", "soundIndex", "soc", "pixel",
                            "attr", "pl", "al", "mic", "ear", "joyState", "level", "cassetteT", "soundChannels"})
        EXPECT_TRUE(j["spectrum"].contains(key)) << key;
    EXPECT_FALSE(j["spectrum"].contains("memory7f"));
    EXPECT_EQ(j["model"], (nlohmann::json{{"arch", "ZX Spectrum"}, {"model", "48k"}, {"submodel", "48k"}}));
    EXPECT_EQ(j["memory"].size(), 3u);
    EXPECT_EQ(j["memory"]["ram1"].get<std::string>().size(), 21848u);  // Base64 of 16384 bytes
    EXPECT_EQ(j["thumb"]["w"], 384);

    const auto back = zphMachineSnapshot::fromJsonText(a.toJsonText());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, a);
    EXPECT_FALSE(zphMachineSnapshot::fromJsonText("{\"cpu\": "));

    // Missing keys read as 0; the empty model is refused with a message.
    const zphMachineSnapshot empty = zphMachineSnapshot::fromJson(nlohmann::json::object());
    EXPECT_EQ(empty.cpu, zphSnapshotCpu{});
    std::string message;
    EXPECT_FALSE(m->loadSnapshot(empty, &message));
    EXPECT_FALSE(message.empty());
    // Mistyped values read as 0, a bank that is not Base64 as missing.
    nlohmann::json bad = j;
    bad["cpu"]["pc"] = "zero";
    bad["memory"]["ram0"] = "not base64!";
    const zphMachineSnapshot b = zphMachineSnapshot::fromJson(bad);
    EXPECT_EQ(b.cpu.pc, 0);
    EXPECT_EQ(b.bank(0), nullptr);
}

TEST(Snapshot48k, Base64) {
    const struct {
        std::vector<uint8_t> bytes;
        const char *text;
    } rows[] = {{{}, ""}, {{'f'}, "Zg=="}, {{'f', 'o'}, "Zm8="}, {{'f', 'o', 'o'}, "Zm9v"},
                {{0xFF, 0xEF, 0x00, 0x01}, "/+8AAQ=="}};
    for (const auto &row : rows) {
        EXPECT_EQ(zphBase64Encode(row.bytes), row.text);
        EXPECT_EQ(zphBase64Decode(row.text), row.bytes);
    }
    for (const char *bad : {"Zg=", "Z===", "Zg==Zg==", "Zm9v!A==", "=Zm9"}) EXPECT_FALSE(zphBase64Decode(bad)) << bad;
}

// Each bad field alone: refused (machine untouched) or clamped; then ten
// frames run with the CPU making progress.
TEST(Snapshot48k, MalformedSnapshotsAreRefusedOrClamped) {
    ZPH_REQUIRE_SHARED(sharedFile("roms/ZXSpectrum48k.rom"));
    auto source = makeMachine();
    zphHeadlessRunner runner(source);
    ASSERT_TRUE(runner.runUntilText("1982 Sinclair Research Ltd", 500, true));
    const zphMachineSnapshot good = source->createSnapshot();
    using Edit = std::function<void(zphMachineSnapshot &)>;
    using Check = std::function<void(zphMachineProtocol &)>;
    const Check none = [](zphMachineProtocol &) {};
    const struct {
        const char *name;
        Edit edit;
        bool refused;
        Check check;
        bool romRuns = true;
    } rows[] = {
        {"128K family", [](auto &s) {
             s.model = {"ZX Spectrum", "128k", "128k"};
             s.memory.resize(8, std::vector<uint8_t>(16384, 1));
             s.spectrum.soundChannels.assign(4, 0);
             s.spectrum.memory7f = 7, s.spectrum.aySelect = 3, s.spectrum.ay = std::array<uint8_t, 16>{};
         }, true, none},
        {"+3 family", [](auto &s) { s.model = {"ZX Spectrum", "Plus3", "plus3"}; }, true, none},
        {"no model", [](auto &s) { s.model = {}; }, true, none},
        {"line past the frame", [](auto &s) { s.spectrum.line = 312; }, true, none},
        {"negative line", [](auto &s) { s.spectrum.line = -1; }, true, none},
        {"T-state past the line", [](auto &s) { s.spectrum.t = 224; }, true, none},
        {"negative T-state", [](auto &s) { s.spectrum.t = INT_MIN; }, true, none},
        {"four sound channels", [](auto &s) { s.spectrum.soundChannels.assign(4, 1.0); }, true, none},
        {"no sound channels", [](auto &s) { s.spectrum.soundChannels.clear(); }, true, none},
        {"interrupt mode 3", [](auto &s) { s.cpu.imodew = 3; }, true, none},
        {"bank too long", [](auto &s) { s.memory[1].resize(20000); }, true, none},
        {"border 13", [](auto &s) { s.spectrum.border = 13; }, false,
         [](auto &m) { EXPECT_EQ(m.spectrum()->border, m.spectrum()->palette[5]); }},
        {"mic 8, ear 255, level 7", [](auto &s) { s.spectrum.mic = 8, s.spectrum.ear = 255, s.spectrum.level = 7; },
         false,
         [](auto &m) {
             EXPECT_EQ(m.spectrum()->mic, 1);
             EXPECT_EQ(m.spectrum()->ear, 1);
             EXPECT_EQ(m.spectrum()->level, 1u);
         }},
        {"sample index past the buffer", [](auto &s) { s.spectrum.soundIndex = 100000; }, false,
         [](auto &m) { EXPECT_LE(m.spectrum()->soundIndex, kZphAudioSamples - 2); }},
        {"odd sample index", [](auto &s) { s.spectrum.soundIndex = 7679; }, false,
         [](auto &m) { EXPECT_EQ(m.spectrum()->soundIndex % 2, 0); }},
        {"negative sample index", [](auto &s) { s.spectrum.soundIndex = -2; }, false,
         [](auto &m) { EXPECT_GE(m.spectrum()->soundIndex, 0); }},
        {"sound clock not a number", [](auto &s) { s.spectrum.soc = NAN; }, false,
         [](auto &m) { EXPECT_TRUE(std::isfinite(m.spectrum()->soc)); }},
        {"sound clock far away", [](auto &s) { s.spectrum.soc = 1e30f, s.spectrum.so = INT_MIN; }, false,
         [](auto &m) { EXPECT_LE(m.spectrum()->soc, 69888 + 18.2); }},
        {"short bank", [](auto &s) { s.memory[1].resize(1000); }, false,
         [](auto &m) { EXPECT_EQ(m.spectrum()->ram[1][1000], 0); }},
        {"missing bank", [](auto &s) { s.memory.resize(2); }, false,
         [](auto &m) { EXPECT_EQ(m.spectrum()->ram[2][0], 0); }, false},
        {"16K snapshot", [](auto &s) { s.model.submodel = "16k", s.memory.resize(1); }, false, none, false},
        {"negative countdown", [](auto &s) { s.spectrum.T = -1; }, false,
         [](auto &m) { EXPECT_EQ(m.spectrum()->T, 0); }},
        {"huge countdowns", [](auto &s) { s.spectrum.T = INT_MAX, s.cpu.T = UINT_MAX, s.spectrum.cassetteT = UINT_MAX; },
         false,
         [](auto &m) {
             EXPECT_LE(m.spectrum()->T, kZphSnapshotMaxStep);
             EXPECT_LE(m.spectrum()->cassetteT, kZphSnapshotMaxPulse);
         }},
        {"frame counter at its limit", [](auto &s) { s.spectrum.frame = INT_MAX; }, false,
         [](auto &m) { EXPECT_LE(m.spectrum()->frame, 0x3FFFFFFF); }},
        {"IFF bytes other than 0/1", [](auto &s) { s.cpu.iffw = 0x0505; }, false,
         [](auto &m) { EXPECT_EQ(m.cpuRecord()->iffw, 0x0101); }},
        {"unknown CPU flags", [](auto &s) { s.cpu.flags = 0xFC; }, false,
         [](auto &m) { EXPECT_EQ(m.cpuRecord()->flags, Z80_FLAG_IFF2_READ); }},
        {"AY state on a 48K", [](auto &s) { s.spectrum.ay = std::array<uint8_t, 16>{}, s.spectrum.memory7f = 1; },
         false, none},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        auto m = makeMachine();
        m->loadSnapshot(good);
        zphMachineSnapshot bad = good;
        row.edit(bad);
        const zphMachineSnapshot before = m->createSnapshot();
        std::string message;
        const bool loaded = m->loadSnapshot(bad, &message);
        EXPECT_EQ(loaded, !row.refused);
        if (row.refused) {
            EXPECT_FALSE(message.empty());
            EXPECT_EQ(m->createSnapshot(), before);
        } else {
            row.check(*m);
        }
        const int32_t frame = m->spectrum()->frame;
        // The ROM counts interrupts in FRAMES (23672); a row that wipes the
        // stack sends it back to its start, which is fine too.
        auto frames = [&] {
            const uint8_t *v = m->spectrum()->ram[0] + (23672 - 16384);
            return v[0] | v[1] << 8 | v[2] << 16;
        };
        const int counted = frames();
        for (int i = 0; i < 10; ++i) m->doFrame(false);
        EXPECT_EQ(m->spectrum()->frame, frame + 10);
        if (row.romRuns) {
            // (A countdown of 64 T-states at the frame's start may miss one.)
            EXPECT_GE(frames(), counted + 9) << "the CPU did not run";
        }
    }
}

TEST(Snapshot48k, SixteenKMachineRefusesA48kSnapshot) {
    auto m48 = makeMachine("zphZXSpectrum48k");
    auto m16 = makeMachine("zphZXSpectrum16k");
    std::string message;
    EXPECT_FALSE(m16->loadSnapshot(m48->createSnapshot(), &message));
    EXPECT_NE(message.find("16k"), std::string::npos) << message;
    EXPECT_TRUE(m48->loadSnapshot(m16->createSnapshot(), &message)) << message;
}

TEST(Snapshot48k, FastSnapshotIsKeptAndAnnounced) {
    auto m = makeMachine();
    std::vector<std::function<void()>> posted;
    m->setMainQueue([&](std::function<void()> f) { posted.push_back(std::move(f)); });
    std::vector<std::string> messages;
    zphImage thumb;
    m->setOnOsdEvent([&](const std::string &text, uint32_t size, const zphOsdImage &image) {
        messages.push_back(text + "/" + std::to_string(size) + "/" + image.resource);
    });
    m->setOnFastSnap([&](const zphImage &image) { thumb = image; });
    EXPECT_EQ(m->lastSnapshot(), nullptr);
    const zphMachineSnapshot s = m->createFastSnapshot();
    ASSERT_NE(m->lastSnapshot(), nullptr);
    EXPECT_EQ(*m->lastSnapshot(), s);
    EXPECT_TRUE(messages.empty());  // announced on the main queue
    ASSERT_EQ(posted.size(), 1u);
    posted[0]();
    EXPECT_EQ(messages, std::vector<std::string>{"Snapshot taken./22/photo"});
    EXPECT_EQ(thumb.width, 384u);
    EXPECT_EQ(thumb.pixels.size(), 384u * 288u);
}

}  // namespace
