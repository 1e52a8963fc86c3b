// The +2E: the +2A with the +3e ROMs.
#pragma once

#include "zphZxSpectrumPlus2A.h"

class zphZXSpectrumPlus2E : public zphZxSpectrumPlus2A {
public:
    const char *className() const override { return "zphZXSpectrumPlus2E"; }

protected:
    friend class zphZXSpectrum48k;
    std::vector<std::string> romNames() const override {
        return {"+3e/ZXSpectrumPlus3e.0", "+3e/ZXSpectrumPlus3e.1", "+3e/ZXSpectrumPlus3e.2", "+3e/ZXSpectrumPlus3e.3"};
    }
};
