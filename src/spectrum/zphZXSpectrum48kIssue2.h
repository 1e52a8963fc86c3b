// The 48K on an issue 2 board: EAR reads high when EAR or MIC was written high.
#pragma once

#include "zphZXSpectrum48k.h"

class zphZXSpectrum48kIssue2 : public zphZXSpectrum48k {
public:
    const char *className() const override { return "zphZXSpectrum48kIssue2"; }

protected:
    friend class zphZXSpectrum48k;
    void initModel() override;
};
