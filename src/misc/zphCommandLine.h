// The programs' command lines: a table of options, each with its value's
// name (or none) and a line of help, read from argv and printed by --help.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "misc/zphPrintable.h"

struct zphCommandOption {
    const char *name;   // "--model"
    const char *value;  // "CLASS", or nullptr for a switch
    const char *help;   // one line
    // Takes the option as given: its value (nullptr for a switch); returns
    // an error text, empty when taken. Kept in the option's own entry, so
    // that what --help lists and what is read are one table.
    std::function<std::string(const char *value)> take;
};

// The usage line and one line per option.
inline std::string zphCommandHelp(const char *program, std::span<const zphCommandOption> options,
                                  const char *operands = nullptr) {
    std::string text = std::string("usage: ") + program + " [options]" + (operands ? std::string(" ") + operands : "") +
                       "\nOptions:\n";
    for (const auto &option : options) {
        std::string left = std::string("  ") + option.name + (option.value ? std::string(" ") + option.value : "");
        if (left.size() < 24) left.resize(24, ' ');
        else left += "  ";
        text += left + option.help + "\n";
    }
    return text;
}

// Reads argv[1..] against the table, each option taken by its own `take`.
// An unknown option, a missing or empty value or an error from `take` ends
// the reading with that error, which is returned; empty when the whole line
// was read. Arguments that are not options go to `operands` when given (an
// error otherwise); "--" ends the options.
inline std::string zphReadCommandLine(int argc, char **argv, std::span<const zphCommandOption> options,
                                      std::vector<std::string> *operands = nullptr) {
    bool onlyOperands = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (operands && (onlyOperands || arg.empty() || arg[0] != '-')) {
            operands->push_back(arg);
            continue;
        }
        if (operands && arg == "--") {
            onlyOperands = true;
            continue;
        }
        const zphCommandOption *found = nullptr;
        for (const auto &option : options)
            if (arg == option.name) found = &option;
        if (!found) return "unknown option " + arg;
        const char *value = nullptr;
        if (found->value) {
            if (i + 1 >= argc) return arg + " needs a value (" + found->value + ")";
            value = argv[++i];
            if (!*value) return arg + " needs a value (" + found->value + "), not an empty one";
        }
        if (std::string error = found->take(value); !error.empty()) return error;
    }
    return {};
}

// A mistake in the command line: one line on stderr, escaped (it may
// quote what the user typed), pointing at --help; returns the usage status.
inline int zphUsage(const char *program, const std::string &message) {
    std::fprintf(stderr, "%s: %s (see %s --help)\n", program, zphPrintable(message).c_str(), program);
    return 2;
}

// Takers for the common kinds of option.
inline std::function<std::string(const char *)> zphTakeText(std::string &to) {
    return [&to](const char *value) {
        to = value;
        return std::string();
    };
}
inline std::function<std::string(const char *)> zphTakeSwitch(bool &to) {
    return [&to](const char *) {
        to = true;
        return std::string();
    };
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

// A whole number for the option `name`.
inline std::function<std::string(const char *)> zphTakeCount(const char *name, uint64_t &to) {
    return [name, &to](const char *value) {
        const auto n = zphParseCount(value);
        if (!n) return std::string(name) + " needs a whole number, not " + value;
        to = *n;
        return std::string();
    };
}
