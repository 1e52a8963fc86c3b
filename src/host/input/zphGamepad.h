// A game pad plugged into this computer: its vendor and product, the user's
// map (made by the identification wizard) and the default table of its
// class. The game-pad manager makes one per device; the machines ask it for
// the function of an input (zphPadProtocol).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "spectrum/zphGamepadProtocol.h"

using zphPadMap = std::array<uint8_t, kZphPadMapBytes>;

// The USB vendor of the PlayStation pads.
inline constexpr uint32_t kZphSonyVendor = 0x054C;

class zphGamepad : public zphPadProtocol {
public:
    zphGamepad(int32_t device, uint32_t vendor, uint32_t product)
        : device_(device), vendor_(vendor), product_(product) {}

    uint32_t joyFunction(uint32_t element) const override;
    zphOsdImage gamepadImage() const override { return zphOsdImage{"x360", {}}; }
    virtual zphPadModel model() const { return zphPadModel::generic; }

    // The platform's device (its joystick instance id).
    int32_t device() const { return device_; }
    uint32_t vendor() const { return vendor_; }
    uint32_t product() const { return product_; }
    // The stored map's key: "%x-%x" of vendor and product.
    std::string configKey() const;
    std::optional<zphPadMap> config() const;
    void setConfig(std::optional<zphPadMap> map);

private:
    int32_t device_;
    uint32_t vendor_, product_;
    mutable std::mutex configLock_;
    std::optional<zphPadMap> config_;
};

class zphX360Gamepad : public zphGamepad {
public:
    using zphGamepad::zphGamepad;
    zphPadModel model() const override { return zphPadModel::x360; }
};

class zphPS3Controller : public zphGamepad {
public:
    using zphGamepad::zphGamepad;
    zphPadModel model() const override { return zphPadModel::ps3; }
    zphOsdImage gamepadImage() const override { return zphOsdImage{"ps3", {}}; }
};

// Any other pad whose layout the platform knows (SDL's game-controller
// database): its buttons come numbered as the Xbox 360 pad's, its d-pad
// and left stick steer, Back takes a snapshot, Start pauses. Sony's pads
// show the PlayStation picture.
class zphMappedGamepad : public zphGamepad {
public:
    using zphGamepad::zphGamepad;
    zphPadModel model() const override { return zphPadModel::controller; }
    zphOsdImage gamepadImage() const override {
        return zphOsdImage{vendor() == kZphSonyVendor ? "ps3" : "x360", {}};
    }
};

// The class for a vendor and product: the two known pads; else, for a pad
// the platform maps (`mapped`), the mapped pad; else the base.
std::shared_ptr<zphGamepad> zphMakeGamepad(int32_t device, uint32_t vendor, uint32_t product, bool mapped = false);
