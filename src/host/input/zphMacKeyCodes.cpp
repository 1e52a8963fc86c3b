#include "zphMacKeyCodes.h"

#include <Qt>
#include <array>

namespace {

constexpr uint8_t kNone = 0xFF;

// Mac code per evdev code (the scan code less 8); kNone where there is none.
constexpr std::array<uint8_t, 128> makeEvdevTable() {
    std::array<uint8_t, 128> t{};
    for (auto &v : t) v = kNone;
    t[1] = 53;    // Escape
    t[2] = 18;    // 1
    t[3] = 19;    // 2
    t[4] = 20;    // 3
    t[5] = 21;    // 4
    t[6] = 23;    // 5
    t[7] = 22;    // 6
    t[8] = 26;    // 7
    t[9] = 28;    // 8
    t[10] = 25;   // 9
    t[11] = 29;   // 0
    t[12] = 27;   // -
    t[13] = 24;   // =
    t[14] = 51;   // Backspace: Delete
    t[15] = 48;   // Tab
    t[16] = 12;   // Q
    t[17] = 13;   // W
    t[18] = 14;   // E
    t[19] = 15;   // R
    t[20] = 17;   // T
    t[21] = 16;   // Y
    t[22] = 32;   // U
    t[23] = 34;   // I
    t[24] = 31;   // O
    t[25] = 35;   // P
    t[26] = 33;   // [
    t[27] = 30;   // ]
    t[28] = 36;   // Enter: Return
    t[30] = 0;    // A
    t[31] = 1;    // S
    t[32] = 2;    // D
    t[33] = 3;    // F
    t[34] = 5;    // G
    t[35] = 4;    // H
    t[36] = 38;   // J
    t[37] = 40;   // K
    t[38] = 37;   // L
    t[39] = 41;   // ;
    t[40] = 39;   // '
    t[41] = 50;   // `
    t[43] = 42;   // backslash
    t[44] = 6;    // Z
    t[45] = 7;    // X
    t[46] = 8;    // C
    t[47] = 9;    // V
    t[48] = 11;   // B
    t[49] = 45;   // N
    t[50] = 46;   // M
    t[51] = 43;   // ,
    t[52] = 47;   // .
    t[53] = 44;   // /
    t[55] = 67;   // keypad *
    t[57] = 49;   // Space
    t[59] = 122;  // F1
    t[60] = 120;  // F2
    t[61] = 99;   // F3
    t[62] = 118;  // F4
    t[63] = 96;   // F5
    t[64] = 97;   // F6
    t[65] = 98;   // F7
    t[66] = 100;  // F8
    t[67] = 101;  // F9
    t[68] = 109;  // F10
    t[69] = 71;   // Num Lock: keypad Clear
    t[71] = 89;   // keypad 7
    t[72] = 91;   // keypad 8
    t[73] = 92;   // keypad 9
    t[74] = 78;   // keypad -
    t[75] = 86;   // keypad 4
    t[76] = 87;   // keypad 5
    t[77] = 88;   // keypad 6
    t[78] = 69;   // keypad +
    t[79] = 83;   // keypad 1
    t[80] = 84;   // keypad 2
    t[81] = 85;   // keypad 3
    t[82] = 82;   // keypad 0
    t[83] = 65;   // keypad .
    t[86] = 10;   // the key left of Z on ISO keyboards: section
    t[87] = 103;  // F11
    t[88] = 111;  // F12
    t[96] = 76;   // keypad Enter
    t[98] = 75;   // keypad /
    t[102] = 115; // Home
    t[103] = 126; // Up
    t[104] = 116; // Page Up
    t[105] = 123; // Left
    t[106] = 124; // Right
    t[107] = 119; // End
    t[108] = 125; // Down
    t[109] = 121; // Page Down
    t[110] = 114; // Insert: Help
    t[111] = 117; // Delete: forward delete
    t[117] = 81;  // keypad =
    return t;
}

constexpr std::array<uint8_t, 128> kEvdevToMac = makeEvdevTable();

zphMacKey ordinary(uint8_t code) { return {zphKeyKind::ordinary, code, 0}; }
zphMacKey modifier(uint32_t flag) { return {zphKeyKind::modifier, 0, flag}; }

struct QtKeyMapping {
    int key;
    uint8_t code;
};

// US-layout positions of the keys Qt names, for events without a scan code.
constexpr QtKeyMapping kQtKeys[] = {
    {Qt::Key_A, 0},   {Qt::Key_S, 1},   {Qt::Key_D, 2},   {Qt::Key_F, 3},   {Qt::Key_H, 4},
    {Qt::Key_G, 5},   {Qt::Key_Z, 6},   {Qt::Key_X, 7},   {Qt::Key_C, 8},   {Qt::Key_V, 9},
    {Qt::Key_B, 11},  {Qt::Key_Q, 12},  {Qt::Key_W, 13},  {Qt::Key_E, 14},  {Qt::Key_R, 15},
    {Qt::Key_Y, 16},  {Qt::Key_T, 17},  {Qt::Key_1, 18},  {Qt::Key_2, 19},  {Qt::Key_3, 20},
    {Qt::Key_4, 21},  {Qt::Key_6, 22},  {Qt::Key_5, 23},  {Qt::Key_Equal, 24}, {Qt::Key_9, 25},
    {Qt::Key_7, 26},  {Qt::Key_Minus, 27}, {Qt::Key_8, 28}, {Qt::Key_0, 29}, {Qt::Key_BracketRight, 30},
    {Qt::Key_O, 31},  {Qt::Key_U, 32},  {Qt::Key_BracketLeft, 33}, {Qt::Key_I, 34}, {Qt::Key_P, 35},
    {Qt::Key_Return, 36}, {Qt::Key_Enter, 36}, {Qt::Key_L, 37}, {Qt::Key_J, 38},
    {Qt::Key_Apostrophe, 39}, {Qt::Key_K, 40}, {Qt::Key_Semicolon, 41}, {Qt::Key_Backslash, 42},
    {Qt::Key_Comma, 43}, {Qt::Key_Slash, 44}, {Qt::Key_N, 45}, {Qt::Key_M, 46}, {Qt::Key_Period, 47},
    {Qt::Key_Tab, 48}, {Qt::Key_Space, 49}, {Qt::Key_QuoteLeft, 50}, {Qt::Key_Backspace, 51},
    {Qt::Key_Escape, 53}, {Qt::Key_F1, 122}, {Qt::Key_F2, 120}, {Qt::Key_F3, 99}, {Qt::Key_F4, 118},
    {Qt::Key_F5, 96}, {Qt::Key_F6, 97}, {Qt::Key_F7, 98}, {Qt::Key_F8, 100}, {Qt::Key_F9, 101},
    {Qt::Key_F10, 109}, {Qt::Key_F11, 103}, {Qt::Key_F12, 111}, {Qt::Key_Home, 115},
    {Qt::Key_PageUp, 116}, {Qt::Key_Delete, 117}, {Qt::Key_End, 119}, {Qt::Key_PageDown, 121},
    {Qt::Key_Insert, 114}, {Qt::Key_Left, 123}, {Qt::Key_Right, 124}, {Qt::Key_Down, 125},
    {Qt::Key_Up, 126},
};

}  // namespace

zphMacKey zphMacKeyForScanCode(uint32_t scanCode) {
    if (scanCode < 8) return {};
    const uint32_t evdev = scanCode - 8;
    switch (evdev) {
    case 42: return modifier(kZphFlagLeftShift);
    case 54: return modifier(kZphFlagRightShift);
    case 29: return modifier(kZphFlagLeftControl);
    case 97: return modifier(kZphFlagRightControl);
    case 56: return modifier(kZphFlagLeftOption);
    case 100: return modifier(kZphFlagRightOption);
    case 58: return {zphKeyKind::capsLock, kZphMacCapsLock, kZphFlagCapsLock};
    case 125:
    case 126: return {zphKeyKind::command, 0, 0};
    default: break;
    }
    if (evdev >= kEvdevToMac.size() || kEvdevToMac[evdev] == kNone) return {};
    return ordinary(kEvdevToMac[evdev]);
}

zphMacKey zphMacKeyForQtKey(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Shift: return modifier(kZphFlagLeftShift);
    case Qt::Key_Control: return modifier(kZphFlagLeftControl);
    case Qt::Key_Alt: return modifier(kZphFlagLeftOption);
    case Qt::Key_AltGr: return modifier(kZphFlagRightOption);
    case Qt::Key_CapsLock: return {zphKeyKind::capsLock, kZphMacCapsLock, kZphFlagCapsLock};
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R: return {zphKeyKind::command, 0, 0};
    default: break;
    }
    for (const QtKeyMapping &m : kQtKeys)
        if (m.key == qtKey) return ordinary(m.code);
    return {};
}
