// The +2A (ROMs 4.0), and the base of the +2A family, the +2E and the +3
// family: the paging ports 0x1FFD and 0x7FFD with the special all-RAM
// configurations, four ROMs; the +2A core.
#pragma once

#include "zphZXSpectrum128k.h"

class zphZxSpectrumPlus2A : public zphZXSpectrum128k {
public:
    const char *className() const override { return "zphZxSpectrumPlus2A"; }
    zphModelTraits traits() const override;
    // The +3 family's snapshots: the 128K's fields and port 0x1FFD.
    zphSnapshotModel snapshotModel() const override { return {"ZX Spectrum", "Plus3", "Plus2A"}; }
    zphSnapshotFamily snapshotFamily() const override { return kZphFamilyPlus3; }

protected:
    friend class zphZXSpectrum48k;
    zphZxSpectrumPlus2A() { recordSize = sizeof(_spectrumPlus2A); }
    void initPtr() override;
    void initModel() override;
    void resetRam() override;
    void snapshotRecord(zphSnapshotSpectrum &state) override;
    void loadRecord(const zphSnapshotSpectrum &state) override;
    // Applies the memory configuration of both loaded paging values.
    void loadPaging(const zphSnapshotSpectrum &state) override;
    void loadSoundChannels(const std::vector<double> &channels) override;
    int interruptLength() const override;
    std::vector<std::string> romNames() const override {
        return {"ZXSpectrumPlus3.4.0-0", "ZXSpectrumPlus3.4.0-1", "ZXSpectrumPlus3.4.0-2",
                "ZXSpectrumPlus3.4.0-3"};
    }

    _spectrumPlus2A *speccy2A = nullptr;
};
