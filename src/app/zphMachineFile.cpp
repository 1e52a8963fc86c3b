#include "zphMachineFile.h"

#include <utility>

#include "media/gzip/zphGzip.h"
#include "spectrum/zphJsonText.h"
#include "spectrum/zphMachineSnapshot.h"

using nlohmann::json;

namespace {

std::nullopt_t fail(std::string *error, const std::string &message) {
    if (error) *error = message;
    return std::nullopt;
}

}  // namespace

std::optional<zphMachineFile> zphReadMachineFile(std::span<const uint8_t> packed, std::string *error) {
    const auto text = GZIP::gunzip(packed, kZphMachineFileLimit);
    if (!text || text->empty()) return fail(error, "The package's \"machine\" file is damaged.");
    std::string why;
    json main = zphParseJson(*text, &why);
    if (main.is_discarded()) return fail(error, "The package's \"machine\" file does not load: " + why + ".");
    if (!main.is_object())
        return fail(error, "The package's \"machine\" file holds no machine.");
    // The version: 0.x and 1.0 are read; a missing number reads as 0.
    uint64_t major = 0, minor = 0;
    if (const auto v = main.find("version"); v != main.end()) {
        if (!v->is_object()) return fail(error, "The package's version is not readable.");
        for (auto [key, out] : {std::pair<const char *, uint64_t *>{"major", &major}, {"minor", &minor}}) {
            const auto n = v->find(key);
            if (n == v->end()) continue;
            if (!n->is_number_unsigned()) return fail(error, "The package's version is not readable.");
            *out = n->get<uint64_t>();
        }
    }
    if (!(major == 0 || (major == 1 && minor == 0)))
        return fail(error, "The package was written by a newer version (" + std::to_string(major) + "." +
                               std::to_string(minor) + ").");
    const auto props = main.find("properties");
    if (props == main.end() || !props->is_object()) return fail(error, "The package has no machine properties.");
    const auto snap = main.find("snap");
    if (snap != main.end() && !snap->is_object()) return fail(error, "The package's machine state is damaged.");
    zphMachineFile file;
    if (const auto k = props->find("keyboard"); k != props->end()) {
        if (k->is_string()) file.keys = zphBase64Decode(k->get<std::string>());
        if (!file.keys || file.keys->size() != kZphKeyTableBytes) {
            file.keys.reset();
            file.damagedKeys = *k;
        }
    }
    if (snap != main.end()) file.snap = std::move(*snap);
    file.properties = std::move(*props);
    return file;
}

std::optional<std::vector<std::string>> zphReadMachineList(std::span<const uint8_t> bytes, std::string *why) {
    const json list = zphParseJson(bytes, why);
    if (list.is_discarded()) return std::nullopt;
    if (!list.is_array()) {
        if (why) *why = "it is not a list";
        return std::nullopt;
    }
    std::vector<std::string> paths;
    for (const auto &entry : list)
        if (entry.is_string()) paths.push_back(entry.get<std::string>());
    return paths;
}
