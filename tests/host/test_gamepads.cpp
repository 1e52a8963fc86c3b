// The game-pad manager: the pad classes and their defaults, the decoding of
// button and axis values, gamepads.json (malformed files included), and the
// whole road from SDL virtual pads (no hardware) to a machine's joystick
// interfaces, pause and fast snapshot.
#include <gtest/gtest.h>

#include <SDL.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <vector>

#include "host/input/zphHidSource.h"
#include "host/input/zphInputManager.h"
#include "shared_data.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphSpectrumRecord.h"
#include "spectrum/zphRomLoader.h"
#include "temp_folder.h"
#include "virtual_pads.h"

namespace fs = std::filesystem;

namespace {

using Event = zphtest::PadEvent;

void writeFile(const fs::path &path, const std::string &text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Gamepads, ClassesAndTheirDefaults) {
    struct Case {
        uint32_t vendor, product;
        zphPadModel model;
        std::vector<std::pair<uint32_t, uint32_t>> functions;  // element, function
    };
    const std::vector<Case> cases = {
        {0x045E, 0x028E, zphPadModel::x360,
         {{0, 3}, {1, 4}, {2, 1}, {3, 2}, {101, 0}, {102, 1}, {109, 6}, {110, 5}, {111, 7}, {112, 1}, {113, 2},
          {114, 3}, {115, 4}, {117, 0}}},
        {0x045E, 0x028F, zphPadModel::x360, {{110, 5}}},
        {0x054C, 0x0268, zphPadModel::ps3,
         {{0, 3}, {101, 5}, {102, 1}, {104, 6}, {105, 1}, {106, 4}, {107, 2}, {108, 3}, {109, 0}, {117, 7}}},
        {0x1234, 0x0001, zphPadModel::generic, {{0, 3}, {1, 4}, {2, 1}, {3, 2}, {101, 0}, {110, 0}, {117, 0}}},
        {0, 0, zphPadModel::generic, {{102, 0}}},
    };
    for (const Case &c : cases) {
        auto pad = zphMakeGamepad(1, c.vendor, c.product);
        EXPECT_EQ(pad->model(), c.model) << std::hex << c.vendor;
        for (auto [element, function] : c.functions) EXPECT_EQ(pad->joyFunction(element), function) << element;
    }
    EXPECT_EQ(zphMakeGamepad(1, 0x054C, 0x0268)->gamepadImage().resource, "ps3");
    EXPECT_EQ(zphMakeGamepad(1, 0x045E, 0x028E)->gamepadImage().resource, "x360");
    auto mapped = zphMakeGamepad(1, 0x045E, 0x028E);
    mapped->setConfig(zphPadMap{102, 103, 104, 105, 106, 107, 108});
    EXPECT_EQ(mapped->joyFunction(102), 1u);
    EXPECT_EQ(mapped->joyFunction(108), 7u);
    EXPECT_EQ(mapped->joyFunction(0), 3u) << "an input the map does not name keeps the class default";
    EXPECT_EQ(mapped->configKey(), "45e-28e");
}

TEST(Gamepads, DecodingButtonsAndAxes) {
    struct Case {
        zphHidValue value;
        std::vector<Event> events;
    };
    const std::vector<Case> cases = {
        {{9, 3, 1, 0, 1}, {{103, 1}}},
        {{9, 3, 0, 0, 1}, {{103, 0}}},
        {{9, 156, 1, 0, 1}, {}},  // would alias the axes in a map
        {{1, 0x30, 24, 0, 100}, {{0, 1}, {1, 0}}},
        {{1, 0x30, 25, 0, 100}, {{0, 0}, {1, 0}}},
        {{1, 0x30, 75, 0, 100}, {{0, 0}, {1, 0}}},
        {{1, 0x30, 76, 0, 100}, {{1, 1}, {0, 0}}},
        {{1, 0x31, -32768, -32768, 32767}, {{2, 1}, {3, 0}}},
        {{1, 0x31, 32767, -32768, 32767}, {{3, 1}, {2, 0}}},
        {{1, 0x30, 5, 7, 7}, {{0, 0}, {1, 0}}},  // no range: both released
        {{1, 0x32, 0, 0, 100}, {}},
        {{2, 0x30, 0, 0, 100}, {}},
    };
    const zphtest::TempFolder temp("pads");
    zphInputManager manager(temp / "settings");  // not made yet
    auto pad = zphMakeGamepad(1, 0x1234, 1);
    manager.receivedEvent(pad, {9, 1, 1, 0, 1});  // no closure: nothing, no crash
    for (const Case &c : cases) {
        std::vector<Event> got;
        manager.setOnJoy([&](const std::shared_ptr<zphGamepad> &p, uint32_t e, uint32_t v) {
            EXPECT_EQ(p, pad);
            got.emplace_back(e, v);
        });
        manager.receivedEvent(pad, c.value);
        EXPECT_EQ(got, c.events) << c.value.page << "/" << c.value.usage << " " << c.value.value;
    }
}

TEST(Gamepads, StoredMapsAreCheckedWhenRead) {
    struct Case {
        const char *text;  // nullptr: no file
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases = {
        {nullptr, {}},
        {R"({"45e-28e":"ZmdoaWprbA=="})", {"45e-28e"}},
        {R"({"45e-28e":"ZmdoaWprbA==", "54c-268":"ZmdoaWpr", "x-1":"ZmdoaWprbA==", "1234":"ZmdoaWprbA==",
             "1-2":7, "3-4":["ZmdoaWprbA=="], "5-6":"ZmdoaWprbA", "7-8":"Zm*oaWprbA==", "9-a":"ZmdoaWprbGxs"})",
         {"45e-28e"}},
        // Keys: one to eight lower-case hex digits each side of one dash.
        {R"({"12345678-9abcdef0":"ZmdoaWprbA==", "0-0":"ZmdoaWprbA==", "123456789-1":"ZmdoaWprbA==",
             "45E-28E":"ZmdoaWprbA==", "-28e":"ZmdoaWprbA==", "45e-":"ZmdoaWprbA==", "1-2-3":"ZmdoaWprbA==",
             " 45e-28e":"ZmdoaWprbA==", "45e-28g":"ZmdoaWprbA==", "45e-28e":"ZmdoaWprbA=="})",
         {"0-0", "12345678-9abcdef0", "45e-28e"}},
        {R"(["45e-28e", "ZmdoaWprbA=="])", {}},
        {"42", {}},
        {R"({"45e-28e":)", {}},
        {"\xff\xfe\x00garbage", {}},
        {"", {}},
    };
    for (const Case &c : cases) {
        const zphtest::TempFolder temp("pads");
        const fs::path folder = temp / "settings";  // not made yet
        if (c.text) writeFile(folder / "gamepads.json", c.text);
        zphInputManager manager(folder.string());
        ASSERT_NO_THROW(manager.loadConfig());
        std::vector<std::string> kept;
        for (const auto &[key, value] : manager.configs()) kept.push_back(key);
        EXPECT_EQ(kept, c.kept) << (c.text ? c.text : "(no file)");
        auto pad = manager.deviceAdd(1, 0x045E, 0x028E);
        EXPECT_EQ(pad->config().has_value(), !c.kept.empty());
        EXPECT_EQ(pad->joyFunction(102), 1u);
        EXPECT_EQ(pad->joyFunction(108), c.kept.empty() ? 0u : 7u);
    }
}

TEST(Gamepads, SavedMapRoundTripsAndAFailedSaveKeepsTheMap) {
    const zphtest::TempFolder temp("pads");
    const fs::path folder = temp / "settings";  // not made yet
    {
        zphInputManager manager(folder.string());
        manager.loadConfig();
        auto pad = manager.deviceAdd(1, 0x045E, 0x028E);
        auto twin = manager.deviceAdd(2, 0x045E, 0x028E);
        EXPECT_TRUE(manager.addConfig(pad, {102, 103, 104, 105, 106, 107, 108}));
        EXPECT_EQ(readFile(folder / "gamepads.json"), R"({"45e-28e":"ZmdoaWprbA=="})");
        EXPECT_EQ(twin->joyFunction(108), 7u) << "pads of one model share one map";
    }
    {
        zphInputManager manager(folder.string());
        manager.loadConfig();
        EXPECT_EQ(manager.deviceAdd(3, 0x045E, 0x028E)->joyFunction(106), 5u);
    }
    // A folder that cannot be made (a file is in the way).
    const fs::path blocked = temp / "blocked";
    writeFile(blocked, "not a folder");
    zphInputManager manager((blocked / "Zephyrine").string());
    std::vector<std::string> reported;
    manager.setOnSaveFailed([&](const std::string &m) { reported.push_back(m); });
    auto pad = manager.deviceAdd(1, 0x054C, 0x0268);
    EXPECT_FALSE(manager.addConfig(pad, {1, 2, 3, 4, 5, 6, 7}));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], "Game-pad settings could not be saved: the folder cannot be made.");
    EXPECT_EQ(pad->joyFunction(7), 7u) << "the map stays on the pad";
    // Reading makes nothing.
    EXPECT_NO_THROW(manager.loadConfig());
    EXPECT_TRUE(fs::is_regular_file(blocked));
}

TEST(Gamepads, UnpluggingAnUnknownDeviceDoesNothing) {
    const zphtest::TempFolder temp("pads");
    zphInputManager manager(temp / "settings");  // not made yet
    int unplugged = 0;
    manager.setOnJoyUnplugged([&](const std::shared_ptr<zphGamepad> &) { ++unplugged; });
    manager.deviceRemoved(77);
    EXPECT_EQ(unplugged, 0);
}

// What is in the place of gamepads.json and does not read as pad maps is
// kept aside under the first free ".bad" name, so the next save of a map
// loses nothing; the save writes through a temporary file of its own, never
// through a link planted at a fixed name.
TEST(Gamepads, ADamagedFileIsKeptAsideAndTheSaveLosesNothing) {
    struct Case {
        const char *what;
        void (*make)(const fs::path &file);
        bool regular;
    };
    const Case cases[] = {
        {"a trailing comma", [](const fs::path &f) { writeFile(f, R"({"45e-28e":"ZmdoaWprbA==",})"); }, true},
        {"over 1 MiB",
         [](const fs::path &f) { writeFile(f, R"({"45e-28e":"ZmdoaWprbA==")" + std::string(1 << 20, ' ') + "}"); },
         true},
        {"a FIFO", [](const fs::path &f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, false},
        {"a folder", [](const fs::path &f) { fs::create_directory(f); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const zphtest::TempFolder temp("pads");
        const fs::path folder = temp.path(), file = folder / "gamepads.json";
        c.make(file);
        const std::string before = c.regular ? readFile(file) : std::string();
        // A link planted where a fixed temporary name would be.
        writeFile(folder / "precious", "keep me");
        fs::create_symlink(folder / "precious", folder / "gamepads.json.tmp");
        for (int run = 0; run < 2; ++run) {
            zphInputManager manager(folder.string());
            manager.loadConfig();
            EXPECT_TRUE(manager.configs().empty());
            ASSERT_TRUE(manager.addConfig(manager.deviceAdd(1, 0x054C, 0x0268), {1, 2, 3, 4, 5, 6, 7}));
            // The next run damages it again: kept under the next name.
            if (run == 0) {
                EXPECT_EQ(readFile(file), R"({"54c-268":"AQIDBAUGBw=="})");
                fs::remove(file);
                c.make(file);
            }
        }
        for (const char *aside : {"gamepads.json.bad", "gamepads.json.bad.1"}) {
            ASSERT_TRUE(fs::exists(fs::symlink_status(folder / aside))) << aside;
            if (c.regular) {
                EXPECT_EQ(readFile(folder / aside), before) << aside;
            }
        }
        EXPECT_EQ(readFile(folder / "precious"), "keep me");
        EXPECT_TRUE(fs::is_symlink(folder / "gamepads.json.tmp"));
    }
}

// Two copies of the program storing maps of different pads: both are kept.
TEST(Gamepads, MapsStoredByAnotherCopyMeanwhileAreKept) {
    const zphtest::TempFolder temp("pads");
    zphInputManager first(temp.path().string()), second(temp.path().string());
    first.loadConfig();
    second.loadConfig();
    ASSERT_TRUE(first.addConfig(first.deviceAdd(1, 0x054C, 0x0268), {1, 2, 3, 4, 5, 6, 7}));
    ASSERT_TRUE(second.addConfig(second.deviceAdd(1, 0x045E, 0x028E), {102, 103, 104, 105, 106, 107, 108}));
    EXPECT_EQ(readFile(temp.path() / "gamepads.json"), R"({"45e-28e":"ZmdoaWprbA==","54c-268":"AQIDBAUGBw=="})");
}

// ---- SDL virtual pads -------------------------------------------------

using zphtest::VirtualPads;

TEST_F(VirtualPads, EachModelReachesTheMachine) {
    ZPH_REQUIRE_SHARED(zphtest::sharedFile("roms/ZXSpectrum48k.rom"));
    zphSetRomFolder(zphtest::sharedFile("roms").string());
    machine = zphCreateMachine("zphZXSpectrum48k");
    machine->setRunning(true);
    std::vector<std::string> messages;
    machine->setOnOsdEvent([&](const std::string &t, uint32_t, const zphOsdImage &) { messages.push_back(t); });

    // The X360 pad: its d-pad, Back (snapshot) and Start (pause) by the
    // default table, whatever the driver's numbering.
    SDL_Joystick *x360 = attach(0x045E, 0x028E, true);
    ASSERT_EQ(plugged.size(), 1u);
    EXPECT_EQ(plugged[0]->model(), zphPadModel::x360);
    press(x360, SDL_CONTROLLER_BUTTON_START, true);
    press(x360, SDL_CONTROLLER_BUTTON_START, false);
    EXPECT_EQ(events, (std::vector<Event>{{109, 1}, {109, 0}}));
    EXPECT_TRUE(machine->paused());
    press(x360, SDL_CONTROLLER_BUTTON_START, true);
    EXPECT_FALSE(machine->paused());
    press(x360, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    EXPECT_EQ(kempston(), 0x01);
    press(x360, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
    events.clear();
    tilt(x360, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    EXPECT_EQ(events, (std::vector<Event>{{0, 1}, {1, 0}}));
    EXPECT_EQ(kempston(), 0x02);
    tilt(x360, SDL_CONTROLLER_AXIS_LEFTX, 0);
    EXPECT_EQ(kempston(), 0x00);
    press(x360, SDL_CONTROLLER_BUTTON_A, true);  // element 101: fire
    EXPECT_EQ(kempston(), 0x10);
    press(x360, SDL_CONTROLLER_BUTTON_A, false);
    press(x360, SDL_CONTROLLER_BUTTON_BACK, true);
    EXPECT_TRUE(machine->lastSnapshot()) << "Back takes a fast snapshot";
    press(x360, SDL_CONTROLLER_BUTTON_GUIDE, true);  // Guide: the next interface
    EXPECT_EQ(messages.back(), "Gamepad connected to 'Interface II - port 1'.");
    press(x360, SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(machine->spectrum()->keyboard[4] & 0x1F, 0x1E) << "fire is key 0";
    press(x360, SDL_CONTROLLER_BUTTON_A, false);

    // The PS3 pad: PS to Interface II port 1 (SDL holds back a release of
    // the guide button that follows its press too closely), then the d-pad.
    SDL_Joystick *ps3 = attach(0x054C, 0x0268, true);
    ASSERT_EQ(plugged.size(), 2u);
    EXPECT_EQ(plugged[1]->model(), zphPadModel::ps3);
    events.clear();
    press(ps3, SDL_CONTROLLER_BUTTON_GUIDE, true);
    press(ps3, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    EXPECT_EQ(events, (std::vector<Event>{{117, 1}, {108, 1}}));
    EXPECT_EQ(machine->spectrum()->keyboard[4] & 0x1F, 0x0F) << "left is key 6";
    press(ps3, SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
    press(ps3, SDL_CONTROLLER_BUTTON_START, true);
    EXPECT_TRUE(machine->paused());
    press(ps3, SDL_CONTROLLER_BUTTON_BACK, true);  // Select while paused: the last snapshot back
    EXPECT_FALSE(machine->paused());
    EXPECT_EQ(messages.back(), "Last snapshot loaded");

    // An unknown pad: raw buttons, the first two axes; Cursor keys after
    // three interface changes are out of its reach (no type button), so it
    // drives Kempston.
    SDL_Joystick *other = attach(0x1234, 0x5678, false);
    ASSERT_EQ(plugged.size(), 3u);
    EXPECT_EQ(plugged[2]->model(), zphPadModel::generic);
    events.clear();
    press(other, 4, true);
    EXPECT_EQ(events, (std::vector<Event>{{105, 1}}));
    EXPECT_EQ(kempston(), 0x10);
    press(other, 4, false);
    tilt(other, 1, 32767);
    EXPECT_EQ(kempston(), 0x04);
    tilt(other, 1, 0);
    tilt(other, 2, -32768);  // a third axis: nothing
    EXPECT_EQ(kempston(), 0x00);

    // Unplugging, each pad with its own object; the machine still lists it.
    const std::shared_ptr<zphGamepad> gone = plugged[2];
    SDL_JoystickClose(handles[2]);
    handles.erase(handles.begin() + 2);
    SDL_JoystickDetachVirtual(attached[2]);
    attached.erase(attached.begin() + 2);
    manager->poll();
    ASSERT_EQ(unplugged.size(), 1u);
    EXPECT_EQ(unplugged[0], gone);
    EXPECT_EQ(manager->pad(gone->device()), nullptr);
    bool listed = false;
    for (const auto &[p, interface] : machine->gamepads()) listed = listed || p == gone;
    EXPECT_TRUE(listed);
}

TEST_F(VirtualPads, TwoPadsOfOneModelShareTheStoredMap) {
    SDL_Joystick *first = attach(0x1234, 0x0042, false);
    attach(0x1234, 0x0042, false);
    ASSERT_EQ(plugged.size(), 2u);
    ASSERT_TRUE(manager->addConfig(plugged[0], {101, 102, 103, 104, 105, 106, 107}));
    EXPECT_EQ(plugged[1]->joyFunction(107), 7u);
    // A third one plugged in later gets it from the stored maps.
    attach(0x1234, 0x0042, false);
    ASSERT_EQ(plugged.size(), 3u);
    EXPECT_EQ(plugged[2]->joyFunction(101), 1u);
    events.clear();
    press(first, 0, true);
    EXPECT_EQ(events, (std::vector<Event>{{101, 1}}));
}

}  // namespace
