// The Spanish +2A, ROMs 4.0.
#pragma once

#include "zphZxSpectrumPlus2A.h"

// Runs as the +2A, with its own reported names and four Spanish ROMs, the same set the Spanish +3
// lists.
class zphZxSpectrumPlus2ASpa : public zphZxSpectrumPlus2A {
public:
    const char *className() const override { return "zphZxSpectrumPlus2ASpa"; }
    // Only the last field differs from the +2A's, so it alone tells the two apart.
    zphSnapshotModel snapshotModel() const override { return {"ZX Spectrum", "Plus3", "Plus2A spa"}; }

protected:
    friend class zphZXSpectrum48k;
    std::vector<std::string> romNames() const override {
        return {"ZXSpectrumPlus3.4.0-0Spa", "ZXSpectrumPlus3.4.0-1Spa", "ZXSpectrumPlus3.4.0-2Spa", "ZXSpectrumPlus3.4.0-3Spa"};
    }
};
