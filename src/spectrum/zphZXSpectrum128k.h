// The 128K Spectrum, and the base of the 128K, +2 and +2A families: eight
// RAM banks behind the paging port 0x7FFD, two ROMs, the AY-3-8912 and a
// four-channel mixer (beeper, AY A, B, C); the 128K core.
#pragma once

#include <memory>

#include "devices/zphAY3819X.h"
#include "zphZXSpectrum48k.h"

class zphZXSpectrum128k : public zphZXSpectrum48k {
public:
    const char *className() const override { return "zphZXSpectrum128k"; }
    zphModelTraits traits() const override;
    void resetMachine() override;

    // Snapshots (zphZXSpectrum128kSnapshot.cpp): eight RAM banks, four sound
    // channels, port 0x7FFD and the AY; the picture is bank 5, or bank 7
    // while 0x7FFD bit 3 is set.
    std::vector<uint8_t> frameSnapshot(const uint8_t *screen, uint8_t border) override;
    zphSnapshotModel snapshotModel() const override;
    zphSnapshotFamily snapshotFamily() const override;

protected:
    friend class zphZXSpectrum48k;
    zphZXSpectrum128k();
    void initPtr() override;
    void initModel() override;
    void resetRam() override;
    std::vector<std::string> romNames() const override { return {"ZXSpectrum128k.0", "ZXSpectrum128k.1"}; }
    int beamPixelOffset() const override;
    int interruptLength() const override;
    zphSnapshotSpectrum snapshotSpectrum() override;
    void snapshotRecord(zphSnapshotSpectrum &state) override;
    void loadRecord(const zphSnapshotSpectrum &state) override;
    std::vector<double> snapshotSoundChannels() override;
    // Pages the loaded ports in (loadPaging) and loads the AY's registers.
    void loadSpectrum(const zphSnapshotSpectrum &state) override;
    void loadSoundChannels(const std::vector<double> &channels) override;
    // The loaded paging ports applied to the model's own record.
    virtual void loadPaging(const zphSnapshotSpectrum &state);

    // The four sound sums into a record of the 128K family: its core's
    // working fields sit at different offsets in each record type.
    template <class R>
    static void loadChannels(R &m, const std::vector<double> &channels) {
        for (size_t i = 0; i < 4; ++i) m.soundChannels[i] = i < channels.size() ? channels[i] : 0;
        // The sums are what the sample in progress has gathered so far: they
        // become its carried-over share, and the running counts start afresh.
        m.soundCarry = m.soundChannels[0];
        m.carryLevel = -1;
        for (int k = 0; k < 3; ++k) {
            m.ayCarry[k] = m.soundChannels[k + 1];
            m.ayAcc[k] = 0;
        }
        m.levelT[0] = m.levelT[1] = m.levelT[2] = m.levelT[3] = 0;
    }

    // What the 128K family's models share: the RAM banks and `roms` ROM
    // images, the AY (its port inputs `ayIn`) and the mixer.
    void initFamily(int roms, zphAY3819XInF ayIn);
    // Every RAM bank filled from rand().
    void fillRam();

    _spectrum128 *speccy128 = nullptr;
    zphAY3819X ay;
};
