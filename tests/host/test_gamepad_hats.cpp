// Hats and SDL's game-controller mapping: a hat's positions as directions,
// the defaults of the hat and of the pads SDL maps, and, through SDL
// virtual pads, a plain joystick's hat, a pad SDL maps by its own
// description, and one SDL maps through a mapping added for its GUID.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/input/zphHidSource.h"
#include "host/input/zphInputManager.h"
#include "shared_data.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphRomLoader.h"
#include "temp_folder.h"
#include "virtual_pads.h"

namespace {

using zphtest::PadEvent;
using zphtest::VirtualPads;
using Events = std::vector<PadEvent>;

// The four events of a hat position: X (left 4, right 5), then Y (up 6,
// down 7), each pair with its pressed direction first.
Events hatEvents(bool left, bool right, bool up, bool down) {
    Events e;
    if (left) e = {{4, 1}, {5, 0}};
    else if (right) e = {{5, 1}, {4, 0}};
    else e = {{4, 0}, {5, 0}};
    if (up) e.insert(e.end(), {{6, 1}, {7, 0}});
    else if (down) e.insert(e.end(), {{7, 1}, {6, 0}});
    else e.insert(e.end(), {{6, 0}, {7, 0}});
    return e;
}

std::shared_ptr<zphMachineProtocol> makeMachine() {
    zphSetRomFolder(zphtest::sharedFile("roms").string());
    auto machine = zphCreateMachine("zphZXSpectrum48k");
    machine->setRunning(true);
    return machine;
}

TEST(GamepadHats, PositionsPressTheirDirections) {
    struct Case {
        int32_t value, minimum, maximum;
        Events events;
    };
    const Events centred = hatEvents(false, false, false, false);
    const std::vector<Case> cases = {
        {0, 0, 7, hatEvents(false, false, true, false)},
        {1, 0, 7, hatEvents(false, true, true, false)},
        {2, 0, 7, hatEvents(false, true, false, false)},
        {3, 0, 7, hatEvents(false, true, false, true)},
        {4, 0, 7, hatEvents(false, false, false, true)},
        {5, 0, 7, hatEvents(true, false, false, true)},
        {6, 0, 7, hatEvents(true, false, false, false)},
        {7, 0, 7, hatEvents(true, false, true, false)},
        {8, 0, 7, centred},   // the null state past the range
        {-1, 0, 7, centred},
        {1, 1, 8, hatEvents(false, false, true, false)},  // a range that starts at 1
        {0, 1, 8, centred},
        {1, 0, 3, hatEvents(false, true, false, false)},  // four positions: straight only
        {3, 0, 3, hatEvents(true, false, false, false)},
        {4, 0, 3, centred},
        {2, 0, 5, centred},  // six positions: not a hat we can read
        {0, 0, 0, centred},
        {0, INT32_MIN, INT32_MAX, centred},
    };
    const zphtest::TempFolder folder("hats");
    zphInputManager manager(folder.path().string());
    auto pad = zphMakeGamepad(1, 0x1234, 1);
    for (const Case &c : cases) {
        Events got;
        manager.setOnJoy([&](const std::shared_ptr<zphGamepad> &, uint32_t e, uint32_t v) { got.emplace_back(e, v); });
        manager.receivedEvent(pad, {1, 0x39, c.value, c.minimum, c.maximum});
        EXPECT_EQ(got, c.events) << c.value << " in " << c.minimum << ".." << c.maximum;
    }
}

TEST(GamepadHats, DefaultsOfTheHatAndOfMappedPads) {
    // The hat steers on every pad; a pad SDL maps (numbered as the Xbox 360
    // pad) takes that pad's table; the two known pads stay what they are.
    struct Case {
        uint32_t vendor, product;
        bool mapped;
        zphPadModel model;
        std::vector<std::pair<uint32_t, uint32_t>> functions;  // element, function
    };
    const std::vector<std::pair<uint32_t, uint32_t>> hat = {{4, 3}, {5, 4}, {6, 1}, {7, 2}, {8, 0}};
    const std::vector<Case> cases = {
        {0x1234, 0x0001, false, zphPadModel::generic, {{109, 0}, {110, 0}, {112, 0}}},
        {0x1234, 0x0001, true, zphPadModel::controller,
         {{0, 3}, {3, 2}, {101, 0}, {102, 1}, {103, 0}, {109, 6}, {110, 5}, {111, 7}, {112, 1}, {113, 2}, {114, 3},
          {115, 4}, {116, 0}}},
        {0x045E, 0x028E, true, zphPadModel::x360, {{110, 5}}},
        {0x054C, 0x0268, true, zphPadModel::ps3, {{101, 5}, {110, 0}}},
        {0x054C, 0x0268, false, zphPadModel::ps3, {}},
    };
    for (const Case &c : cases) {
        auto pad = zphMakeGamepad(1, c.vendor, c.product, c.mapped);
        EXPECT_EQ(pad->model(), c.model) << std::hex << c.vendor << " " << c.mapped;
        for (auto [element, function] : c.functions) EXPECT_EQ(pad->joyFunction(element), function) << element;
        for (auto [element, function] : hat) EXPECT_EQ(pad->joyFunction(element), function) << "hat " << element;
    }
    EXPECT_EQ(zphMakeGamepad(1, 0x1234, 1, true)->gamepadImage().resource, "x360");
    const auto dualShock4 = zphMakeGamepad(1, 0x054C, 0x09CC, true);
    EXPECT_EQ(dualShock4->model(), zphPadModel::controller);
    EXPECT_EQ(dualShock4->gamepadImage().resource, "ps3") << "a Sony pad shows the PlayStation picture";
    // A user's map names hat inputs like any other.
    auto mapped = zphMakeGamepad(1, 0x1234, 1, true);
    mapped->setConfig(zphPadMap{7, 6, 5, 4, 110, 109, 111});
    EXPECT_EQ(mapped->joyFunction(7), 1u);
    EXPECT_EQ(mapped->joyFunction(4), 4u);
    EXPECT_EQ(mapped->joyFunction(112), 1u) << "the d-pad the map does not name keeps its default";
}

TEST_F(VirtualPads, APlainJoysticksFirstHatSteers) {
    ZPH_REQUIRE_SHARED(zphtest::sharedFile("roms/ZXSpectrum48k.rom"));
    machine = makeMachine();
    SDL_Joystick *stick = attach(0x1234, 0x0100, false, 2);
    ASSERT_EQ(plugged.size(), 1u);
    ASSERT_EQ(plugged[0]->model(), zphPadModel::generic) << "SDL does not know this pad";
    struct Case {
        uint8_t hat;
        Events events;
        uint8_t kempston;  // right 0x01, left 0x02, down 0x04, up 0x08
    };
    const std::vector<Case> cases = {
        {SDL_HAT_UP, hatEvents(false, false, true, false), 0x08},
        {SDL_HAT_RIGHTUP, hatEvents(false, true, true, false), 0x09},
        {SDL_HAT_RIGHT, hatEvents(false, true, false, false), 0x01},
        {SDL_HAT_RIGHTDOWN, hatEvents(false, true, false, true), 0x05},
        {SDL_HAT_DOWN, hatEvents(false, false, false, true), 0x04},
        {SDL_HAT_LEFTDOWN, hatEvents(true, false, false, true), 0x06},
        {SDL_HAT_LEFT, hatEvents(true, false, false, false), 0x02},
        {SDL_HAT_LEFTUP, hatEvents(true, false, true, false), 0x0A},
        {SDL_HAT_CENTERED, hatEvents(false, false, false, false), 0x00},
        {SDL_HAT_UP | SDL_HAT_DOWN, hatEvents(false, false, false, false), 0x00},
    };
    for (const Case &c : cases) {
        // From somewhere else, so that each case is a change.
        turn(stick, 0, c.hat == SDL_HAT_LEFT ? SDL_HAT_RIGHT : SDL_HAT_LEFT);
        events.clear();
        turn(stick, 0, c.hat);
        EXPECT_EQ(events, c.events) << "hat " << int(c.hat);
        EXPECT_EQ(kempston(), c.kempston) << "hat " << int(c.hat);
    }
    // The hat held while the stick wavers about its centre stays held.
    turn(stick, 0, SDL_HAT_LEFT);
    events.clear();
    for (int16_t v : {600, -900, 1200, -300, 0}) tilt(stick, 0, v);
    EXPECT_EQ(events, Events{});
    EXPECT_EQ(kempston(), 0x02);
    // The second hat is not read; the stick and the buttons still are.
    turn(stick, 0, SDL_HAT_CENTERED);
    events.clear();
    turn(stick, 1, SDL_HAT_UP);
    EXPECT_EQ(events, Events{});
    tilt(stick, 0, 32767);
    EXPECT_EQ(kempston(), 0x01);
    tilt(stick, 0, 0);
    press(stick, 0, true);
    EXPECT_EQ(kempston(), 0x10);
}

TEST_F(VirtualPads, APadSdlMapsSteersByItsDpadAndStick) {
    ZPH_REQUIRE_SHARED(zphtest::sharedFile("roms/ZXSpectrum48k.rom"));
    machine = makeMachine();
    std::vector<std::string> messages;
    machine->setOnOsdEvent([&](const std::string &t, uint32_t, const zphOsdImage &) { messages.push_back(t); });
    SDL_Joystick *pad = attach(0x1234, 0x0200, true);
    ASSERT_EQ(plugged.size(), 1u);
    EXPECT_EQ(plugged[0]->model(), zphPadModel::controller);
    EXPECT_NE(dynamic_cast<zphMappedGamepad *>(plugged[0].get()), nullptr);

    struct Case {
        int button;
        uint32_t element;
        uint8_t kempston;
    };
    for (const Case &c : std::vector<Case>{{SDL_CONTROLLER_BUTTON_DPAD_UP, 112, 0x08},
                                           {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 113, 0x04},
                                           {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 114, 0x02},
                                           {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 115, 0x01},
                                           {SDL_CONTROLLER_BUTTON_A, 101, 0x10},
                                           {SDL_CONTROLLER_BUTTON_X, 103, 0x10}}) {
        events.clear();
        press(pad, c.button, true);
        EXPECT_EQ(kempston(), c.kempston) << "button " << c.button;
        press(pad, c.button, false);
        EXPECT_EQ(kempston(), 0x00) << "button " << c.button;
        EXPECT_EQ(events, (Events{{c.element, 1}, {c.element, 0}})) << "button " << c.button;
    }
    tilt(pad, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    EXPECT_EQ(kempston(), 0x08);
    tilt(pad, SDL_CONTROLLER_AXIS_LEFTY, 0);
    EXPECT_EQ(kempston(), 0x00);
    // The d-pad held while the stick wavers about its centre stays held.
    press(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    events.clear();
    for (int16_t v : {600, -900, 1200, -300, 0}) tilt(pad, SDL_CONTROLLER_AXIS_LEFTX, v);
    EXPECT_EQ(events, Events{});
    EXPECT_EQ(kempston(), 0x02);
    press(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
    events.clear();
    tilt(pad, SDL_CONTROLLER_AXIS_RIGHTX, 32767);  // the right stick: nothing
    EXPECT_EQ(events, Events{});

    press(pad, SDL_CONTROLLER_BUTTON_START, true);
    press(pad, SDL_CONTROLLER_BUTTON_START, false);
    EXPECT_TRUE(machine->paused()) << "Start pauses";
    press(pad, SDL_CONTROLLER_BUTTON_START, true);
    press(pad, SDL_CONTROLLER_BUTTON_START, false);
    EXPECT_FALSE(machine->paused());
    press(pad, SDL_CONTROLLER_BUTTON_BACK, true);
    press(pad, SDL_CONTROLLER_BUTTON_BACK, false);
    EXPECT_TRUE(machine->lastSnapshot()) << "Back takes a fast snapshot";
    press(pad, SDL_CONTROLLER_BUTTON_GUIDE, true);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "Gamepad connected to 'Interface II - port 1'.");
}

TEST_F(VirtualPads, AMappingForAJoysticksGuidMakesItsHatTheDpad) {
    // A plain joystick with a hat, which SDL knows once it has a mapping
    // for its GUID, as its database and SDL_GAMECONTROLLERCONFIG give them.
    SDL_VirtualJoystickDesc desc = describe(0x1234, 0x0300, false, 1);
    desc.name = "hat pad";
    const int index = plugIn(desc);
    ASSERT_GE(index, 0);
    char guid[33];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
    const std::string mapping = std::string(guid) +
                                ",hat pad,a:b0,b:b1,x:b2,y:b3,back:b4,guide:b5,start:b6,leftx:a0,lefty:a1,"
                                "dpup:h0.1,dpright:h0.2,dpdown:h0.4,dpleft:h0.8,";
    ASSERT_GE(SDL_GameControllerAddMapping(mapping.c_str()), 0) << SDL_GetError();
    manager->poll();
    ASSERT_EQ(plugged.size(), 1u);
    const auto pad = plugged[0];
    EXPECT_EQ(pad->model(), zphPadModel::controller);
    SDL_Joystick *stick = handles.back();

    const auto functions = [&] {
        std::vector<std::pair<uint32_t, uint32_t>> pressed;  // function, pressed
        for (auto [element, down] : events) pressed.emplace_back(pad->joyFunction(element), down);
        std::sort(pressed.begin(), pressed.end());
        events.clear();
        return pressed;
    };
    using Functions = std::vector<std::pair<uint32_t, uint32_t>>;
    turn(stick, 0, SDL_HAT_UP);
    EXPECT_EQ(functions(), (Functions{{1, 1}})) << "up, once: the raw hat is not read beside the d-pad";
    turn(stick, 0, SDL_HAT_RIGHTDOWN);
    EXPECT_EQ(functions(), (Functions{{1, 0}, {2, 1}, {4, 1}}));
    turn(stick, 0, SDL_HAT_CENTERED);
    EXPECT_EQ(functions(), (Functions{{2, 0}, {4, 0}}));
    press(stick, 4, true);
    press(stick, 6, true);
    EXPECT_EQ(events, (Events{{110, 1}, {109, 1}})) << "Back and Start where the mapping puts them";
    EXPECT_EQ(functions(), (Functions{{5, 1}, {6, 1}}));
    tilt(stick, 0, -32768);
    EXPECT_EQ(functions(), (Functions{{3, 1}, {4, 0}}));
}

}  // namespace

// A pad pulled out while its D-pad and fire are down lets go of both, as
// if they came back to rest; a pad still plugged in keeps what it holds.
TEST_F(VirtualPads, APadPulledOutLetsGoOfWhatItHeld) {
    ZPH_REQUIRE_SHARED(zphtest::sharedFile("roms/ZXSpectrum48k.rom"));
    machine = makeMachine();
    SDL_Joystick *kept = attach(0x1234, 0x0400, false, 1);
    SDL_Joystick *pulled = attach(0x1234, 0x0500, true);
    ASSERT_EQ(plugged.size(), 2u);
    turn(kept, 0, SDL_HAT_UP);
    press(pulled, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    press(pulled, SDL_CONTROLLER_BUTTON_A, true);
    ASSERT_EQ(kempston(), 0x1A);  // up, left, fire
    events.clear();
    const int index = attached.back();
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0) << SDL_GetError();
    attached.pop_back();
    manager->poll();
    ASSERT_EQ(unplugged.size(), 1u);
    EXPECT_EQ(unplugged[0], plugged[1]);
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (Events{{101, 0}, {114, 0}})) << "fire and left let go";
    EXPECT_EQ(kempston(), 0x08) << "the other pad still holds up";
}
