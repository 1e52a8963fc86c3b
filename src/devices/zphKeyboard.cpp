#include "zphKeyboard.h"

#include <algorithm>
#include <cstring>

namespace {

// The single keys in half-row order: entry 5k + b is half-row k, bit b.
constexpr const char *kZphSingleKeyNames[40] = {
    "Shift", "Z", "X", "C", "V",       // 0
    "A", "S", "D", "F", "G",           // 1
    "Q", "W", "E", "R", "T",           // 2
    "1", "2", "3", "4", "5",           // 3
    "0", "9", "8", "7", "6",           // 4
    "P", "O", "I", "U", "Y",           // 5
    "Enter", "L", "K", "J", "H",       // 6
    "Space", "Symbol", "M", "N", "B",  // 7
};

struct zphKeyPair {
    uint8_t line, code;
};

// Matrix positions of the keys the combinations use.
constexpr zphKeyPair kCaps{0, 0x01}, kSymbol{7, 0x02};

struct zphCombination {
    const char *name;
    int count;
    zphKeyPair pairs[6];
};

// Entries 40..56.
constexpr zphCombination kZphCombinations[17] = {
    {"Delete", 2, {kCaps, {4, 0x01}}},       // Caps Shift + 0
    {"CursorLeft", 2, {kCaps, {3, 0x10}}},   // Caps Shift + 5
    {"CursorRight", 2, {kCaps, {4, 0x04}}},  // Caps Shift + 8
    {"CursorDown", 2, {kCaps, {4, 0x10}}},   // Caps Shift + 6
    {"CursorUp", 2, {kCaps, {4, 0x08}}},     // Caps Shift + 7
    {",", 2, {kSymbol, {7, 0x08}}},          // Symbol Shift + N
    {".", 2, {kSymbol, {7, 0x04}}},          // Symbol Shift + M
    {"Edit", 2, {kCaps, {3, 0x01}}},         // Caps Shift + 1
    // Q, A, Z, P, L and M together; it has no name.
    {nullptr, 6, {{2, 0x01}, {1, 0x01}, {0, 0x02}, {5, 0x01}, {6, 0x02}, {7, 0x04}}},
    {";", 2, {kSymbol, {5, 0x02}}},          // Symbol Shift + O
    {"\"", 2, {kSymbol, {5, 0x01}}},         // Symbol Shift + P
    {"TrueVideo", 2, {kCaps, {3, 0x04}}},    // Caps Shift + 3
    {"InvVideo", 2, {kCaps, {3, 0x08}}},     // Caps Shift + 4
    {"Break", 2, {kCaps, {7, 0x01}}},        // Caps Shift + Space
    {"Extend", 2, {kCaps, kSymbol}},         // Caps Shift + Symbol Shift
    {"CapsLock", 2, {kCaps, {3, 0x02}}},     // Caps Shift + 2
    {"Graphics", 2, {kCaps, {4, 0x02}}},     // Caps Shift + 9
};

// The unnamed Q-A-Z-P-L-M entry, which F1 presses.
constexpr int kZphChordEntry = 48;

struct zphHostMapping {
    uint8_t code;      // Mac virtual key code (US-layout key in the comment)
    const char *name;  // machine key of that name; null for the chord entry
};

constexpr zphHostMapping kZphHostMappings[] = {
    {0, "A"}, {1, "S"}, {2, "D"}, {3, "F"}, {4, "H"}, {5, "G"},
    {6, "Z"}, {7, "X"}, {8, "C"}, {9, "V"}, {11, "B"},
    {12, "Q"}, {13, "W"}, {14, "E"}, {15, "R"}, {16, "Y"}, {17, "T"},
    {18, "1"}, {19, "2"}, {20, "3"}, {21, "4"}, {22, "6"}, {23, "5"},
    {25, "9"}, {26, "7"}, {28, "8"}, {29, "0"},
    {31, "O"}, {32, "U"}, {34, "I"}, {35, "P"}, {37, "L"}, {38, "J"},
    {40, "K"}, {45, "N"}, {46, "M"},
    {36, "Enter"},      // Return
    {49, "Space"},
    {24, "InvVideo"},   // =
    {27, "TrueVideo"},  // -
    {39, "\""},         // '
    {41, ";"}, {43, ","}, {47, "."},
    {48, "Edit"},       // Tab
    {50, "Graphics"},   // `
    {51, "Delete"},     // Delete (backspace)
    {53, "Break"},      // Escape
    {56, "Shift"},      // Shift: Caps Shift
    {57, "CapsLock"},
    {58, "Extend"},     // Option
    {59, "Symbol"},     // Control: Symbol Shift
    {122, nullptr},     // F1: the chord entry
    {123, "CursorLeft"}, {124, "CursorRight"}, {125, "CursorDown"}, {126, "CursorUp"},
};

const zphKeySetS *zphFindMachineKey(const zphKeySetS machineKeys[57], const char *name) {
    if (!name) return &machineKeys[kZphChordEntry];
    for (int i = 0; i < kZphMachineKeyCount; ++i)
        if (machineKeys[i].name && std::strcmp(machineKeys[i].name, name) == 0) return &machineKeys[i];
    return nullptr;
}

// A count outside 0..8 would index past the pair arrays: such an entry presses
// nothing.
int32_t zphPairCount(int32_t number) { return number >= 0 && number <= 8 ? number : 0; }

// Positions by name for zphSpectrumKeyByName, in half-row order like
// kZphSingleKeyNames.
constexpr const char *kZphMatrixNames[40] = {
    "CS", "Z", "X", "C", "V", "A", "S", "D", "F", "G", "Q", "W", "E", "R",
    "T", "1", "2", "3", "4", "5", "0", "9", "8", "7", "6", "P", "O", "I",
    "U", "Y", "ENTER", "L", "K", "J", "H", "SPACE", "SS", "M", "N", "B",
};

bool zphSameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
               return upper(x) == upper(y);
           });
}

}  // namespace

void zphInitMachineKeys(zphKeySetS machineKeys[57]) {
    for (int i = 0; i < kZphMachineKeyCount; ++i) machineKeys[i] = zphKeySetS{};
    for (int i = 0; i < 40; ++i) {
        zphKeySetS &k = machineKeys[i];
        k.number = 1;
        k.lines[0] = uint8_t(i / 5);
        k.codes[0] = uint8_t(1u << (i % 5));
        k.name = kZphSingleKeyNames[i];
    }
    for (int c = 0; c < 17; ++c) {
        const zphCombination &combination = kZphCombinations[c];
        zphKeySetS &k = machineKeys[40 + c];
        k.number = combination.count;
        for (int p = 0; p < combination.count; ++p) {
            k.lines[p] = combination.pairs[p].line;
            k.codes[p] = combination.pairs[p].code;
        }
        k.name = combination.name;
    }
}

void zphInitHostKeys(zphKeySetS keys[256], const zphKeySetS machineKeys[57]) {
    for (int i = 0; i < kZphHostKeyCount; ++i) keys[i] = zphKeySetS{};
    for (const zphHostMapping &mapping : kZphHostMappings)
        if (const zphKeySetS *k = zphFindMachineKey(machineKeys, mapping.name)) keys[mapping.code] = *k;
}

void zphInitJoyEmu(uint32_t joyEmuS[256]) {
    for (int i = 0; i < kZphHostKeyCount; ++i) joyEmuS[i] = 0;
    // Pad element + 1: X low, X high, Y low, Y high; Space is the fire button.
    joyEmuS[123] = 0 + 1;  // left
    joyEmuS[124] = 1 + 1;  // right
    joyEmuS[126] = 2 + 1;  // up
    joyEmuS[125] = 3 + 1;  // down
    joyEmuS[49] = 9 + 1;   // Space
}

void zphApplyKey(const zphKeySetS &k, uint8_t keyboard[8], bool down) {
    const int32_t count = zphPairCount(k.number);
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t mask = k.codes[i] & 0x1F;
        uint8_t &row = keyboard[k.lines[i] & 7];
        row = down ? uint8_t(row & ~mask) : uint8_t(row | mask);
    }
}

std::vector<uint8_t> zphKeysBlob(const zphKeySetS keys[256]) {
    std::vector<uint8_t> blob(kZphKeysBlobBytes, 0);  // filler and name stay zero
    for (int e = 0; e < kZphHostKeyCount; ++e) {
        uint8_t *out = blob.data() + e * kZphKeySetBlobBytes;
        const uint32_t number = uint32_t(keys[e].number);
        for (int b = 0; b < 4; ++b) out[b] = uint8_t(number >> (8 * b));
        std::memcpy(out + 4, keys[e].lines, 8);
        std::memcpy(out + 12, keys[e].codes, 8);
    }
    return blob;
}

void zphLoadKeysBlob(zphKeySetS keys[256], const uint8_t *data, size_t size) {
    if (!data || size == 0) return;
    const size_t used = std::min(size, kZphKeysBlobBytes);
    for (size_t offset = 0; offset < used; ++offset) {
        zphKeySetS &k = keys[offset / kZphKeySetBlobBytes];
        const size_t at = offset % kZphKeySetBlobBytes;
        const uint8_t byte = data[offset];
        if (at < 4) {
            const unsigned shift = unsigned(8 * at);
            uint32_t number = uint32_t(k.number);
            number = (number & ~(0xFFu << shift)) | (uint32_t(byte) << shift);
            k.number = int32_t(number);
        } else if (at < 12) {
            k.lines[at - 4] = byte;
        } else if (at < 20) {
            k.codes[at - 12] = byte;
        }
        // Bytes 20-31 (filler and name) are ignored.
    }
    // A document is untrusted input: keep every replaced entry within its
    // arrays and the eight matrix bytes.
    const size_t replaced = (used + kZphKeySetBlobBytes - 1) / kZphKeySetBlobBytes;
    for (size_t e = 0; e < replaced; ++e) {
        zphKeySetS &k = keys[e];
        k.number = zphPairCount(k.number);
        for (int p = 0; p < 8; ++p) {
            k.lines[p] &= 7;
            k.codes[p] &= 0x1F;
        }
    }
}

bool zphSpectrumKeyByName(std::string_view name, uint8_t &halfRow, uint8_t &mask) {
    for (int i = 0; i < 40; ++i) {
        if (zphSameName(name, kZphMatrixNames[i])) {
            halfRow = uint8_t(i / 5);
            mask = uint8_t(1u << (i % 5));
            return true;
        }
    }
    return false;
}
