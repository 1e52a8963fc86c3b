// JSON text read with a bound on its nesting. Every JSON file the program
// reads goes through here: a value nested a hundred thousand levels deep
// parses, but copying, comparing or printing it recurses once per level and
// overflows the stack, so such a text is refused before it is parsed.
//
//   std::string why;
//   const nlohmann::json j = zphParseJson(text, &why);
//   if (j.is_discarded()) report("does not load: " + why);
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// The deepest nesting of arrays and objects read. The program's own files
// nest six levels at most.
inline constexpr size_t kZphJsonMaxDepth = 100;

// The deepest nesting of arrays and objects in the text (brackets inside
// strings do not count), counted without recursion.
size_t zphJsonDepth(std::string_view text);

// The parsed text; a discarded value (is_discarded()) when it is not JSON or
// nests deeper than kZphJsonMaxDepth, with `why` saying which.
nlohmann::json zphParseJson(std::string_view text, std::string *why = nullptr);
// The same for bytes of UTF-8 text.
inline nlohmann::json zphParseJson(std::span<const uint8_t> bytes, std::string *why = nullptr) {
    return zphParseJson(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()), why);
}
