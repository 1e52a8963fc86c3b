#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <string>

#include "devices/zphKeyboard.h"

namespace {

using Matrix = std::array<uint8_t, 8>;

constexpr Matrix kReleased{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The matrix with the named Spectrum keys held down.
Matrix held(std::initializer_list<const char *> names) {
    Matrix m = kReleased;
    for (const char *name : names) {
        uint8_t row = 0, mask = 0;
        EXPECT_TRUE(zphSpectrumKeyByName(name, row, mask)) << name;
        m[row] &= uint8_t(~mask);
    }
    return m;
}

// A machine's key tables, as it builds them.
struct Tables {
    zphKeySetS machineKeys[57];
    zphKeySetS keys[256];
    uint32_t joyEmuS[256];
    Matrix keyboard = kReleased;

    Tables() {
        zphInitMachineKeys(machineKeys);
        zphInitHostKeys(keys, machineKeys);
        zphInitJoyEmu(joyEmuS);
    }
    void down(uint8_t code) { zphApplyKey(keys[code], keyboard.data(), true); }
    void up(uint8_t code) { zphApplyKey(keys[code], keyboard.data(), false); }
};

bool samePairs(const zphKeySetS &a, const zphKeySetS &b) {
    return a.number == b.number && std::memcmp(a.lines, b.lines, 8) == 0 && std::memcmp(a.codes, b.codes, 8) == 0;
}

// A blob entry, laid out as documents store it.
void putEntry(uint8_t *at, int32_t number, uint8_t line, uint8_t code) {
    const uint32_t n = uint32_t(number);
    for (int b = 0; b < 4; ++b) at[b] = uint8_t(n >> (8 * b));
    std::memset(at + 4, line, 8);
    std::memset(at + 12, code, 8);
    std::memset(at + 20, 0xA5, 12);  // filler and name: must be ignored
}

}  // namespace

TEST(Keyboard, SingleMachineKeysFollowTheMatrix) {
    Tables t;
    const char *matrixName[40] = {};
    for (int i = 0; i < 40; ++i) matrixName[i] = t.machineKeys[i].name;
    // The display names differ from the matrix names only for these four.
    matrixName[0] = "CS";
    matrixName[30] = "ENTER";
    matrixName[35] = "SPACE";
    matrixName[36] = "SS";
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(t.machineKeys[i].name);
        uint8_t row = 0xFF, mask = 0;
        ASSERT_TRUE(zphSpectrumKeyByName(matrixName[i], row, mask));
        EXPECT_EQ(t.machineKeys[i].number, 1);
        EXPECT_EQ(t.machineKeys[i].lines[0], row);
        EXPECT_EQ(t.machineKeys[i].codes[0], mask);
    }
    EXPECT_STREQ(t.machineKeys[0].name, "Shift");
    EXPECT_STREQ(t.machineKeys[36].name, "Symbol");
    EXPECT_STREQ(t.machineKeys[41].name, "CursorLeft");
    EXPECT_STREQ(t.machineKeys[50].name, "\"");
    EXPECT_EQ(t.machineKeys[48].name, nullptr);
    EXPECT_STREQ(t.machineKeys[56].name, "Graphics");
}

TEST(Keyboard, DefaultHostKeysPressAndRelease) {
    struct Case {
        uint8_t code;
        std::initializer_list<const char *> spectrum;
    };
    const Case cases[] = {
        {0, {"A"}}, {6, {"Z"}}, {11, {"B"}}, {16, {"Y"}}, {17, {"T"}}, {22, {"6"}}, {23, {"5"}},
        {25, {"9"}}, {29, {"0"}}, {31, {"O"}}, {35, {"P"}}, {46, {"M"}},
        {36, {"ENTER"}}, {49, {"SPACE"}},
        {56, {"CS"}},                          // Shift
        {59, {"SS"}},                          // Control
        {58, {"CS", "SS"}},                    // Option: Extend
        {57, {"CS", "2"}},                     // Caps Lock
        {123, {"CS", "5"}},                    // left
        {124, {"CS", "8"}},                    // right
        {125, {"CS", "6"}},                    // down
        {126, {"CS", "7"}},                    // up
        {51, {"CS", "0"}},                     // Delete
        {53, {"CS", "SPACE"}},                 // Escape: Break
        {48, {"CS", "1"}},                     // Tab: Edit
        {50, {"CS", "9"}},                     // `: Graphics
        {24, {"CS", "4"}},                     // =: InvVideo
        {27, {"CS", "3"}},                     // -: TrueVideo
        {39, {"SS", "P"}},                     // '
        {41, {"SS", "O"}},                     // ;
        {43, {"SS", "N"}},                     // ,
        {47, {"SS", "M"}},                     // .
        {122, {"Q", "A", "Z", "P", "L", "M"}}, // F1
        {10, {}}, {30, {}}, {54, {}}, {127, {}}, {255, {}},  // unmapped
    };
    Tables t;
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.code));
        t.down(c.code);
        EXPECT_EQ(t.keyboard, held(c.spectrum));
        t.up(c.code);
        EXPECT_EQ(t.keyboard, kReleased);
    }
    EXPECT_STREQ(t.keys[123].name, "CursorLeft");
    EXPECT_STREQ(t.keys[56].name, "Shift");
    EXPECT_EQ(t.keys[122].name, nullptr);
    EXPECT_EQ(t.keys[10].name, nullptr);
}

TEST(Keyboard, HeldKeysCombineInTheMatrix) {
    Tables t;
    t.down(56);  // Shift
    t.down(0);   // A
    EXPECT_EQ(t.keyboard, held({"CS", "A"}));
    t.up(56);
    EXPECT_EQ(t.keyboard, held({"A"})) << "releasing Shift leaves A pressed";
    t.up(0);
    EXPECT_EQ(t.keyboard, kReleased);

    // Host keys sharing a Spectrum key: releasing either releases it.
    t.down(56);
    t.down(123);
    t.up(123);
    EXPECT_EQ(t.keyboard, kReleased);
}

TEST(Keyboard, RemappedHostKey) {
    Tables t;
    t.keys[0] = t.machineKeys[35];  // A now presses Space
    t.down(0);
    Matrix expected = kReleased;
    expected[7] = 0xFE;
    EXPECT_EQ(t.keyboard, expected);
}

TEST(Keyboard, JoystickEmulationKeys) {
    Tables t;
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        uint32_t expected = 0;
        switch (code) {
            case 123: expected = 1; break;   // left: X low
            case 124: expected = 2; break;   // right: X high
            case 126: expected = 3; break;   // up: Y low
            case 125: expected = 4; break;   // down: Y high
            case 49: expected = 10; break;   // Space: fire
        }
        EXPECT_EQ(t.joyEmuS[code], expected);
    }
}

TEST(Keyboard, BlobRoundTrip) {
    Tables t;
    const std::vector<uint8_t> blob = zphKeysBlob(t.keys);
    ASSERT_EQ(blob.size(), 8192u);
    for (int e = 0; e < 256; ++e)
        for (int b = 20; b < 32; ++b) ASSERT_EQ(blob[e * 32 + b], 0) << "entry " << e << " byte " << b;
    const uint8_t left[] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0x01, 0x10};
    EXPECT_EQ(std::memcmp(&blob[123 * 32], left, sizeof left), 0);

    zphKeySetS loaded[256] = {};
    zphLoadKeysBlob(loaded, blob.data(), blob.size());
    for (int e = 0; e < 256; ++e) {
        EXPECT_TRUE(samePairs(loaded[e], t.keys[e])) << e;
        EXPECT_EQ(loaded[e].name, nullptr) << "names never come from the data";
    }
}

TEST(Keyboard, ShortBlobReplacesOnlyWhatItCovers) {
    Tables t, before;
    uint8_t data[100];
    // 100 bytes: entries 0..2 (each pressing M) and the four count bytes of
    // entry 3.
    for (int e = 0; e < 3; ++e) putEntry(data + 32 * e, 1, 7, 0x04);
    data[96] = 2;
    data[97] = data[98] = data[99] = 0;
    zphLoadKeysBlob(t.keys, data, sizeof data);

    for (int e = 0; e < 3; ++e) {
        EXPECT_EQ(t.keys[e].number, 1);
        EXPECT_EQ(t.keys[e].lines[0], 7);
        EXPECT_EQ(t.keys[e].codes[0], 0x04);
        EXPECT_EQ(t.keys[e].name, before.keys[e].name) << "the table keeps its names";
    }
    // Entry 3 ("F"): its count only.
    EXPECT_EQ(t.keys[3].number, 2);
    EXPECT_EQ(std::memcmp(t.keys[3].lines, before.keys[3].lines, 8), 0);
    EXPECT_EQ(std::memcmp(t.keys[3].codes, before.keys[3].codes, 8), 0);
    for (int e = 4; e < 256; ++e) EXPECT_TRUE(samePairs(t.keys[e], before.keys[e])) << e;

    // No data, or none of it: nothing changes.
    Tables u;
    zphLoadKeysBlob(u.keys, nullptr, 100);
    zphLoadKeysBlob(u.keys, data, 0);
    for (int e = 0; e < 256; ++e) EXPECT_TRUE(samePairs(u.keys[e], before.keys[e])) << e;
}

TEST(Keyboard, LongBlobIsCutAfterTheTable) {
    // The table with guards on both sides, to see any write outside it.
    struct Guarded {
        uint8_t before[64];
        zphKeySetS keys[256];
        uint8_t after[64];
    } g;
    std::memset(g.before, 0x5A, sizeof g.before);
    std::memset(g.after, 0x5A, sizeof g.after);
    zphKeySetS machineKeys[57];
    zphInitMachineKeys(machineKeys);
    zphInitHostKeys(g.keys, machineKeys);

    std::vector<uint8_t> data(10000, 0xEE);
    for (int e = 0; e < 256; ++e) putEntry(&data[32 * e], 1 + e % 8, uint8_t(e % 8), uint8_t(1 << (e % 5)));
    zphLoadKeysBlob(g.keys, data.data(), data.size());

    for (int e = 0; e < 256; ++e) {
        SCOPED_TRACE(e);
        EXPECT_EQ(g.keys[e].number, 1 + e % 8);
        EXPECT_EQ(g.keys[e].lines[7], e % 8);
        EXPECT_EQ(g.keys[e].codes[7], 1 << (e % 5));
    }
    for (uint8_t b : g.before) ASSERT_EQ(b, 0x5A);
    for (uint8_t b : g.after) ASSERT_EQ(b, 0x5A);
}

TEST(Keyboard, HostileBlobIsSanitised) {
    uint8_t data[5 * 32];
    putEntry(data + 0, 200, 0xFF, 0xFF);
    putEntry(data + 32, -5, 0xFF, 0xFF);
    putEntry(data + 64, 8, 0xFF, 0xFF);
    putEntry(data + 96, 0x7FFFFFFF, 0x63, 0xE0);
    putEntry(data + 128, 9, 0x08, 0x20);
    Tables t;
    zphLoadKeysBlob(t.keys, data, sizeof data);

    const int32_t counts[] = {0, 0, 8, 0, 0};
    for (int e = 0; e < 5; ++e) {
        SCOPED_TRACE(e);
        EXPECT_EQ(t.keys[e].number, counts[e]);
        for (int p = 0; p < 8; ++p) {
            EXPECT_LE(t.keys[e].lines[p], 7);
            EXPECT_EQ(t.keys[e].codes[p] & ~0x1F, 0);
        }
    }
    EXPECT_EQ(t.keys[2].lines[0], 7);
    EXPECT_EQ(t.keys[2].codes[0], 0x1F);

    // Applying any entry, sanitised or not, stays inside the eight bytes.
    struct GuardedMatrix {
        uint8_t before[16];
        uint8_t keyboard[8];
        uint8_t after[256];  // reaches every half-row index a byte can hold
    } g;
    std::memset(&g, 0x5A, sizeof g);
    std::memset(g.keyboard, 0xFF, 8);
    zphKeySetS raw{};
    raw.number = 200;
    std::memset(raw.lines, 0xFF, 8);
    std::memset(raw.codes, 0xFF, 8);
    zphKeySetS rawFull = raw;
    rawFull.number = 8;
    zphKeySetS rawNext = rawFull;  // half-rows 8..15: just past the matrix
    for (int p = 0; p < 8; ++p) rawNext.lines[p] = uint8_t(8 + p);
    for (const zphKeySetS *k : {&t.keys[0], &t.keys[1], &t.keys[2], &t.keys[3], &t.keys[4], &raw, &rawFull, &rawNext}) {
        zphApplyKey(*k, g.keyboard, true);
        zphApplyKey(*k, g.keyboard, false);
    }
    for (uint8_t b : g.before) ASSERT_EQ(b, 0x5A);
    for (uint8_t b : g.after) ASSERT_EQ(b, 0x5A);
    EXPECT_EQ(std::memcmp(g.keyboard, kReleased.data(), 8), 0);
    zphApplyKey(t.keys[2], g.keyboard, true);
    EXPECT_EQ(g.keyboard[7], 0xE0) << "half-row 7, bits 0-4 down; bits 5-7 untouched";
    zphApplyKey(rawFull, g.keyboard, true);
    EXPECT_EQ(g.keyboard[7], 0xE0) << "mask bits above bit 4 are never used";
}

TEST(Keyboard, SpectrumKeyNames) {
    struct Case {
        const char *name;
        uint8_t row, mask;
    };
    const Case known[] = {
        {"CS", 0, 0x01}, {"cs", 0, 0x01}, {"SS", 7, 0x02}, {"Enter", 6, 0x01}, {"space", 7, 0x01},
        {"a", 1, 0x01}, {"V", 0, 0x10}, {"T", 2, 0x10}, {"1", 3, 0x01}, {"5", 3, 0x10},
        {"0", 4, 0x01}, {"6", 4, 0x10}, {"Y", 5, 0x10}, {"h", 6, 0x10}, {"B", 7, 0x10},
    };
    for (const Case &c : known) {
        SCOPED_TRACE(c.name);
        uint8_t row = 0xFF, mask = 0xFF;
        ASSERT_TRUE(zphSpectrumKeyByName(c.name, row, mask));
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(mask, c.mask);
    }
    for (const char *name : {"", "AA", "Shift", "F1", "ENTERX", "-"}) {
        uint8_t row = 0, mask = 0;
        EXPECT_FALSE(zphSpectrumKeyByName(name, row, mask)) << name;
    }
}
