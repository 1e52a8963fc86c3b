/*
 * Picks a pad's class from its ids and answers input lookups from the user's map, when one is set,
 * and the pad's model.
 */
#include "zphGamepad.h"

#include <cstdio>

uint32_t zphGamepad::joyFunction(uint32_t element) const {
    // The local copy keeps the map's bytes alive during the lookup, even if setConfig() replaces
    // it.
    const std::optional<zphPadMap> map = config();
    return zphPadFunction(map ? map->data() : nullptr, model(), element);
}

std::string zphGamepad::configKey() const {
    // Two 8-digit numbers, the dash and the terminator need 18 characters. 0x054C and 0x0268 give
    // "54c-268".
    char key[24];
    std::snprintf(key, sizeof key, "%x-%x", vendor_, product_);
    return key;
}

std::optional<zphPadMap> zphGamepad::config() const {
    std::lock_guard<std::mutex> lock(configLock_);
    return config_;
}

void zphGamepad::setConfig(std::optional<zphPadMap> map) {
    std::lock_guard<std::mutex> lock(configLock_);
    config_ = map;
}

std::shared_ptr<zphGamepad> zphMakeGamepad(int32_t device, uint32_t vendor, uint32_t product, bool mapped) {
    if (vendor == 0x045E && (product == 0x028E || product == 0x028F))
        return std::make_shared<zphX360Gamepad>(device, vendor, product);
    if (vendor == kZphSonyVendor && product == 0x0268)
        return std::make_shared<zphPS3Controller>(device, vendor, product);
    if (mapped) return std::make_shared<zphMappedGamepad>(device, vendor, product);
    return std::make_shared<zphGamepad>(device, vendor, product);
}
