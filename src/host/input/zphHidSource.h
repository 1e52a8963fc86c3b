// The platform's game pads through SDL2's joystick and game-controller
// interfaces, presented to the game-pad manager as HID-style input values
// (buttons as usage page 9, the X and Y axes as usages 0x30 and 0x31 of
// page 1 with their range, a hat as usage 0x39). Polled on the main thread.
//
// Every pad whose layout SDL knows (its game-controller database, built in
// or extended through SDL_GAMECONTROLLERCONFIG) is opened as a game
// controller: its d-pad, left stick and buttons are read by their place on
// the pad, whatever the Linux driver's own numbering. The two known pad
// models number the buttons as their default tables expect, every other
// mapped pad as the Xbox 360 pad. A pad SDL does not know reports its raw
// buttons (button b as usage b + 1), its first two axes and its first hat.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

class zphInputManager;
class zphGamepad;
struct _SDL_Joystick;
struct _SDL_GameController;

class zphHidSource {
public:
    explicit zphHidSource(zphInputManager &manager);
    ~zphHidSource();
    zphHidSource(const zphHidSource &) = delete;
    zphHidSource &operator=(const zphHidSource &) = delete;

    // True when SDL's joystick subsystem started.
    bool ready() const { return ready_; }
    // Takes the pending joystick and controller events.
    void poll();

    // The HID button number of a game-controller button (SDL numbering) on
    // the X360 pad and on the PS3 pad; 0 for none.
    static uint32_t x360Button(int sdlButton);
    static uint32_t ps3Button(int sdlButton);
    // The HID hat position (0 up, clockwise in eighths, 8 centred) of an SDL
    // hat value.
    static int32_t hatPosition(uint8_t sdlHat);

private:
    struct Open {
        _SDL_Joystick *joystick = nullptr;
        _SDL_GameController *controller = nullptr;
        // The zone (zphInputManager::axisZone) last reported of X and Y.
        int zone[2] = {0, 0};
    };
    void added(int index);
    // An X (0) or Y (1) value, reported only when it enters another zone:
    // a stick's noise about its centre would otherwise release, over and
    // over, the direction that the d-pad holds.
    void moved(Open &open, const std::shared_ptr<zphGamepad> &pad, int which, int16_t value);
    void removed(int32_t instance);

    zphInputManager &manager_;
    bool ready_ = false;
    std::map<int32_t, Open> open_;
};
