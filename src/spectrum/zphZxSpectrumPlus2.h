// The +2: the 128K with the +2 ROMs and its built-in datacorder.
#pragma once

#include "zphZXSpectrum128k.h"

// Runs entirely on the inherited 128K machine, changing only the names it reports and its pair of
// ROMs.
class zphZxSpectrumPlus2 : public zphZXSpectrum128k {
public:
    const char *className() const override { return "zphZxSpectrumPlus2"; }
    zphSnapshotModel snapshotModel() const override { return {"ZX Spectrum", "128k", "plus2"}; }
    zphModelTraits traits() const override {
        return {"staticSpectrum+2", "zphZxSpectrum+2KeyboardViewController", "zphPlus2DatacorderViewController", "", "zphAudioViewControllerZx128"};
    }

protected:
    // Friendship is not inherited, so this class names the 48K itself to open its own protected
    // members.
    friend class zphZXSpectrum48k;
    std::vector<std::string> romNames() const override {
        return {"ZXSpectrumPlus2.0", "ZXSpectrumPlus2.1"};
    }
};
