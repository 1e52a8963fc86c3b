// The 16K on an issue 2 board.
#pragma once

#include "zphZXSpectrum16k.h"

class zphZXSpectrum16kIssue2 : public zphZXSpectrum16k {
public:
    const char *className() const override { return "zphZXSpectrum16kIssue2"; }

protected:
    friend class zphZXSpectrum48k;
    void initModel() override;
};
