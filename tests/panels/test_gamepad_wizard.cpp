// The pad identification wizard driven through the manager's input closure
// with pads made by hand: one table of press sequences, each with the label
// after every step, the map stored (or none) and the closure given back; and
// opened by a click in the configuration panel with no pad plugged in, where
// it says so and asks for the press once an SDL pad is plugged in.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../host/virtual_pads.h"
#include "kit/zphImageView.h"
#include "panels/zphGamepadWindowController.h"
#include "panels/zphZxSpectrum48kConfigViewController.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphMachineSnapshot.h"
#include "temp_folder.h"

namespace {

struct Step {
    int pad;  // 0 or 1; -1 for Cancel
    uint32_t element;
    uint32_t pressed;
    const char *label;  // after the step
};

struct WizardCase {
    const char *name;
    std::vector<Step> steps;
    bool stored;  // a map in gamepads.json afterwards
    std::vector<uint8_t> map;
};

const char *kUp = "Push Up", *kDown = "Push Down", *kLeft = "Push Left", *kRight = "Push Right",
           *kSnap = "Push Snapshot Button", *kPause = "Push Pause Button", *kType = "Push Joystick Type Button";

std::vector<Step> identifyAndAssign(std::vector<uint32_t> elements) {
    std::vector<Step> steps = {{0, 105, 1, kUp}, {0, 105, 0, kUp}};
    const char *after[] = {kDown, kLeft, kRight, kSnap, kPause, kType, kType};
    for (size_t i = 0; i < elements.size(); ++i) {
        steps.push_back({0, elements[i], 1, after[i]});
        steps.push_back({0, elements[i], 0, after[i]});
    }
    return steps;
}

TEST(GamepadWizard, PressSequences) {
    std::vector<WizardCase> cases = {
        {"seven distinct inputs with releases between", identifyAndAssign({2, 3, 0, 1, 110, 109, 111}), true,
         {2, 3, 0, 1, 110, 109, 111}},
        {"the same input for Up and then Down waits for another",
         {{0, 101, 1, kUp}, {0, 112, 1, kDown}, {0, 112, 1, kDown}, {0, 112, 0, kDown}, {0, 113, 1, kLeft}},
         false, {}},
        {"a second pad is ignored after the identifying press",
         {{0, 101, 1, kUp}, {1, 112, 1, kUp}, {1, 113, 1, kUp}, {0, 112, 1, kDown}}, false, {}},
        {"releases never count",
         {{0, 101, 0, "Push one button to identify the gamepad."}, {1, 101, 1, kUp}, {1, 102, 0, kUp}},
         false, {}},
        {"cancel after four assignments stores nothing",
         {{0, 101, 1, kUp}, {0, 2, 1, kDown}, {0, 3, 1, kLeft}, {0, 0, 1, kRight}, {0, 1, 1, kSnap},
          {-1, 0, 0, kSnap}, {0, 110, 1, kSnap}},
         false, {}},
    };
    for (const WizardCase &c : cases) {
        SCOPED_TRACE(c.name);
        const zphtest::TempFolder temp("wizard");
        const std::filesystem::path folder = temp / "settings";  // not made yet
        zphInputManager manager(folder.string());
        manager.loadConfig();
        std::vector<std::shared_ptr<zphGamepad>> pads = {manager.deviceAdd(1, 0x045E, 0x028E),
                                                         manager.deviceAdd(2, 0x054C, 0x0268)};
        pads[0]->setConfig(zphPadMap{9, 9, 9, 9, 9, 9, 9});  // the old map
        int machineEvents = 0;
        manager.setOnJoy([&](const std::shared_ptr<zphGamepad> &, uint32_t, uint32_t) { ++machineEvents; });

        QWidget panel;
        zphGamepadWindowController wizard(manager, &panel);
        wizard.beginConfig();
        wizard.beginConfig();  // a second one is ignored
        wizard.dialog()->open();
        EXPECT_EQ(wizard.label()->text().toStdString(), "Push one button to identify the gamepad.");
        for (const Step &s : c.steps) {
            if (s.pad < 0) wizard.dialog()->findChild<QPushButton *>("cancel")->click();
            else manager.onJoy()(pads[s.pad], s.element, s.pressed);
            EXPECT_EQ(wizard.label()->text().toStdString(), s.label) << s.element;
        }
        if (wizard.active()) wizard.onCancel();
        EXPECT_FALSE(wizard.dialog()->isVisible());
        EXPECT_FALSE(wizard.active());
        manager.onJoy()(pads[0], 101, 1);
        EXPECT_GE(machineEvents, 1) << "the machines' closure is back";
        EXPECT_EQ(std::filesystem::exists(folder / "gamepads.json"), c.stored);
        if (c.stored) {
            const std::optional<zphPadMap> map = pads[0]->config();
            ASSERT_TRUE(map);
            EXPECT_EQ(std::vector<uint8_t>(map->begin(), map->end()), c.map);
            EXPECT_EQ(manager.configs().at("45e-28e"), zphBase64Encode(c.map));
        } else {
            EXPECT_EQ(pads[0]->config(), (zphPadMap{9, 9, 9, 9, 9, 9, 9})) << "the old map is kept";
        }
        // The same wizard serves a second run.
        machineEvents = 0;
        wizard.beginConfig();
        manager.onJoy()(pads[0], 101, 1);
        EXPECT_EQ(machineEvents, 0);
        EXPECT_EQ(wizard.label()->text().toStdString(), kUp);
        wizard.onCancel();
        manager.onJoy()(pads[0], 101, 1);
        EXPECT_EQ(machineEvents, 1);
    }
}

TEST(GamepadWizard, AMapThatCannotBeSavedIsSaidAndStillUsed) {
    const zphtest::TempFolder temp("wizard");
    const std::filesystem::path blocked = temp / "blocked";
    std::ofstream(blocked) << "a file where the folder should be";
    zphInputManager manager((blocked / "Zephyrine").string());
    auto pad = manager.deviceAdd(1, 0x1234, 0x0001);
    QWidget panel;
    zphGamepadWindowController wizard(manager, &panel);
    wizard.beginConfig();
    wizard.dialog()->open();
    for (uint32_t element : {105u, 101u, 102u, 103u, 104u, 106u, 107u, 108u}) manager.onJoy()(pad, element, 1);
    EXPECT_EQ(wizard.label()->text().toStdString(), "Game-pad settings could not be saved.");
    EXPECT_TRUE(wizard.dialog()->isVisible());
    EXPECT_EQ(pad->joyFunction(108), 7u) << "the map is used all the same";
    manager.onJoy()(pad, 109, 1);  // further presses change nothing
    EXPECT_EQ(wizard.label()->text().toStdString(), "Game-pad settings could not be saved.");
    wizard.dialog()->findChild<QPushButton *>("cancel")->click();
    EXPECT_FALSE(wizard.active());
}

}  // namespace

namespace {

using WizardWithoutPads = zphtest::VirtualPads;

}  // namespace

// No pad plugged in: the wizard, opened by a click on the configuration
// panel's game-pad picture, says so instead of waiting for a press that
// cannot come; a pad plugged in (an SDL virtual pad) is asked for its press
// and then assigned; pulled out, the wizard says so again. The manager's
// own plug closures are still told meanwhile, and have their places back
// after Cancel.
TEST_F(WizardWithoutPads, SaysNoPadIsConnectedAndWatchesForOne) {
    auto spectrum = zphCreateMachine("zphZXSpectrum48k");
    zphZxSpectrum48kConfigViewController config(spectrum, *manager);
    config.view()->resize(800, 600);
    config.view()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(config.view()));
    QTest::mouseClick(config.controllerB(), Qt::LeftButton, Qt::NoModifier, config.controllerB()->rect().center());
    zphGamepadWindowController *wizard = config.wcontroller();
    ASSERT_TRUE(wizard->active());
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->dialog()->isVisible(); }));
    const auto label = [&] { return wizard->label()->text().toStdString(); };
    EXPECT_EQ(label(), zphGamepadWindowController::kNoPadText);

    SDL_Joystick *pad = attach(0x045E, 0x028E, true);
    EXPECT_EQ(label(), "Push one button to identify the gamepad.");
    ASSERT_EQ(plugged.size(), 1u) << "the manager's own closure heard of it";
    press(pad, 0, true);
    press(pad, 0, false);
    EXPECT_EQ(label(), "Push Up");
    EXPECT_TRUE(events.empty()) << "no machine saw the press";

    // Pulled out halfway: the run starts again, waiting for a pad.
    SDL_JoystickClose(handles.back());
    handles.pop_back();
    SDL_JoystickDetachVirtual(attached.back());
    attached.pop_back();
    manager->poll();
    EXPECT_EQ(unplugged.size(), 1u);
    EXPECT_EQ(label(), zphGamepadWindowController::kNoPadText);

    QTest::mouseClick(wizard->dialog()->findChild<QPushButton *>("cancel"), Qt::LeftButton);
    EXPECT_FALSE(wizard->active());
    pad = attach(0x045E, 0x028E, true);
    EXPECT_EQ(plugged.size(), 2u) << "the manager's closure is its own again";
    press(pad, 0, true);
    EXPECT_FALSE(events.empty()) << "the machines' input closure is back";
}
