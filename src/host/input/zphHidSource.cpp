/*
 * Turns SDL's joystick and controller events into page, usage and value triples for the input
 * manager. The constructor starts the SDL subsystems, and poll() drains their events, opening pads
 * on arrival and closing them on removal. Input is passed on only for a pad present both in open_
 * here and in the manager, the two being matched by SDL's instance id. A pad opened as a
 * controller is read through controller events alone, any other through raw joystick events.
 */
#include "zphHidSource.h"

#include <SDL.h>

#include "host/input/zphInputManager.h"
#include "platform/zphAudioOutput.h"

namespace {

// The generic desktop page numbers its axes from X (0x30): SDL's axis n is
// usage 0x30 + n (Y 0x31, Z 0x32, ...).
constexpr uint32_t kButtonPage = 9, kDesktopPage = 1, kUsageX = 0x30, kUsageHat = 0x39;
// One past the largest position hat() declares (7), so the manager finds it outside the range and
// releases all four directions.
constexpr int32_t kHatCentred = 8;

zphHidValue button(uint32_t usage, bool down) { return zphHidValue{kButtonPage, usage, down ? 1 : 0, 0, 1}; }
zphHidValue axis(uint32_t usage, int32_t value) { return zphHidValue{kDesktopPage, usage, value, -32768, 32767}; }
zphHidValue hat(int32_t position) { return zphHidValue{kDesktopPage, kUsageHat, position, 0, kHatCentred - 1}; }

}  // namespace

// Triggers have no case here because SDL reports them as axes, not buttons.
uint32_t zphHidSource::x360Button(int b) {
    switch (b) {
    case SDL_CONTROLLER_BUTTON_A: return 1;
    case SDL_CONTROLLER_BUTTON_B: return 2;
    case SDL_CONTROLLER_BUTTON_X: return 3;
    case SDL_CONTROLLER_BUTTON_Y: return 4;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return 5;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return 6;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: return 7;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return 8;
    case SDL_CONTROLLER_BUTTON_START: return 9;
    case SDL_CONTROLLER_BUTTON_BACK: return 10;
    case SDL_CONTROLLER_BUTTON_GUIDE: return 11;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return 12;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return 13;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return 14;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return 15;
    default: return 0;
    }
}

// Numbers 9 and 10 are not produced. An unlisted button gives 0, which poll() drops.
uint32_t zphHidSource::ps3Button(int b) {
    switch (b) {
    case SDL_CONTROLLER_BUTTON_BACK: return 1;  // Select
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: return 2;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return 3;
    case SDL_CONTROLLER_BUTTON_START: return 4;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return 5;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return 6;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return 7;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return 8;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return 11;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return 12;
    case SDL_CONTROLLER_BUTTON_Y: return 13;  // Triangle
    case SDL_CONTROLLER_BUTTON_B: return 14;  // Circle
    case SDL_CONTROLLER_BUTTON_A: return 15;  // Cross
    case SDL_CONTROLLER_BUTTON_X: return 16;  // Square
    case SDL_CONTROLLER_BUTTON_GUIDE: return 17;  // PS
    default: return 0;
    }
}

int32_t zphHidSource::hatPosition(uint8_t h) {
    switch (h) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 1;
    case SDL_HAT_RIGHT: return 2;
    case SDL_HAT_RIGHTDOWN: return 3;
    case SDL_HAT_DOWN: return 4;
    case SDL_HAT_LEFTDOWN: return 5;
    case SDL_HAT_LEFT: return 6;
    case SDL_HAT_LEFTUP: return 7;
    default: return kHatCentred;  // centred, or opposite directions at once
    }
}

zphHidSource::zphHidSource(zphInputManager &manager) : manager_(manager) {
    zphAudioOutput::awaitPrepared();
    // Set before the subsystem starts, so that pads are reported even when no window of the
    // program has the focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // On failure ready_ stays false, and both poll() and the destructor return at once.
    ready_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) == 0;
}

zphHidSource::~zphHidSource() {
    if (!ready_) return;
    for (auto &[instance, open] : open_) {
        // Closing a controller also closes the joystick it was opened on, so just one of the two
        // handles is closed.
        if (open.controller) SDL_GameControllerClose(open.controller);
        else if (open.joystick) SDL_JoystickClose(open.joystick);
    }
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
}

// The index is SDL's current device position, which shifts as pads come and go; the instance id
// read from it stays with the pad while it is connected and serves as the key afterwards.
void zphHidSource::added(int index) {
    const uint32_t vendor = SDL_JoystickGetDeviceVendor(index), product = SDL_JoystickGetDeviceProduct(index);
    const int32_t instance = SDL_JoystickGetDeviceInstanceID(index);
    // A negative id means SDL could not find the device. A pad already open is left alone, so a
    // repeated arrival is not announced twice.
    if (instance < 0 || open_.count(instance)) return;
    Open open;
    if (SDL_IsGameController(index)) {
        open.controller = SDL_GameControllerOpen(index);
        if (open.controller) open.joystick = SDL_GameControllerGetJoystick(open.controller);
    }
    // Also the fallback when a known controller fails to open: the pad then works with raw
    // numbering and is announced as unmapped.
    if (!open.joystick) open.joystick = SDL_JoystickOpen(index);
    if (!open.joystick) return;
    // Stored before the announcement, so the pad is already in open_ when the manager runs its
    // plugged-in closure.
    open_[instance] = open;
    manager_.deviceAdd(instance, vendor, product, open.controller != nullptr);
}

void zphHidSource::removed(int32_t instance) {
    const auto found = open_.find(instance);
    if (found == open_.end()) return;
    // The manager hears of the removal while the handle is still open; the entry goes last because
    // the close reads it.
    manager_.deviceRemoved(instance);
    if (found->second.controller) SDL_GameControllerClose(found->second.controller);
    else SDL_JoystickClose(found->second.joystick);
    open_.erase(found);
}

void zphHidSource::moved(Open &open, const std::shared_ptr<zphGamepad> &pad, int which, int16_t value) {
    const zphHidValue v = axis(kUsageX + which, value);
    // Over the full 16-bit range the low zone ends at -16385 and the high one starts at 16384. A
    // move from 17000 to 30000 therefore sends nothing, while one from 17000 to 0 sends a release.
    const int zone = zphInputManager::axisZone(v);
    if (zone == open.zone[which]) return;
    open.zone[which] = zone;
    manager_.receivedEvent(pad, v);
}

void zphHidSource::poll() {
    if (!ready_) return;
    // SDL_PeepEvents does not gather input itself, so without the pump new events would not be
    // seen.
    SDL_PumpEvents();
    SDL_Event events[64];
    int count;
    // The type range takes joystick and controller events only, leaving window and keyboard events
    // queued for others. Batches of up to 64 are read until none remain or SDL reports an error.
    while ((count = SDL_PeepEvents(events, 64, SDL_GETEVENT, SDL_JOYAXISMOTION, SDL_CONTROLLERSENSORUPDATE)) > 0) {
        for (int i = 0; i < count; ++i) {
            const SDL_Event &e = events[i];
            switch (e.type) {
            // Here "which" is a device index; in the removal event it is an instance id.
            case SDL_JOYDEVICEADDED: added(e.jdevice.which); continue;
            case SDL_JOYDEVICEREMOVED: removed(e.jdevice.which); continue;
            default: break;
            }
            // Every other event names its pad by instance id.
            int32_t instance = -1;
            switch (e.type) {
            case SDL_JOYAXISMOTION: instance = e.jaxis.which; break;
            case SDL_JOYHATMOTION: instance = e.jhat.which; break;
            case SDL_JOYBUTTONDOWN:
            case SDL_JOYBUTTONUP: instance = e.jbutton.which; break;
            case SDL_CONTROLLERAXISMOTION: instance = e.caxis.which; break;
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP: instance = e.cbutton.which; break;
            default: continue;
            }
            const auto found = open_.find(instance);
            const auto pad = manager_.pad(instance);
            // Drops events still queued for a pad that was removed or never opened.
            if (found == open_.end() || !pad) continue;
            const bool controller = found->second.controller != nullptr;
            switch (e.type) {
            case SDL_JOYAXISMOTION:
                // SDL sends raw events for controllers too, so without the controller test each
                // movement would be handled twice. The axis limit also keeps the index within
                // zone[2].
                if (!controller && e.jaxis.axis < 2) moved(found->second, pad, e.jaxis.axis, e.jaxis.value);
                break;
            case SDL_JOYHATMOTION:
                if (!controller && e.jhat.hat == 0) manager_.receivedEvent(pad, hat(hatPosition(e.jhat.value)));
                break;
            case SDL_JOYBUTTONDOWN:
            case SDL_JOYBUTTONUP:
                if (!controller) manager_.receivedEvent(pad, button(e.jbutton.button + 1u, e.type == SDL_JOYBUTTONDOWN));
                break;
            case SDL_CONTROLLERAXISMOTION:
                if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX || e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY)
                    moved(found->second, pad, e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX ? 0 : 1, e.caxis.value);
                break;
            // Only controller button presses and releases get this far, since the switch above
            // skips other types.
            default: {
                const uint32_t usage = pad->model() == zphPadModel::ps3 ? ps3Button(e.cbutton.button)
                                                                         : x360Button(e.cbutton.button);
                if (usage) manager_.receivedEvent(pad, button(usage, e.type == SDL_CONTROLLERBUTTONDOWN));
            }
            }
        }
    }
}
