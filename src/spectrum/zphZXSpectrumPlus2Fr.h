// The French +2.
#pragma once

#include "zphZxSpectrumPlus2.h"

class zphZXSpectrumPlus2Fr : public zphZxSpectrumPlus2 {
public:
    const char *className() const override { return "zphZXSpectrumPlus2Fr"; }

protected:
    friend class zphZXSpectrum48k;
    std::vector<std::string> romNames() const override {
        return {"ZXSpectrumPlus2Fr.0", "ZXSpectrumPlus2Fr.1"};
    }
};
