// The Spanish +3, ROMs 4.1.
#pragma once

#include "zphZXSpectrumPlus3.h"

// Reports the +3's snapshot model too, so className and the four ROM names are all that mark the
// language and ROM version.
class zphZxSpectrumPlus3v41Spa : public zphZXSpectrumPlus3 {
public:
    const char *className() const override { return "zphZxSpectrumPlus3v41Spa"; }

protected:
    friend class zphZXSpectrum48k;
    std::vector<std::string> romNames() const override {
        return {"ZXSpectrumPlus3.4.1-0Spa", "ZXSpectrumPlus3.4.1-1Spa", "ZXSpectrumPlus3.4.1-2Spa", "ZXSpectrumPlus3.4.1-3Spa"};
    }
};
