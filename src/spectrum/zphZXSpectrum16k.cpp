#include "zphZXSpectrum16k.h"

#include <cstring>

#include "cores/core48k.h"

void zphZXSpectrum16k::initModel() {
    zphZXSpectrum48k::initModel();
    allocateMemory(1, 1);
    // Slots 2 and 3 are never read or written through (s16k_get and s16k_set
    // stop below 0x8000) but point at valid memory all the same.
    readPages[0] = writePages[0] = romImages[0];
    readPages[1] = writePages[1] = ramBanks[0];
    readPages[2] = writePages[2] = readPages[3] = writePages[3] = ramBanks[0];
    cpu->get = s16k_get;
    cpu->set = s16k_set;
}

void zphZXSpectrum16k::resetRam() { std::memset(ramBanks[0], 0, 16384); }
