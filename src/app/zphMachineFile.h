// The files of the machines library read into plain values, with no window
// system: a machine package's "machine" file and the library's list of
// packages (machines.json). Both come from the disk as the user left them,
// so every size and nesting is bounded and every refusal says why.
//
//   std::string error;
//   auto file = zphReadMachineFile(bytes, &error);  // nothing: error says why
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// A "machine" file is well under 1 MB; none is read past this, packed or not.
inline constexpr size_t kZphMachineFileLimit = size_t{64} << 20;
// The key table stored under "keyboard" (base64) in the properties.
inline constexpr size_t kZphKeyTableBytes = 8192;
// The largest machines.json read (some hundred thousand paths).
inline constexpr size_t kZphMachineListLimit = size_t{16} << 20;

struct zphMachineFile {
    nlohmann::json properties = nlohmann::json::object();  // "properties", an object
    std::optional<nlohmann::json> snap;                     // "snap", an object, when stored
    std::optional<std::vector<uint8_t>> keys;               // "keyboard" decoded, when stored
    // A "keyboard" that is not a key table (short, long, not base64, not
    // text), as it was: the machine then starts on its model's keys.
    std::optional<nlohmann::json> damagedKeys;
};

// Decodes the gzip of the main object {"version", "properties", "snap"}: the
// version 0.x or 1.0 (a missing one reads as 0), the properties an object
// whose "keyboard", when there, is a key table. Nothing, with the message
// the user sees in `error`, for anything else. A "keyboard" that is not a
// key table does not refuse the package: see damagedKeys.
std::optional<zphMachineFile> zphReadMachineFile(std::span<const uint8_t> packed, std::string *error);

// The paths machines.json lists (entries that are not strings are skipped);
// nothing, with `why`, when it is not a JSON array.
std::optional<std::vector<std::string>> zphReadMachineList(std::span<const uint8_t> bytes, std::string *why = nullptr);
