// Mac virtual key codes from the keys of this computer's keyboard. The codes
// are positional (they name a place on the keyboard, not a character), as the
// machines' key tables and the stored key mappings expect, so they are taken
// from the key's scan code: on X11 and Wayland Qt's native scan code is the
// evdev code + 8, the same on every layout.
//
// The modifier keys are not keys to the machine: they are reported as bits of
// a flags word, the way a Mac reports them, and the view turns changes of
// that word into the codes 56 (Shift), 59 (Control) and 58 (Option).
#pragma once

#include <cstdint>

// Mac virtual key codes the view sends itself.
inline constexpr uint8_t kZphMacShift = 56;
inline constexpr uint8_t kZphMacCapsLock = 57;
inline constexpr uint8_t kZphMacOption = 58;
inline constexpr uint8_t kZphMacControl = 59;

// Device-dependent modifier bits of a Mac flags word, and Caps Lock's.
enum : uint32_t {
    kZphFlagLeftControl = 0x1,
    kZphFlagLeftShift = 0x2,
    kZphFlagRightShift = 0x4,
    kZphFlagLeftOption = 0x20,
    kZphFlagRightOption = 0x40,
    kZphFlagRightControl = 0x2000,
    kZphFlagCapsLock = 0x10000,
};

enum class zphKeyKind {
    ordinary,   // a key with a Mac code
    modifier,   // Shift, Control or Alt: a flag bit
    capsLock,   // Caps Lock: toggles its flag on each press
    command,    // Super/Meta: never forwarded
    unknown,    // no Mac counterpart
};

struct zphMacKey {
    zphKeyKind kind = zphKeyKind::unknown;
    uint8_t code = 0;   // the Mac code (ordinary keys)
    uint32_t flag = 0;  // the flag bit (modifiers)
};

// The key at a native scan code (X11 keycode, evdev + 8).
zphMacKey zphMacKeyForScanCode(uint32_t scanCode);
// The key for a Qt::Key value, when the platform gives no scan code (the
// offscreen platform, synthesised events): US layout positions.
zphMacKey zphMacKeyForQtKey(int qtKey);
