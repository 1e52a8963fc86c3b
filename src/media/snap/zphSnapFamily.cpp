#include "zphSnapFamily.h"

#include <algorithm>
#include <cstring>

#include "spectrum/zphMachineProtocol.h"

namespace zphsnap {

zphMachineSnapshot blankSnapshot(const zphSnapshotModel &model) {
    zphMachineSnapshot snap;
    snap.model = model;
    const Family family = familyOf(model);
    const zphSnapshotFamily &fields = family == Family::plus3  ? kZphFamilyPlus3
                                      : family == Family::k128 ? kZphFamily128k
                                                               : kZphFamily48k;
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
    if (const auto *b = snapshot.bank(index)) std::memcpy(page.data(), b->data(), std::min<size_t>(b->size(), 16384));
    return page;
}

uint16_t resumePc(const zphSnapshotCpu &cpu) {
    return static_cast<uint16_t>(cpu.flags & 0x01 ? cpu.pc - 1 : cpu.pc);
}

}  // namespace zphsnap
