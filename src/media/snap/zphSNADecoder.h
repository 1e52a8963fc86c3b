// SNA snapshot files to and from the machine snapshot record.
//
// The 48K layout (49,179 bytes): a 27-byte header, then the 48K of RAM from
// 0x4000; the program counter is on the stack (SP points at it). The 128K
// layout: the header, banks 5, 2 and the bank paged at 0xC000, the program
// counter, port 0x7FFD, a TR-DOS byte, then the other banks in ascending
// order (131,103 bytes, or 147,487 when bank 2 or 5 is paged).
//
//   header  0 I, 1 HL', 3 DE', 5 BC', 7 AF', 9 HL, 11 DE, 13 BC, 15 IY, 17 IX,
//           19 bit 2 IFF2, 20 R, 21 AF, 23 SP, 25 IM, 26 border
//
// The importer lays the memory out for the running machine's family, given
// by its model dictionary: a 48K file on the 128K family becomes banks 5, 2
// and 0 (and copies of the last page in the other banks) with 0x7FFD = 0x30
// and, on the +2A/+3, 0x1FFD = 0x04 (the 48K BASIC ROM). A file that does not
// fit the machine gives nothing, with a message saying why.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "spectrum/zphMachineSnapshot.h"

class zphMachineProtocol;

class zphSNADecoder {
public:
    static constexpr size_t k48kSize = 49179;
    static constexpr size_t k128kSize = 131103;
    static constexpr size_t k128kSizeLong = 147487;  // bank 2 or 5 paged

    // The 48K layout for a "48k" model, the 128K layout for the others.
    static std::optional<std::vector<uint8_t>> exportSNA(const zphMachineSnapshot &snapshot,
                                                         std::string *message = nullptr);
    // Nothing when SP is below 16386 (the pushed program counter would land
    // in ROM).
    static std::optional<std::vector<uint8_t>> exportSNA48K(const zphMachineSnapshot &snapshot,
                                                            std::string *message = nullptr);
    // The 128K layout; port 0x1FFD and the AY registers have no place in it.
    static std::optional<std::vector<uint8_t>> exportSNA128k(const zphMachineSnapshot &snapshot);

    // A new snapshot whose "model" is `model` (the running machine's), or
    // nothing when the file does not fit it; `machine` draws the thumbnail
    // (none without a machine).
    static std::optional<zphMachineSnapshot> importSna(const zphSnapshotModel &model,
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
};
