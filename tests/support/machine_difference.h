// What differs between two machines of one model that ran the same steps:
// the CPU record (registers, flags, pending M1 counts, the list position),
// the machine record from the border to the tape's pointers (the beam, its
// countdown, the picture's latches, the sound clock), the last frame's sound,
// every RAM bank and, on the 128K family, the paging port and the AY. Empty
// when nothing does; otherwise the first difference, in words. For the
// tests and the fuzz targets alike (no test framework here).
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include "devices/zphAY3819X.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphSpectrumRecord.h"

namespace zphtest {

inline std::string machineDifference(zphMachineProtocol &a, zphMachineProtocol &b, int banks, bool ay) {
    const _z80 *ca = a.cpuRecord(), *cb = b.cpuRecord();
    if (std::memcmp(ca, cb, offsetof(_z80, readPages)) != 0) return "registers";
    if (ca->flags != cb->flags) return "CPU flags";
    if (ca->rCount != cb->rCount) return "pending R count";
    if (ca->uop != cb->uop) return "micro-operation list";
    const _spectrum *sa = a.spectrum(), *sb = b.spectrum();
    if (std::memcmp(&sa->border, &sb->border, offsetof(_spectrum, cassetteDecoder) - offsetof(_spectrum, border)) != 0)
        return "beam";
    if (std::memcmp(sa->audioBuffer, sb->audioBuffer, sizeof sa->audioBuffer) != 0) return "sound";
    for (int bank = 0; bank < banks; ++bank)
        if (std::memcmp(sa->ram[bank], sb->ram[bank], 16384) != 0) return "bank " + std::to_string(bank);
    if (ay) {
        const auto *ra = reinterpret_cast<const _spectrum128 *>(sa), *rb = reinterpret_cast<const _spectrum128 *>(sb);
        if (ra->memory7f != rb->memory7f) return "port 0x7FFD";
        if (ra->ay->count != rb->ay->count) return "AY clock";
        if (std::memcmp(ra->ay->r, rb->ay->r, sizeof ra->ay->r) != 0) return "AY registers";
    }
    return {};
}

}  // namespace zphtest
