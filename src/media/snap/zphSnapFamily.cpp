/*
 * Maps a model dictionary to its family's field record, builds new snapshots sized and trimmed by
 * that record, and supplies the bank, thumbnail and resume-address helpers that put defaults in
 * place of absent data.
 */
#include "zphSnapFamily.h"

#include <algorithm>
#include <cstring>

#include "spectrum/zphMachineProtocol.h"

namespace zphsnap {

const zphSnapshotFamily &familyFields(Family family) {
    switch (family) {
    case Family::plus3: return kZphFamilyPlus3;
    case Family::k128: return kZphFamily128k;
    case Family::k16: return kZphFamily16k;
    default: return kZphFamily48k;
    }
}

zphMachineSnapshot blankSnapshot(const zphSnapshotModel &model) {
    zphMachineSnapshot snap;
    snap.model = model;
    const zphSnapshotFamily &fields = familyFields(familyOf(model));
    snap.spectrum.soundChannels.assign(static_cast<size_t>(fields.channels), 0.0);
    zphKeepFamilyFields(snap.spectrum, fields);
    return snap;
}

zphSnapshotThumb thumbnail(zphMachineProtocol *machine, const std::vector<uint8_t> &page, uint8_t border) {
    if (!machine || page.size() < 6912) return {};
    return {384, 288, machine->frameSnapshot(page.data(), static_cast<uint8_t>(border & 7))};
}

std::vector<uint8_t> bankOrZeros(const zphMachineSnapshot &snapshot, size_t index) {
    std::vector<uint8_t> page(16384, 0);
    // The copy is capped at 16384 bytes, so a longer bank cannot overrun the page and a shorter
    // one keeps zeros behind it.
    if (const auto *b = snapshot.bank(index)) std::memcpy(page.data(), b->data(), std::min<size_t>(b->size(), 16384));
    return page;
}

uint16_t resumePc(const zphSnapshotCpu &cpu) {
    // With flag bit 0 set, 0x8001 is stored as 0x8000, and 0 wraps to 0xFFFF.
    return static_cast<uint16_t>(cpu.flags & 0x01 ? cpu.pc - 1 : cpu.pc);
}

}  // namespace zphsnap
