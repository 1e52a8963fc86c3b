/*
 * Turns a pad's numbered inputs into functions and names the joystick interfaces. A lookup tries
 * the pad's own map first and falls back on the defaults of its class when no byte matches.
 * Nothing is kept between calls, and an input without an entry comes out as 0, which is fire.
 */
#include "zphGamepadProtocol.h"

std::string zphJoystickInterfaceName(uint32_t interface) {
    switch (interface) {
    case kZphJoyKempston: return "Kempston";
    case kZphJoyInterface2Port1: return "Interface II - port 1";
    case kZphJoyInterface2Port2: return "Interface II - port 2";
    case kZphJoyCursor: return "Cursor";
    default: return {};
    }
}

uint32_t zphDefaultPadFunction(zphPadModel model, uint32_t element) {
    // Axes and hat are settled before the model is looked at, so they steer alike on every class.
    // A generic pad has no table beyond this, which leaves its buttons as fire.
    switch (element) {
    case kZphPadXLow: return kZphPadLeft;
    case kZphPadXHigh: return kZphPadRight;
    case kZphPadYLow: return kZphPadUp;
    case kZphPadYHigh: return kZphPadDown;
    case kZphPadHatLeft: return kZphPadLeft;
    case kZphPadHatRight: return kZphPadRight;
    case kZphPadHatUp: return kZphPadUp;
    case kZphPadHatDown: return kZphPadDown;
    default: break;
    }
    // Back takes a snapshot, Start pauses, Guide steps the interface, the
    // d-pad steers.
    if (model == zphPadModel::x360 || model == zphPadModel::controller) {
        switch (element) {
        case 102: return kZphPadUp;
        case 109: return kZphPadPause;
        case 110: return kZphPadSnapshot;
        case 111: return kZphPadJoystickType;
        case 112: return kZphPadUp;
        case 113: return kZphPadDown;
        case 114: return kZphPadLeft;
        case 115: return kZphPadRight;
        default: return kZphPadNone;
        }
    }
    if (model == zphPadModel::ps3) {
        switch (element) {
        case 101: return kZphPadSnapshot;
        case 102: return kZphPadUp;
        case 104: return kZphPadPause;
        case 105: return kZphPadUp;
        case 106: return kZphPadRight;
        case 107: return kZphPadDown;
        case 108: return kZphPadLeft;
        case 117: return kZphPadJoystickType;
        default: return kZphPadNone;
        }
    }
    return kZphPadNone;
}

uint32_t zphPadFunction(const uint8_t *map, zphPadModel model, uint32_t element) {
    // The place of the match is the answer: 110 in map[4] gives 5, a snapshot. The first of two
    // equal bytes wins, and a byte of 0 is no blank, it matches X axis low. An input not in the
    // map keeps its default, even when that function is mapped to another input.
    if (map)
        for (uint32_t i = 0; i < kZphPadMapBytes; ++i)
            if (map[i] == (element & 0xFF)) return i + 1;
    return zphDefaultPadFunction(model, element);
}
