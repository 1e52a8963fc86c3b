// The programs' command lines: a table of options, each with its value's
// name (or none) and a line of help, read from argv and printed by --help.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <span>
#include <string>

struct zphCommandOption {
    const char *name;   // "--model"
    const char *value;  // "CLASS", or nullptr for a switch
    const char *help;   // one line
};

// The usage line and one line per option.
inline std::string zphCommandHelp(const char *program, std::span<const zphCommandOption> options) {
    std::string text = std::string("usage: ") + program + " [options]\nOptions:\n";
    for (const auto &option : options) {
        std::string left = std::string("  ") + option.name + (option.value ? std::string(" ") + option.value : "");
        if (left.size() < 24) left.resize(24, ' ');
        else left += "  ";
        text += left + option.help + "\n";
    }
    return text;
}

// Reads argv[1..] against the table: `take` gets each option's name and its
// value (nullptr for a switch) and returns an error text, empty when taken.
// An unknown option, a missing value or an error from `take` ends the reading
// with that error, which is returned; empty when the whole line was read.
inline std::string zphReadCommandLine(
    int argc, char **argv, std::span<const zphCommandOption> options,
    const std::function<std::string(const std::string &name, const char *value)> &take) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const zphCommandOption *found = nullptr;
        for (const auto &option : options)
            if (arg == option.name) found = &option;
        if (!found) return "unknown option " + arg;
        const char *value = nullptr;
        if (found->value) {
            if (i + 1 >= argc) return arg + " needs a value (" + found->value + ")";
            value = argv[++i];
        }
        if (std::string error = take(arg, value); !error.empty()) return error;
    }
    return {};
}

// A whole decimal number, or nothing.
inline std::optional<uint64_t> zphParseCount(const char *text) {
    if (!text || *text < '0' || *text > '9') return std::nullopt;
    char *end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (*end || errno == ERANGE) return std::nullopt;
    return n;
}
