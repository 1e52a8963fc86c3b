// The Spanish +3, ROMs 4.0.
#pragma once

#include "zphZXSpectrumPlus3.h"

// Takes its disk handling and plus3 snapshot model from the +3, and lists the same four ROMs as
// the Spanish +2A.
class zphZxSpectrumPlus3Spa : public zphZXSpectrumPlus3 {
public:
    const char *className() const override { return "zphZxSpectrumPlus3Spa"; }

protected:
    friend class zphZXSpectrum48k;
    std::vector<std::string> romNames() const override {
        return {"ZXSpectrumPlus3.4.0-0Spa", "ZXSpectrumPlus3.4.0-1Spa", "ZXSpectrumPlus3.4.0-2Spa", "ZXSpectrumPlus3.4.0-3Spa"};
    }
};
