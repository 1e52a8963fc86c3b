// The Spanish +2A, ROMs 4.1.
#pragma once

#include "zphZxSpectrumPlus2A.h"

// Inherits the +2A's snapshot model unchanged, so only className and the ROM list, shared with the
// Spanish 4.1 +3, tell it apart.
class zphZxSpectrumPlus2Av41Spa : public zphZxSpectrumPlus2A {
public:
    const char *className() const override { return "zphZxSpectrumPlus2Av41Spa"; }

protected:
    friend class zphZXSpectrum48k;
    std::vector<std::string> romNames() const override {
        return {"ZXSpectrumPlus3.4.1-0Spa", "ZXSpectrumPlus3.4.1-1Spa", "ZXSpectrumPlus3.4.1-2Spa", "ZXSpectrumPlus3.4.1-3Spa"};
    }
};
