/*
 * Parses JSON text without throwing, after a flat scan has measured its nesting, so text past the
 * limit never reaches the parser. Failure comes back as a discarded value, with the reason in
 * `why` when the caller passes one.
 */
#include "zphJsonText.h"

size_t zphJsonDepth(std::string_view text) {
    size_t depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            // In "a\"[" the escaped quote leaves the string open, so the bracket is not counted.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > deepest) deepest = depth;
            break;
        case ']':
        case '}':
            // The count is unsigned: a stray closer at 0 would wrap it to a huge depth.
            if (depth > 0) --depth;
            break;
        default:
            break;
        }
    }
    return deepest;
}

nlohmann::json zphParseJson(std::string_view text, std::string *why) {
    if (zphJsonDepth(text) > kZphJsonMaxDepth) {
        if (why) *why = "it nests deeper than " + std::to_string(kZphJsonMaxDepth) + " levels";
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    nlohmann::json j = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded() && why) *why = "it is not valid JSON";
    return j;
}
