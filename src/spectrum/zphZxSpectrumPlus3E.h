// The +3E: the +3 with the +3e ROMs.
#pragma once

#include "zphZXSpectrumPlus3.h"

// Keeps the +3's disk controller, drives and snapshot model; only the class name and the four
// ROMs, under the +3e/ prefix, differ.
class zphZxSpectrumPlus3E : public zphZXSpectrumPlus3 {
public:
    const char *className() const override { return "zphZxSpectrumPlus3E"; }

protected:
    friend class zphZXSpectrum48k;
    std::vector<std::string> romNames() const override {
        return {"+3e/ZXSpectrumPlus3e.0", "+3e/ZXSpectrumPlus3e.1", "+3e/ZXSpectrumPlus3e.2", "+3e/ZXSpectrumPlus3e.3"};
    }
};
