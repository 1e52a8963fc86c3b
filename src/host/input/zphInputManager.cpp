/*
 * Keeps the list of plugged-in pads and the stored maps, and turns raw input values into numbered
 * press and release events. A device arriving gets its stored map before the plugged-in closure
 * sees it. Values then go through receivedEvent(), which sends buttons singly and directions as
 * opposite pairs. addConfig() updates memory first and then saves, so a new map works at once even
 * if the disk write fails.
 */
#include "zphInputManager.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <span>

#include "host/input/zphHidSource.h"
#include "media/file/zphFileIO.h"
#include "misc/zphDataFolder.h"
#include "misc/zphPrintable.h"
#include "spectrum/zphMachineSnapshot.h"

namespace fs = std::filesystem;

namespace {

constexpr const char *kSaveFailed = "Game-pad settings could not be saved";
// The largest gamepads.json read: a few thousand pad models.
constexpr std::uintmax_t kMaxConfigBytes = 1 << 20;

bool makeFolder(const std::string &folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    // The outcome is judged by the folder's presence, because create_directories returns false
    // when it already exists.
    return fs::is_directory(folder, error);
}

}  // namespace

zphInputManager &zphInputManager::manager() {
    // Built once and not deleted, so its destructor does not run at program exit.
    static zphInputManager *shared = [] {
        auto *m = new zphInputManager(zphDataFolder().path);
        m->loadConfig();
        return m;
    }();
    return *shared;
}

zphInputManager::zphInputManager(std::string folder) : folder_(std::move(folder)) {}

zphInputManager::~zphInputManager() = default;

std::map<std::string, std::string> zphInputManager::readStored() {
    std::string told;
    const auto stored =
        zphReadOwnFile(configPath(), kMaxConfigBytes, "a list of pad maps", told, zphReadPadConfigFile);
    if (!told.empty()) std::fprintf(stderr, "zephyrine: %s\n", told.c_str());
    // With nothing usable stored, the result is an empty list rather than an error.
    return stored.value_or(std::map<std::string, std::string>{});
}

void zphInputManager::loadConfig() { configs_ = readStored(); }

void zphInputManager::setup() {
    devices_.clear();
    if (!source_) source_ = std::make_unique<zphHidSource>(*this);
}

void zphInputManager::poll() {
    if (source_) source_->poll();
}

std::shared_ptr<zphGamepad> zphInputManager::deviceAdd(int32_t device, uint32_t vendor, uint32_t product,
                                                       bool mapped) {
    auto pad = zphMakeGamepad(device, vendor, product, mapped);
    devices_[device] = pad;
    const auto stored = configs_.find(pad->configKey());
    if (stored != configs_.end()) pad->setConfig(zphDecodePadMap(stored->second));
    if (onJoyPlugged_) onJoyPlugged_(pad);
    return pad;
}

void zphInputManager::deviceRemoved(int32_t device) {
    const auto found = devices_.find(device);
    if (found == devices_.end()) return;  // never announced: nothing to take away
    // Holds the pad for the closure after the list has let go of it.
    const std::shared_ptr<zphGamepad> pad = found->second;
    devices_.erase(found);
    if (onJoyUnplugged_) onJoyUnplugged_(pad);
}

std::shared_ptr<zphGamepad> zphInputManager::pad(int32_t device) const {
    const auto found = devices_.find(device);
    return found == devices_.end() ? nullptr : found->second;
}

void zphInputManager::receivedEvent(const std::shared_ptr<zphGamepad> &pad, const zphHidValue &value) {
    if (!onJoy_ || !pad) return;
    // Keep a copy: a closure may replace itself (the wizard's last press).
    const zphJoyEventBlock onJoy = onJoy_;
    if (value.page == 9) {
        // A map keeps an input's low 8 bits: buttons past 155 would alias
        // the axes and the first buttons.
        if (value.usage + kZphPadButton > 255) return;
        onJoy(pad, value.usage + kZphPadButton, value.value != 0 ? 1 : 0);
        return;
    }
    // A pair of opposite directions: the one pressed first, then the
    // other's release; both released at the centre.
    const auto pair = [&](uint32_t lo, bool low, bool high) {
        // Relies on opposite directions having consecutive numbers, left before right and up
        // before down.
        const uint32_t hi = lo + 1;
        if (low) {
            onJoy(pad, lo, 1);
            onJoy(pad, hi, 0);
        } else if (high) {
            onJoy(pad, hi, 1);
            onJoy(pad, lo, 0);
        } else {
            onJoy(pad, lo, 0);
            onJoy(pad, hi, 0);
        }
    };
    if (value.page == 1 && value.usage == 0x39) {
        // Its positions in eighths of a turn from up; a hat of 4 positions
        // has only the straight ones, any other count is read as centred.
        const int64_t positions = int64_t(value.maximum) - value.minimum + 1;
        // Scales both kinds of hat to eighths: position 3 of a 4-way hat becomes 6, left. Position
        // 1 of an 8-way hat stays 1 and presses both right and up.
        const int64_t step = positions == 8 ? 1 : positions == 4 ? 2 : 0;
        const bool centred = step == 0 || value.value < value.minimum || value.value > value.maximum;
        // The -1 for centred fails every test below, so both pairs are released.
        const int64_t eighth = centred ? -1 : (int64_t(value.value) - value.minimum) * step;
        pair(kZphPadHatLeft, eighth >= 5, eighth >= 1 && eighth <= 3);
        pair(kZphPadHatUp, eighth == 7 || (eighth >= 0 && eighth <= 1), eighth >= 3 && eighth <= 5);
        return;
    }
    if (value.page != 1 || (value.usage != 0x30 && value.usage != 0x31)) return;
    const int zone = axisZone(value);
    // X (0x30) gives inputs 0 and 1, Y (0x31) gives 2 and 3.
    pair(2 * value.usage - 96, zone < 0, zone > 0);
}

int zphInputManager::axisZone(const zphHidValue &value) {
    if (value.maximum == value.minimum) return 0;  // no range: centred
    // Subtracting as doubles avoids overflow at extreme 32-bit limits. In a range of 0 to 255, 63
    // is 24.7 percent and counts as low, while 64 is 25.1 and counts as centred.
    const double p = (double(value.value) - value.minimum) / (double(value.maximum) - value.minimum) * 100.0;
    return p < 25 ? -1 : p > 75 ? 1 : 0;
}

bool zphInputManager::addConfig(const std::shared_ptr<zphGamepad> &pad, const zphPadMap &map) {
    if (!pad) return false;
    configs_[pad->configKey()] = zphBase64Encode(map);
    // Set directly because this pad may have been unplugged meanwhile and so be absent from
    // devices_.
    pad->setConfig(map);
    for (const auto &[device, other] : devices_)
        if (other->configKey() == pad->configKey()) other->setConfig(map);
    return saveConfig();
}

bool zphInputManager::saveConfig() {
    // The reason reported when makeFolder() fails, as no write is then attempted.
    std::string error = "the folder cannot be made";
    bool saved = false;
    if (makeFolder(folder_)) {
        // Maps another copy of the program stored meanwhile are kept; this
        // run's own maps are the newer.
        std::map<std::string, std::string> merged = readStored();
        for (const auto &[key, value] : configs_) merged[key] = value;
        // Maps found in the file also join this run's list, so a pad plugged in later can use
        // them.
        configs_ = merged;
        const std::string text = nlohmann::json(configs_).dump();
        saved = zphWriteFileAtomically(configPath(),
                                       std::span(reinterpret_cast<const uint8_t *>(text.data()), text.size()), error);
    }
    if (!saved) {
        std::fprintf(stderr, "zephyrine: %s to %s: %s\n", kSaveFailed, zphPrintable(configPath()).c_str(),
                     error.c_str());
        if (onSaveFailed_) onSaveFailed_(std::string(kSaveFailed) + ": " + error + ".");
    }
    return saved;
}
