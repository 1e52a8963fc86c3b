// The +2A with ROMs 4.1.
#pragma once

#include "zphZxSpectrumPlus2A.h"

class zphZXSpectrumPlus2Av41 : public zphZxSpectrumPlus2A {
public:
    const char *className() const override { return "zphZXSpectrumPlus2Av41"; }

protected:
    friend class zphZXSpectrum48k;
    std::vector<std::string> romNames() const override {
        return {"ZXSpectrumPlus3.4.1-0", "ZXSpectrumPlus3.4.1-1", "ZXSpectrumPlus3.4.1-2", "ZXSpectrumPlus3.4.1-3"};
    }
};
