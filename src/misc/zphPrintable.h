// Text from outside (a file name, a path) as it may go into a message: its
// control characters escaped ("\n", "\t", "\x1b"...), so that a name cannot
// break a line of a message or send commands to the terminal.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

inline std::string zphPrintable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        }
    }
    return out;
}
