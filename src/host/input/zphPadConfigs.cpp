#include "zphPadConfigs.h"

#include <algorithm>
#include <regex>

#include "spectrum/zphJsonText.h"
#include "spectrum/zphMachineSnapshot.h"

std::optional<zphPadMap> zphDecodePadMap(const std::string &text) {
    const auto bytes = zphBase64Decode(text);
    if (!bytes || bytes->size() != kZphPadMapBytes) return std::nullopt;
    zphPadMap map;
    std::copy(bytes->begin(), bytes->end(), map.begin());
    return map;
}

std::map<std::string, std::string> zphReadPadConfigs(std::string_view text) {
    std::map<std::string, std::string> configs;
    const nlohmann::json json = zphParseJson(text);
    if (!json.is_object()) return configs;
    static const std::regex keyForm("[0-9a-f]{1,8}-[0-9a-f]{1,8}");
    for (const auto &[key, value] : json.items())
        if (value.is_string() && std::regex_match(key, keyForm) && zphDecodePadMap(value.get<std::string>()))
            configs[key] = value.get<std::string>();
    return configs;
}
