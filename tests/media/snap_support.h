// Helpers for the snapshot file tests: SHA-1 of a page, a scratch folder,
// and Debian's fuse-emulator-utils (snapdump, snapconv) run as yardsticks.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "temp_folder.h"

namespace snaptest {

inline std::string sha1(const std::vector<uint8_t> &data) {
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::vector<uint8_t> m = data;
    const uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
    m.push_back(0x80);
    while (m.size() % 64 != 56) m.push_back(0);
    for (int i = 7; i >= 0; --i) m.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    auto rol = [](uint32_t v, int n) { return (v << n) | (v >> (32 - n)); };
    for (size_t off = 0; off < m.size(); off += 64) {
        uint32_t w[80];
        for (int i = 0; i < 16; ++i)
            w[i] = uint32_t(m[off + 4 * i]) << 24 | uint32_t(m[off + 4 * i + 1]) << 16 |
                   uint32_t(m[off + 4 * i + 2]) << 8 | m[off + 4 * i + 3];
        for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            uint32_t f, k;
            if (i < 20) f = (b & c) | (~b & d), k = 0x5A827999;
            else if (i < 40) f = b ^ c ^ d, k = 0x6ED9EBA1;
            else if (i < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
            else f = b ^ c ^ d, k = 0xCA62C1D6;
            const uint32_t t = rol(a, 5) + f + e + k + w[i];
            e = d, d = c, c = rol(b, 30), b = a, a = t;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
    }
    char out[41];
    std::snprintf(out, sizeof out, "%08x%08x%08x%08x%08x", h[0], h[1], h[2], h[3], h[4]);
    return out;
}

// A folder of its own for each test, removed afterwards.
class Scratch {
public:
    std::string path(const std::string &name) const { return folder_ / name; }
    std::string write(const std::string &name, const std::vector<uint8_t> &bytes) const {
        return folder_.write(name, bytes).string();
    }
    std::vector<uint8_t> read(const std::string &name) const {
        std::ifstream in(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    zphtest::TempFolder folder_{"snap"};
};

inline bool haveTool(const char *name) {
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

#define SNAP_REQUIRE_FUSE_UTILS()                                                                 \
    do {                                                                                          \
        if (!snaptest::haveTool("snapdump") || !snaptest::haveTool("snapconv"))                   \
            GTEST_SKIP() << "snapdump/snapconv not installed (Debian package fuse-emulator-utils)"; \
    } while (0)

inline std::string run(const std::string &command, int *status = nullptr) {
    std::string out;
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    const int rc = pclose(p);
    if (status) *status = rc;
    return out;
}

// What snapdump prints about a snapshot: registers by name ("PC", "AF'",
// "I", "R", "IFF1", "IFF2", "IM", "halted", "128 mem", "+3 mem"), and the
// SHA-1 of each RAM page it lists.
struct Dump {
    std::string machine;
    std::map<std::string, unsigned> values;
    std::map<int, std::string> pages;
    std::string text;
};

inline Dump snapdump(const std::string &file) {
    Dump d;
    int status = 0;
    d.text = run("snapdump '" + file + "'", &status);
    std::istringstream in(d.text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("machine: ", 0) == 0) {
            d.machine = line.substr(9);
            continue;
        }
        int page;
        char hash[64];
        if (std::sscanf(line.c_str(), "ram_page_%d size: %*x, sha1: %63s", &page, hash) == 2) {
            d.pages[page] = hash;
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) continue;
        const std::string key = line.substr(0, colon);
        const std::string value = line.substr(colon + 1);
        char *end = nullptr;
        const unsigned long v = std::strtoul(value.c_str(), &end, 0);
        if (end != value.c_str()) d.values[key] = static_cast<unsigned>(v);
    }
    return d;
}

}  // namespace snaptest
