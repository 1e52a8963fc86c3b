// The whole state of a machine as a plain value: RAM banks, CPU registers,
// the machine record's ULA, sound and paging state, a thumbnail picture and
// the model. The machine makes one with createSnapshot and restores one with
// loadSnapshot (zphZXSpectrum48k.h); the SNA and Z80 converters build and read
// the same value; the machine document stores it as gzipped JSON (toJson,
// fromJson), under these keys:
//
//   "model"    {"arch": "ZX Spectrum", "model": "48k" | "128k" | "Plus3",
//               "submodel": "48k" | "16k" | "128k" | "plus2" | "Plus2A" | ...}
//   "cpu"      "bc" "de" "hl" "af" "sp" "ix" "iy" "pc" "bcp" "dep" "hlp" "afp"
//              "tm" "aux" "iffw" "imodew" "ir" "mptr" (16 bits), "flags" (8),
//              "T" (32)
//   "spectrum" "border" (palette index), "fg" "bg", "line" "t" "T" "M" "frame"
//              "so" "soundIndex", "soc" (single precision), "pixel" "attr" "pl"
//              "al" "mic" "ear" "joyState", "level" "cassetteT",
//              "soundChannels" [1 or 4 doubles]; on the 128K family also
//              "memory7f" "aySelect" "ay" {"r": [16]}; on the +2A/+3 also
//              "memory1f"; on the +3 also "upd765" {name: [numbers]}, the
//              floppy controller's state (zphUpd765::snapshotUpd765)
//   "memory"   "ram0" ... "ram7": Base64 of 16384 bytes each (16K: ram0;
//              48K: ram0-ram2, the banks at 0x4000, 0x8000, 0xC000)
//   "thumb"    {"w": 384, "h": 288, "payload": Base64 of the RGBA picture}
//
// A snapshot may come from a file someone else wrote, so a machine checks it
// with zphCheckSnapshot against its own family before it loads anything.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

struct zphSnapshotModel {
    std::string arch = "ZX Spectrum";
    std::string model;     // the family: "48k", "128k", "Plus3"
    std::string submodel;  // "48k", "16k", "128k", "plus2", "Plus2A", "Plus2A spa", "plus3"
    bool operator==(const zphSnapshotModel &) const = default;
};

// The CPU record's registers and latches (z80.h); the micro-operation in
// progress is not kept: snapshots are taken at an instruction boundary.
struct zphSnapshotCpu {
    uint16_t bc = 0, de = 0, hl = 0, af = 0, sp = 0, ix = 0, iy = 0, pc = 0;
    uint16_t bcp = 0, dep = 0, hlp = 0, afp = 0;
    uint16_t tm = 0, aux = 0, iffw = 0, imodew = 0, ir = 0, mptr = 0;
    uint8_t flags = 0;
    uint32_t T = 0;
    bool operator==(const zphSnapshotCpu &) const = default;
};

// The machine record's fields (zphSpectrumRecord.h) that a snapshot keeps.
// The flash phase, the keyboard, the palette, the tape and the sound buffer
// are not part of it.
struct zphSnapshotSpectrum {
    uint8_t border = 0;  // palette index of the border colour
    uint32_t fg = 0, bg = 0;
    int32_t line = 0, t = 0, T = 0, M = 0, frame = 0, so = 0, soundIndex = 0;
    float soc = 0;
    uint8_t pixel = 0, attr = 0, pl = 0, al = 0, mic = 0, ear = 0, joyState = 0;
    uint32_t level = 0, cassetteT = 0;
    std::vector<double> soundChannels;
    // The 128K family: port 0x7FFD, the AY's selected register and registers.
    std::optional<uint8_t> memory7f, aySelect;
    std::optional<std::array<uint8_t, 16>> ay;
    // The +2A and +3 families: port 0x1FFD.
    std::optional<uint8_t> memory1f;
    // The +3: the floppy controller's state, as zphUpd765 gives and checks it.
    std::optional<std::map<std::string, std::vector<int>>> upd765;
    bool operator==(const zphSnapshotSpectrum &) const = default;
};

struct zphSnapshotThumb {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> payload;  // w x h RGBA pixels
    bool operator==(const zphSnapshotThumb &) const = default;
};

struct zphMachineSnapshot {
    zphSnapshotModel model;
    zphSnapshotCpu cpu;
    zphSnapshotSpectrum spectrum;
    // memory[i] is "ram<i>"; an empty entry is a bank the snapshot lacks.
    std::vector<std::vector<uint8_t>> memory;
    zphSnapshotThumb thumb;

    bool operator==(const zphMachineSnapshot &) const = default;

    // The bank's bytes, or nullptr when the snapshot lacks it.
    const std::vector<uint8_t> *bank(size_t index) const;
    // Sets bank `index` (growing the list as needed).
    void setBank(size_t index, std::span<const uint8_t> bytes);

    // The JSON form under the keys above. Reading takes any JSON value:
    // missing or mistyped keys read as 0 (empty for banks and the thumbnail).
    nlohmann::json toJson() const;
    static zphMachineSnapshot fromJson(const nlohmann::json &json);
    std::string toJsonText() const;
    // Nothing when the text is not JSON at all.
    static std::optional<zphMachineSnapshot> fromJsonText(std::string_view text);
};

// What a machine family accepts: its "model", the RAM banks it has, its frame
// geometry and sample length, its sound channels and its paging ports.
struct zphSnapshotFamily {
    const char *model;
    const char *submodel;  // a submodel the machine requires, or nullptr
    int banks;
    int lines, lineT;
    double sampleT;
    int channels;
    bool paging128;  // 0x7FFD and the AY
    bool paging1f;   // 0x1FFD
};

inline constexpr zphSnapshotFamily kZphFamily48k{"48k", nullptr, 3, 312, 224, 18.2, 1, false, false};
inline constexpr zphSnapshotFamily kZphFamily16k{"48k", "16k", 1, 312, 224, 18.2, 1, false, false};
inline constexpr zphSnapshotFamily kZphFamily128k{"128k", nullptr, 8, 311, 228, 18.465625, 4, true, false};
inline constexpr zphSnapshotFamily kZphFamilyPlus3{"Plus3", nullptr, 8, 311, 228, 18.465625, 4, true, true};

// The longest tape pulse a snapshot may still be counting down: the longest
// pause a tape file can hold (65,535 ms at 3500 T-states per millisecond).
inline constexpr uint32_t kZphSnapshotMaxPulse = 65535u * 3500u;
// The longest CPU step or countdown a snapshot may hold, in T-states.
inline constexpr int32_t kZphSnapshotMaxStep = 64;

// Checks a snapshot against a family before it reaches a machine. Refused
// (the message says why; the snapshot is then left as it was): a snapshot of
// another family or of a submodel the machine cannot run, a beam position
// outside the frame, another number of sound channels, a RAM bank longer
// than 16384 bytes, an interrupt mode other than 0-2. Clamped in place: a
// missing or short bank is zero-filled to 16384 bytes, border to 0-7, MIC,
// EAR, tape level and each IFF to 0/1, the CPU flags to their two bits, the
// step countdowns and the tape pulse to the bounds above, the frame counter
// to 30 bits, the sound clock and sample index into the frame's buffer, the
// AY's select and registers to their widths; fields the family does not have
// are dropped. Returns the empty string when the snapshot can be loaded.
std::string zphCheckSnapshot(zphMachineSnapshot &snapshot, const zphSnapshotFamily &family);

// Draws a 6912-byte screen image with the border of palette index `border`
// (0-7) and the given palette and flash phase into a new zero-filled
// 384 x 288 RGBA picture (442,368 bytes).
std::vector<uint8_t> zphFrameSnapshot(const uint32_t palette[16], int flash, const uint8_t *screen,
                                      uint8_t border);

// Base64 without line breaks; decoding gives nothing for malformed text.
std::string zphBase64Encode(std::span<const uint8_t> bytes);
std::optional<std::vector<uint8_t>> zphBase64Decode(std::string_view text);
