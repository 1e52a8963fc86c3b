// The +3 with ROMs 4.1.
#pragma once

#include "zphZXSpectrumPlus3.h"

// Differs from the +3 only in class name and ROM list, so its snapshot model still reads plus3,
// without the ROM version.
class zphZxSpectrumPlus3v41 : public zphZXSpectrumPlus3 {
public:
    const char *className() const override { return "zphZxSpectrumPlus3v41"; }

protected:
    friend class zphZXSpectrum48k;
    std::vector<std::string> romNames() const override {
        return {"ZXSpectrumPlus3.4.1-0", "ZXSpectrumPlus3.4.1-1", "ZXSpectrumPlus3.4.1-2", "ZXSpectrumPlus3.4.1-3"};
    }
};
