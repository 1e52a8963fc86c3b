// The keyboard pictures' tables: where each key of each Spectrum keyboard
// and of the host keyboard lies (in the picture's own coordinates, origin
// bottom left), which Spectrum key (machine key id) each picture key is,
// how a key mapping's half-row pairs light picture keys, and which host key
// code each host picture key stands for. No drawing here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devices/zphKeyboard.h"
#include "host/input/zphMacKeyCodes.h"

struct zphKeyRect {
    double x, y, w, h;
    int type;  // 0 Regular, 1 Type2, 2 Type3, 3 Enter, 4 LShift, 5 RShift, 6 Space
};

enum class zphKeyboardLayout { k48, k128, plus, plus2, plus2A, plus3 };

// The layout of a model by its class name.
zphKeyboardLayout zphKeyboardLayoutFor(const std::string &className);
// The picture's design size (the chassis).
double zphKeyboardWidth(zphKeyboardLayout layout);
double zphKeyboardHeight(zphKeyboardLayout layout);
// 40 keys (48K) or 58 (the 128K layouts).
int zphKeyboardKeyCount(zphKeyboardLayout layout);
// The keys' rectangles, zphKeyboardKeyCount of them.
const std::vector<zphKeyRect> &zphKeyboardKeys(zphKeyboardLayout layout);
// The image name of a key, normal or highlighted ("zx48kKRegularOver").
std::string zphKeyboardKeyImage(zphKeyboardLayout layout, int key, bool highlight);
// The machine key id (0..56) of a picture key.
uint32_t zphPictureKeyToMachineKey(int key);
// The picture key of a (half-row, mask) pair; -1 for a mask of no single key.
int zphLineToPictureKey(uint8_t line, uint8_t mask);
// The picture key the pair at *index shows; on the 128K layouts a CAPS SHIFT
// or SYMBOL SHIFT pair followed by one of the pairs of an extra key shows
// that key, and *index moves past the second pair.
int zphExtraKey(zphKeyboardLayout layout, const zphKeySetS &keys, int *index);
// Every picture key a mapping lights.
std::vector<int> zphKeysLit(zphKeyboardLayout layout, const zphKeySetS &keys);
// The text printed on a picture key.
std::string zphKeyboardKeyLabel(int key);

// The host keyboard picture: a PC keyboard (function row, main block and
// the cursor block), one table of keys with their rectangles (origin bottom
// left, like the Spectrum tables), legends and codes. The codes are the Mac
// virtual key codes the key tables and the documents use: positional, so a
// PC key has the code of the key at the same place.
struct zphHostKey {
    zphKeyRect rect;
    const char *legend;
    int code;       // the Mac code the key sends, -1 for none (Super, Menu)
    uint32_t flag;  // the modifier flag of Shift, Ctrl, Alt, AltGr, Super; else 0
};
// Super has no Mac code; its flags tell its sides apart.
inline constexpr uint32_t kZphFlagLeftSuper = 0x8, kZphFlagRightSuper = 0x10;
double zphHostKeyboardWidth();
double zphHostKeyboardHeight();
const std::vector<zphHostKey> &zphHostKeys();
// The picture key of a Mac key code (the first one: the left Shift for 56),
// -1 for none, and the code of a picture key (-1 for none).
int zphMacCodeToPictureKey(uint32_t code);
int zphMacPictureKeyToCode(int key);
// The picture key of a modifier flag, -1 for none.
int zphHostKeyForFlag(uint32_t flag);
