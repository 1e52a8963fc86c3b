// zphZXSpectrum128k and zphZxSpectrumPlus2A: what the 128K family's
// snapshots add to the 48K's (port 0x7FFD and the AY's select from their
// records, the AY's registers, four sound channels and, on the +2A family,
// port 0x1FFD from its record).
#include <algorithm>

#include "cores/core128k.h"
#include "cores/corePlus2A.h"
#include "zphZXSpectrum128k.h"
#include "zphZxSpectrumPlus2A.h"

zphSnapshotModel zphZXSpectrum128k::snapshotModel() const { return {"ZX Spectrum", "128k", "128k"}; }

zphSnapshotFamily zphZXSpectrum128k::snapshotFamily() const { return kZphFamily128k; }

std::vector<uint8_t> zphZXSpectrum128k::frameSnapshot(const uint8_t *screen, uint8_t border) {
    std::lock_guard<std::recursive_mutex> lock(monitor);
    const uint8_t *shown = screen ? screen : ramBanks[(speccy128->memory7f & 8) ? 7 : 5];
    return zphFrameSnapshot(speccy->palette, speccy->flash, shown, border);
}

void zphZXSpectrum128k::snapshotRecord(zphSnapshotSpectrum &s) { zphSnapshotFromRecord(*speccy128, s); }

void zphZXSpectrum128k::loadRecord(const zphSnapshotSpectrum &s) { zphSnapshotToRecord(s, *speccy128); }

zphSnapshotSpectrum zphZXSpectrum128k::snapshotSpectrum() {
    zphSnapshotSpectrum s = zphZXSpectrum48k::snapshotSpectrum();
    const auto chip = ay.snapshotAy();
    const std::vector<int> &r = chip.at("r");
    std::array<uint8_t, 16> registers{};
    for (size_t i = 0; i < registers.size() && i < r.size(); ++i) registers[i] = static_cast<uint8_t>(r[i]);
    s.ay = registers;
    return s;
}

std::vector<double> zphZXSpectrum128k::snapshotSoundChannels() {
    const double *c = speccy128->soundChannels;
    return {c[0], c[1], c[2], c[3]};
}

void zphZXSpectrum128k::loadSoundChannels(const std::vector<double> &channels) {
    // The 48K's version writes the catch-up fields at the 48K record's
    // offsets, which on this record are the paging fields: not called.
    loadChannels(*speccy128, channels);
}

void zphZXSpectrum128k::loadPaging(const zphSnapshotSpectrum &s) { s128k_page(speccy128, s.memory7f.value_or(0)); }

void zphZXSpectrum128k::loadSpectrum(const zphSnapshotSpectrum &s) {
    zphZXSpectrum48k::loadSpectrum(s);
    loadPaging(s);
    ay.reset();
    if (s.ay) ay.loadAy({{"r", std::vector<int>(s.ay->begin(), s.ay->end())}});
}

void zphZxSpectrumPlus2A::snapshotRecord(zphSnapshotSpectrum &s) { zphSnapshotFromRecord(*speccy2A, s); }

void zphZxSpectrumPlus2A::loadRecord(const zphSnapshotSpectrum &s) { zphSnapshotToRecord(s, *speccy2A); }

void zphZxSpectrumPlus2A::loadPaging(const zphSnapshotSpectrum &s) {
    sPlus2A_memoryConfig(speccy2A, s.memory7f.value_or(0), s.memory1f.value_or(0));
}

void zphZxSpectrumPlus2A::loadSoundChannels(const std::vector<double> &channels) {
    loadChannels(*speccy2A, channels);
}
