// Z80 snapshot files: the compression, the version-3 export, the import of
// versions 1 to 3 laid out by the file's hardware for the running machine's
// family, and damaged files.
#include <gtest/gtest.h>

#include <random>

#include "media/snap/zphZ80Decoder.h"
#include "snap_records.h"

namespace {

using namespace snaptest;
using Bytes = std::vector<uint8_t>;

Bytes encode(const Bytes &b) { return zphZ80Decoder::encodeMemory(b, false); }

TEST(Z80Compression, Vectors) {
    Bytes zeroPage;
    for (int i = 0; i < 64; ++i) zeroPage.insert(zeroPage.end(), {0xED, 0xED, 0xFF, 0x00});
    zeroPage.insert(zeroPage.end(), {0xED, 0xED, 0x40, 0x00});
    EXPECT_EQ(encode(Bytes(16384, 0)), zeroPage);

    const struct {
        Bytes in, out;
    } rows[] = {
        {{0xED, 0, 0, 0, 0, 0, 0}, {0xED, 0x00, 0xED, 0xED, 0x05, 0x00}},
        {{0xED, 0xED}, {0xED, 0xED, 0x02, 0xED}},
        {{0xED, 0x01}, {0xED, 0x01}},
        {{1, 1, 1, 1}, {1, 1, 1, 1}},
        {{1, 1, 1, 1, 1}, {0xED, 0xED, 0x05, 0x01}},
        // The byte after a literal ED starts no block, however long its run.
        {{0xED, 7, 7, 7, 7, 7}, {0xED, 7, 7, 7, 7, 7}},
        {{0xED, 0xED, 0xED, 0x00}, {0xED, 0xED, 0x03, 0xED, 0x00}},
    };
    for (const auto &row : rows) EXPECT_EQ(encode(row.in), row.out);

    // A run of exactly 255 or 510 ends with a full block: no ED ED 00 b.
    EXPECT_EQ(encode(Bytes(255, 9)), (Bytes{0xED, 0xED, 0xFF, 9}));
    EXPECT_EQ(encode(Bytes(510, 0xED)), (Bytes{0xED, 0xED, 0xFF, 0xED, 0xED, 0xED, 0xFF, 0xED}));
    EXPECT_EQ(encode(Bytes(256, 9)), (Bytes{0xED, 0xED, 0xFF, 9, 0xED, 0xED, 0x01, 9}));
    EXPECT_EQ(zphZ80Decoder::encodeMemory(Bytes{1}, true), (Bytes{1, 0x00, 0xED, 0xED, 0x00}));
}

TEST(Z80Compression, DecodeUndoesEncode) {
    std::mt19937 rng(7);
    std::vector<Bytes> pages = {Bytes(16384, 0), Bytes(16384, 0xED), testPage(rng)};
    Bytes noise(16384);
    for (auto &b : noise) b = static_cast<uint8_t>(rng());
    pages.push_back(noise);
    for (const Bytes &page : pages) {
        for (bool tail : {false, true}) {
            const Bytes packed = zphZ80Decoder::encodeMemory(page, tail);
            size_t at = 0;
            const auto back = zphZ80Decoder::decodeMemory(packed, at, page.size(), tail);
            ASSERT_TRUE(back);
            EXPECT_EQ(*back, page);
            EXPECT_EQ(at, packed.size());
        }
    }
}

TEST(Z80Compression, DecodeStaysInsideItsData) {
    size_t at = 0;
    // Cut short: nothing, position unchanged.
    EXPECT_FALSE(zphZ80Decoder::decodeMemory(Bytes{0xED, 0xED, 0x05}, at, 5, false));
    EXPECT_EQ(at, 0u);
    // A block never writes past the output's end.
    auto out = zphZ80Decoder::decodeMemory(Bytes{0xED, 0xED, 0xFF, 3}, at, 10, false);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, Bytes(10, 3));
    // The end marker must follow when asked for.
    at = 0;
    EXPECT_FALSE(zphZ80Decoder::decodeMemory(Bytes{1, 2, 0, 0xED, 0xED}, at, 2, true));
    at = 0;
    EXPECT_TRUE(zphZ80Decoder::decodeMemory(Bytes{1, 2, 0, 0xED, 0xED, 0}, at, 2, true));
    EXPECT_EQ(at, 6u);
}

// The pages of a version-2/3 file: number and stored length, in order.
std::vector<std::pair<int, size_t>> pageList(const Bytes &file) {
    std::vector<std::pair<int, size_t>> list;
    size_t p = 32 + (file[30] | file[31] << 8);
    while (p + 3 <= file.size()) {
        const size_t len = file[p] | file[p + 1] << 8;
        list.emplace_back(file[p + 2], len);
        p += 3 + (len == 0xFFFF ? 16384 : len);
    }
    return list;
}

TEST(Z80Export, HeaderAndPagesByFamily) {
    const struct {
        zphSnapshotModel model;
        uint8_t mode, byte37;
        std::vector<int> pages;
    } rows[] = {
        {model48k(), 0, 0x00, {8, 4, 5}},
        {model16k(), 0, 0x80, {8, 4, 5}},
        {model128k(), 4, 0x04, {3, 4, 5, 6, 7, 8, 9, 10}},
        {{"ZX Spectrum", "128k", "plus2"}, 4, 0x84, {3, 4, 5, 6, 7, 8, 9, 10}},
        {modelPlus3(), 7, 0x04, {3, 4, 5, 6, 7, 8, 9, 10}},
        {{"ZX Spectrum", "Plus3", "Plus2A spa"}, 7, 0x84, {3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.model.submodel);
        zphMachineSnapshot s = randomSnapshot(row.model, 3);
        s.cpu.iffw = 0x0100;  // IFF2 alone
        const Bytes f = zphZ80Decoder::exportZ80(s);
        EXPECT_EQ(f[6] | f[7] << 8, 0);
        EXPECT_EQ(f[30] | f[31] << 8, 55);
        EXPECT_EQ(f[32] | f[33] << 8, s.cpu.pc);
        EXPECT_EQ(f[34], row.mode);
        EXPECT_EQ(f[36], 0);
        EXPECT_EQ(f[37], row.byte37);
        EXPECT_EQ(f[27], 0);
        EXPECT_EQ(f[28], 1);
        EXPECT_EQ(f[35], row.mode ? *s.spectrum.memory7f : 0);
        EXPECT_EQ(f[86], row.mode == 7 ? *s.spectrum.memory1f : 0);
        if (row.mode) {
            EXPECT_EQ(f[38], *s.spectrum.aySelect);
            EXPECT_TRUE(std::equal(s.spectrum.ay->begin(), s.spectrum.ay->end(), f.begin() + 39));
        }
        std::vector<int> numbers;
        for (const auto &[n, len] : pageList(f)) numbers.push_back(n);
        EXPECT_EQ(numbers, row.pages);
    }
}

TEST(Z80Export, HaltedCpuResumesAtTheHalt) {
    zphMachineSnapshot s = randomSnapshot(model48k(), 4);
    s.cpu.pc = 0x8001;
    s.cpu.flags = 0x01;
    const Bytes f = zphZ80Decoder::exportZ80(s);
    EXPECT_EQ(f[32] | f[33] << 8, 0x8000);
}

// export then import gives the record back, for every family.
TEST(Z80Import, ReadsItsOwnExportBack) {
    for (const auto &model : {model16k(), model48k(), model128k(), modelPlus3()}) {
        SCOPED_TRACE(model.submodel);
        for (uint32_t seed : {1u, 2u}) {
            const zphMachineSnapshot s = randomSnapshot(model, seed);
            std::string message;
            auto back = zphZ80Decoder::importZ80(model, zphZ80Decoder::exportZ80(s), nullptr, &message);
            ASSERT_TRUE(back) << message;
            EXPECT_EQ(back->cpu, s.cpu);
            EXPECT_EQ(back->spectrum, s.spectrum);
            EXPECT_EQ(back->memory, s.memory);
            EXPECT_EQ(back->model, model);
        }
    }
}

// A version-2/3 file of our own making: header bytes set by the caller,
// then the given pages (raw when `raw`).
Bytes z80File(uint16_t extra, uint8_t mode, const std::vector<std::pair<uint8_t, Bytes>> &pages,
              bool raw = false) {
    Bytes f(32 + extra, 0);
    f[30] = static_cast<uint8_t>(extra);
    f[32] = 0x00, f[33] = 0x80;  // PC 0x8000
    f[34] = mode;
    for (const auto &[number, page] : pages) {
        const Bytes data = raw ? page : zphZ80Decoder::encodeMemory(page, false);
        const uint16_t len = raw ? 0xFFFF : static_cast<uint16_t>(data.size());
        f.insert(f.end(), {static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8), number});
        f.insert(f.end(), data.begin(), data.end());
    }
    return f;
}

TEST(Z80Import, LayoutFollowsTheFileNotTheMachine) {
    const Bytes a(16384, 0xA1), b(16384, 0xB2), c(16384, 0xC3), zero(16384, 0);
    const Bytes file48 = z80File(54, 0, {{8, a}, {4, b}, {5, c}});
    // A 48K file on the 128K family: banks 5, 2, 0, paging locked on 48K BASIC.
    for (const auto &model : {model128k(), modelPlus3()}) {
        auto s = zphZ80Decoder::importZ80(model, file48, nullptr);
        ASSERT_TRUE(s);
        EXPECT_EQ(*s->bank(5), a);
        EXPECT_EQ(*s->bank(2), b);
        EXPECT_EQ(*s->bank(0), c);
        for (size_t bank : {1, 3, 4, 6, 7}) EXPECT_EQ(*s->bank(bank), zero);
        EXPECT_EQ(s->spectrum.memory7f, 0x30);
        EXPECT_EQ(s->spectrum.memory1f, model.model == "Plus3" ? std::optional<uint8_t>(0x04) : std::nullopt);
    }
    auto s48 = zphZ80Decoder::importZ80(model48k(), file48, nullptr);
    ASSERT_TRUE(s48);
    EXPECT_EQ(s48->memory, (std::vector<Bytes>{a, b, c}));

    // A 128K file without page 3: bank 0 is zeros, 0x7FFD from the file.
    Bytes file128 = z80File(54, 4, {{4, a}, {8, b}});
    file128[35] = 0x13;
    auto s128 = zphZ80Decoder::importZ80(model128k(), file128, nullptr);
    ASSERT_TRUE(s128);
    EXPECT_EQ(*s128->bank(0), zero);
    EXPECT_EQ(*s128->bank(1), a);
    EXPECT_EQ(*s128->bank(5), b);
    EXPECT_EQ(s128->spectrum.memory7f, 0x13);
    // On the +2A/+3 a 128K file's ROM follows 0x7FFD bit 4.
    auto sp3 = zphZ80Decoder::importZ80(modelPlus3(), file128, nullptr);
    ASSERT_TRUE(sp3);
    EXPECT_EQ(sp3->spectrum.memory1f, 0x04);
    file128[35] = 0x03;
    EXPECT_EQ(zphZ80Decoder::importZ80(modelPlus3(), file128, nullptr)->spectrum.memory1f, 0x00);
    // A +3 file with the long header keeps its 0x1FFD.
    Bytes filePlus3 = z80File(55, 7, {{3, a}});
    filePlus3[86] = 0x05;
    EXPECT_EQ(zphZ80Decoder::importZ80(modelPlus3(), filePlus3, nullptr)->spectrum.memory1f, 0x05);
    // A version-2 128K file (mode 3).
    auto v2 = zphZ80Decoder::importZ80(model128k(), z80File(23, 3, {{10, c}}), nullptr);
    ASSERT_TRUE(v2);
    EXPECT_EQ(*v2->bank(7), c);
}

TEST(Z80Import, RefusesWhatDoesNotFit) {
    const Bytes a(16384, 0xA1);
    Bytes cut = z80File(54, 0, {{8, a}});
    cut.resize(cut.size() - 1);
    // A page whose own length holds 255 bytes; the next page's header follows.
    Bytes shortPage = z80File(54, 0, {});
    shortPage.insert(shortPage.end(), {4, 0, 8, 0xED, 0xED, 0xFF, 0xA1});
    const Bytes next = z80File(54, 0, {{4, a}});
    shortPage.insert(shortPage.end(), next.begin() + 86, next.end());
    Bytes modified = z80File(54, 0, {{8, a}});
    modified[37] = 0x80;  // a 16K file
    const struct {
        const char *name;
        zphSnapshotModel model;
        Bytes file;
        bool loads;
    } rows[] = {
        {"128K file on a 48K", model48k(), z80File(54, 4, {{3, a}}), false},
        {"+3 file on a 48K", model48k(), z80File(55, 7, {{3, a}}), false},
        {"48K file on a 16K", model16k(), z80File(54, 0, {{8, a}}), false},
        {"16K file on a 16K", model16k(), modified, true},
        {"16K file on a 48K", model48k(), modified, true},
        {"Pentagon", model128k(), z80File(54, 9, {{3, a}}), false},
        {"odd header length", model48k(), z80File(30, 0, {{8, a}}), false},
        {"page past the end", model48k(), cut, false},
        {"page shorter than its bank", model48k(), shortPage, false},
        {"header cut short", model48k(), Bytes(40, 0), false},
        {"shorter than the v1 header", model48k(), Bytes(29, 1), false},
        {"unknown model", {"ZX Spectrum", "", ""}, z80File(54, 0, {{8, a}}), false},
    };
    for (const auto &row : rows) {
        std::string message;
        const auto s = zphZ80Decoder::importZ80(row.model, row.file, nullptr, &message);
        EXPECT_EQ(s.has_value(), row.loads) << row.name;
        if (!row.loads) {
            EXPECT_FALSE(message.empty()) << row.name;
        }
    }
}

// Byte 29 holds the interrupt mode in its low two bits beside the writer's
// own settings; the value 3 is no mode and loads as IM 2, with a note.
TEST(Z80Import, InterruptModeFromTheLowTwoBits) {
    const Bytes a(16384, 0xA1);
    Bytes v1(30, 0);
    v1[6] = 0x34, v1[7] = 0x12;  // PC: version 1
    v1.insert(v1.end(), 3 * 16384, 0);
    const struct {
        uint8_t byte29;
        uint16_t im;
        bool noted;
    } rows[] = {
        {0x00, 0, false}, {0x01, 1, false}, {0x02, 2, false},
        {0x06, 2, false},  // IM 2 with issue 2 emulation
        {0xFD, 1, false},  // IM 1 with every other bit set
        {0x03, 2, true},  {0xFF, 2, true},
    };
    for (const auto &row : rows) {
        for (bool version1 : {true, false}) {
            SCOPED_TRACE(testing::Message() << "byte 29 = " << int(row.byte29) << (version1 ? ", v1" : ", v3"));
            Bytes file = version1 ? v1 : z80File(54, 0, {{8, a}});
            file[29] = row.byte29;
            std::string message;
            const auto s = zphZ80Decoder::importZ80(model48k(), file, nullptr, &message);
            ASSERT_TRUE(s) << message;
            EXPECT_EQ(s->cpu.imodew, row.im);
            EXPECT_EQ(message.find("interrupt mode 3") != std::string::npos, row.noted) << message;
        }
    }
}

TEST(Z80Import, RawPagesAndVersion1) {
    const Bytes a(16384, 0xA1), b(16384, 0xB2), c(16384, 0xC3);
    auto raw = zphZ80Decoder::importZ80(model48k(), z80File(23, 0, {{8, a}, {4, b}, {5, c}}, true), nullptr);
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->memory, (std::vector<Bytes>{a, b, c}));

    Bytes ram = a;
    ram.insert(ram.end(), b.begin(), b.end());
    ram.insert(ram.end(), c.begin(), c.end());
    Bytes header(30, 0);
    header[6] = 0x34, header[7] = 0x12;  // PC: version 1
    header[27] = 0xFF, header[28] = 0x00;  // IFF1 "non-zero", IFF2 off
    Bytes v1raw = header;
    v1raw[12] = 255;  // reads as 1: R bit 7, border 0, not compressed
    v1raw.insert(v1raw.end(), ram.begin(), ram.end());
    auto s = zphZ80Decoder::importZ80(model48k(), v1raw, nullptr);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->cpu.pc, 0x1234);
    EXPECT_EQ(s->cpu.ir & 0x80, 0x80);
    EXPECT_EQ(s->cpu.iffw, 0x0001);
    EXPECT_EQ(s->spectrum.border, 0);
    EXPECT_EQ(s->memory, (std::vector<Bytes>{a, b, c}));
    v1raw.resize(v1raw.size() - 1);
    EXPECT_FALSE(zphZ80Decoder::importZ80(model48k(), v1raw, nullptr));

    Bytes v1 = header;
    v1[12] = 0x20 | (5 << 1);
    const Bytes packed = zphZ80Decoder::encodeMemory(ram, true);
    v1.insert(v1.end(), packed.begin(), packed.end());
    auto sc = zphZ80Decoder::importZ80(model48k(), v1, nullptr);
    ASSERT_TRUE(sc);
    EXPECT_EQ(sc->spectrum.border, 5);
    EXPECT_EQ(sc->memory, (std::vector<Bytes>{a, b, c}));
    // On a 128K machine a version-1 file is a 48K one.
    auto s128 = zphZ80Decoder::importZ80(model128k(), v1, nullptr);
    ASSERT_TRUE(s128);
    EXPECT_EQ(*s128->bank(5), a);
    EXPECT_EQ(s128->spectrum.memory7f, 0x30);
    // Without its end marker it is refused.
    v1.resize(v1.size() - 4);
    std::string message;
    EXPECT_FALSE(zphZ80Decoder::importZ80(model48k(), v1, nullptr, &message));
    EXPECT_FALSE(message.empty());
}

}  // namespace
