/*
 * Answers geometry and key-translation queries for the Spectrum and host keyboard pictures from
 * constant tables. Spectrum rectangles are built on the first zphKeyboardKeys call, by laying
 * uniform rows and then overwriting the odd-sized keys; the picture sizes are derived from the
 * result. Picture key numbers tie the rest together: half-row pairs are turned into them, and they
 * select rectangles, images, labels and machine ids. Numbers 0 to 39 mean the same key in each
 * layout, while 40 to 57 exist only outside the 48K one. Host keys take a separate path, from rows
 * in key units to one flat list.
 */
#include "zphKeyboardTables.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

namespace {

// keys and xs run in parallel: xs[i] is the left edge of keys[i], so xs needs at least as many
// entries as keys. y is the bottom edge of the row.
struct Row {
    double y, w, h;
    std::vector<int> keys;
    std::vector<double> xs;
};

// Lays rows of same-size keys, then applies the exceptions.
std::vector<zphKeyRect> layRows(int count, const std::vector<Row> &rows) {
    // Each entry starts with zero size, so a key that no row lists keeps w at 0, which the hit
    // test of the Spectrum view skips. Key numbers must be below count, as they index the vector
    // directly.
    std::vector<zphKeyRect> keys(count, zphKeyRect{0, 0, 0, 0, 0});
    for (const Row &row : rows)
        for (size_t i = 0; i < row.keys.size(); ++i) keys[row.keys[i]] = zphKeyRect{row.xs[i], row.y, row.w, row.h, 0};
    return keys;
}

// x stays as it is, so the key grows to the right and the row's x list must already leave the
// room. On the 48K, key 30 runs from 28.6 to 92.4 and its neighbour starts at 111.2.
void widen(std::vector<zphKeyRect> &keys, int key, double w, int type) {
    keys[key].w = w;
    keys[key].type = type;
}

// Both ends are included: range(0, 9) gives ten keys. With from above to the result is empty.
std::vector<int> range(int from, int to) {
    std::vector<int> v;
    for (int k = from; k <= to; ++k) v.push_back(k);
    return v;
}

std::vector<int> join(std::vector<int> a, const std::vector<int> &b, std::vector<int> c = {}) {
    a.insert(a.end(), b.begin(), b.end());
    a.insert(a.end(), c.begin(), c.end());
    return a;
}

std::vector<zphKeyRect> make48() {
    const double w = 45.8, h = 34.4;
    auto keys = layRows(40, {
        {253.3, w, h, range(0, 9), {29.4, 95.6, 161.9, 228.1, 294.3, 360.5, 426.7, 492.9, 559.1, 625.4}},
        {186.9, w, h, range(10, 19), {62.1, 128.3, 194.6, 260.8, 327, 393.2, 459.4, 525.6, 594.3, 658}},
        {120.5, w, h, range(20, 29), {79.3, 145.5, 211.7, 277.9, 344.1, 410.4, 476.4, 542.8, 609, 675.2}},
        {53.3, w, h, range(30, 39), {28.6, 111.2, 179, 245.2, 311.4, 377.7, 443.9, 512.5, 576.3, 642.5}},
    });
    widen(keys, 30, 63.8, 1);
    widen(keys, 39, 77.7, 2);
    return keys;
}

// The five rows of the 128K-family keyboards, by key order.
const std::vector<int> kRow1 = join({40, 41}, range(0, 9), {42});
const std::vector<int> kRow2 = join({43, 44}, range(10, 19));
const std::vector<int> kRow3 = join({45, 46}, range(20, 29));
const std::vector<int> kRow4 = join({30, 47}, range(31, 37), {48, 49});
// The five rows together name each of 0 to 57 once, so no entry of a 58-key table stays zeroed.
// They are filled during static initialisation, so another file's static initialiser must not ask
// for a layout's keys.
const std::vector<int> kRow5 = {38, 50, 51, 52, 53, 39, 54, 55, 56, 57};

std::vector<zphKeyRect> make128() {
    const double w = 91.2, h = 90.2;
    auto keys = layRows(58, {
        {414.5, w, h, kRow1, {46.6, 138.8, 231, 323.2, 415.4, 507.7, 599.9, 692.1, 784.3, 876.5, 968.7, 1060.9, 1153.1}},
        {323.3, w, h, kRow2, {46.6, 176.5, 267.7, 360.9, 453.1, 545.3, 637.5, 729.7, 822, 914.2, 1006.4, 1098.6}},
        {232, w, h, kRow3, {46.6, 176.5, 287.5, 379.7, 472, 564.2, 656.4, 748.6, 840.8, 933, 1025.2, 1118.4}},
        {139.8, w, h, kRow4, {46.6, 245.9, 338.1, 430.3, 522.5, 614.7, 706.9, 799.2, 891.4, 983.6, 1075.8}},
        {48.6, w, h, kRow5, {46.6, 138.8, 231, 323.2, 415.4, 507.7, 914.2, 1006.4, 1098.6, 1190.8}},
    });
    // The widened keys close their rows at one right edge: 1153.1 + 128.9 for key 42 and 1075.8 +
    // 206.2 for key 49 both give 1282, where the unwidened key 57 ends too.
    widen(keys, 42, 128.9, 1);
    widen(keys, 43, 128.9, 1);
    widen(keys, 45, 128.9, 1);
    widen(keys, 46, 109.1, 2);
    // Key 29 spans two rows, from 232.1 up to 413.5, and its box overlaps key 19 between x 1118.4
    // and 1189.8. A point there lies in both boxes; the hit test settles on 19 because it has the
    // lower number.
    keys[29] = zphKeyRect{1118.4, 232.1, 163.6, 181.4, 3};
    widen(keys, 30, 198.3, 4);
    widen(keys, 49, 206.2, 5);
    widen(keys, 39, 405.5, 6);
    return keys;
}

std::vector<zphKeyRect> makePlus2(double dx, double dy) {
    const double w = 75.1, h = 75.1;
    auto keys = layRows(58, {
        {385.7, w, h, kRow1, {73.5, 153.2, 232.8, 312.5, 392.1, 471.8, 551.4, 631.1, 710.7, 790.4, 870.1, 949.7, 1029.4}},
        {306, w, h, kRow2, {73.5, 188.4, 268.1, 347.7, 427.4, 507, 586.7, 666.3, 746, 825.6, 905.3, 984.9}},
        {224.9, w, h, kRow3, {73.5, 216, 295.6, 375.3, 454.9, 534.6, 614.2, 693.9, 773.6, 853.2, 932.9, 1012.5}},
        {145.2, w, h, kRow4, {73.5, 255.8, 335.5, 415.1, 494.8, 574.4, 654.1, 733.7, 813.4, 893, 972.7}},
        {65.6, w, h, kRow5, {73.5, 153.2, 232.8, 312.5, 392.1, 471.8, 825.6, 905.3, 984.9, 1064.6}},
    });
    widen(keys, 42, 110.3, 1);
    widen(keys, 43, 110.3, 1);
    widen(keys, 45, 137.9, 2);
    keys[29] = zphKeyRect{1012.5, 224.9, 127.1, 156.2, 3};
    widen(keys, 30, 177.7, 4);
    widen(keys, 49, 167, 5);
    widen(keys, 39, 349.2, 6);
    // The shift also changes the margin, which extent counts on both sides: a dx of 95.5 makes the
    // picture 191 wider, and a dy of -2 makes it 4 shorter.
    for (zphKeyRect &k : keys) k.x += dx, k.y += dy;
    return keys;
}

// For keys 0 to 39 the id is half-row times 5 plus bit, in step with kLines: key 9 is
// kLines[4][0], so its id is 20. The table can't be reversed, since keys 30 and 49 share id 0 and
// keys 38 and 57 share id 36.
constexpr std::array<uint32_t, 58> kPictureToMachine = {
    15, 16, 17, 18, 19, 24, 23, 22, 21, 20, 10, 11, 12, 13, 14, 29, 28, 27, 26, 25, 5,  6,  7,  8,  9,  34, 33, 32, 31,
    30, 0,  1,  2,  3,  4,  39, 38, 37, 36, 35, 51, 52, 53, 40, 56, 54, 47, 55, 46, 0,  49, 50, 41, 42, 44, 43, 45, 36};

// Indexed by half-row, then by mask bit. Bit 0 is the outermost key, so half-rows 4 to 7, on the
// right, run from right to left.
constexpr int kLines[8][5] = {
    {30, 31, 32, 33, 34}, {20, 21, 22, 23, 24}, {10, 11, 12, 13, 14}, {0, 1, 2, 3, 4},
    {9, 8, 7, 6, 5},      {19, 18, 17, 16, 15}, {29, 28, 27, 26, 25}, {39, 38, 37, 36, 35},
};

// From the picture key of the second pair to the extra key shown. Keys 49 and 57 appear neither
// here, nor in kSymbolCombos, nor in kLines, so a mapping lights the left-hand 30 and 38 instead.
const std::map<int, int> kCapsCombos = {{0, 46}, {1, 47}, {2, 40}, {3, 41}, {4, 52}, {5, 55},
                                        {6, 54}, {7, 53}, {8, 44}, {9, 43}, {38, 45}, {39, 42}};
const std::map<int, int> kSymbolCombos = {{18, 50}, {19, 51}, {36, 56}, {37, 48}};

// The PC keyboard in key units: per row its top (in units from the top) and
// its keys from left to right (legend, Mac code, width in units, the gap
// before it, modifier flag).
struct HostCell {
    const char *legend;
    int code;
    double width = 1, gapBefore = 0;
    uint32_t flag = 0;
};
struct HostRow {
    double top;
    std::vector<HostCell> keys;
};

constexpr double kUnit = 40, kMargin = 10, kKeyGap = 2;
// Must match hostRows: the number row takes 13 + 2 + 0.5 + 3 = 18.5 units, and the last row starts
// at 5.5 and is 1 high. A longer row would run into the margin.
constexpr double kHostUnitsWide = 18.5, kHostUnitsHigh = 6.5;

// In each row the main block adds up to 15 units, gaps included, which keeps the blocks to its
// right aligned. The up arrow's gap of 1.5 puts it at 16.5, straight above the down arrow.
const std::vector<HostRow> &hostRows() {
    static const std::vector<HostRow> rows = {
        {0, {{"Esc", 53}, {"F1", 122, 1, 1}, {"F2", 120}, {"F3", 99}, {"F4", 118}, {"F5", 96, 1, 0.5},
             {"F6", 97}, {"F7", 98}, {"F8", 100}, {"F9", 101, 1, 0.5}, {"F10", 109}, {"F11", 103},
             {"F12", 111}}},
        {1.5, {{"`", 50}, {"1", 18}, {"2", 19}, {"3", 20}, {"4", 21}, {"5", 23}, {"6", 22}, {"7", 26},
               {"8", 28}, {"9", 25}, {"0", 29}, {"-", 27}, {"=", 24}, {"Backspace", 51, 2},
               {"Insert", 114, 1, 0.5}, {"Home", 115}, {"PgUp", 116}}},
        {2.5, {{"Tab", 48, 1.5}, {"Q", 12}, {"W", 13}, {"E", 14}, {"R", 15}, {"T", 17}, {"Y", 16},
               {"U", 32}, {"I", 34}, {"O", 31}, {"P", 35}, {"[", 33}, {"]", 30}, {"\\", 42, 1.5},
               {"Delete", 117, 1, 0.5}, {"End", 119}, {"PgDn", 121}}},
        {3.5, {{"Caps Lock", 57, 1.75}, {"A", 0}, {"S", 1}, {"D", 2}, {"F", 3}, {"G", 5}, {"H", 4},
               {"J", 38}, {"K", 40}, {"L", 37}, {";", 41}, {"'", 39}, {"Enter", 36, 2.25}}},
        {4.5, {{"Shift", 56, 2.25, 0, kZphFlagLeftShift}, {"Z", 6}, {"X", 7}, {"C", 8}, {"V", 9},
               {"B", 11}, {"N", 45}, {"M", 46}, {",", 43}, {".", 47}, {"/", 44},
               {"Shift", 56, 2.75, 0, kZphFlagRightShift}, {"\u2191", 126, 1, 1.5}}},
        {5.5, {{"Ctrl", 59, 1.25, 0, kZphFlagLeftControl}, {"Super", -1, 1.25, 0, kZphFlagLeftSuper},
               {"Alt", 58, 1.25, 0, kZphFlagLeftOption}, {"", 49, 6.25},
               {"AltGr", 58, 1.25, 0, kZphFlagRightOption}, {"Super", -1, 1.25, 0, kZphFlagRightSuper},
               {"Menu", -1, 1.25}, {"Ctrl", 59, 1.25, 0, kZphFlagRightControl}, {"\u2190", 123, 1, 0.5},
               {"\u2193", 125}, {"\u2192", 124}}},
    };
    return rows;
}

const std::vector<zphHostKey> &hostKeys();

// A picture's design size from its key table: the keys with the margin of
// the lowest, leftmost key on every side.
std::pair<double, double> extent(const std::vector<zphKeyRect> &keys) {
    // The start values let the first key set each edge. The 48K table gives left 28.6, right 721,
    // bottom 53.3 and top 287.7, hence 749.6 by 341.
    double left = 1e9, bottom = 1e9, right = 0, top = 0;
    for (const zphKeyRect &k : keys) {
        left = std::min(left, k.x), bottom = std::min(bottom, k.y);
        right = std::max(right, k.x + k.w), top = std::max(top, k.y + k.h);
    }
    return {right + left, top + bottom};
}

}  // namespace

// The order of the tests matters: a name with Plus2A also contains Plus2, so the plain Plus2 test
// has to come last. Matching is case-sensitive, the 128k prefix wins over a Plus later in the
// name, and an unknown name falls back to the 48K.
zphKeyboardLayout zphKeyboardLayoutFor(const std::string &name) {
    if (name == "zphZXSpectrumPlus") return zphKeyboardLayout::plus;
    if (name.rfind("zphZXSpectrum128k", 0) == 0) return zphKeyboardLayout::k128;
    if (name.find("Plus3") != std::string::npos) return zphKeyboardLayout::plus3;
    if (name.find("Plus2A") != std::string::npos || name.find("Plus2E") != std::string::npos)
        return zphKeyboardLayout::plus2A;
    if (name.find("Plus2") != std::string::npos) return zphKeyboardLayout::plus2;
    return zphKeyboardLayout::k48;
}

// The pictures are drawn, not images of a chassis: each is as large as its
// keys need, so that none of the panel's room goes to an empty case.
double zphKeyboardWidth(zphKeyboardLayout layout) { return extent(zphKeyboardKeys(layout)).first; }

double zphKeyboardHeight(zphKeyboardLayout layout) { return extent(zphKeyboardKeys(layout)).second; }

int zphKeyboardKeyCount(zphKeyboardLayout layout) { return layout == zphKeyboardLayout::k48 ? 40 : 58; }

// All four tables are built together and live until the program ends, so callers may keep the
// reference. plus borrows the 128K table and plus2A the plus2 one.
const std::vector<zphKeyRect> &zphKeyboardKeys(zphKeyboardLayout layout) {
    static const std::vector<zphKeyRect> k48 = make48(), k128 = make128(), plus2 = makePlus2(0, 0),
                                         plus3 = makePlus2(95.5, -2);
    switch (layout) {
    case zphKeyboardLayout::k48: return k48;
    case zphKeyboardLayout::k128:
    case zphKeyboardLayout::plus: return k128;
    case zphKeyboardLayout::plus3: return plus3;
    default: return plus2;
    }
}

std::string zphKeyboardKeyImage(zphKeyboardLayout layout, int key, bool highlight) {
    const std::string over = highlight ? "Over" : "";
    if (layout == zphKeyboardLayout::k48) {
        if (key == 30) return "zx48kKCaps" + over;
        if (key == 39) return "zx48kKSpace" + over;
        // Key 38 has a picture of its own only when lit; otherwise it looks like a regular key.
        if (key == 38 && highlight) return "zx48kKSymbOver";
        return "zx48kKRegular" + over;
    }
    // Indexed by zphKeyRect::type. Highlighted keys of plus2A and plus3 use the plus2 names: key
    // 29 of plus3 is zx+2AKEnter, but zx+2KEnterOver when lit.
    static const char *types[] = {"Regular", "Type2", "Type3", "Enter", "LShift", "RShift", "Space"};
    const char *prefix = layout == zphKeyboardLayout::k128 || layout == zphKeyboardLayout::plus ? "zx128kK"
                         : layout == zphKeyboardLayout::plus2 || highlight                       ? "zx+2K"
                                                                                                 : "zx+2AK";
    return prefix + std::string(types[zphKeyboardKeys(layout)[key].type]) + over;
}

// 0 for a key out of range is also the id of keys 30 and 49, so it can't serve as a sign of
// failure.
uint32_t zphPictureKeyToMachineKey(int key) { return key >= 0 && key < 58 ? kPictureToMachine[key] : 0; }

int zphLineToPictureKey(uint8_t line, uint8_t mask) {
    if (line > 7) return -1;
    for (int b = 0; b < 5; ++b)
        if (mask == (1 << b)) return kLines[line][b];
    return -1;
}

// The shift pair has to come first. Pairs (0, 1) and (3, 1) are keys 30 and 0, so the result is 46
// and *index goes up by one; the 48K shows 30 and 0 separately. *index must be below the clamped
// count on entry.
int zphExtraKey(zphKeyboardLayout layout, const zphKeySetS &keys, int *index) {
    const int count = keys.number < 0 ? 0 : keys.number > 8 ? 8 : keys.number;
    const int i = *index;
    const int key = zphLineToPictureKey(keys.lines[i], keys.codes[i]);
    if (layout == zphKeyboardLayout::k48 || i + 1 >= count || (key != 30 && key != 38)) return key;
    const int next = zphLineToPictureKey(keys.lines[i + 1], keys.codes[i + 1]);
    const auto &combos = key == 30 ? kCapsCombos : kSymbolCombos;
    const auto found = combos.find(next);
    if (found == combos.end()) return key;
    ++*index;
    return found->second;
}

std::vector<int> zphKeysLit(zphKeyboardLayout layout, const zphKeySetS &keys) {
    std::vector<int> lit;
    const int count = keys.number < 0 ? 0 : keys.number > 8 ? 8 : keys.number;
    for (int i = 0; i < count; ++i) {
        // i may be advanced inside the call, so one round can use up two pairs; the loop's own
        // step then moves to the next unread one.
        const int key = zphExtraKey(layout, keys, &i);
        if (key >= 0) lit.push_back(key);
    }
    return lit;
}

std::string zphKeyboardKeyLabel(int key) {
    static const std::map<std::string, std::string> shown = {
        {"Shift", "CAPS SHIFT"}, {"Symbol", "SYMBOL SHIFT"}, {"Enter", "ENTER"},     {"Space", "SPACE"},
        {"Delete", "DELETE"},    {"Edit", "EDIT"},           {"Extend", "EXTEND MODE"}, {"CapsLock", "CAPS LOCK"},
        {"Graphics", "GRAPH"},   {"TrueVideo", "TRUE VIDEO"}, {"InvVideo", "INV. VIDEO"}, {"Break", "BREAK"},
        {"CursorLeft", "\u2190"}, {"CursorRight", "\u2192"}, {"CursorUp", "\u2191"}, {"CursorDown", "\u2193"},
    };
    static zphKeySetS machineKeys[57];
    // The comma expression runs the fill as part of initialising a local static, so it happens
    // once, before the first lookup.
    static const bool filled = (zphInitMachineKeys(machineKeys), true);
    (void)filled;
    const char *name = machineKeys[zphPictureKeyToMachineKey(key)].name;
    // A key without a name gets an empty label, and a name that shown doesn't list is printed as
    // it is.
    if (!name) return {};
    const auto found = shown.find(name);
    return found == shown.end() ? name : found->second;
}

double zphHostKeyboardWidth() { return 2 * kMargin + kHostUnitsWide * kUnit; }

double zphHostKeyboardHeight() { return 2 * kMargin + kHostUnitsHigh * kUnit; }

const std::vector<zphHostKey> &zphHostKeys() { return hostKeys(); }

// The first match wins, so table order decides between sides: 56 gives key 60, the left Shift, not
// 71. A code of 0xFFFFFFFF would match the -1 of Super, so -1 has to be ruled out before the call.
int zphMacCodeToPictureKey(uint32_t code) {
    const auto &keys = hostKeys();
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i].code == int(code)) return int(i);
    return -1;
}

int zphMacPictureKeyToCode(int key) {
    const auto &keys = hostKeys();
    return key >= 0 && key < int(keys.size()) ? keys[key].code : -1;
}

// Compares whole values, so pass one flag at a time. The test for 0 matters because ordinary keys
// carry flag 0, and Esc would match at once.
int zphHostKeyForFlag(uint32_t flag) {
    const auto &keys = hostKeys();
    for (size_t i = 0; i < keys.size(); ++i)
        if (flag && keys[i].flag == flag) return int(i);
    return -1;
}

namespace {

const std::vector<zphHostKey> &hostKeys() {
    static const std::vector<zphHostKey> keys = [] {
        std::vector<zphHostKey> k;
        const double height = zphHostKeyboardHeight();
        for (const HostRow &row : hostRows()) {
            double x = 0;
            for (const HostCell &cell : row.keys) {
                x += cell.gapBefore;
                const double top = kMargin + row.top * kUnit + kKeyGap, h = kUnit - 2 * kKeyGap;
                // hostRows measures downwards, so y is flipped here. Esc has top 10 + 0 + 2 = 12
                // and h 36, hence y = 280 - 12 - 36 = 232. Taking kKeyGap off each side leaves 4
                // between neighbours.
                k.push_back({{kMargin + x * kUnit + kKeyGap, height - top - h, cell.width * kUnit - 2 * kKeyGap, h, 0},
                             cell.legend, cell.code, cell.flag});
                x += cell.width;
            }
        }
        return k;
    }();
    return keys;
}

}  // namespace
