// The whole state of a machine as a plain value: RAM banks, CPU registers,
// the machine record's ULA, sound and paging state, a thumbnail picture and
// the model. The machine makes one with createSnapshot and restores one with
// loadSnapshot (zphZXSpectrum48k.h); the SNA and Z80 converters build and read
// the same value; the machine document stores it as gzipped JSON (toJson,
// fromJson), under these keys:
//
//   "model"    {"arch": "ZX Spectrum", "model": "48k" | "128k" | "Plus3",
//               "submodel": "48k" | "16k" | "128k" | "plus2" | "Plus2A" | ...}
//   "cpu"      the fields of ZPH_SNAPSHOT_CPU_FIELDS below, each a number
//              under its name
//   "spectrum" the fields of ZPH_SNAPSHOT_SPECTRUM_FIELDS below, each under
//              its name: numbers, "soundChannels" [1 or 4 doubles], "ay"
//              {"r": [16 numbers]}, "upd765" {name: [numbers]}; the fields
//              of the 128K, +2A/+3 families only on those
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
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

struct zphSnapshotModel {
    std::string arch = "ZX Spectrum";
    std::string model;     // the family: "48k", "128k", "Plus3"
    std::string submodel;  // "48k", "16k", "128k", "plus2", "Plus2A", "Plus2A spa", "plus3"
    bool operator==(const zphSnapshotModel &) const = default;
};

// The AY's sixteen registers; the floppy controller's state as zphUpd765
// gives and checks it (lists of numbers by name).
using zphSnapshotAyRegisters = std::array<uint8_t, 16>;
using zphSnapshotUpd765State = std::map<std::string, std::vector<int>>;

// The fields of "cpu" and "spectrum", one entry each: X(type, name, by, kept).
//   type  the member's type; a field only some families have is optional
//   name  the member, its JSON key and, with `by` = record, the field of the
//         same name in the CPU record (z80.h) or in each family's machine
//         record that has one (zphSpectrumRecord.h)
//   by    record: copied to and from that field as it is (with the member's
//         width: the record's double soc is kept in single precision);
//         own: the machine's code moves it (see the notes)
//   kept  the families that keep it: every; paging128 or paging1f, the
//         zphSnapshotFamily flag (a snapshot of the family that lacks it
//         reads it as zero); paging1fIfGiven, kept on the paging1f families
//         when the machine gave one
// The struct members, the JSON form both ways, the copies between the
// snapshot and the records and the check's family fields all come from
// these lists. A field added here is complete when its record has a field
// of the same name; otherwise it is `own` and the family's snapshot and load
// code moves it.
#define ZPH_SNAPSHOT_CPU_FIELDS(X)             \
    X(uint16_t, bc, record, every)             \
    X(uint16_t, de, record, every)             \
    X(uint16_t, hl, record, every)             \
    X(uint16_t, af, record, every)             \
    X(uint16_t, sp, record, every)             \
    X(uint16_t, ix, record, every)             \
    X(uint16_t, iy, record, every)             \
    X(uint16_t, pc, record, every)             \
    X(uint16_t, bcp, record, every)            \
    X(uint16_t, dep, record, every)            \
    X(uint16_t, hlp, record, every)            \
    X(uint16_t, afp, record, every)            \
    X(uint16_t, tm, record, every)             \
    X(uint16_t, aux, record, every)            \
    X(uint16_t, iffw, record, every)           \
    X(uint16_t, imodew, record, every)         \
    X(uint16_t, ir, record, every)             \
    X(uint16_t, mptr, record, every)           \
    X(uint8_t, flags, record, every)           \
    X(uint32_t, T, record, every)

// Notes on the `own` fields: "border" is the index of the first palette
// entry equal to the record's border word, and loads into border, bcol and
// bl; "soundChannels" (1 or 4 sums, as many as the record has) also starts
// the sample in progress, which each family's record keeps differently; "ay"
// is the AY chip's registers ({"r": [16 numbers]}), "upd765" the floppy
// controller's state ({name: [numbers]}), neither of them in the record.
#define ZPH_SNAPSHOT_SPECTRUM_FIELDS(X)                                      \
    X(uint8_t, border, own, every)                                           \
    X(uint32_t, fg, record, every)                                           \
    X(uint32_t, bg, record, every)                                           \
    X(int32_t, line, record, every)                                          \
    X(int32_t, t, record, every)                                             \
    X(int32_t, T, record, every)                                             \
    X(int32_t, M, record, every)                                             \
    X(int32_t, frame, record, every)                                         \
    X(int32_t, so, record, every)                                            \
    X(int32_t, soundIndex, record, every)                                    \
    X(float, soc, record, every)                                             \
    X(uint8_t, pixel, record, every)                                         \
    X(uint8_t, attr, record, every)                                          \
    X(uint8_t, pl, record, every)                                            \
    X(uint8_t, al, record, every)                                            \
    X(uint8_t, mic, record, every)                                           \
    X(uint8_t, ear, record, every)                                           \
    X(uint8_t, joyState, record, every)                                      \
    X(uint32_t, level, record, every)                                        \
    X(uint32_t, cassetteT, record, every)                                    \
    X(std::vector<double>, soundChannels, own, every)                        \
    /* the 128K family: port 0x7FFD, the AY's selected register, the AY */  \
    X(std::optional<uint8_t>, memory7f, record, paging128)                   \
    X(std::optional<uint8_t>, aySelect, record, paging128)                   \
    X(std::optional<zphSnapshotAyRegisters>, ay, own, paging128)             \
    /* the +2A and +3 families: port 0x1FFD; the +3's floppy controller */   \
    X(std::optional<uint8_t>, memory1f, record, paging1f)                    \
    X(std::optional<zphSnapshotUpd765State>, upd765, own, paging1fIfGiven)   \
    ZPH_SNAPSHOT_EXTRA_SPECTRUM_FIELDS(X)

// Fields a build adds to the spectrum list (a test build does); every part
// of a program must see the same list.
#ifndef ZPH_SNAPSHOT_EXTRA_SPECTRUM_FIELDS
#define ZPH_SNAPSHOT_EXTRA_SPECTRUM_FIELDS(X)
#endif

enum class zphSnapshotBy { record, own };
enum class zphSnapshotKept { every, paging128, paging1f, paging1fIfGiven };

// One entry of a list as a visitor sees it: the JSON key, with `by` and
// `kept` as constants.
template <zphSnapshotBy By, zphSnapshotKept Kept>
struct zphSnapshotField {
    const char *key;
    static constexpr zphSnapshotBy by = By;
    static constexpr zphSnapshotKept kept = Kept;
};

#define ZPH_SNAPSHOT_MEMBER(type, name, by, kept) type name{};
// forEachField(f) calls f(field, member pointer, record field) for each entry
// in order; the record field is a function of a record that gives its field
// of the same name (callable only on records that have one).
#define ZPH_SNAPSHOT_VISIT(type, name, by, kept)                                                 \
    f(zphSnapshotField<zphSnapshotBy::by, zphSnapshotKept::kept>{#name}, &Self::name,           \
      [](auto &record) -> decltype((record.name)) { return record.name; });

// The CPU record's registers and latches (z80.h); the micro-operation in
// progress is not kept: snapshots are taken at an instruction boundary.
struct zphSnapshotCpu {
    ZPH_SNAPSHOT_CPU_FIELDS(ZPH_SNAPSHOT_MEMBER)
    bool operator==(const zphSnapshotCpu &) const = default;

    using Self = zphSnapshotCpu;
    template <class F>
    static void forEachField(F &&f) {
        ZPH_SNAPSHOT_CPU_FIELDS(ZPH_SNAPSHOT_VISIT)
    }
};

// The machine record's fields (zphSpectrumRecord.h) that a snapshot keeps.
// The flash phase, the keyboard, the palette, the tape and the sound buffer
// are not part of it.
struct zphSnapshotSpectrum {
    ZPH_SNAPSHOT_SPECTRUM_FIELDS(ZPH_SNAPSHOT_MEMBER)
    bool operator==(const zphSnapshotSpectrum &) const = default;

    using Self = zphSnapshotSpectrum;
    template <class F>
    static void forEachField(F &&f) {
        ZPH_SNAPSHOT_SPECTRUM_FIELDS(ZPH_SNAPSHOT_VISIT)
    }
};

#undef ZPH_SNAPSHOT_MEMBER
#undef ZPH_SNAPSHOT_VISIT

namespace zphsnapshotdetail {
template <class T>
struct Value {
    using type = T;
    static const T &of(const T &v) { return v; }
};
template <class T>
struct Value<std::optional<T>> {
    using type = T;
    static T of(const std::optional<T> &v) { return v.value_or(T{}); }
};
}  // namespace zphsnapshotdetail

// The entries with `by` = record, from a record into a snapshot part
// (zphSnapshotCpu from the CPU record, zphSnapshotSpectrum from a family's
// machine record) and back: each one the record has, converted to the
// member's width. Loading gives a family's missing field zero.
template <class Part, class Record>
void zphSnapshotFromRecord(const Record &record, Part &part) {
    Part::forEachField([&](auto field, auto member, auto recordField) {
        if constexpr (decltype(field)::by == zphSnapshotBy::record) {
            constexpr bool has = std::is_invocable_v<decltype(recordField), const Record &>;
            static_assert(has || decltype(field)::kept != zphSnapshotKept::every,
                          "every record has the fields every family keeps");
            if constexpr (has) {
                using T = typename zphsnapshotdetail::Value<std::remove_cvref_t<decltype(part.*member)>>::type;
                part.*member = static_cast<T>(recordField(record));
            }
        }
    });
}

template <class Part, class Record>
void zphSnapshotToRecord(const Part &part, Record &record) {
    Part::forEachField([&](auto field, auto member, auto recordField) {
        if constexpr (decltype(field)::by == zphSnapshotBy::record &&
                      std::is_invocable_v<decltype(recordField), Record &>) {
            using M = std::remove_cvref_t<decltype(part.*member)>;
            auto &target = recordField(record);
            target = static_cast<std::remove_reference_t<decltype(target)>>(
                zphsnapshotdetail::Value<M>::of(part.*member));
        }
    });
}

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
    // What it keeps is bounded by the sizes of its parts, not by the text: a
    // bank's Base64 is decoded only when the text is no longer than that of
    // 16384 bytes (a longer one is kept as a bank one byte too long, which
    // the check refuses), the thumbnail only when it is 384 x 288 with a
    // payload of that size (otherwise it reads as empty).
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

// The T-states of one of the family's frames.
constexpr int32_t zphFrameLength(const zphSnapshotFamily &family) { return family.lines * family.lineT; }

// The frame T-state at which the CPU's next step starts: the beam's
// position (line, t) plus the countdown T, within the frame.
int32_t zphSnapshotFrameT(const zphSnapshotSpectrum &spectrum, const zphSnapshotFamily &family);
// Puts the beam at frame T-state `frameT` (taken within the frame) with the
// CPU due to step there (T 0), and the sound clock, the next sample
// boundary and the next free sample slot where a frame run from its start
// leaves them at that T-state.
void zphSetSnapshotFrameT(zphSnapshotSpectrum &spectrum, const zphSnapshotFamily &family, int32_t frameT);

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
// EAR, tape level and each IFF to 0/1, the CPU flags to their three bits, the
// step countdowns and the tape pulse to the bounds above, the frame counter
// to 30 bits, the sound clock and sample index into the frame's buffer, the
// AY's select and registers to their widths; fields the family does not have
// are dropped. Returns the empty string when the snapshot can be loaded.
std::string zphCheckSnapshot(zphMachineSnapshot &snapshot, const zphSnapshotFamily &family);

// The family's own fields by the list's `kept`: those of other families
// dropped, the family's missing ones set to zero (a missing "upd765" stays
// missing).
void zphKeepFamilyFields(zphSnapshotSpectrum &spectrum, const zphSnapshotFamily &family);

// Draws a 6912-byte screen image with the border of palette index `border`
// (0-7) and the given palette and flash phase into a new zero-filled
// 384 x 288 RGBA picture (442,368 bytes).
std::vector<uint8_t> zphFrameSnapshot(const uint32_t palette[16], int flash, const uint8_t *screen,
                                      uint8_t border);

// Base64 without line breaks; decoding gives nothing for malformed text.
std::string zphBase64Encode(std::span<const uint8_t> bytes);
std::optional<std::vector<uint8_t>> zphBase64Decode(std::string_view text);
