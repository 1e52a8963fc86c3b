// Game pads on the machine: the four joystick interfaces, the fast snapshot,
// pause and the change of interface from a pad.
#include <cstdio>

#include "misc/zphTripleBuffer.h"
#include "zphZXSpectrum48k.h"

namespace {

// Where a direction or fire lands on each interface: Kempston bits in the
// joystick byte (active high), or a half-row bit of the keyboard (active
// low). Rows by interface, columns fire, up, down, left, right.
struct Wire {
    int8_t halfRow;  // -1: the Kempston byte
    uint8_t mask;
};
constexpr Wire kWires[4][5] = {
    {{-1, 0x10}, {-1, 0x08}, {-1, 0x04}, {-1, 0x02}, {-1, 0x01}},  // Kempston
    {{4, 0x01}, {4, 0x02}, {4, 0x04}, {4, 0x10}, {4, 0x08}},       // Interface II port 1: 0 9 8 6 7
    {{3, 0x10}, {3, 0x08}, {3, 0x04}, {3, 0x01}, {3, 0x02}},       // Interface II port 2: 5 4 3 1 2
    {{4, 0x01}, {4, 0x08}, {4, 0x10}, {3, 0x10}, {4, 0x04}},       // Cursor: 0 7 6 5 8
};

// The column of a function: the directions, or fire for everything else.
uint32_t wireColumn(uint32_t function) { return function >= kZphPadUp && function <= kZphPadRight ? function : 0; }

std::string formatted(const char *format, const std::string &text) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, format, text.c_str());
    return buffer;
}

}  // namespace

zphZXSpectrum48k::PadEntry &zphZXSpectrum48k::padEntry(const std::shared_ptr<zphPadProtocol> &pad) {
    for (PadEntry &entry : pads_)
        if (entry.pad == pad) return entry;
    pads_.push_back(PadEntry{pad, kZphJoyKempston, 0});
    return pads_.back();
}

void zphZXSpectrum48k::applyJoystick(uint32_t interface, bool pressed, uint32_t function) {
    if (interface > kZphJoyCursor) return;
    const Wire wire = kWires[interface][wireColumn(function)];
    if (wire.halfRow < 0) {
        if (pressed) speccy->joyState |= wire.mask;
        else speccy->joyState &= static_cast<uint8_t>(~wire.mask);
    } else {
        if (pressed) speccy->keyboard[wire.halfRow] &= static_cast<uint8_t>(~wire.mask);
        else speccy->keyboard[wire.halfRow] |= wire.mask;
    }
}

void zphZXSpectrum48k::releaseHeld(PadEntry &entry) {
    for (uint32_t column = 0; column < 5; ++column)
        if (entry.held & (1u << column)) applyJoystick(entry.interface, false, column);
    entry.held = 0;
}

void zphZXSpectrum48k::joy(const std::shared_ptr<zphPadProtocol> &pad, uint32_t element, uint32_t value) {
    if (!pad) return;
    const bool pressed = value != 0;
    // What to tell the window, once the monitor is released.
    std::string message;
    uint32_t size = 22;
    zphOsdImage image;
    bool padSnapshot = false;
    zphMachineSnapshot snapshot;
    zphImage thumbnail;
    zphOsdEventBlock osd;
    zphFastSnapBlock fast;
    std::function<std::string(const zphMachineSnapshot &)> store;
    {
        std::lock_guard<std::recursive_mutex> lock(monitor);
        PadEntry &entry = padEntry(pad);
        const uint32_t function = pad->joyFunction(element);
        osd = onOsdEvent;
        if (pressed && function == kZphPadJoystickType) {
            releaseHeld(entry);
            entry.interface = (entry.interface + 1) & 3;
            message = formatted("Gamepad connected to '%s'.", zphJoystickInterfaceName(entry.interface));
            size = 16;
            image = pad->gamepadImage();
        } else if (pressed && function == kZphPadSnapshot) {
            if (paused()) {
                if (lastSnapshot_ && loadSnapshot(*lastSnapshot_)) {
                    setPaused(false);
                    message = "Last snapshot loaded";
                    image = zphOsdImage{"photo", {}};
                }
            } else {
                auto taken = std::make_shared<const zphMachineSnapshot>(createSnapshot());
                lastSnapshot_ = taken;
                snapshot = *taken;
                thumbnail = tripleBuffer_->snapshot();
                padSnapshot = true;
                fast = onFastSnap;
                store = onPadSnapshot;
            }
        } else if (pressed && function == kZphPadPause) {
            const bool wasPaused = paused();
            setPaused(!wasPaused);
            message = wasPaused ? "Running" : "Paused";
            image = zphOsdImage{"video", {}};
        } else {
            const uint32_t bit = 1u << wireColumn(function);
            if (entry.interface <= kZphJoyCursor) {
                applyJoystick(entry.interface, pressed, function);
                entry.held = pressed ? entry.held | bit : entry.held & ~bit;
            }
        }
    }
    if (padSnapshot) {
        // The document writes the file outside the monitor, so a frame never
        // waits for the disk.
        const std::string name = store ? store(snapshot) : std::string();
        if (!name.empty()) {
            message = formatted("Snapshot '%s' saved.", name);
            image = zphOsdImage{"photo", {}};
        }
        if (fast) fast(thumbnail);
    }
    if (osd && !message.empty()) osd(message, size, image);
}

void zphZXSpectrum48k::setJoyEmuType(uint32_t interface) {
    std::lock_guard<std::recursive_mutex> lock(monitor);
    PadEntry &entry = padEntry(emuDevice_);
    releaseHeld(entry);
    entry.interface = interface;
    joyEmuType_ = interface;
}

std::vector<std::pair<std::shared_ptr<zphPadProtocol>, uint32_t>> zphZXSpectrum48k::gamepads() const {
    std::lock_guard<std::recursive_mutex> lock(monitor);
    std::vector<std::pair<std::shared_ptr<zphPadProtocol>, uint32_t>> list;
    for (const PadEntry &entry : pads_) list.emplace_back(entry.pad, entry.interface);
    return list;
}

void zphZXSpectrum48k::setOnPadSnapshot(std::function<std::string(const zphMachineSnapshot &)> hook) {
    std::lock_guard<std::recursive_mutex> lock(monitor);
    onPadSnapshot = std::move(hook);
}
