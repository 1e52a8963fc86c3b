#include "zphZXSpectrumPlus3.h"

#include "cores/corePlus2A.h"
#include "cores/corePlus3.h"
#include "media/disk/zphDskDecoder.h"

zphZXSpectrumPlus3::~zphZXSpectrumPlus3() { flushDisks(); }

void zphZXSpectrumPlus3::initPtr() {
    zphZxSpectrumPlus2A::initPtr();
    speccy3 = reinterpret_cast<_spectrumPlus3 *>(speccy);
}

void zphZXSpectrumPlus3::initModel() {
    // The +2A's set-up on this record: the +3 core's own callbacks, which
    // know where the core's fields lie in it.
    initPlus3();
    initFamily(4, sPlus3_AYin);
    sPlus3_memoryConfig(speccy3, 0, 0);
    cpu->in = sPlus3_in;
    cpu->out = sPlus3_out;
    cpu->contentionMreq = sPlus3_contention;
    cpu->contentionNoMreq = sPlus2A_contentionIO;
    cpu->contentionIO = sPlus2A_contentionIO;
    speccy->step = stepPlus3;
    speccy->frameF = framePlus3;
    const zphDriveSound motor = sPlus3_motorSound(), seek = sPlus3_seekSound();
    speccy3->motorSound = speccy3->motor = motor.first;
    speccy3->motorLast = motor.last;
    speccy3->seekSound = speccy3->seek = seek.first;
    speccy3->seekLast = seek.last;
    speccy3->upd765 = fdc_.record();
    fdc_.enableDrive(0);
    fdc_.enableDrive(2);
}

void zphZXSpectrumPlus3::resetRam() {
    fillRam();
    sPlus3_memoryConfig(speccy3, 0, 0);
}

void zphZXSpectrumPlus3::resetMachine() {
    std::lock_guard<std::recursive_mutex> lock(monitor);
    zphZxSpectrumPlus2A::resetMachine();
    fdc_.reset();
}

void zphZXSpectrumPlus3::setRunning(bool running) {
    if (!running) flushDisks();
    zphZxSpectrumPlus2A::setRunning(running);
}

void zphZXSpectrumPlus3::setPaused(bool paused) {
    zphZxSpectrumPlus2A::setPaused(paused);
    if (paused) flushDisks();
}

zphModelTraits zphZXSpectrumPlus3::traits() const {
    return {"staticSpectrum+3", "zphZxSpectrumPlus3KeyboardViewController", "zphRecorderViewController",
            "zphPlus3FddViewController", "zphAudioViewControllerZx128"};
}

void zphZXSpectrumPlus3::doFrame(bool fast) {
    runFrame([this, fast] { zphZxSpectrumPlus2A::doFrame(fast); });
}

void zphZXSpectrumPlus3::doFrameDebug() {
    runFrame([this] {
        zphZxSpectrumPlus2A::doFrameDebug();
        // A breakpoint paused the machine: its disks are saved as on a pause.
        if (paused()) flushDisks();
    });
}

void zphZXSpectrumPlus3::runFrame(const std::function<void()> &frame) {
    std::vector<std::function<void()>> posts;
    zphExecutor queue;
    {
        std::lock_guard<std::recursive_mutex> lock(monitor);
        if (!running() || paused()) return;
        // The write-back countdown, once for each disk however many units
        // hold it. It runs before the frame, so that a disk written in frame
        // n is saved in frame n + 64, as a failed save is retried 64 frames on.
        for (uint32_t unit = 0; unit < 4; ++unit) {
            zphDskDecoder *disk = disks_[unit].get();
            if (!disk || heldBefore(unit)) continue;
            zphDskS *d = disk->handle();
            if (d->dirty == 0) continue;
            if (--d->dirty == 0) saveDisk(unit);
        }
        speccy3->ledA = 0;
        speccy3->ledB = 0;
        frame();
        const std::weak_ptr<zphDriveLightObserver> observer = lightObserver;
        const uint32_t lights[2] = {speccy3->ledA, speccy3->ledB};
        uint32_t *old[2] = {&oldLedA, &oldLedB};
        for (uint32_t drive = 0; drive < 2; ++drive) {
            if (lights[drive] == *old[drive]) continue;
            *old[drive] = lights[drive];
            const uint32_t value = lights[drive];
            posts.push_back([observer, drive, value] {
                if (auto o = observer.lock()) o->led(drive, value);
            });
        }
        queue = mainExecutor();
    }
    for (auto &post : posts) {
        if (queue) queue(std::move(post));
        else post();
    }
}

bool zphZXSpectrumPlus3::heldBefore(uint32_t unit) const {
    for (uint32_t before = 0; before < unit; ++before)
        if (disks_[before] == disks_[unit]) return true;
    return false;
}

bool zphZXSpectrumPlus3::saveDisk(uint32_t unit) {
    zphDskDecoder *disk = disks_[unit].get();
    const bool ok = disk->saveEDsk();
    // A failed save is tried again 64 frames later, and at the next flush.
    disk->handle()->dirty = ok ? 0 : 64;
    if (saveObserver) saveObserver(unit, disk->path(), ok);
    return ok;
}

bool zphZXSpectrumPlus3::flushDisks() {
    std::lock_guard<std::recursive_mutex> lock(monitor);
    bool ok = true;
    for (uint32_t unit = 0; unit < 4; ++unit) {
        if (!disks_[unit] || disks_[unit]->handle()->dirty == 0 || heldBefore(unit)) continue;
        ok = saveDisk(unit) && ok;
    }
    return ok;
}

void zphZXSpectrumPlus3::insertDisk(std::shared_ptr<zphDskDecoder> disk, uint32_t inDrive) {
    if (inDrive > 3) return;
    std::lock_guard<std::recursive_mutex> lock(monitor);
    if (disks_[inDrive] && disks_[inDrive]->handle()->dirty) saveDisk(inDrive);
    disks_[inDrive] = std::move(disk);
    fdc_.insertDisk(disks_[inDrive].get(), inDrive);
}

void zphZXSpectrumPlus3::enableDrive(uint32_t unit) {
    std::lock_guard<std::recursive_mutex> lock(monitor);
    flushDisks();
    fdc_.enableDrive(unit);
}

void zphZXSpectrumPlus3::disableDrive(uint32_t unit) {
    std::lock_guard<std::recursive_mutex> lock(monitor);
    flushDisks();
    fdc_.disableDrive(unit);
}

void zphZXSpectrumPlus3::setDiskSaveObserver(std::function<void(uint32_t, const std::string &, bool)> observer) {
    std::lock_guard<std::recursive_mutex> lock(monitor);
    saveObserver = std::move(observer);
}

void zphZXSpectrumPlus3::setDriveLightObserver(std::shared_ptr<zphDriveLightObserver> observer) {
    std::lock_guard<std::recursive_mutex> lock(monitor);
    lightObserver = observer;
}

std::shared_ptr<zphDskDecoder> zphZXSpectrumPlus3::disk(uint32_t unit) const {
    std::lock_guard<std::recursive_mutex> lock(monitor);
    return unit < 4 ? disks_[unit] : nullptr;
}

void zphZXSpectrumPlus3::snapshotRecord(zphSnapshotSpectrum &s) { zphSnapshotFromRecord(*speccy3, s); }

void zphZXSpectrumPlus3::loadRecord(const zphSnapshotSpectrum &s) { zphSnapshotToRecord(s, *speccy3); }

zphSnapshotSpectrum zphZXSpectrumPlus3::snapshotSpectrum() {
    zphSnapshotSpectrum s = zphZxSpectrumPlus2A::snapshotSpectrum();
    s.upd765 = fdc_.snapshotUpd765();
    return s;
}

void zphZXSpectrumPlus3::loadPaging(const zphSnapshotSpectrum &s) {
    sPlus3_memoryConfig(speccy3, s.memory7f.value_or(0), s.memory1f.value_or(0));
}

void zphZXSpectrumPlus3::loadSpectrum(const zphSnapshotSpectrum &s) {
    zphZxSpectrumPlus2A::loadSpectrum(s);
    // The controller as it was (the disks in the drives stay); a snapshot
    // without it finds the controller reset.
    if (s.upd765) fdc_.loadUpd765(*s.upd765);
    else fdc_.reset();
}

void zphZXSpectrumPlus3::loadSoundChannels(const std::vector<double> &channels) {
    loadChannels(*speccy3, channels);
}
