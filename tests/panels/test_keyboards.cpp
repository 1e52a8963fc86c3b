// The keyboard pictures, the key-mapping panel, the configuration panel and
// the game-pad picture: hit-testing every key of every picture at two
// scales, the keys lit for mappings and for keys pressed, a remap stored in
// the key blob and driving the machine, and the pictures saved for a look.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <set>

#include "panels/zphKeyboardViews.h"
#include "panels/zphPs3GamepadView.h"
#include "panels/zphZxSpectrum48kConfigViewController.h"
#include "panels/zphZxSpectrum48kKeyboardConfigViewController.h"
#include "platform/ui/zphImageNamed.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphSpectrumRecord.h"
#include "temp_folder.h"

namespace {

// Drives the pictures and panels as plain widgets, without a machine window: input goes straight
// to a widget or its callback, and results are read from callbacks, lit keys, the machine's key
// rows and files. Three numberings meet here: a key's index in a picture, the machine key it
// stands for, and the host key code; conversion functions lead from one to another. A mapping is a
// zphKeySetS, a count with parallel arrays of row numbers and bit masks. Tests that cover each
// model loop over this list; the others pick a model or layout themselves.
const std::vector<std::string> kModels = {"zphZXSpectrum48k", "zphZXSpectrum128k", "zphZXSpectrumPlus",
                                          "zphZxSpectrumPlus2", "zphZxSpectrumPlus2A", "zphZXSpectrumPlus3"};

// grab() paints the widget into a pixmap, so it need not be on the screen. An existing folder is
// no error for create_directories.
void save(QWidget &w, const std::string &name) {
    const std::filesystem::path dir = ZPH_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(w.grab().save(QString::fromStdString((dir / name).string())));
}

// Sends a lone press, with no release, directly to the widget, so widgets that were never shown
// can be clicked too. The position stays fractional, which keeps a small key's centre exact.
// sendEvent returns after the handler has run, so callers can check the result on the next line.
void click(QWidget &w, QPointF at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, w.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &press);
}

zphKeySetS pairs(std::initializer_list<std::pair<uint8_t, uint8_t>> list) {
    zphKeySetS k{};
    for (auto [line, mask] : list) {
        k.lines[k.number] = line;
        k.codes[k.number] = mask;
        ++k.number;
    }
    return k;
}

// Every key's centre finds that key at the design size and at a smaller,
// unevenly scaled size; a click while collecting reports the key's machine
// key, whose pairs light exactly that key.
TEST(KeyboardPictures, EveryKeyIsHitAtTwoScales) {
    for (const std::string &model : kModels) {
        SCOPED_TRACE(model);
        std::unique_ptr<zphZxSpectrum48kKeyboardView> view(zphMakeKeyboardView(model));
        const zphKeyboardLayout layout = view->layout();
        // Indexed by machine key, not by picture key: the plus2 picture has a key 57, past this
        // table's last index of 56, so a picture index must go through zphPictureKeyToMachineKey
        // first.
        zphKeySetS machineKeys[57];
        zphInitMachineKeys(machineKeys);
        // The second size shrinks width and height by different factors, so a mix-up of the two
        // scales would show.
        for (QSize size : {QSize(int(zphKeyboardWidth(layout)), int(zphKeyboardHeight(layout))),
                           QSize(int(zphKeyboardWidth(layout) * 0.45), int(zphKeyboardHeight(layout) * 0.6))}) {
            view->resize(size);
            std::vector<uint32_t> reported;
            // Set anew for each size because it captures this pass's vector by reference, and the
            // vector of the pass before is gone.
            view->onKeyClick = [&](uint32_t key, QRectF) { reported.push_back(key); };
            click(*view, QPointF(2, 2));  // idle: nothing
            EXPECT_TRUE(reported.empty());
            // State 1 is collecting: from here a click on a key reports it and lights it.
            view->setState(1);
            click(*view, QPointF(1, 1));  // the chassis corner: no key
            EXPECT_TRUE(reported.empty());
            for (int key = 0; key < view->keyCount(); ++key) {
                const QRectF r = view->keyRect(key);
                const zphKeyRect &t = zphKeyboardKeys(layout)[key];
                EXPECT_NEAR(r.width(), t.w * size.width() / zphKeyboardWidth(layout), 1e-9);
                // The tables measure y upwards from the bottom edge and Qt measures downwards from
                // the top, so a key's y gives its lower edge: take it from the design height, then
                // scale by height alone.
                EXPECT_NEAR(r.bottom(), (zphKeyboardHeight(layout) - t.y) * size.height() / zphKeyboardHeight(layout),
                            1e-9);
                EXPECT_EQ(view->keyAt(r.center()), key);
                click(*view, r.center());
                // Reports pile up, one for each click, so after key 4 there are five. The assert
                // also keeps back() from reading an empty vector.
                ASSERT_EQ(reported.size(), size_t(key + 1));
                const uint32_t machineKey = reported.back();
                EXPECT_EQ(machineKey, zphPictureKeyToMachineKey(key));
                EXPECT_TRUE(view->isHighlighted(key));
                // The machine key's own pairs light this key (or its twin:
                // the two shift keys of the 128K keyboards).
                const std::vector<int> lit = zphKeysLit(layout, machineKeys[machineKey]);
                ASSERT_EQ(lit.size(), 1u) << key;
                EXPECT_EQ(zphPictureKeyToMachineKey(lit[0]), machineKey);
            }
            // Leaving the collecting state must put out every key the clicks have lit.
            view->setState(0);
            for (int key = 0; key < view->keyCount(); ++key) EXPECT_FALSE(view->isHighlighted(key));
        }
    }
}

TEST(KeyboardPictures, TheKeysFromTheTables) {
    // A few keys where the tables put them (origin bottom left).
    struct Spot {
        zphKeyboardLayout layout;
        int key;
        double x, y, w, h;
    };
    for (const Spot &s : std::vector<Spot>{{zphKeyboardLayout::k48, 0, 29.4, 253.3, 45.8, 34.4},
                                           {zphKeyboardLayout::k48, 30, 28.6, 53.3, 63.8, 34.4},
                                           {zphKeyboardLayout::k48, 39, 642.5, 53.3, 77.7, 34.4},
                                           {zphKeyboardLayout::k128, 29, 1118.4, 232.1, 163.6, 181.4},
                                           {zphKeyboardLayout::k128, 39, 507.7, 48.6, 405.5, 90.2},
                                           {zphKeyboardLayout::plus2, 57, 1064.6, 65.6, 75.1, 75.1},
                                           {zphKeyboardLayout::plus3, 0, 232.8 + 95.5, 385.7 - 2, 75.1, 75.1}}) {
        const zphKeyRect &k = zphKeyboardKeys(s.layout)[s.key];
        EXPECT_NEAR(k.x, s.x, 1e-9);
        EXPECT_NEAR(k.y, s.y, 1e-9);
        EXPECT_NEAR(k.w, s.w, 1e-9);
        EXPECT_NEAR(k.h, s.h, 1e-9);
    }
    // The lit keys of mappings.
    using L = zphKeyboardLayout;
    EXPECT_EQ(zphKeysLit(L::k48, pairs({{3, 1}})), std::vector<int>{0});
    EXPECT_EQ(zphKeysLit(L::k48, pairs({{7, 2}})), std::vector<int>{38});
    EXPECT_EQ(zphKeyboardKeyImage(L::k48, 38, true), "zx48kKSymbOver");
    EXPECT_EQ(zphKeyboardKeyImage(L::k48, 38, false), "zx48kKRegular");
    // Where a layout has one key for a combination, that key alone lights: CAPS SHIFT with row 4
    // mask 1 is key 43 on the 128K. The 48K has no such key, so the same pairs light two keys
    // there, 30 and 9, in the order of the pairs.
    EXPECT_EQ(zphKeysLit(L::k128, pairs({{0, 1}, {4, 1}})), std::vector<int>{43});
    EXPECT_EQ(zphKeysLit(L::k128, pairs({{0, 1}, {3, 2}})), std::vector<int>{47});
    EXPECT_EQ(zphKeysLit(L::k128, pairs({{0, 1}})), std::vector<int>{30});
    EXPECT_EQ(zphKeysLit(L::k48, pairs({{0, 1}, {4, 1}})), (std::vector<int>{30, 9}));
    EXPECT_EQ(zphKeysLit(L::plus2A, pairs({{7, 2}, {5, 1}})), std::vector<int>{51});
    // The idle and lit images of one key can come from different sets: here the lit one carries
    // the "zx+2K" prefix.
    EXPECT_EQ(zphKeyboardKeyImage(L::plus2A, 51, false), "zx+2AKRegular");
    EXPECT_EQ(zphKeyboardKeyImage(L::plus2A, 51, true), "zx+2KRegularOver");
    EXPECT_EQ(zphKeyboardKeyImage(L::k128, 39, true), "zx128kKSpaceOver");
    // The Spectrum has rows 0 to 7, so row 9 names nothing, and mask 3 has two bits set where a
    // key has one. Such pairs are passed over and the list stays empty.
    EXPECT_EQ(zphKeysLit(L::k48, pairs({{9, 1}, {1, 3}})), std::vector<int>{}) << "no key for bad pairs";
}

TEST(KeyboardPictures, TheHostKeyboardPicture) {
    zphMacKeyboardView view;
    const int count = view.keyCount();
    for (QSize size : {QSize(int(zphHostKeyboardWidth()), int(zphHostKeyboardHeight())), QSize(400, 260)}) {
        view.resize(size);
        std::vector<uint32_t> clicked;
        view.onKeyClick = [&](uint32_t code, QRectF) { clicked.push_back(code); };
        for (int key = 0; key < count; ++key) {
            const QRectF r = view.keyRect(key);
            EXPECT_EQ(view.keyAt(r.center()), key);
            clicked.clear();
            click(view, r.center());
            const int code = zphMacPictureKeyToCode(key);
            // A negative code marks a picture key that has no host code; clicking it must not call
            // back at all.
            if (code < 0) EXPECT_TRUE(clicked.empty()) << key;
            else EXPECT_EQ(clicked, std::vector<uint32_t>{uint32_t(code)}) << key;
        }
    }
    // Every code of the table lights its (first) key.
    for (int key = 0; key < count; ++key) {
        const int code = zphMacPictureKeyToCode(key);
        if (code < 0) continue;
        // Two picture keys may share a code, as the shifts do, so this need not be the key the
        // loop is on. Only the code has to survive the round trip.
        const int first = zphMacCodeToPictureKey(uint32_t(code));
        ASSERT_GE(first, 0);
        EXPECT_EQ(zphMacPictureKeyToCode(first), code);
        view.keyDown(uint32_t(code));
        EXPECT_TRUE(view.isPressed(first));
        view.keyUp(uint32_t(code));
        EXPECT_FALSE(view.isPressed(first));
    }
    std::vector<uint32_t> downs;
    view.onKeyDown = [&](uint32_t code) { downs.push_back(code); };
    view.keyDown(36);
    EXPECT_TRUE(view.isPressed(zphMacCodeToPictureKey(36))) << "Enter";
    EXPECT_STREQ(zphHostKeys()[zphMacCodeToPictureKey(36)].legend, "Enter");
    // Right shift, then left shift: code 56 twice, each side lit.
    downs.clear();
    // Qt reports both shifts as Key_Shift, so the side can be told only from the native scan code:
    // 62 is the right shift and 50 the left in X11 numbering.
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, 62, 0, 0);
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, 50, 0, 0);
    QApplication::sendEvent(&view, &right);
    QApplication::sendEvent(&view, &left);
    EXPECT_EQ(downs, (std::vector<uint32_t>{56, 56}));
    // Code 56 stands for both shifts, so the picture key of each side is looked up by its flag
    // instead.
    EXPECT_TRUE(view.isPressed(zphHostKeyForFlag(kZphFlagRightShift)));
    EXPECT_TRUE(view.isPressed(zphHostKeyForFlag(kZphFlagLeftShift)));
}

// The key-mapping panel of each model over its machine: host keys light the
// Spectrum keys they press; clicking a host key and then CAPS SHIFT and "1"
// stores the pair, which the machine then presses; the table's blob carries
// it to a new machine through a file.
TEST(KeyMappingPanel, RemapsAHostKeyAndTheMachineUsesIt) {
    for (const std::string &model : kModels) {
        SCOPED_TRACE(model);
        auto machine = zphCreateMachine(model);
        int saves = 0;
        machine->setOnKeysChanged([&] { ++saves; });
        zphZxSpectrum48kKeyboardConfigViewController panel(machine);
        panel.view()->resize(1100, 800);
        panel.view()->show();
        zphMacKeyboardView *mac = panel.macKeyboard();
        zphZxSpectrum48kKeyboardView *spectrum = panel.machineKeyboard();
        const zphKeyboardLayout layout = zphKeyboardLayoutFor(model);

        // Every host key with a mapping lights what it presses, and only that.
        for (uint32_t code = 0; code < 128; ++code) {
            const zphKeySetS keys = machine->keysForkey(code);
            mac->keyDown(code);
            // Sets make the comparison blind to order and repeats. A code without a mapping gives
            // two empty sets, so it must light nothing.
            std::set<int> expected;
            for (int key : zphKeysLit(layout, keys)) expected.insert(key);
            std::set<int> lit;
            for (int key = 0; key < spectrum->keyCount(); ++key)
                if (spectrum->isHighlighted(key)) lit.insert(key);
            EXPECT_EQ(lit, expected) << code;
            mac->keyUp(code);
            // The release has to clear the picture, or keys left lit would spill into the next
            // code's comparison.
            for (int key = 0; key < spectrum->keyCount(); ++key) EXPECT_FALSE(spectrum->isHighlighted(key)) << code;
        }
        if (model == "zphZXSpectrum128k") {
            mac->keyDown(123);  // left arrow: CAPS SHIFT + 5, the 128K's cursor-left key
            save(*panel.view(), "keyboard-panel-128k-left.png");
            mac->keyUp(123);
        }

        // Host key A (code 0) becomes CAPS SHIFT + 1.
        click(*mac, mac->keyRect(zphMacCodeToPictureKey(0)).center());
        EXPECT_TRUE(panel.keyClickedPopover()->isVisible());
        EXPECT_EQ(panel.popoverLabel()->text(), "Click on machine keys...");
        // Clicking the host key must switch the machine picture to collecting; in state 0 it would
        // ignore the two clicks that follow.
        EXPECT_EQ(spectrum->state(), 1u);
        click(*spectrum, spectrum->keyRect(30).center());  // CAPS SHIFT
        click(*spectrum, spectrum->keyRect(0).center());   // 1
        EXPECT_EQ(panel.popoverLabel()->text(), "Shift + 1");
        if (model == "zphZXSpectrum48k") save(*panel.view(), "keyboard-panel-48k-collecting.png");
        panel.keyClickedPopover()->findChild<QPushButton *>("ok")->click();
        EXPECT_FALSE(panel.keyClickedPopover()->isVisible());
        EXPECT_EQ(spectrum->state(), 0u);
        // The callback fires once for the whole mapping, not once for each of the two pairs, and
        // none of the key presses and clicks before OK has fired it.
        EXPECT_EQ(saves, 1) << "the document is told to save";
        const zphKeySetS stored = machine->keysForkey(0);
        ASSERT_EQ(stored.number, 2);
        machine->keyDown(0);
        // A pressed key's bit reads 0: 0x1F with bit 0 cleared is 0x1E, in row 0 for CAPS SHIFT
        // and row 3 for 1. Row 1 is where the Spectrum's own A lies.
        EXPECT_EQ(machine->spectrum()->keyboard[0] & 0x1F, 0x1E);
        EXPECT_EQ(machine->spectrum()->keyboard[3] & 0x1F, 0x1E);
        EXPECT_EQ(machine->spectrum()->keyboard[1] & 0x1F, 0x1F) << "A no longer types A";
        machine->keyUp(0);

        // The blob through a file into a new machine of the same model.
        const zphtest::TempFolder temp("keys");
        const std::filesystem::path path = temp / "keys";
        const std::vector<uint8_t> blob = machine->machineKeysSnap();
        ASSERT_EQ(blob.size(), 8192u);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the file is read back.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(blob.data()), blob.size());
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> read((std::istreambuf_iterator<char>(in)), {});
        auto reopened = zphCreateMachine(model);
        // The new machine starts with its model's own table, so the checks below pass only if
        // loading replaces entry 0.
        reopened->loadMachineKeys(&read);
        reopened->keyDown(0);
        EXPECT_EQ(reopened->spectrum()->keyboard[0] & 0x1F, 0x1E);
        EXPECT_EQ(reopened->spectrum()->keyboard[3] & 0x1F, 0x1E);
        panel.view()->hide();
    }
}

// Tries the limit from both sides: 6 + 2 is refused, 6 + 1 fits, 7 + 1 is refused and, after a
// cancel, 5 + 2 fits.
TEST(KeyMappingPanel, AtMostSevenPairs) {
    auto machine = zphCreateMachine("zphZXSpectrum48k");
    zphZxSpectrum48kKeyboardConfigViewController panel(machine);
    panel.view()->resize(900, 700);
    zphMacKeyboardView *mac = panel.macKeyboard();
    zphZxSpectrum48kKeyboardView *spectrum = panel.machineKeyboard();
    // Calls the panel's handler directly with a machine key number, so keys such as 41 and 48 can
    // be used without finding them on the 48K picture.
    auto machineKeyClick = [&](uint32_t machineKey) { spectrum->onKeyClick(machineKey, QRectF()); };

    // OK with nothing clicked stores an empty mapping.
    click(*mac, mac->keyRect(zphMacCodeToPictureKey(1)).center());
    panel.keyClickedPopover()->findChild<QPushButton *>("ok")->click();
    EXPECT_EQ(machine->keysForkey(1).number, 0);

    // Six pairs (the F1 key's six keys at once), then a two-pair key: refused.
    click(*mac, mac->keyRect(zphMacCodeToPictureKey(2)).center());
    machineKeyClick(48);
    EXPECT_EQ(panel.keyConfig().number, 6);
    machineKeyClick(41);  // CursorLeft: two pairs
    EXPECT_EQ(panel.popoverLabel()->text(), "Too many keys.");
    // A refused key adds nothing, not even the one pair that would still have fitted.
    EXPECT_EQ(panel.keyConfig().number, 6);
    machineKeyClick(5);  // a single key still fits: seven in all
    EXPECT_EQ(panel.keyConfig().number, 7);
    machineKeyClick(6);
    EXPECT_EQ(panel.popoverLabel()->text(), "Too many keys.");
    // Cancel stores nothing; five pairs then take a two-pair key.
    panel.keyClickedPopover()->findChild<QPushButton *>("cancel")->click();
    EXPECT_EQ(machine->keysForkey(2).number, 1) << "D keeps its mapping";
    // Collecting starts again from empty: the six or seven pairs given before the cancel must not
    // count towards the limit now.
    click(*mac, mac->keyRect(zphMacCodeToPictureKey(2)).center());
    for (uint32_t key : {0u, 1u, 2u, 3u, 4u}) machineKeyClick(key);
    machineKeyClick(41);
    EXPECT_EQ(panel.keyConfig().number, 7);
    // The label names keys as they were clicked, not pairs: six names stand for seven pairs, since
    // CursorLeft brings two.
    EXPECT_EQ(panel.popoverLabel()->text(), "Shift + Z + X + C + V + CursorLeft");
}

TEST(Pictures, EachModelsKeyboardThePadAndTheConfigurationPanel) {
    for (const std::string &model : kModels) {
        std::unique_ptr<zphZxSpectrum48kKeyboardView> view(zphMakeKeyboardView(model));
        view->resize(int(zphKeyboardWidth(view->layout()) * 0.6), int(zphKeyboardHeight(view->layout()) * 0.6));
        // The keys 1 to 5 share row 3 with masks 1, 2, 4, 8 and 16, so {3, 16} is 5.
        view->highlightKey(pairs({{0, 1}, {3, 16}}));  // CAPS SHIFT + 5
        view->highlightKey(pairs({{7, 1}}));           // SPACE
        save(*view, "keyboard-" + model + ".png");
    }
    zphMacKeyboardView mac;
    mac.resize(int(zphHostKeyboardWidth()), int(zphHostKeyboardHeight()));
    mac.keyDown(36);
    mac.keyDown(0);
    save(mac, "keyboard-host.png");
    zphPs3GamepadView pad;
    pad.resize(730, 457);
    save(pad, "gamepad-ps3.png");
    // The design width is 730, so at 365 a part must be half as wide: one of 73 units measures
    // 36.5.
    for (const QSize size : {QSize(730, 457), QSize(365, 228)}) {
        pad.resize(size);
        for (const zphPadPart &part : zphPs3GamepadView::parts())
            EXPECT_NEAR(pad.partRect(part).width(), part.w * size.width() / 730.0, 1e-9);
    }

    const zphtest::TempFolder temp("config");
    // The manager gets a settings path in a temporary folder, which keeps the test apart from the
    // user's own settings.
    zphInputManager manager(temp / "settings");
    manager.loadConfig();
    auto machine = zphCreateMachine("zphZXSpectrumPlus3");
    zphZxSpectrum48kConfigViewController config(machine, manager);
    config.view()->resize(700, 520);
    config.view()->show();
    int keyboardPanels = 0;
    config.showKeyboardPanel = [&] { ++keyboardPanels; };
    config.keyboardB()->onClick(config.keyboardB());
    EXPECT_EQ(keyboardPanels, 1);
    EXPECT_FALSE(config.machineImage()->image().isNull());
    EXPECT_FALSE(config.keyboardB()->image().isNull());
    EXPECT_FALSE(config.controllerB()->image().isNull());
    for (const char *name : {"x360", "ps3"}) EXPECT_FALSE(zphImageNamed(name).isNull()) << name;
    save(*config.view(), "config-panel-plus3.png");
    // The wizard twice in a row: one object, the pads given back each time.
    int machineEvents = 0;
    // This counter stands in for the machine as the receiver of pad events. The wizard takes the
    // handler over while it is open and must put this one back when it closes.
    manager.setOnJoy([&](const std::shared_ptr<zphGamepad> &, uint32_t, uint32_t) { ++machineEvents; });
    auto pad0 = manager.deviceAdd(1, 0x045E, 0x028E);
    zphGamepadWindowController *wizard = config.wcontroller();
    for (int run = 0; run < 2; ++run) {
        config.controllerB()->onClick(config.controllerB());
        EXPECT_EQ(config.wcontroller(), wizard);
        EXPECT_TRUE(wizard->dialog()->isVisible());
        // The handler is fetched from the manager for each event, because opening and closing the
        // wizard swaps it; a copy kept from earlier would bypass the wizard.
        manager.onJoy()(pad0, 101, 1);
        // With the wizard open the count must not move: it is 0 in the first run and 1 in the
        // second, the 1 coming from the event sent after the first cancel.
        EXPECT_EQ(machineEvents, run);
        if (run == 0) save(*wizard->dialog(), "gamepad-wizard.png");
        wizard->dialog()->findChild<QPushButton *>("cancel")->click();
        manager.onJoy()(pad0, 101, 1);
        // After the cancel the event reaches the counter again. The second run would catch a
        // wizard that failed to save or restore the handler on reuse.
        EXPECT_EQ(machineEvents, run + 1);
    }
}

}  // namespace
