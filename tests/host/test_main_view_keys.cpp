// The emulation view's keyboard, fitting and overscan, on the offscreen
// platform: synthesised key events by scan code reach a 48K's key matrix as
// Mac virtual key codes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "host/zphMainView.h"
#include "forwarding_machine.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphSpectrumRecord.h"

namespace {

// A 48K that records the Mac codes it is sent: pressed (a tap is recorded as
// its press), let go.
class RecordingMachine : public zphtest::ForwardingMachine {
public:
    // A real 48K sits behind the wrapper, so a key is both logged and seen in the keyboard matrix.
    RecordingMachine() : ForwardingMachine(zphCreateMachine("zphZXSpectrum48k")) {}
    struct Call {
        bool down;
        uint8_t code;
    };
    void keyDown(uint8_t code) override {
        // Logged first, then forwarded; without the forwarding matrixDown would not see the key.
        calls.push_back({true, code});
        ForwardingMachine::keyDown(code);
    }
    void keyUp(uint8_t code) override {
        calls.push_back({false, code});
        ForwardingMachine::keyUp(code);
    }
    void keyTap(uint8_t code, uint32_t frames) override {
        // Only the press is logged. When the machine ends the tap by itself, nothing is added to
        // the list, which the Caps Lock test relies on.
        calls.push_back({true, code});
        ForwardingMachine::keyTap(code, frames);
    }
    // A pressed key clears its bit. With half-row 5 at 0xFE, 0xFE & 0x01 is 0, so the key counts
    // as down; at 0xFF it is up.
    bool matrixDown(int halfRow, uint8_t mask) { return !(spectrum()->keyboard[halfRow] & mask); }

    std::vector<Call> calls;
};

// X11 keycodes (evdev + 8) of the keys used.
constexpr quint32 kScanP = 25 + 8, kScanLeftShift = 42 + 8, kScanRightShift = 54 + 8, kScanLeftCtrl = 29 + 8,
                   kScanCapsLock = 58 + 8, kScanSuper = 125 + 8, kScanA = 30 + 8;

struct KeysFixture : ::testing::Test {
    void SetUp() override {
        machine = std::make_shared<RecordingMachine>();
        // The view has no window and is never shown; events are sent straight to it.
        view = std::make_unique<zphMainView>();
        view->setMachine(machine);
    }
    void send(QEvent::Type type, int key, quint32 scan, bool autoRepeat = false) {
        // The modifier flags stay empty even for Shift or Control, so the view has only the key
        // and the scan code to go by.
        QKeyEvent event(type, key, Qt::NoModifier, scan, 0, 0, QString(), autoRepeat);
        // sendEvent returns after the view has handled the event, so the matrix can be checked on
        // the next statement.
        QApplication::sendEvent(view.get(), &event);
    }
    void press(int key, quint32 scan, bool repeat = false) { send(QEvent::KeyPress, key, scan, repeat); }
    void release(int key, quint32 scan, bool repeat = false) { send(QEvent::KeyRelease, key, scan, repeat); }
    std::vector<std::pair<bool, int>> codes() const {
        std::vector<std::pair<bool, int>> out;
        // Pairs of bool and int compare with == and print as numbers in a failure, where a uint8_t
        // would print as a character.
        for (const auto &c : machine->calls) out.emplace_back(c.down, c.code);
        return out;
    }

    std::shared_ptr<RecordingMachine> machine;
    std::unique_ptr<zphMainView> view;
};

using Calls = std::vector<std::pair<bool, int>>;

}  // namespace

TEST_F(KeysFixture, PByScanCodePressesItsHalfRowAndAutoRepeatIsDropped) {
    press(Qt::Key_P, kScanP);
    EXPECT_TRUE(machine->matrixDown(5, 0x01)) << "P is half-row 5, bit 0";
    // X11's repeat: a release and a press, both marked; neither lets go.
    for (int i = 0; i < 5; ++i) {
        release(Qt::Key_P, kScanP, true);
        press(Qt::Key_P, kScanP, true);
        EXPECT_TRUE(machine->matrixDown(5, 0x01));
    }
    release(Qt::Key_P, kScanP);
    EXPECT_FALSE(machine->matrixDown(5, 0x01));
    // Ten marked events went in between, and the log still holds only the real press and release.
    EXPECT_EQ(codes(), (Calls{{true, 35}, {false, 35}})) << "one down, one up: Mac code 35 is P";
}

TEST_F(KeysFixture, TheScanCodeDecidesNotTheCharacter) {
    // A layout that puts "Q" where A is on a US keyboard still sends A's code.
    press(Qt::Key_Q, kScanA);
    release(Qt::Key_Q, kScanA);
    // Mac code 0 is the A key, so 0 is a valid code and cannot be used to mean no key.
    EXPECT_EQ(codes(), (Calls{{true, 0}, {false, 0}}));
}

TEST_F(KeysFixture, ModifiersBecomeCodes56_59_58AndCommandSendsNothing) {
    press(Qt::Key_Shift, kScanLeftShift);
    EXPECT_TRUE(machine->matrixDown(0, 0x01)) << "Shift is Caps Shift";
    release(Qt::Key_Shift, kScanLeftShift);
    press(Qt::Key_Control, kScanLeftCtrl);
    EXPECT_TRUE(machine->matrixDown(7, 0x02)) << "Control is Symbol Shift";
    release(Qt::Key_Control, kScanLeftCtrl);
    press(Qt::Key_Alt, 0);  // no scan code: by the Qt key
    release(Qt::Key_Alt, 0);
    // Command is tried both with its scan code and by the Qt key alone; neither may add to the log
    // compared below.
    press(Qt::Key_Super_L, kScanSuper);
    release(Qt::Key_Super_L, kScanSuper);
    press(Qt::Key_Meta, 0);
    release(Qt::Key_Meta, 0);
    EXPECT_EQ(codes(), (Calls{{true, 56}, {false, 56}, {true, 59}, {false, 59}, {true, 58}, {false, 58}}));
    EXPECT_FALSE(machine->matrixDown(0, 0x01));
    EXPECT_FALSE(machine->matrixDown(7, 0x02));
}

TEST_F(KeysFixture, BothShiftKeysEachSend56) {
    press(Qt::Key_Shift, kScanLeftShift);
    // Both keys arrive as Key_Shift and differ only in scan code, 50 on the left and 62 on the
    // right. The second press is not dropped as a repeat of the first.
    press(Qt::Key_Shift, kScanRightShift);
    release(Qt::Key_Shift, kScanRightShift);
    release(Qt::Key_Shift, kScanLeftShift);
    EXPECT_EQ(codes(), (Calls{{true, 56}, {true, 56}, {false, 56}, {false, 56}}));
}

// Caps Lock is a state on the host; the machine gets a press that lasts a
// tenth of a second of its own time, five frames of whatever kind, however
// long the host takes over them. A pause runs no frame and holds it on.
TEST_F(KeysFixture, CapsLockIsAPressHeldForFiveOfTheMachinesFrames) {
    struct Row {
        const char *frames;
        std::function<void()> frame;
    };
    const Row rows[] = {
        {"displayed frames", [&] { machine->doFrame(false); }},
        {"fast frames (warp)", [&] { machine->doFrame(true); }},
        {"the debugger's frames", [&] { machine->doFrameDebug(); }},
    };
    // No audio engine is attached; the test calls the frames itself, so it knows exactly how many
    // have run.
    machine->setRunning(true);
    for (const Row &row : rows)
        for (int toggle = 0; toggle < 2; ++toggle) {
            SCOPED_TRACE(std::string(row.frames) + (toggle ? ", turning it off" : ", turning it on"));
            // Machine and view are kept from one round to the next, so the log has to start empty
            // for the exact comparisons.
            machine->calls.clear();
            press(Qt::Key_CapsLock, kScanCapsLock);
            release(Qt::Key_CapsLock, kScanCapsLock);
            ASSERT_EQ(codes(), (Calls{{true, 57}}));
            EXPECT_TRUE(machine->matrixDown(0, 0x01) && machine->matrixDown(3, 0x02)) << "Caps Shift + 2";
            machine->setPaused(true);
            // Ten calls are twice the length of the press, so counting paused frames would have
            // let the key go.
            for (int i = 0; i < 10; ++i) row.frame();
            // Lets pending host events run, so a release posted by the view would show up here.
            QCoreApplication::processEvents();
            EXPECT_TRUE(machine->matrixDown(3, 0x02)) << "held while paused";
            machine->setPaused(false);
            // The keys stay down after frames 1 to 4; the call after this loop is the fifth and
            // releases them.
            for (int frame = 1; frame < 5; ++frame) {
                row.frame();
                EXPECT_TRUE(machine->matrixDown(0, 0x01) && machine->matrixDown(3, 0x02)) << "after frame " << frame;
            }
            row.frame();
            EXPECT_FALSE(machine->matrixDown(3, 0x02)) << "let go with the fifth frame";
            EXPECT_FALSE(machine->matrixDown(0, 0x01));
            EXPECT_EQ(codes(), (Calls{{true, 57}})) << "by the machine, not by the view";
        }
}

TEST_F(KeysFixture, AfterResetAHeldModifierCountsAsANewPress) {
    press(Qt::Key_Shift, kScanLeftShift);
    view->reset();
    press(Qt::Key_Control, kScanLeftCtrl);
    // Shift was pressed once but 56 appears twice: after the reset the held Shift goes out again,
    // ahead of Control's 59.
    EXPECT_EQ(codes(), (Calls{{true, 56}, {true, 56}, {true, 59}}));
}

TEST_F(KeysFixture, LosingTheFocusReleasesHeldKeys) {
    press(Qt::Key_P, kScanP);
    // An ordinary key and a modifier are both held, since losing the focus has to let go of either
    // kind.
    press(Qt::Key_Shift, kScanLeftShift);
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(view.get(), &out);
    EXPECT_FALSE(machine->matrixDown(5, 0x01));
    EXPECT_FALSE(machine->matrixDown(0, 0x01));
}

TEST(MainViewGeometry, FittingOverscanAndPictureSize) {
    // The largest 4:3 rectangle, centred: height 300 gives width 400, and (800 - 400) / 2 = 200 is
    // left on each side. In the next case width 400 gives height 300 and a margin of 150 above and
    // below.
    EXPECT_EQ(zphMainView::fitRect(800, 300), QRect(200, 0, 400, 300));
    EXPECT_EQ(zphMainView::fitRect(400, 600), QRect(0, 150, 400, 300));
    EXPECT_EQ(zphMainView::fitRect(640, 480), QRect(0, 0, 640, 480));
    // An empty view gives an empty rectangle.
    EXPECT_EQ(zphMainView::fitRect(0, 0), QRect(0, 0, 0, 0));

    zphMainView view;
    struct Row {
        double o, h, v;
        // Left, right, top and bottom edges, as fractions of the 384 by 288 frame.
        std::array<double, 4> tc;
    };
    // Overscan 1 cuts 64 pixels from each side and 48 from top and bottom, leaving 256 by 192. A
    // shift of 1 moves that window by half the cut, 32 or 24 pixels, and with no overscan there is
    // nothing to shift. At 0.35 the side cut is 0.35 * 64 = 22.4 pixels.
    const Row rows[] = {
        {0, 0, 0, {0, 1, 0, 1}},
        {0, 0.7, -0.4, {0, 1, 0, 1}},
        {1, 0, 0, {64.0 / 384, 320.0 / 384, 48.0 / 288, 240.0 / 288}},
        {1, 1, 0, {32.0 / 384, 288.0 / 384, 48.0 / 288, 240.0 / 288}},   // 32 pixels left
        {1, 0, 1, {64.0 / 384, 320.0 / 384, 72.0 / 288, 264.0 / 288}},   // 24 pixels down
        {0.35, 0, 0, {0.35 * 64 / 384, 1 - 0.35 * 64 / 384, 0.35 * 48 / 288, 1 - 0.35 * 48 / 288}},
    };
    for (const Row &r : rows) {
        // One view serves all the rows, so each sets all three values and nothing carries over.
        view.setOverscan(r.o);
        view.setOverscanH(r.h);
        view.setOverscanV(r.v);
        const auto tc = view.tcord();
        // The tolerance is far below the precision of a float, so the coordinates have to be
        // worked out in double.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(tc[size_t(i)], r.tc[size_t(i)], 1e-12) << r.o << " " << r.h << " " << r.v;
    }
    // 600 / 3 = 200, as half of 600 would be 300 and over the frame's 288 rows; 576 / 2 = 288 just
    // fits. With false the size is 4:3 instead: 400 * 4 / 3 = 533.3, given as 533.
    EXPECT_EQ(zphMainView::pictureSize(600, true), QSizeF(384, 200));
    EXPECT_EQ(zphMainView::pictureSize(576, true), QSizeF(384, 288));
    EXPECT_EQ(zphMainView::pictureSize(600, false), QSizeF(533, 400));
}

TEST(MainViewGeometry, ThePictureSettingsStartAtTheirDefaults) {
    zphMainView view;
    EXPECT_EQ(view.saturation(), 1.0);
    EXPECT_EQ(view.contrast(), 1.0);
    EXPECT_EQ(view.brightness(), 0.0);
    // Exact comparison holds only while the setting is kept as a double; 0.2 passed through a
    // float would no longer be equal.
    EXPECT_EQ(view.scanlines(), 0.2);
    EXPECT_EQ(view.interlaced(), 0.6);
    EXPECT_EQ(view.noise() + view.offset() + view.ghostOffset() + view.ghostIntensity() + view.ghostAngle() +
                  view.blur() + view.overscan(),
              0.0);
}
