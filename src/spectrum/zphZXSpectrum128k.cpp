#include "zphZXSpectrum128k.h"

#include <cstdlib>

#include "cores/core128k.h"
#include "cores/core48k.h"

zphZXSpectrum128k::zphZXSpectrum128k() { recordSize = sizeof(_spectrum128); }

void zphZXSpectrum128k::initPtr() {
    zphZXSpectrum48k::initPtr();
    speccy128 = reinterpret_cast<_spectrum128 *>(speccy);
}

void zphZXSpectrum128k::initFamily(int roms, zphAY3819XInF ayIn) {
    allocateMemory(8, roms);
    _zphAY3819XT *h = ay.record();
    h->deviceAIn = h->deviceBIn = ayIn;
    h->tag = speccy;
    // The record's AY pointer sits at the same place in every 128K-family record.
    speccy128->ay = h;
    cpu->get = s48k_get;
    cpu->busInt = s48k_busInt;
    mixer.setChannels(4, 4.0);
    const double volumes[4] = {1.33, 1.0, 1.0, 1.0}, pans[4] = {0.5, 0.0, 0.5, 1.0};
    for (uint32_t c = 0; c < 4; ++c) {
        mixer.setVolume(c, volumes[c]);
        mixer.setPan(c, pans[c]);
    }
    speccy->mixer = mixer.mixerS();
}

void zphZXSpectrum128k::initModel() {
    init128k();
    initFamily(2, s128k_AYin);
    readPages[1] = writePages[1] = ramBanks[5];
    readPages[2] = writePages[2] = ramBanks[2];
    writePages[0] = romImages[0];  // never written through (s128k_set stops below 0x4000)
    s128k_page(speccy128, 0);
    cpu->set = s128k_set;
    cpu->in = s128k_in;
    cpu->out = s128k_out;
    cpu->contentionMreq = s128k_contention;
    cpu->contentionNoMreq = s128k_contention;
    cpu->contentionIO = s128k_contentionIO;
    speccy->step = step128k;
    speccy->frameF = frame128k;
}

void zphZXSpectrum128k::fillRam() {
    for (uint8_t *bank : ramBanks)
        for (int i = 0; i < 16384; ++i) bank[i] = static_cast<uint8_t>(std::rand());
}

void zphZXSpectrum128k::resetRam() {
    fillRam();
    s128k_page(speccy128, 0);
}

void zphZXSpectrum128k::resetMachine() {
    std::lock_guard<std::recursive_mutex> lock(monitor);
    zphZXSpectrum48k::resetMachine();
    ay.reset();
}

int zphZXSpectrum128k::beamPixelOffset() const { return s128k_pixelOffset(speccy->line, speccy->t); }

int zphZXSpectrum128k::interruptLength() const { return k128kIntT; }

zphModelTraits zphZXSpectrum128k::traits() const {
    return {"staticSpectrum128k", "zphZxSpectrum128kKeyboardViewController", "zphRecorderViewController", "",
            "zphAudioViewControllerZx128"};
}
