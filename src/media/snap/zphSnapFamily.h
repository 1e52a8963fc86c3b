// What the snapshot converters need to know about the running machine's
// family, from its model dictionary.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "spectrum/zphMachineSnapshot.h"

class zphMachineProtocol;

namespace zphsnap {

enum class Family { none, k16, k48, k128, plus3 };

inline Family familyOf(const zphSnapshotModel &model) {
    if (model.model == "48k") return model.submodel == "16k" ? Family::k16 : Family::k48;
    if (model.model == "128k") return Family::k128;
    if (model.model == "Plus3") return Family::plus3;
    return Family::none;
}

inline bool is128Layout(Family f) { return f == Family::k128 || f == Family::plus3; }

inline uint16_t word(std::span<const uint8_t> d, size_t at) {
    return static_cast<uint16_t>(d[at] | d[at + 1] << 8);
}

inline void putWord(std::vector<uint8_t> &d, size_t at, uint16_t v) {
    d[at] = static_cast<uint8_t>(v);
    d[at + 1] = static_cast<uint8_t>(v >> 8);
}

// The family's frame, banks and sound as a machine of it checks them
// (the 48K's for Family::none).
const zphSnapshotFamily &familyFields(Family family);

// A new snapshot of `model` with the record fields a file does not hold set
// to zero, the family's sound channels and, on the 128K layout, the paging
// and AY fields.
zphMachineSnapshot blankSnapshot(const zphSnapshotModel &model);
// The thumbnail of a screen image (the first 6912 bytes of `page`) drawn by
// the machine; empty without a machine.
zphSnapshotThumb thumbnail(zphMachineProtocol *machine, const std::vector<uint8_t> &page, uint8_t border);
// A bank of the snapshot as 16384 bytes (zeros for a missing bank).
std::vector<uint8_t> bankOrZeros(const zphMachineSnapshot &snapshot, size_t index);
// The program counter to store in a file: at the HALT while the CPU is
// halted, so that the program halts again when it resumes.
uint16_t resumePc(const zphSnapshotCpu &cpu);

}  // namespace zphsnap
