// zphZXSpectrum48k: machine snapshots and the fast snapshot.
#include <cstring>
#include <vector>

#include "media/tape/zphTapeDecoderProtocol.h"
#include "misc/zphTripleBuffer.h"
#include "zphZXSpectrum48k.h"

zphSnapshotModel zphZXSpectrum48k::snapshotModel() const {
    // The 16K models are the ones with a single RAM bank.
    return {"ZX Spectrum", "48k", ramBanks.size() == 1 ? "16k" : "48k"};
}

zphSnapshotFamily zphZXSpectrum48k::snapshotFamily() const {
    return ramBanks.size() == 1 ? kZphFamily16k : kZphFamily48k;
}

zphMachineSnapshot zphZXSpectrum48k::createSnapshot() {
    std::lock_guard<std::recursive_mutex> machineLock(monitor);
    const std::shared_ptr<zphTapeDecoderProtocol> tape = tapeDecoder_;
    std::unique_lock<std::recursive_mutex> tapeLock;
    if (tape) tapeLock = std::unique_lock<std::recursive_mutex>(tape->monitor);
    // On to the save point (atSavePoint), finishing the instruction (and the
    // step countdown) in progress. The steps draw into a scratch frame: the
    // frame buffers belong to the frame's thread and the display, and a
    // snapshot may be taken on another thread while they are exchanged.
    // Between frames the beam is in the blanking lines anyway.
    if (!atSavePoint()) {
        std::vector<uint32_t> scratch(kZphFramePixels + 4096);
        uint32_t *px = scratch.data() + beamPixelOffset();
        do px = speccy->step(speccy, false, px);
        while (!atSavePoint());
    }
    // Between prefixes: the chain goes on from here as from a boundary.
    if (!z80_atBoundary(cpu)) cpu->uop = zNull;
    // A halted CPU about to take the interrupt: the acceptance ends the
    // halt and pushes the address past the HALT either way, so the CPU is
    // as well not halted, which the files (they hold no halted flag, and
    // write a halted CPU at its HALT) then hold as it is.
    if ((cpu->flags & Z80_FLAG_HALTED) && interruptDue()) cpu->flags &= static_cast<uint8_t>(~Z80_FLAG_HALTED);

    zphMachineSnapshot snap;
    snap.memory = snapshotMemory();
    snap.cpu = snapshotCpu();
    snap.spectrum = snapshotSpectrum();
    snap.thumb = {tripleBuffer_->width(), tripleBuffer_->height(), tripleBuffer_->dataSnapshot()};
    snap.model = snapshotModel();
    return snap;
}

bool zphZXSpectrum48k::atSavePoint() {
    // Between prefixes the chain may be taken up as from a boundary only
    // where a boundary would not take the interrupt.
    return speccy->T == 0 && (z80_atBoundary(cpu) || (!interruptDue() && z80_atChainPoint(cpu)));
}

bool zphZXSpectrum48k::interruptDue() const {
    return z80_iff1(cpu) && speccy->line == 0 && speccy->t < interruptLength();
}

bool zphZXSpectrum48k::loadSnapshot(const zphMachineSnapshot &snapshot, std::string *message) {
    // The check works on a copy (without the thumbnail, which is not loaded).
    zphMachineSnapshot checked;
    checked.model = snapshot.model;
    checked.cpu = snapshot.cpu;
    checked.spectrum = snapshot.spectrum;
    checked.memory = snapshot.memory;
    const std::string error = zphCheckSnapshot(checked, snapshotFamily());
    if (!error.empty()) {
        if (message) *message = error;
        return false;
    }
    std::lock_guard<std::recursive_mutex> machineLock(monitor);
    z80_reset(cpu);
    loadMemory(checked.memory);
    loadCpu(checked.cpu);
    loadSpectrum(checked.spectrum);
    passBreakAt = -1;
    pictureFromMemory_ = true;
    return true;
}

std::vector<uint8_t> zphZXSpectrum48k::frameSnapshot(const uint8_t *screen, uint8_t border) {
    std::lock_guard<std::recursive_mutex> lock(monitor);
    return zphFrameSnapshot(speccy->palette, speccy->flash, screen ? screen : ramBanks[0], border);
}

std::vector<std::vector<uint8_t>> zphZXSpectrum48k::snapshotMemory() {
    std::vector<std::vector<uint8_t>> banks;
    for (uint8_t *bank : ramBanks) banks.emplace_back(bank, bank + 16384);
    return banks;
}

zphSnapshotCpu zphZXSpectrum48k::snapshotCpu() {
    zphSnapshotCpu c;
    zphSnapshotFromRecord(*cpu, c);
    return c;
}

zphSnapshotSpectrum zphZXSpectrum48k::snapshotSpectrum() {
    zphSnapshotSpectrum s;
    snapshotRecord(s);
    s.border = borderIndex();
    s.soundChannels = snapshotSoundChannels();
    return s;
}

void zphZXSpectrum48k::snapshotRecord(zphSnapshotSpectrum &s) { zphSnapshotFromRecord(*speccy, s); }

void zphZXSpectrum48k::loadRecord(const zphSnapshotSpectrum &s) { zphSnapshotToRecord(s, *speccy); }

std::vector<double> zphZXSpectrum48k::snapshotSoundChannels() { return {speccy->soundChannels[0]}; }

void zphZXSpectrum48k::loadMemory(const std::vector<std::vector<uint8_t>> &memory) {
    for (size_t i = 0; i < ramBanks.size(); ++i) {
        std::memset(ramBanks[i], 0, 16384);
        if (i < memory.size()) std::memcpy(ramBanks[i], memory[i].data(), std::min<size_t>(memory[i].size(), 16384));
    }
}

void zphZXSpectrum48k::loadCpu(const zphSnapshotCpu &s) {
    zphSnapshotToRecord(s, *cpu);
    cpu->uop = zNull;
}

void zphZXSpectrum48k::loadSpectrum(const zphSnapshotSpectrum &s) {
    _spectrum &m = *speccy;
    m.border = m.bcol = m.bl = m.palette[s.border & 15];
    loadRecord(s);
    loadSoundChannels(s.soundChannels);
    // What the callbacks called outside a step see as "now".
    cpu->clock = static_cast<uint32_t>(s.line * snapshotFamily().lineT + s.t);
}

void zphZXSpectrum48k::loadSoundChannels(const std::vector<double> &channels) {
    speccy->soundChannels[0] = channels.empty() ? 0 : channels[0];
    // The beeper's share of the sample in progress starts afresh.
    speccy->levelT[0] = speccy->levelT[1] = speccy->levelT[2] = speccy->levelT[3] = 0;
    speccy->soundCarry = 0;
    speccy->carryLevel = -1;
}

zphMachineSnapshot zphZXSpectrum48k::createFastSnapshot() {
    std::lock_guard<std::recursive_mutex> lock(monitor);
    auto snap = std::make_shared<const zphMachineSnapshot>(createSnapshot());
    lastSnapshot_ = snap;
    zphOsdEventBlock osd = onOsdEvent;
    zphFastSnapBlock fast = onFastSnap;
    std::shared_ptr<zphTripleBuffer> buffer = tripleBuffer_;
    auto announce = [osd, fast, buffer] {
        if (osd) osd("Snapshot taken.", 22, zphOsdImage{"photo", {}});
        if (fast) fast(buffer->snapshot());
    };
    if (mainQueue) mainQueue(announce);
    else announce();
    return *snap;
}

std::shared_ptr<const zphMachineSnapshot> zphZXSpectrum48k::lastSnapshot() const {
    std::lock_guard<std::recursive_mutex> lock(monitor);
    return lastSnapshot_;
}

void zphZXSpectrum48k::setOnOsdEvent(zphOsdEventBlock block) {
    std::lock_guard<std::recursive_mutex> lock(monitor);
    onOsdEvent = std::move(block);
}

void zphZXSpectrum48k::setOnFastSnap(zphFastSnapBlock block) {
    std::lock_guard<std::recursive_mutex> lock(monitor);
    onFastSnap = std::move(block);
}
