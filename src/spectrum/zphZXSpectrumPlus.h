// The Spectrum +: a 48K in a new case (its own picture and key layout).
#pragma once

#include "zphZXSpectrum48k.h"

class zphZXSpectrumPlus : public zphZXSpectrum48k {
public:
    const char *className() const override { return "zphZXSpectrumPlus"; }
    zphModelTraits traits() const override {
        zphModelTraits t = zphZXSpectrum48k::traits();
        t.machinePicture = "staticSpectrum+";
        t.keyboardNib = "zphZxSpectrumPlusKeyboardViewController";
        return t;
    }

protected:
    friend class zphZXSpectrum48k;
};
