/*
 * Builds the +2A on the 128K by viewing its record as the +2A type and installing the +2A's port,
 * contention, step and frame functions.
 */
#include "zphZxSpectrumPlus2A.h"

#include "cores/corePlus2A.h"

void zphZxSpectrumPlus2A::initPtr() {
    zphZXSpectrum128k::initPtr();
    // The same record under its +2A type, not a copy; recordSize must cover that whole type.
    speccy2A = reinterpret_cast<_spectrumPlus2A *>(speccy);
}

void zphZxSpectrumPlus2A::initModel() {
    initPlus2A();
    initFamily(4, sPlus2A_AYin);
    sPlus2A_memoryConfig(speccy2A, 0, 0);
    cpu->in = sPlus2A_in;
    cpu->out = sPlus2A_out;
    cpu->contentionMreq = sPlus2A_contention;
    // Cycles without MREQ share the port cycles' contention function; only memory accesses have
    // their own.
    cpu->contentionNoMreq = sPlus2A_contentionIO;
    cpu->contentionIO = sPlus2A_contentionIO;
    speccy->step = stepPlus2A;
    speccy->frameF = framePlus2A;
}

int zphZxSpectrumPlus2A::interruptLength() const { return kPlus2AIntT; }

void zphZxSpectrumPlus2A::resetRam() {
    fillRam();
    // Both paging values go back to 0, the configuration initModel starts with.
    sPlus2A_memoryConfig(speccy2A, 0, 0);
}

zphModelTraits zphZxSpectrumPlus2A::traits() const {
    return {"staticSpectrum+2A", "zphZxSpectrumPlus2AKeyboardViewController",
            "zphPlus2ADatacorderViewController", "", "zphAudioViewControllerZx128"};
}
