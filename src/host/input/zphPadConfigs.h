// The stored pad maps of gamepads.json read into plain values, with no
// device layer: {"VENDOR-PRODUCT": base64 of a 7-byte map, ...} in hex.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/input/zphGamepad.h"

// The 7-byte map of a stored text, when it is strict base64 of exactly 7
// bytes.
std::optional<zphPadMap> zphDecodePadMap(const std::string &text);

// The well-formed entries of a gamepads.json text (key "hex-hex" of 1-8
// digits each, value a map as above); none for a text that is not a JSON
// object or nests too deep to be read safely.
std::map<std::string, std::string> zphReadPadConfigs(std::string_view text);
// The same of a file's bytes, nothing (with `why`) for a text that is not
// such an object.
std::optional<std::map<std::string, std::string>> zphReadPadConfigFile(std::span<const uint8_t> bytes,
                                                                       std::string *why);
