#include "zphPadConfigs.h"

#include <algorithm>
#include <string_view>

#include "spectrum/zphJsonText.h"
#include "spectrum/zphMachineSnapshot.h"

namespace {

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

std::optional<zphPadMap> zphDecodePadMap(const std::string &text) {
    const auto bytes = zphBase64Decode(text);
    if (!bytes || bytes->size() != kZphPadMapBytes) return std::nullopt;
    zphPadMap map;
    std::copy(bytes->begin(), bytes->end(), map.begin());
    return map;
}

std::optional<std::map<std::string, std::string>> zphReadPadConfigFile(std::span<const uint8_t> bytes,
                                                                       std::string *why) {
    const nlohmann::json json = zphParseJson(bytes, why);
    if (json.is_discarded()) return std::nullopt;
    if (!json.is_object()) {
        if (why) *why = "it is not a JSON object";
        return std::nullopt;
    }
    std::map<std::string, std::string> configs;
    for (const auto &[key, value] : json.items())
        if (value.is_string() && isPadKey(key) && zphDecodePadMap(value.get<std::string>()))
            configs[key] = value.get<std::string>();
    return configs;
}

std::map<std::string, std::string> zphReadPadConfigs(std::string_view text) {
    const std::span bytes(reinterpret_cast<const uint8_t *>(text.data()), text.size());
    return zphReadPadConfigFile(bytes, nullptr).value_or(std::map<std::string, std::string>{});
}
