// SDL virtual pads (no hardware) plugged into a game-pad manager of the
// test's own, with the inputs it reports and, when a test makes one, a
// machine that the inputs reach.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <tuple>
#include <vector>

#include "host/input/zphInputManager.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphSpectrumRecord.h"
#include "temp_folder.h"

namespace zphtest {

using PadEvent = std::tuple<uint32_t, uint32_t>;  // element, pressed

class VirtualPads : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        manager = std::make_unique<zphInputManager>(folder.path().string());
        manager->loadConfig();
        manager->setup();
        if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0) GTEST_SKIP() << "SDL joysticks unavailable: " << SDL_GetError();
        manager->setOnJoyPlugged([this](const std::shared_ptr<zphGamepad> &p) { plugged.push_back(p); });
        manager->setOnJoyUnplugged([this](const std::shared_ptr<zphGamepad> &p) { unplugged.push_back(p); });
        manager->setOnJoy([this](const std::shared_ptr<zphGamepad> &p, uint32_t e, uint32_t v) {
            if (machine) machine->joy(p, e, v);
            events.emplace_back(e, v);
        });
    }
    void TearDown() override {
        for (SDL_Joystick *j : handles) SDL_JoystickClose(j);
        for (int index : attached) SDL_JoystickDetachVirtual(index);
        handles.clear();
        manager.reset();
    }
    // A pad's description: a game controller (SDL makes its mapping from
    // the button and axis masks) or a plain joystick, with `hats` hats.
    static SDL_VirtualJoystickDesc describe(uint16_t vendor, uint16_t product, bool controller, int hats = 0) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = controller ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.naxes = 6;
        desc.nbuttons = 15;
        desc.nhats = static_cast<uint16_t>(hats);
        desc.vendor_id = vendor;
        desc.product_id = product;
        desc.button_mask = controller ? (1u << SDL_CONTROLLER_BUTTON_MAX) - 1 : 0;
        desc.axis_mask = controller ? (1u << SDL_CONTROLLER_AXIS_MAX) - 1 : 0;
        desc.name = "virtual pad";
        return desc;
    }
    // Plugs a virtual pad in without letting the manager see it yet; its
    // device index.
    int plugIn(const SDL_VirtualJoystickDesc &desc) {
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        handles.push_back(SDL_JoystickOpen(index));
        attached.push_back(index);
        return index;
    }
    // Plugs a virtual pad in and returns a handle for setting its inputs.
    SDL_Joystick *attach(uint16_t vendor, uint16_t product, bool controller, int hats = 0) {
        plugIn(describe(vendor, product, controller, hats));
        manager->poll();
        return handles.back();
    }
    void press(SDL_Joystick *j, int button, bool down) {
        SDL_JoystickSetVirtualButton(j, button, down ? 1 : 0);
        manager->poll();
    }
    void tilt(SDL_Joystick *j, int axis, int16_t value) {
        SDL_JoystickSetVirtualAxis(j, axis, value);
        manager->poll();
    }
    void turn(SDL_Joystick *j, int hat, uint8_t value) {
        SDL_JoystickSetVirtualHat(j, hat, value);
        manager->poll();
    }
    uint8_t kempston() { return machine->spectrum()->joyState; }

    TempFolder folder{"pads"};
    std::unique_ptr<zphInputManager> manager;
    std::shared_ptr<zphMachineProtocol> machine;
    std::vector<std::shared_ptr<zphGamepad>> plugged, unplugged;
    std::vector<PadEvent> events;
    std::vector<SDL_Joystick *> handles;
    std::vector<int> attached;
};

}  // namespace zphtest
