// The 16K: one RAM bank; reads above 0x7FFF see the floating bus.
#pragma once

#include "zphZXSpectrum48k.h"

class zphZXSpectrum16k : public zphZXSpectrum48k {
public:
    const char *className() const override { return "zphZXSpectrum16k"; }

protected:
    friend class zphZXSpectrum48k;
    void initModel() override;
    void resetRam() override;
};
