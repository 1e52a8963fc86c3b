// Z80 snapshot files (versions 1 to 3 read, version 3 written) to and from
// the machine snapshot record.
//
// Version 1: a 30-byte header, then the 48K of RAM from 0x4000, compressed
// when byte 12 bit 5 is set (and then ended by 00 ED ED 00). Versions 2 and
// 3 (header byte 6-7, PC, is 0): 32 + the extra length (23, 54 or 55) bytes
// of header, then pages: a 2-byte data length (0xFFFF: 16384 bytes stored
// raw), a page number and the data. Pages 3-10 are RAM banks 0-7; a 48K file
// keeps 0x4000, 0x8000 and 0xC000 in pages 8, 4 and 5.
//
//   header  0 A, 1 F, 2 BC, 4 HL, 6 PC, 8 SP, 10 I, 11 R bits 0-6,
//           12 bit 0 R bit 7, bits 1-3 border, bit 5 compressed (255 reads
//           as 1), 13 DE, 15 BC', 17 DE', 19 HL', 21 A', 22 F', 23 IY, 25 IX,
//           27 IFF1, 28 IFF2 (non-zero: enabled), 29 bits 0-1 IM (3, no
//           mode, reads as IM 2; the other bits are the writer's settings),
//           30 extra length, 32 PC, 34 hardware mode, 35 port 0x7FFD,
//           36 Interface I paged, 37 flags (bit 2 AY in use, bit 7 16K / +2 /
//           +2A), 38 port 0xFFFD, 39-54 AY registers, 55-57 the T-state
//           counter (version 3), 86 port 0x1FFD
//
// The machine starts at the frame T-state the file gives (T-states counted
// from the start of the interrupt): a version-3 file's counter, which the
// export writes from the snapshot's beam; versions 1 and 2 have none and
// start at frame T-state 69,664 on every model, where the most used reader
// of the format starts them (224 T-states, a 48K line, before a 48K's
// interrupt; 1,244 before the 128K family's).
//
// Compression: ED ED n b stands for n copies of b.
//
// The memory is laid out by the file's hardware mode and then placed for the
// running machine's family (its model dictionary): a 48K file on the 128K
// family becomes banks 5, 2 and 0 with 0x7FFD = 0x30 (and 0x1FFD = 0x04, the
// 48K BASIC ROM, on the +2A/+3); a 128K file on a 48K-family machine is
// refused. Banks the file lacks are zeros, but a file must hold at least one
// page its hardware uses (4, 5 or 8 for the 48K, 8 for the 16K, 3 to 10 for
// the 128K family), each expanding to exactly 16384 bytes. A file that does
// not fit, or is cut short or damaged, gives nothing, with a message saying
// why; one that loads with a value read in place of what it holds
// (interrupt mode 3) leaves a note in the message.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "spectrum/zphMachineSnapshot.h"

class zphMachineProtocol;

class zphZ80Decoder {
public:
    static constexpr size_t kHeaderV1 = 30;
    // The bytes of a version 2 or 3 header up to its hardware (byte 37).
    static constexpr size_t kHeaderV2Hardware = 38;
    static constexpr uint16_t kExtraLength = 55;  // what the export writes

    // A version-3 file (hardware mode 0, 4 or 7 by "model").
    static std::vector<uint8_t> exportZ80(const zphMachineSnapshot &snapshot);

    // A new snapshot whose "model" is `model` (the running machine's), or
    // nothing when the file does not fit it; `machine` draws the thumbnail
    // (none without a machine). A snapshot that loads without something the
    // file holds (a +3's port 0x1FFD on a 128K) says what in `message`.
    static std::optional<zphMachineSnapshot> importZ80(const zphSnapshotModel &model,
                                                       std::span<const uint8_t> data,
                                                       zphMachineProtocol *machine,
                                                       std::string *message = nullptr);
    static std::optional<zphMachineSnapshot> importV1(const zphSnapshotModel &model,
                                                      std::span<const uint8_t> data,
                                                      zphMachineProtocol *machine,
                                                      std::string *message = nullptr);
    static std::optional<zphMachineSnapshot> importV2(const zphSnapshotModel &model,
                                                      std::span<const uint8_t> data,
                                                      zphMachineProtocol *machine,
                                                      std::string *message = nullptr);

    // The hardware a file was taken on, in words ("Spectrum 48K",
    // "Spectrum +2A", "Pentagon 128K"), from its header; empty when the
    // header is cut short or names no hardware this knows.
    static std::string hardwareName(std::span<const uint8_t> data);

    // The "cpu" of a header (at least 30 bytes), "pc" from bytes 6-7.
    static zphSnapshotCpu cpu(std::span<const uint8_t> header);
    // Pages 3 to 10 of a version-2/3 file, each 16384 bytes or absent;
    // nothing when a page runs past the end of the file or does not expand
    // to 16384 bytes within its own length.
    using Pages = std::array<std::optional<std::vector<uint8_t>>, 8>;
    static std::optional<Pages> extractRam(std::span<const uint8_t> file, std::string *message = nullptr);

    // The version-3 T-state counter (bytes 55, 56, 57) of frame T-state
    // `frameT` for a frame of `frameLength` T-states (a multiple of 4), and
    // back. The frame is cut into four quarters of frameLength / 4: byte 57
    // numbers them 3 (the quarter that starts with the interrupt), 0, 1, 2;
    // the word in bytes 55-56 counts down through the quarter, from
    // frameLength / 4 - 1 at its first T-state to 0 at its last. Over every
    // T-state of the frame each is the other's inverse; a counter no writer
    // makes (a word past the quarter, a larger byte 57) reads within the
    // frame all the same.
    static std::array<uint8_t, 3> tStateCounter(int32_t frameT, int32_t frameLength);
    static int32_t frameTOfCounter(std::span<const uint8_t, 3> counter, int32_t frameLength);
    // The frame T-state at which a file without a counter (versions 1 and
    // 2) starts, on every model.
    static constexpr int32_t kStartWithoutCounter = 69664;

    // The page compressed; with `tail`, followed by 00 ED ED 00.
    static std::vector<uint8_t> encodeMemory(std::span<const uint8_t> page, bool tail);
    // Expands from data[position] until `size` bytes are out, moving position
    // past what was read; with `tail` the four bytes 00 ED ED 00 must follow
    // and are stepped over. Nothing when the data ends first or the end
    // marker is missing.
    static std::optional<std::vector<uint8_t>> decodeMemory(std::span<const uint8_t> data, size_t &position,
                                                            size_t size, bool tail);

    // The hardware mode written for each "model".
    static const std::map<std::string, uint8_t> &initModel();
};
