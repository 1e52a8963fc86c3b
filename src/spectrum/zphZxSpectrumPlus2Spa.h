// The Spanish +2.
#pragma once

#include "zphZxSpectrumPlus2.h"

// Keeps the +2's traits and snapshot model, replacing only the class name and the two ROMs, listed
// 0 then 1.
class zphZxSpectrumPlus2Spa : public zphZxSpectrumPlus2 {
public:
    const char *className() const override { return "zphZxSpectrumPlus2Spa"; }

protected:
    friend class zphZXSpectrum48k;
    std::vector<std::string> romNames() const override {
        return {"ZXSpectrumPlus2Spa.0", "ZXSpectrumPlus2Spa.1"};
    }
};
