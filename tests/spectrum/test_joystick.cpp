// Game pads on the machine: the four interfaces as the programs read them
// (IN from the Kempston port and the keyboard half-rows), the change of
// interface, pause and the fast snapshot from a pad, and the keyboard's
// joystick emulation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spectrum_fixture.h"
#include "spectrum/zphGamepadProtocol.h"

namespace {

using namespace zphtest;

// A pad whose every input is the function of the same number (elements 0-3
// keep the axis directions), so a test names functions directly.
class FunctionPad : public zphPadProtocol {
public:
    uint32_t joyFunction(uint32_t element) const override {
        return element < 4 ? zphDefaultPadFunction(zphPadModel::generic, element) : element - 100;
    }
    zphOsdImage gamepadImage() const override { return zphOsdImage{"ps3", {}}; }
};
constexpr uint32_t kFire = 100, kSnapshot = 105, kPause = 106, kType = 107;
constexpr uint32_t kUp = 101, kDown = 102, kLeft = 103, kRight = 104;

// What a program reads with IN A,(n) and A = high.
uint8_t inPort(zphMachineProtocol &m, uint8_t high, uint8_t low) {
    poke(m, 0x8000, {0xDB, low});
    placeAt(m, 0, 0x8000);
    m.cpuRecord()->af = static_cast<uint16_t>(high << 8);
    runInstruction(m);
    return z80_hi(m.cpuRecord()->af);
}
uint8_t kempston(zphMachineProtocol &m) { return inPort(m, 0x00, 0x1F); }
// The five keys of a half-row, active low.
uint8_t halfRow(zphMachineProtocol &m, int row) {
    return inPort(m, static_cast<uint8_t>(~(1 << row)), 0xFE) & 0x1F;
}

struct Messages {
    std::vector<std::string> texts;
    std::vector<uint32_t> sizes;
    std::vector<std::string> images;
    void install(zphMachineProtocol &m) {
        m.setOnOsdEvent([this](const std::string &t, uint32_t s, const zphOsdImage &i) {
            texts.push_back(t);
            sizes.push_back(s);
            images.push_back(i.resource);
        });
    }
};

// Cycles a pad to an interface with the joystick-type input.
void selectInterface(zphMachineProtocol &m, const std::shared_ptr<zphPadProtocol> &pad, uint32_t interface) {
    for (uint32_t i = 0; i < interface; ++i) {
        m.joy(pad, kType, 1);
        m.joy(pad, kType, 0);
    }
}

struct WireCase {
    uint32_t interface;
    uint32_t element;
    int halfRow;   // -1: the Kempston port
    uint8_t bits;  // the Kempston bit, or the half-row bit that goes low
};

class JoystickWires : public ::testing::TestWithParam<WireCase> {};

TEST_P(JoystickWires, PressAndReleaseReachThePort) {
    ZPH_REQUIRE_SHARED(sharedFile("roms/ZXSpectrum48k.rom"));
    const WireCase c = GetParam();
    auto m = makeMachine();
    auto pad = std::make_shared<FunctionPad>();
    selectInterface(*m, pad, c.interface);
    m->joy(pad, c.element, 1);
    if (c.halfRow < 0) {
        EXPECT_EQ(kempston(*m), c.bits);
        for (int row = 0; row < 8; ++row) EXPECT_EQ(halfRow(*m, row), 0x1F);
    } else {
        EXPECT_EQ(kempston(*m), 0);
        EXPECT_EQ(halfRow(*m, c.halfRow), 0x1F & ~c.bits);
    }
    m->joy(pad, c.element, 0);
    EXPECT_EQ(kempston(*m), 0);
    for (int row = 0; row < 8; ++row) EXPECT_EQ(halfRow(*m, row), 0x1F);
}

INSTANTIATE_TEST_SUITE_P(
    FourInterfaces, JoystickWires,
    ::testing::Values(
        WireCase{0, kUp, -1, 0x08}, WireCase{0, kDown, -1, 0x04}, WireCase{0, kLeft, -1, 0x02},
        WireCase{0, kRight, -1, 0x01}, WireCase{0, kFire, -1, 0x10},
        WireCase{0, kZphPadXLow, -1, 0x02}, WireCase{0, kZphPadYLow, -1, 0x08},
        WireCase{1, kUp, 4, 0x02}, WireCase{1, kDown, 4, 0x04}, WireCase{1, kLeft, 4, 0x10},
        WireCase{1, kRight, 4, 0x08}, WireCase{1, kFire, 4, 0x01},
        WireCase{2, kUp, 3, 0x08}, WireCase{2, kDown, 3, 0x04}, WireCase{2, kLeft, 3, 0x01},
        WireCase{2, kRight, 3, 0x02}, WireCase{2, kFire, 3, 0x10},
        WireCase{3, kUp, 4, 0x08}, WireCase{3, kDown, 4, 0x10}, WireCase{3, kLeft, 3, 0x10},
        WireCase{3, kRight, 4, 0x04}, WireCase{3, kFire, 4, 0x01}));

TEST(Joystick, TypeButtonCyclesTheInterfacesPerPadAndLetsGoOfHeldInputs) {
    ZPH_REQUIRE_SHARED(sharedFile("roms/ZXSpectrum48k.rom"));
    auto m = makeMachine();
    Messages osd;
    osd.install(*m);
    auto pad = std::make_shared<FunctionPad>();
    auto other = std::make_shared<FunctionPad>();
    m->joy(pad, kRight, 1);  // held while the interface changes
    EXPECT_EQ(kempston(*m), 0x01);
    for (int i = 0; i < 4; ++i) {
        m->joy(pad, kType, 1);
        m->joy(pad, kType, 0);
    }
    EXPECT_EQ(osd.texts, (std::vector<std::string>{"Gamepad connected to 'Interface II - port 1'.",
                                                    "Gamepad connected to 'Interface II - port 2'.",
                                                    "Gamepad connected to 'Cursor'.",
                                                    "Gamepad connected to 'Kempston'."}));
    EXPECT_EQ(osd.sizes, (std::vector<uint32_t>(4, 16)));
    EXPECT_EQ(osd.images, (std::vector<std::string>(4, "ps3")));
    EXPECT_EQ(kempston(*m), 0) << "the held direction is let go on the old interface";
    // Each pad keeps its own interface; a new pad starts on Kempston.
    selectInterface(*m, pad, 3);
    m->joy(other, kFire, 1);
    m->joy(pad, kFire, 1);
    EXPECT_EQ(kempston(*m), 0x10);
    EXPECT_EQ(halfRow(*m, 4), 0x1F & ~0x01);
    uint32_t padInterface = 99, otherInterface = 99;
    for (const auto &[p, interface] : m->gamepads()) {
        if (p == pad) padInterface = interface;
        if (p == other) otherInterface = interface;
    }
    EXPECT_EQ(padInterface, kZphJoyCursor);
    EXPECT_EQ(otherInterface, kZphJoyKempston);
    EXPECT_EQ(m->gamepads().front().first, m->emuDevice());
}

TEST(Joystick, ReleasingAMachineFunctionIsAFireRelease) {
    ZPH_REQUIRE_SHARED(sharedFile("roms/ZXSpectrum48k.rom"));
    for (uint32_t function : {kSnapshot, kPause, kType}) {
        auto m = makeMachine();
        auto pad = std::make_shared<FunctionPad>();
        m->joy(pad, kFire, 1);
        m->joy(pad, function, 0);
        EXPECT_EQ(kempston(*m), 0) << function;
    }
}

TEST(Joystick, PauseAndTheFastSnapshotFromAPad) {
    ZPH_REQUIRE_SHARED(sharedFile("roms/ZXSpectrum48k.rom"));
    auto m = makeMachine();
    Messages osd;
    osd.install(*m);
    int thumbnails = 0;
    m->setOnFastSnap([&](const zphImage &) { ++thumbnails; });
    std::vector<uint16_t> stored;
    m->setOnPadSnapshot([&](const zphMachineSnapshot &s) {
        stored.push_back(s.cpu.pc);
        return std::string("snapshot 1");
    });
    auto pad = std::make_shared<FunctionPad>();

    // Paused with no fast snapshot yet: nothing happens, still paused.
    m->joy(pad, kPause, 1);
    EXPECT_TRUE(m->paused());
    m->joy(pad, kSnapshot, 1);
    EXPECT_TRUE(m->paused());
    m->joy(pad, kPause, 1);
    EXPECT_FALSE(m->paused());
    EXPECT_EQ(osd.texts, (std::vector<std::string>{"Paused", "Running"}));
    EXPECT_EQ(osd.images, (std::vector<std::string>{"video", "video"}));

    for (int i = 0; i < 5; ++i) m->doFrame(false);
    m->joy(pad, kSnapshot, 1);
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_TRUE(m->lastSnapshot());
    EXPECT_EQ(thumbnails, 1);
    EXPECT_EQ(osd.texts.back(), "Snapshot 'snapshot 1' saved.");
    const uint16_t pc = m->lastSnapshot()->cpu.pc;
    const uint8_t byte = m->cpuRecord()->readPages[2][0];

    for (int i = 0; i < 20; ++i) m->doFrame(false);
    m->cpuRecord()->writePages[2][0] = static_cast<uint8_t>(byte ^ 0xFF);
    m->joy(pad, kPause, 1);
    m->joy(pad, kSnapshot, 1);  // paused: the last one comes back and the machine runs
    EXPECT_FALSE(m->paused());
    EXPECT_EQ(osd.texts.back(), "Last snapshot loaded");
    EXPECT_EQ(osd.images.back(), "photo");
    EXPECT_EQ(m->cpuRecord()->pc, pc);
    EXPECT_EQ(m->cpuRecord()->readPages[2][0], byte);
    EXPECT_EQ(stored.size(), 1u);
}

TEST(Joystick, WithoutADocumentTheSnapshotIsKeptAndNotAnnouncedAsSaved) {
    ZPH_REQUIRE_SHARED(sharedFile("roms/ZXSpectrum48k.rom"));
    auto m = makeMachine();
    Messages osd;
    osd.install(*m);
    m->setOnPadSnapshot([](const zphMachineSnapshot &) { return std::string(); });
    m->joy(std::make_shared<FunctionPad>(), kSnapshot, 1);
    EXPECT_TRUE(m->lastSnapshot());
    EXPECT_TRUE(osd.texts.empty());
}

// The arrows and Space drive the device-less pad while the emulation is on;
// the other keys keep the matrix.
TEST(Joystick, KeyboardEmulationDrivesTheChosenInterface) {
    ZPH_REQUIRE_SHARED(sharedFile("roms/ZXSpectrum48k.rom"));
    auto m = makeMachine();
    EXPECT_EQ(m->joyEmuType(), kZphJoyOff);
    m->keyDown(123);  // left arrow, emulation off: Caps Shift + 5
    EXPECT_EQ(halfRow(*m, 0), 0x1E);
    EXPECT_EQ(halfRow(*m, 3), 0x0F);
    m->keyUp(123);

    m->setJoyEmuType(kZphJoyKempston);
    m->keyDown(123);
    m->keyDown(126);
    m->keyDown(49);
    EXPECT_EQ(kempston(*m), 0x02 | 0x08 | 0x10);
    for (int row = 0; row < 8; ++row) EXPECT_EQ(halfRow(*m, row), 0x1F) << row;
    m->keyDown(0);  // A still types
    EXPECT_EQ(halfRow(*m, 1), 0x1E);
    m->keyUp(0);
    m->setJoyEmuType(kZphJoyInterface2Port1);  // what the keyboard pad held is let go
    EXPECT_EQ(kempston(*m), 0);
    m->keyDown(49);
    EXPECT_EQ(halfRow(*m, 4), 0x1E) << "Space presses key 0";
    m->keyUp(49);
    EXPECT_EQ(halfRow(*m, 4), 0x1F);
    m->setJoyEmuType(kZphJoyOff);
    m->keyDown(49);
    EXPECT_EQ(halfRow(*m, 7), 0x1E);
}

}  // namespace
