#include "zphInputManager.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>

#include "host/input/zphHidSource.h"
#include "platform/zphException.h"
#include "spectrum/zphMachineSnapshot.h"

namespace fs = std::filesystem;

namespace {

constexpr const char *kSaveFailed = "Game-pad settings could not be saved.";
// The largest gamepads.json read: a few thousand pad models.
constexpr std::uintmax_t kMaxConfigBytes = 1 << 20;

bool makeFolder(const std::string &folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    return fs::is_directory(folder, error);
}

// A pad's key: its vendor and product numbers in lower-case hexadecimal, one
// to eight digits each, joined by "-".
bool isPadKey(const std::string &key) {
    const size_t dash = key.find('-');
    auto hex = [](std::string_view digits) {
        return !digits.empty() && digits.size() <= 8 &&
               digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
    };
    return dash != std::string::npos && hex(std::string_view(key).substr(0, dash)) &&
           hex(std::string_view(key).substr(dash + 1));
}

}  // namespace

std::string zphApplicationSupportFolder() {
    const char *data = std::getenv("XDG_DATA_HOME");
    if (data && *data) return std::string(data) + "/Zephyrine";
    const char *home = std::getenv("HOME");
    return std::string(home ? home : ".") + "/.local/share/Zephyrine";
}

std::optional<zphPadMap> zphDecodePadMap(const std::string &text) {
    const auto bytes = zphBase64Decode(text);
    if (!bytes || bytes->size() != kZphPadMapBytes) return std::nullopt;
    zphPadMap map;
    std::copy(bytes->begin(), bytes->end(), map.begin());
    return map;
}

zphInputManager &zphInputManager::manager() {
    static zphInputManager *shared = [] {
        auto *m = new zphInputManager(zphApplicationSupportFolder());
        m->loadConfig();
        m->setup();
        return m;
    }();
    return *shared;
}

zphInputManager::zphInputManager(std::string folder) : folder_(std::move(folder)) {}

zphInputManager::~zphInputManager() = default;

void zphInputManager::loadConfig() {
    if (!makeFolder(folder_)) throw zphException("Error", "Error creating application support directory.");
    configs_.clear();
    std::error_code error;
    const fs::path path = configPath();
    if (!fs::is_regular_file(path, error)) return;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error || size > kMaxConfigBytes) return;
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const nlohmann::json json = nlohmann::json::parse(text.str(), nullptr, false);
    if (!json.is_object()) return;
    for (const auto &[key, value] : json.items())
        if (value.is_string() && isPadKey(key) && zphDecodePadMap(value.get<std::string>()))
            configs_[key] = value.get<std::string>();
}

void zphInputManager::setup() {
    devices_.clear();
    if (!source_) source_ = std::make_unique<zphHidSource>(*this);
}

void zphInputManager::poll() {
    if (source_) source_->poll();
}

std::shared_ptr<zphGamepad> zphInputManager::deviceAdd(int32_t device, uint32_t vendor, uint32_t product) {
    auto pad = zphMakeGamepad(device, vendor, product);
    devices_[device] = pad;
    const auto stored = configs_.find(pad->configKey());
    if (stored != configs_.end()) pad->setConfig(zphDecodePadMap(stored->second));
    if (onJoyPlugged_) onJoyPlugged_(pad);
    return pad;
}

void zphInputManager::deviceRemoved(int32_t device) {
    const auto found = devices_.find(device);
    if (found == devices_.end()) return;  // never announced: nothing to take away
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
    if (value.page != 1 || (value.usage != 0x30 && value.usage != 0x31)) return;
    const uint32_t lo = 2 * value.usage - 96, hi = lo + 1;
    if (value.maximum == value.minimum) {  // no range: centred
        onJoy(pad, lo, 0);
        onJoy(pad, hi, 0);
        return;
    }
    const double p = (double(value.value) - value.minimum) / (double(value.maximum) - value.minimum) * 100.0;
    if (p < 25) {
        onJoy(pad, lo, 1);
        onJoy(pad, hi, 0);
    } else if (p > 75) {
        onJoy(pad, hi, 1);
        onJoy(pad, lo, 0);
    } else {
        onJoy(pad, lo, 0);
        onJoy(pad, hi, 0);
    }
}

bool zphInputManager::addConfig(const std::shared_ptr<zphGamepad> &pad, const zphPadMap &map) {
    if (!pad) return false;
    configs_[pad->configKey()] = zphBase64Encode(map);
    pad->setConfig(map);
    for (const auto &[device, other] : devices_)
        if (other->configKey() == pad->configKey()) other->setConfig(map);
    return saveConfig();
}

bool zphInputManager::saveConfig() {
    bool saved = false;
    if (makeFolder(folder_)) {
        nlohmann::json json = nlohmann::json::object();
        for (const auto &[key, value] : configs_) json[key] = value;
        const std::string path = configPath(), temporary = path + ".tmp";
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << json.dump();
            out.close();
            saved = out.good();
        }
        std::error_code error;
        if (saved) fs::rename(temporary, path, error);
        if (!saved || error) {
            saved = false;
            fs::remove(temporary, error);
        }
    }
    if (!saved) {
        std::fprintf(stderr, "%s (%s)\n", kSaveFailed, configPath().c_str());
        if (onSaveFailed_) onSaveFailed_(kSaveFailed);
    }
    return saved;
}
