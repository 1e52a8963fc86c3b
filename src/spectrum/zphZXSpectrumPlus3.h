// The +3 (ROMs 4.0), and the base of the +3 family: the +2A with the uPD765
// floppy controller and its two drives (A: units 0 and 2, B: units 1 and 3;
// units 0 and 2 enabled), the drive lights and sounds, and the disks' write
// back: a disk the controller wrote is saved as EDSK 64 frames after the last
// write, and at once on eject, insert, drive switching, pause, power-off and
// destruction. A failed save keeps the disk dirty (tried again 64 frames
// later and at the next flush) and is reported to the save observer.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "zphDriveLightObserver.h"
#include "devices/zphUpd765.h"
#include "zphZxSpectrumPlus2A.h"

class zphZXSpectrumPlus3 : public zphZxSpectrumPlus2A {
public:
    ~zphZXSpectrumPlus3() override;
    const char *className() const override { return "zphZXSpectrumPlus3"; }
    zphModelTraits traits() const override;
    zphSnapshotModel snapshotModel() const override { return {"ZX Spectrum", "Plus3", "plus3"}; }

    // The lights' resets, the frame, the light changes to the observer (on
    // the main queue), then the write-back countdown of the disks; the same
    // around the debugger's frames.
    void doFrame(bool fast) override;
    void doFrameDebug() override;
    // The +2A's reset, then the controller's.
    void resetMachine() override;
    void setRunning(bool running) override;
    void setPaused(bool paused) override;

    void insertDisk(std::shared_ptr<zphDskDecoder> disk, uint32_t inDrive) override;
    void enableDrive(uint32_t unit) override;
    void disableDrive(uint32_t unit) override;
    bool flushDisks() override;
    void setDiskSaveObserver(std::function<void(uint32_t, const std::string &, bool)> observer) override;

    // The disk panel's lights (held weakly).
    void setDriveLightObserver(std::shared_ptr<zphDriveLightObserver> observer) override;
    std::shared_ptr<zphDskDecoder> disk(uint32_t unit) const override;
    zphUpd765 &fdc() { return fdc_; }

protected:
    friend class zphZXSpectrum48k;
    zphZXSpectrumPlus3() { recordSize = sizeof(_spectrumPlus3); }
    void initPtr() override;
    void initModel() override;
    void resetRam() override;
    // The +2A family's fields, laid out in this record, and the controller's
    // state ("upd765").
    zphSnapshotSpectrum snapshotSpectrum() override;
    void snapshotRecord(zphSnapshotSpectrum &state) override;
    void loadRecord(const zphSnapshotSpectrum &state) override;
    void loadSpectrum(const zphSnapshotSpectrum &state) override;
    void loadPaging(const zphSnapshotSpectrum &state) override;
    void loadSoundChannels(const std::vector<double> &channels) override;

    _spectrumPlus3 *speccy3 = nullptr;

private:
    // Runs `frame` (the inherited frame) with the drive lights and the
    // write-back around it.
    void runFrame(const std::function<void()> &frame);
    // Saves the disk of `unit` (the monitor held) and tells the observer.
    bool saveDisk(uint32_t unit);
    // Whether a lower unit holds the same disk (each disk is handled once).
    bool heldBefore(uint32_t unit) const;

    zphUpd765 fdc_;
    std::shared_ptr<zphDskDecoder> disks_[4];
    std::function<void(uint32_t, const std::string &, bool)> saveObserver;
    std::weak_ptr<zphDriveLightObserver> lightObserver;
    uint32_t oldLedA = 0, oldLedB = 0;
};
