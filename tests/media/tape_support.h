// Helpers for the tape tests: TAP fixtures built in the test, a scratch
// folder, and a player driven the way the machine drives it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "media/tape/zphTAPDecoder.h"
#include "media/tape/zphTapeBlocks.h"
#include "temp_folder.h"

namespace tapetest {

// A file image built field by field, little-endian.
struct Bytes : std::vector<uint8_t> {
    Bytes() = default;
    Bytes(std::initializer_list<uint8_t> b) : std::vector<uint8_t>(b) {}
    template <class It>
    Bytes(It first, It last) : std::vector<uint8_t>(first, last) {}
    Bytes &u8(uint32_t v) { return push_back(static_cast<uint8_t>(v)), *this; }
    Bytes &u16(uint32_t v) { return u8(v).u8(v >> 8); }
    Bytes &u24(uint32_t v) { return u16(v).u8(v >> 16); }
    Bytes &u32(uint32_t v) { return u16(v).u16(v >> 16); }
    Bytes &str(const std::string &s) { return insert(end(), s.begin(), s.end()), *this; }
    Bytes &add(const std::vector<uint8_t> &b) { return insert(end(), b.begin(), b.end()), *this; }
};

// One TAP block: length, flag, bytes and the checksum the ROM writes.
inline std::vector<uint8_t> tapBlock(uint8_t flag, const std::vector<uint8_t> &bytes) {
    const size_t n = bytes.size() + 2;
    std::vector<uint8_t> out{static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), flag};
    uint8_t sum = flag;
    for (uint8_t b : bytes) {
        out.push_back(b);
        sum ^= b;
    }
    out.push_back(sum);
    return out;
}

// A standard header block (19 bytes after the length); name is padded with
// spaces to 10 bytes (or cut).
inline std::vector<uint8_t> headerBlock(uint8_t type, std::string name, uint16_t length, uint16_t p1,
                                        uint16_t p2 = 0) {
    std::vector<uint8_t> bytes{type};
    for (size_t k = 0; k < 10; ++k) bytes.push_back(k < name.size() ? static_cast<uint8_t>(name[k]) : ' ');
    for (uint16_t w : {length, p1, p2}) {
        bytes.push_back(static_cast<uint8_t>(w));
        bytes.push_back(static_cast<uint8_t>(w >> 8));
    }
    return tapBlock(0x00, bytes);
}

inline std::vector<uint8_t> dataBlock(size_t length, uint8_t seed = 1) {
    std::vector<uint8_t> bytes(length);
    for (size_t k = 0; k < length; ++k) bytes[k] = static_cast<uint8_t>(seed + k * 37);
    return tapBlock(0xFF, bytes);
}

inline std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A scratch folder removed with the test.
class ScratchDir {
public:
    std::filesystem::path file(const std::string &name) const { return folder_.path() / name; }
    std::string write(const std::string &name, const std::vector<uint8_t> &bytes) const {
        return folder_.write(name, bytes).string();
    }

private:
    zphtest::TempFolder folder_{"media"};
};

struct Pulse {
    uint32_t length;
    int32_t level;
    bool operator==(const Pulse &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const Pulse &p) {
    return os << "{" << p.length << ", level " << p.level << "}";
}

// Steps one block record to its end (0) or a stop code, at most max pulses.
inline std::vector<Pulse> playBlock(zphTapeBlockHeadS *b, size_t max = 1000000) {
    std::vector<Pulse> out;
    for (size_t k = 0; k < max; ++k) {
        int32_t level = -1;
        const uint32_t r = b->step(b, &level);
        if (r == 0) break;
        out.push_back({r, level});
        if (r > kZphTapeMaxPulse) break;
    }
    return out;
}

// The player's next step as the machine makes it.
inline Pulse next(zphTapeDecoderProtocolS *p) {
    int32_t level = -1;
    const uint32_t r = p->step(p, &level);
    return {r, level};
}

// Plays the whole tape from the start, restarting after stop codes as a 48K
// machine does when the user presses play again. Returns the sum of the pulse
// lengths; `finished` tells whether the end came within maxSteps steps.
inline uint64_t playToEnd(zphTapeDecoderProtocol &tape, uint64_t maxSteps, bool *finished,
                          uint64_t *pulses = nullptr) {
    zphTapeDecoderProtocolS *p = tape.decoder();
    tape.reset();
    p->running = true;
    uint64_t sum = 0, count = 0;
    *finished = false;
    for (uint64_t k = 0; k < maxSteps; ++k) {
        int32_t level = 0;
        const uint32_t r = p->step(p, &level);
        if (r == 0) {
            *finished = true;
            break;
        }
        if (r > kZphTapeMaxPulse) {
            p->running = p->blockIndex < p->numberOfBlocks;
            continue;
        }
        sum += r;
        ++count;
    }
    if (pulses) *pulses = count;
    return sum;
}

// The browser rows as indented text: "name [index] (count)".
inline void dumpRows(const std::vector<zphTapeBlockDescription> &rows, std::string &out, int depth = 0) {
    for (const auto &r : rows) {
        out += std::string(2 * depth, ' ') + r.name + " [" + std::to_string(r.index) + "] (" +
               std::to_string(r.count) + ")\n";
        dumpRows(r.childs, out, depth + 1);
    }
}

inline std::string dumpRows(const std::vector<zphTapeBlockDescription> &rows) {
    std::string out;
    dumpRows(rows, out);
    return out;
}

template <class Record>
const Record *blockAs(zphTapeDecoderProtocolS *p, uint32_t index) {
    return reinterpret_cast<const Record *>(p->blocks[index]);
}

}  // namespace tapetest
