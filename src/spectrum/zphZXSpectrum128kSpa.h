// The Spanish 128K: its own ROMs.
#pragma once

#include "zphZXSpectrum128k.h"

class zphZXSpectrum128kSpa : public zphZXSpectrum128k {
public:
    const char *className() const override { return "zphZXSpectrum128kSpa"; }
    zphModelTraits traits() const override {
        return {"staticSpectrum128kSpa", "zphZxSpectrum128kKeyboardViewController", "zphRecorderViewController", "", "zphAudioViewControllerZx128"};
    }

protected:
    friend class zphZXSpectrum48k;
    std::vector<std::string> romNames() const override {
        return {"ZXSpectrum128kSpa.0", "ZXSpectrum128kSpa.1"};
    }
};
