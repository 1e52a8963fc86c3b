// The platform's game pads through SDL2's joystick and game-controller
// interfaces, presented to the game-pad manager as HID-style input values
// (buttons as usage page 9, the X and Y axes as usages 0x30 and 0x31 of
// page 1 with their range). Polled on the main thread.
//
// The two known pad models are opened as game controllers and their buttons
// numbered as the manager's default tables expect, whatever the Linux
// driver's own numbering; other pads report their raw buttons (button b as
// usage b + 1) and their first two axes.
#pragma once

#include <cstdint>
#include <map>

class zphInputManager;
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

private:
    struct Open {
        _SDL_Joystick *joystick = nullptr;
        _SDL_GameController *controller = nullptr;
    };
    void added(int index);
    void removed(int32_t instance);

    zphInputManager &manager_;
    bool ready_ = false;
    std::map<int32_t, Open> open_;
};
