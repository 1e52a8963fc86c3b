#include "zphSnapFamily.h"

#include <algorithm>
#include <cstring>

#include "spectrum/zphZXSpectrum48k.h"

namespace zphsnap {

zphMachineSnapshot blankSnapshot(const zphSnapshotModel &model) {
    zphMachineSnapshot snap;
    snap.model = model;
    const Family family = familyOf(model);
    snap.spectrum.soundChannels.assign(is128Layout(family) ? 4 : 1, 0.0);
    if (is128Layout(family)) {
        snap.spectrum.memory7f = 0;
        snap.spectrum.aySelect = 0;
        snap.spectrum.ay = std::array<uint8_t, 16>{};
    }
    if (family == Family::plus3) snap.spectrum.memory1f = 0;
    return snap;
}

zphSnapshotThumb thumbnail(zphZXSpectrum48k *machine, const std::vector<uint8_t> &page, uint8_t border) {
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
