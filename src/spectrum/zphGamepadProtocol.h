// The pad as the machine sees it: something that turns its numbered inputs
// into functions (a direction, fire, or one of the machine functions) and
// has a picture for on-screen messages. The host's pads (the game-pad
// manager's, over the platform's joystick interfaces) and the machine's own
// device-less pad for the keyboard's joystick emulation implement it; the
// default function tables of the three pad classes live here, so the host
// and the machine share them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "spectrum/zphOsdEvent.h"

// Pad inputs (zphGamepadElement).
enum : uint32_t {
    kZphPadXLow = 0,    // X axis low (left)
    kZphPadXHigh = 1,   // X axis high (right)
    kZphPadYLow = 2,    // Y axis low (up)
    kZphPadYHigh = 3,   // Y axis high (down)
    // The first hat (a d-pad that reports as one), in the order of the axes.
    kZphPadHatLeft = 4,
    kZphPadHatRight = 5,
    kZphPadHatUp = 6,
    kZphPadHatDown = 7,
    kZphPadButton = 100,  // + the button's usage number
};

// Pad functions (zphGamepadFunction); 0, and anything not listed, is fire.
enum : uint32_t {
    kZphPadNone = 0,
    kZphPadUp = 1,
    kZphPadDown = 2,
    kZphPadLeft = 3,
    kZphPadRight = 4,
    kZphPadSnapshot = 5,
    kZphPadPause = 6,
    kZphPadJoystickType = 7,
};

// The emulated joystick interfaces (zphJoystickInterface); kZphJoyOff turns
// the keyboard's joystick emulation off.
enum : uint32_t {
    kZphJoyKempston = 0,
    kZphJoyInterface2Port1 = 1,
    kZphJoyInterface2Port2 = 2,
    kZphJoyCursor = 3,
    kZphJoyOff = 256,
};

// "Kempston", "Interface II - port 1", "Interface II - port 2", "Cursor";
// empty for any other value.
std::string zphJoystickInterfaceName(uint32_t interface);

// The pad classes with default tables of their own. `controller`: any other
// pad that the platform knows the layout of (SDL's game-controller
// mapping), its buttons numbered as on the Xbox 360 pad, whose table it
// takes.
enum class zphPadModel { generic, x360, ps3, controller };

// A pad map: byte i holds the low 8 bits of the input of function i + 1.
inline constexpr size_t kZphPadMapBytes = 7;

// The class default of an input.
uint32_t zphDefaultPadFunction(zphPadModel model, uint32_t element);
// The function of an input through a map (null: none): the first map byte
// equal to the input's low 8 bits, else the class default.
uint32_t zphPadFunction(const uint8_t *map, zphPadModel model, uint32_t element);

class zphPadProtocol {
public:
    virtual ~zphPadProtocol() = default;
    // The function of an input (main thread).
    virtual uint32_t joyFunction(uint32_t element) const = 0;
    // The picture shown with the pad's messages ("x360", "ps3").
    virtual zphOsdImage gamepadImage() const = 0;
};

// A pad without a device and without a map: the generic defaults (the axes
// as directions, every button fire). The machine's keyboard pad.
class zphDevicelessPad : public zphPadProtocol {
public:
    uint32_t joyFunction(uint32_t element) const override {
        return zphDefaultPadFunction(zphPadModel::generic, element);
    }
    zphOsdImage gamepadImage() const override { return zphOsdImage{"x360", {}}; }
};
