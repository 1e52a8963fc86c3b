#include "zphUpd765.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

using Phase = zphUpd765Phase;

// Parameter bytes by command code; 0 for the codes that are no command
// (SENSE INTERRUPT STATUS has none and is taken at once).
constexpr std::array<uint8_t, 32> _com = [] {
    std::array<uint8_t, 32> n{};
    n[kZphCmdReadTrack] = 8;
    n[kZphCmdSpecify] = 2;
    n[kZphCmdSenseDriveStatus] = 1;
    n[kZphCmdWriteData] = 8;
    n[kZphCmdReadData] = 8;
    n[kZphCmdRecalibrate] = 1;
    n[kZphCmdWriteDeletedData] = 8;
    n[kZphCmdReadId] = 1;
    n[kZphCmdReadDeletedData] = 8;
    n[kZphCmdFormatTrack] = 5;
    n[kZphCmdSeek] = 2;
    n[kZphCmdScanEqual] = n[kZphCmdScanLowOrEqual] = n[kZphCmdScanHighOrEqual] = 8;
    return n;
}();

// The main status register in each phase (beside the drives' seek bits).
constexpr uint8_t kMsrCommand = kZphMsrRequest;                                       // a command byte
constexpr uint8_t kMsrParameters = kZphMsrRequest | kZphMsrBusy;                     // its parameters
constexpr uint8_t kMsrResult = kZphMsrRequest | kZphMsrToProcessor | kZphMsrBusy;     // its result
constexpr uint8_t kMsrReading = kZphMsrToProcessor | kZphMsrExecution | kZphMsrBusy;  // bytes to read
constexpr uint8_t kMsrWriting = kZphMsrExecution | kZphMsrBusy;                       // bytes to give
constexpr uint8_t kMsrFormatIds = kZphMsrRequest | kZphMsrExecution | kZphMsrBusy;    // FORMAT's IDs

// The status register's phase bits set to `phase`, the drives' seek bits kept.
void setPhaseBits(zphUpd765S *h, uint8_t phase) { h->status = uint8_t((h->status & kZphMsrSeeking) | phase); }

// The first parameter byte of most commands (HD, US1, US0), whose bits are
// those of ST0.
constexpr uint8_t kHeadUnit = kZphSt0Head | kZphSt0Unit;
unsigned unitOf(uint8_t hds) { return hds & kZphSt0Unit; }
unsigned headOf(uint8_t hds) { return (hds >> 2) & 1; }
uint8_t codeOf(uint8_t command) { return command & kZphCmdCode; }

// Step rate in T-states by SRT: about (16 - SRT) x 2 ms at 3.5469 MHz.
const uint32_t _srtT[16] = {113501, 106407, 99313, 92219, 85126, 78032, 70938, 63844,
                            56750,  49657,  42563, 35469, 28375, 21281, 14188, 7094};

uint32_t hutT(unsigned hut) { return hut * 128000u; }

// The command phase the controller is in between commands: while a seek
// runs on, the seek's (which takes only the commands a seek allows).
Phase commandPhase(const zphUpd765S *h) {
    return h->sstate == Phase::seek ? Phase::seek : Phase::idle;
}

// The result phase: `count` bytes of the buffer for the processor to read.
// Its writes are then those of the command phase, a seek's while one runs
// on: a command given during a seek (one it refuses, or SENSE INTERRUPT
// STATUS) leaves the seek's steps and its drive's busy bit to the seek.
void result(zphUpd765S *h, uint32_t count) {
    h->bIndex = 0;
    h->length = count;
    setPhaseBits(h, kMsrResult);
    h->rstate = Phase::result;
    h->wstate = commandPhase(h);
}

void invalid(zphUpd765S *h) {
    h->buffer[0] = uint8_t((h->rstatus[0] & ~kZphSt0Code) | kZphSt0Invalid);
    h->rstatus[0] = 0;
    result(h, 1);
}

void startSeek(zphUpd765S *h, unsigned unit, uint8_t bits) {
    setPhaseBits(h, uint8_t((1u << unit) | kMsrCommand));
    h->led[unit] = 2;
    h->rstatus[0] = uint8_t(h->buffer[0] & kHeadUnit);
    h->wstate = Phase::seek;
    h->sstate = Phase::seek;
    h->dstatus[unit] |= bits;
}

uint32_t searchDelay() { return 500 + uint32_t(double(std::rand()) * 4.656612875245797e-6); }

bool transferState(Phase state) { return state >= Phase::read && state <= Phase::scanLast; }
bool readingSector(Phase state) { return state == Phase::read || state == Phase::readLast || state == Phase::readTrack; }
bool writing(Phase state) { return state == Phase::write || state == Phase::writeLast; }
bool scanning(Phase state) { return state == Phase::scan || state == Phase::scanLast; }
bool formatting(const zphUpd765S *h) { return h->wstate == Phase::formatIds || h->sstate == Phase::formatIds; }

// A command in progress on the processor's side: bytes to take or give, or
// a seek's command phase.
bool commandUnderWay(const zphUpd765S *h) { return h->wstate != Phase::idle || h->rstate != Phase::idle; }

// A command lets go of a unit's head: its unload timer runs on from where
// it stands.
void releaseHead(zphUpd765S *h, unsigned unit) {
    h->headBlock[unit] = false;
    if (h->headUnload[unit]) h->timers = uint8_t(h->timers | (1u << unit));
}

void noteTimers(zphUpd765S *h) {
    h->timers = 0;
    for (unsigned u = 0; u < 4; ++u)
        if (!h->headBlock[u] && h->headUnload[u]) h->timers = uint8_t(h->timers | (1u << u));
}

// The track at a cylinder and head of the disk, or null.
zphDskTrackS *trackAt(const zphDskS *disk, unsigned cylinder, unsigned side) {
    if (!disk || !disk->tracks || disk->sidesN == 0) return nullptr;
    if (disk->sidesN == 1 && side != 0) return nullptr;
    unsigned slot = disk->sidesN == 1 ? cylinder : cylinder * 2 + side;
    if (slot >= unsigned(disk->tracksN) * disk->sidesN) return nullptr;
    return disk->tracks[slot];
}

// A sector's transfer starts, on the unit and head of the command's first
// parameter byte: `length` of its bytes from `base`, the main status
// register `msr`, after the search for the sector.
void startSector(zphUpd765S *h, zphDskSectorInfoS *s, uint8_t *base, uint32_t length, uint8_t msr) {
    const unsigned unit = unitOf(h->buffer[0]);
    h->xferSector = s;
    h->xferBase = base;
    h->xferUnit = uint8_t(unit);
    h->xferSide = uint8_t(headOf(h->buffer[0]));
    h->xferCylinder = h->pc[unit];
    h->pt = base;
    h->length = length;
    setPhaseBits(h, msr);
    h->delay = searchDelay();
    h->led[unit] = 1;
}

void clearTransfer(zphUpd765S *h) {
    h->pt = nullptr;
    h->xferSector = nullptr;
    h->xferBase = nullptr;
    h->formatingTrack = nullptr;
}

// A transfer ends: the unit lets go of its head, its light goes out, and
// the seven result bytes in the buffer are for the processor.
void endTransfer(zphUpd765S *h, unsigned unit) {
    releaseHead(h, unit);
    h->led[unit] = 0;
    h->sstate = Phase::idle;
    clearTransfer(h);
    result(h, 7);
}

// Ends the command in progress now: ST0 with abnormal termination and
// `st0` bits, ST1, ST2 0 and the ID of the sector (or of the parameters).
void endAbnormal(zphUpd765S *h, unsigned unit, unsigned side, uint8_t st0, uint8_t st1, const uint8_t id[4]) {
    uint8_t c = id[0], hh = id[1], r = id[2], n = id[3];
    h->buffer[0] = uint8_t((side << 2) | unit | kZphSt0Abnormal | st0);
    h->buffer[1] = st1;
    h->buffer[2] = 0;
    h->buffer[3] = c; h->buffer[4] = hh; h->buffer[5] = r; h->buffer[6] = n;
    h->delay = 0;
    endTransfer(h, unit & kZphSt0Unit);
}

// The ID to report for the sector in transfer (the parameters when none).
void currentId(const zphUpd765S *h, uint8_t id[4]) {
    if (h->xferSector) {
        id[0] = h->xferSector->track; id[1] = h->xferSector->side;
        id[2] = h->xferSector->sID; id[3] = h->xferSector->sSize;
    } else {
        for (int i = 0; i < 4; ++i) id[i] = h->buffer[1 + i];
    }
}

void noData(zphUpd765S *h) {
    uint8_t c = h->buffer[1], hh = h->buffer[2], r = h->buffer[3], n = h->buffer[4];
    h->buffer[0] = uint8_t(h->buffer[0] | kZphSt0Abnormal);
    h->buffer[1] = kZphSt1NoData;
    h->buffer[2] = 0;
    h->buffer[3] = c; h->buffer[4] = hh; h->buffer[5] = r; h->buffer[6] = n;
    endTransfer(h, unitOf(h->buffer[0]));
}

// A multi-track command at the end of head 0's sectors: on to sector 1 of
// head 1, and no further.
void nextHead(zphUpd765S *h) {
    h->buffer[0] ^= kZphSt0Head;
    h->buffer[2] ^= 0x01;
    h->buffer[3] = 1;
    h->command &= uint8_t(~kZphCmdMultiTrack);
}

// After a sector: the next one, the other head (MT), or the result.
// Returns whether this was the last sector.
bool advance(zphUpd765S *h, const zphDskSectorInfoS *s, bool stop, uint8_t st2Mask) {
    uint8_t eot = h->buffer[5];
    if (h->buffer[3] < eot && !stop) {
        h->buffer[3] = uint8_t(h->buffer[3] + 1);
        return false;
    }
    if (h->command & kZphCmdMultiTrack) {
        nextHead(h);
        return false;
    }
    uint8_t c = h->buffer[1], hh = h->buffer[2], r = h->buffer[3], n = h->buffer[4];
    h->buffer[0] = uint8_t(h->buffer[0] & kHeadUnit);
    h->buffer[1] = s->st1;
    h->buffer[2] = uint8_t(s->st2 & st2Mask);
    h->buffer[3] = uint8_t(c + 1); h->buffer[4] = hh; h->buffer[5] = r; h->buffer[6] = n;
    return true;
}

zphDskSectorInfoS *findSector(zphDskS *disk, zphUpd765S *h, uint8_t **data) {
    unsigned unit = unitOf(h->buffer[0]), head = headOf(h->buffer[0]);
    zphDskSectorInfoS *s = nullptr;
    *data = disk ? disk->seek(disk, uint8_t(head), h->pc[unit], h->buffer[2], h->buffer[1], h->buffer[3],
                              h->buffer[4], &s)
                 : nullptr;
    return *data ? s : nullptr;
}

void readData(zphUpd765S *h) {
    unsigned unit = unitOf(h->buffer[0]);
    zphDskS *disk = h->disks[unit];
    bool deletedCmd = codeOf(h->command) == kZphCmdReadDeletedData, skip = (h->command & kZphCmdSkip) != 0;
    uint8_t *data = nullptr;
    zphDskSectorInfoS *s = findSector(disk, h, &data);
    // SK passes over the sectors of the other kind.
    while (s && skip && (((s->st2 & kZphSt2ControlMark) != 0) != deletedCmd) && h->buffer[3] < h->buffer[5]) {
        h->buffer[3] = uint8_t(h->buffer[3] + 1);
        s = findSector(disk, h, &data);
    }
    if (!s) return noData(h);
    startSector(h, s, data, disk->foundLength, kMsrReading);  // never more than is stored
    bool stop = !deletedCmd && !skip && (s->st2 & kZphSt2ControlMark);
    bool last = advance(h, s, stop, deletedCmd ? uint8_t(~kZphSt2ControlMark) : 0xFF);
    h->sstate = h->rstate = last ? Phase::readLast : Phase::read;
    h->wstate = Phase::idle;
}

void writeData(zphUpd765S *h) {
    unsigned unit = unitOf(h->buffer[0]);
    zphDskS *disk = h->disks[unit];
    uint8_t *data = nullptr;
    zphDskSectorInfoS *s = findSector(disk, h, &data);
    if (!s) return noData(h);
    // Into the stored sector, never past what it holds.
    uint32_t length = h->buffer[4] == 0 ? h->buffer[7] : zphDskSectorBytes(h->buffer[4]);
    startSector(h, s, s->data, length < s->rsize ? length : s->rsize, kMsrWriting);
    disk->dirty = 64;
    if (codeOf(h->command) == kZphCmdWriteDeletedData) s->st2 |= kZphSt2ControlMark;
    bool last = advance(h, s, false, 0xFF);
    h->sstate = h->wstate = last ? Phase::writeLast : Phase::write;
}

// READ TRACK: the next stored sector of the track, whatever its ID.
// rstatus[1] and [2] gather the ST1 and ST2 error bits on the way.
void readTrack(zphUpd765S *h) {
    unsigned unit = unitOf(h->buffer[0]), head = headOf(h->buffer[0]);
    zphDskS *disk = h->disks[unit];
    zphDskTrackS *track = trackAt(disk, h->pc[unit], head);
    zphDskSectorInfoS *s = track && track->sectors && h->rtrackI < track->nsector ? track->sectors[h->rtrackI] : nullptr;
    if (!s) {
        uint8_t st1 = h->rstatus[1], st2 = h->rstatus[2];
        noData(h);
        h->buffer[1] |= st1;
        h->buffer[2] |= st2;
        return;
    }
    ++h->rtrackI;
    if (s->track != h->buffer[1] || s->side != h->buffer[2] || s->sID != h->buffer[3] || s->sSize != h->buffer[4])
        h->rstatus[1] |= kZphSt1NoData;   // the ID differs from the asked one
    h->rstatus[1] |= uint8_t(s->st1 & kZphSt1DataError);
    h->rstatus[2] |= uint8_t(s->st2 & kZphSt2DataErrorInData);
    // One copy of a weak sector; never more than is stored.
    unsigned size = zphDskSectorBytes(s->sSize);
    startSector(h, s, s->data, !s->data ? 0 : s->rsize > size && s->rsize % size == 0 ? size : s->rsize,
                kMsrReading);
    h->wstate = Phase::idle;
    if (h->rtrackI >= h->buffer[5]) {
        uint8_t c = h->buffer[1], hh = h->buffer[2], r = h->buffer[3], n = h->buffer[4];
        bool failed = h->rstatus[1] || h->rstatus[2];
        h->buffer[0] = uint8_t((h->buffer[0] & kHeadUnit) | (failed ? kZphSt0Abnormal : 0));
        h->buffer[1] = h->rstatus[1];
        h->buffer[2] = h->rstatus[2];
        h->buffer[3] = uint8_t(c + 1); h->buffer[4] = hh; h->buffer[5] = r; h->buffer[6] = n;
        h->sstate = h->rstate = Phase::readLast;
    } else {
        h->buffer[3] = uint8_t(h->buffer[3] + 1);
        h->sstate = h->rstate = Phase::readTrack;
    }
}

// SCAN: finds the next sector as READ DATA does; the processor then gives
// its bytes, compared in zphUpd765Out. rstatus[2] holds SH while every
// byte was equal, SN once the condition failed, CM for a deleted sector
// met without SK (which ends the scan).
void scanData(zphUpd765S *h) {
    unsigned unit = unitOf(h->buffer[0]);
    zphDskS *disk = h->disks[unit];
    bool skip = (h->command & kZphCmdSkip) != 0;
    uint8_t stp = h->buffer[7] == 2 ? 2 : 1;
    uint8_t *data = nullptr;
    zphDskSectorInfoS *s = findSector(disk, h, &data);
    while (s && skip && (s->st2 & kZphSt2ControlMark) && h->buffer[3] + stp <= h->buffer[5]) {
        h->buffer[3] = uint8_t(h->buffer[3] + stp);
        s = findSector(disk, h, &data);
    }
    if (!s) {
        noData(h);
        h->buffer[2] = kZphSt2ScanNotSatisfied;
        return;
    }
    startSector(h, s, data, disk->foundLength, kMsrWriting);
    bool stop = !skip && (s->st2 & kZphSt2ControlMark);
    h->rstatus[2] = uint8_t(kZphSt2ScanEqualHit | (stop ? kZphSt2ControlMark : 0));
    bool last = stop || h->buffer[3] + stp > h->buffer[5];
    if (!last) {
        h->buffer[3] = uint8_t(h->buffer[3] + stp);
    } else if (h->command & kZphCmdMultiTrack) {
        nextHead(h);
        last = false;
    }
    h->sstate = h->wstate = last ? Phase::scanLast : Phase::scan;
}

// A scanned sector is done: the first satisfying one ends the command with
// its ID; otherwise the next sector, or "not satisfied" after the last.
void scanSectorDone(zphUpd765S *h) {
    bool satisfied = !(h->rstatus[2] & kZphSt2ScanNotSatisfied);
    bool deleted = (h->rstatus[2] & kZphSt2ControlMark) != 0;
    if (!satisfied && h->sstate == Phase::scan) return scanData(h);
    uint8_t id[4];
    currentId(h, id);
    unsigned unit = unitOf(h->xferUnit), side = h->xferSide & 1;
    h->buffer[0] = uint8_t((side << 2) | unit);
    h->buffer[1] = 0;
    h->buffer[2] = uint8_t(satisfied ? (h->rstatus[2] & kZphSt2ScanEqualHit) : kZphSt2ScanNotSatisfied) |
                   (deleted ? kZphSt2ControlMark : 0);
    h->buffer[3] = id[0]; h->buffer[4] = id[1]; h->buffer[5] = id[2]; h->buffer[6] = id[3];
    endTransfer(h, unit);
}

void writeProtected(zphUpd765S *h) {
    uint8_t hdus = h->buffer[0], c = h->buffer[1], hh = h->buffer[2], r = h->buffer[3], n = h->buffer[4];
    h->buffer[0] = uint8_t(unitOf(hdus) | kZphSt0Abnormal);
    h->buffer[1] = kZphSt1NotWritable;
    h->buffer[2] = 0;
    h->buffer[3] = c; h->buffer[4] = hh; h->buffer[5] = r; h->buffer[6] = n;
    result(h, 7);
}

void specify(zphUpd765S *h) {
    h->hut = hutT(h->buffer[0] & 15);
    h->srt = _srtT[h->buffer[0] >> 4];
    h->hlt = uint32_t(h->buffer[1] >> 1) * 4000;
    h->mode = h->buffer[1] & 1;
    setPhaseBits(h, kMsrCommand);
    h->wstate = Phase::idle;
}

// ST3: write protection (of the disk, else the drive's connected bit),
// fault and ready, track 0, two-sided, head and unit.
void senseDriveStatus(zphUpd765S *h) {
    const uint8_t hdus = h->buffer[0];
    const unsigned unit = unitOf(hdus);
    zphDskS *disk = h->disks[unit];
    uint8_t wp = disk ? uint8_t(disk->writeProtect ? kZphSt3WriteProtected : 0)
                      : uint8_t(h->dstatus[unit] & kZphDriveConnected);
    h->buffer[0] = uint8_t(wp | (h->dstatus[unit] & (kZphSt3Fault | kZphSt3Ready)) | (hdus & kHeadUnit) |
                           (h->pc[unit] == 0 ? kZphSt3Track0 : 0) | kZphSt3TwoSided);
    result(h, 1);
}

void readId(zphUpd765S *h) {
    const uint8_t hdus = h->buffer[0];
    zphDskS *disk = h->disks[unitOf(hdus)];
    for (int i = 1; i < 7; ++i) h->buffer[i] = 0;
    if (!disk) {
        h->buffer[0] = uint8_t((hdus & kHeadUnit) | kZphSt0Invalid | kZphSt0NotReady);
    } else {
        h->delay = searchDelay();
        zphDskSectorInfoS *s = disk->first(disk, h->pc[unitOf(hdus)], uint8_t(headOf(hdus)));
        h->buffer[0] = uint8_t(hdus & kHeadUnit);
        if (s) {
            h->buffer[3] = s->track; h->buffer[4] = s->side; h->buffer[5] = s->sID; h->buffer[6] = s->sSize;
        } else {
            h->buffer[0] |= kZphSt0Abnormal;
            h->buffer[1] = kZphSt1MissingAddressMark;
        }
    }
    result(h, 7);
}

// FORMAT TRACK's parameters taken: it asks for the sectors' IDs, or ends at
// once without a disk, on a protected one, or with nothing to format.
void formatTrack(zphUpd765S *h) {
    const uint8_t hdus = h->buffer[0];
    const unsigned unit = unitOf(hdus), head = headOf(hdus);
    zphDskS *disk = h->disks[unit];
    if (!disk || disk->writeProtect) {
        uint8_t n = h->buffer[1];
        for (int i = 1; i < 7; ++i) h->buffer[i] = 0;
        if (!disk) {
            h->buffer[0] = uint8_t((hdus & kHeadUnit) | kZphSt0Invalid | kZphSt0NotReady);
        } else {
            h->buffer[0] = uint8_t((hdus & 15) | kZphSt0Abnormal);
            h->buffer[1] = kZphSt1NotWritable;
            h->buffer[3] = h->pc[unit]; h->buffer[4] = uint8_t(head); h->buffer[6] = n;
        }
        return result(h, 7);
    }
    h->formatingTrack = disk->ftrack(disk, h->pc[unit], uint8_t(head), h->buffer[1], h->buffer[2],
                                     h->buffer[3], h->buffer[4]);
    h->flength = h->buffer[2];
    h->fdrive = unit;
    h->findex = 0;
    h->fside = head;
    disk->dirty = 64;
    if (!h->formatingTrack || h->flength == 0) {
        // No such cylinder on the image, or nothing to format: said at once.
        h->buffer[0] = uint8_t((head << 2) | unit | (h->formatingTrack ? 0 : kZphSt0Abnormal));
        h->buffer[1] = h->formatingTrack ? 0 : kZphSt1NoData;
        for (int i = 2; i < 7; ++i) h->buffer[i] = 0;
        h->formatingTrack = nullptr;
        return result(h, 7);
    }
    h->bIndex = 0;
    h->length = 4;
    setPhaseBits(h, kMsrFormatIds);
    h->wstate = Phase::formatIds;
}

// A command's parameters are all in: it runs.
void execute(zphUpd765S *h) {
    const unsigned unit = unitOf(h->buffer[0]);
    switch (codeOf(h->command)) {
    case kZphCmdReadTrack:  // no multi-track
        h->command &= uint8_t(~kZphCmdMultiTrack);
        h->rtrackI = 0;
        h->rstatus[1] = h->rstatus[2] = 0;
        return readTrack(h);
    case kZphCmdScanEqual:
    case kZphCmdScanLowOrEqual:
    case kZphCmdScanHighOrEqual: return scanData(h);
    case kZphCmdSpecify: return specify(h);
    case kZphCmdSenseDriveStatus: return senseDriveStatus(h);
    case kZphCmdRecalibrate:  // at most 77 steps
        h->dpc[unit] = h->pc[unit] < 77 ? 0 : uint8_t(h->pc[unit] - 77);
        return startSeek(h, unit, kZphDriveSeeking | kZphDriveRecalibrating);
    case kZphCmdWriteData:
    case kZphCmdWriteDeletedData: {
        zphDskS *disk = h->disks[unit];
        if (disk && disk->writeProtect) return writeProtected(h);
        return writeData(h);
    }
    case kZphCmdReadData:
    case kZphCmdReadDeletedData: return readData(h);
    case kZphCmdReadId: return readId(h);
    case kZphCmdFormatTrack: return formatTrack(h);
    case kZphCmdSeek:
        h->dpc[unit] = h->buffer[1];
        return startSeek(h, unit, kZphDriveSeeking);
    default: return invalid(h);
    }
}

// SENSE INTERRUPT STATUS: ST0 and the cylinder of the last seek, once per
// interrupt (invalid without one).
void senseInterruptStatus(zphUpd765S *h) {
    if (!h->irq) return invalid(h);
    h->buffer[0] = h->rstatus[0];
    h->buffer[1] = h->lastPCN;
    h->rstatus[0] = 0;
    h->irq = 0;
    h->status = kMsrResult;
    result(h, 2);
}

void commandByte(zphUpd765S *h, uint8_t value) {
    // While a seek runs only RECALIBRATE, SENSE INTERRUPT STATUS and SEEK are taken.
    if (h->wstate == Phase::seek && value != kZphCmdRecalibrate && value != kZphCmdSenseInterruptStatus &&
        value != kZphCmdSeek)
        value = kZphCmdInvalid;
    h->command = value;
    h->bIndex = 0;
    const uint8_t code = codeOf(value);
    h->length = _com[code];
    if (code == kZphCmdInvalid) return invalid(h);
    if (code == kZphCmdSenseInterruptStatus) return senseInterruptStatus(h);
    // The commands without MT, MF and SK take none of them.
    const bool flags = (value & (kZphCmdMultiTrack | kZphCmdMfm | kZphCmdSkip)) != 0;
    if (flags && (code == kZphCmdSpecify || code == kZphCmdSenseDriveStatus || code == kZphCmdRecalibrate ||
                  code == kZphCmdSeek))
        return invalid(h);
    if (h->length == 0) return invalid(h);
    setPhaseBits(h, kMsrParameters);
    h->wstate = Phase::parameters;
}

void seekStep(zphUpd765S *h) {
    bool seeking = false;
    for (unsigned u = 0; u < 4; ++u) seeking |= (h->dstatus[u] & kZphDriveSeeking) != 0;
    if (!seeking) {
        h->irq = 1;
        h->wstate = h->sstate = Phase::idle;
        for (auto &l : h->led) l = 0;
        return;
    }
    for (unsigned u = 0; u < 4; ++u) {
        if (!(h->dstatus[u] & kZphDriveSeeking)) continue;
        if (!(h->dstatus[u] & kZphSt3Ready) || !h->disks[u]) {
            // Not ready: the seek ends abnormally.
            h->dstatus[u] &= uint8_t(~kZphDriveSeekBits);
            h->rstatus[0] = uint8_t((h->rstatus[0] & (kZphSt0EquipmentCheck | kHeadUnit)) | kZphSt0Abnormal |
                                    kZphSt0SeekEnd | kZphSt0NotReady);
            h->status &= uint8_t(~(1u << u));
            return;
        }
        if (h->pc[u] == h->dpc[u]) {
            // There: a RECALIBRATE that did not reach track 0 is an equipment check.
            bool check = (h->dstatus[u] & kZphDriveRecalibrating) && h->pc[u] != 0;
            constexpr uint8_t kKept = kZphSt0NotReady | kHeadUnit;
            h->rstatus[0] =
                check ? uint8_t((h->rstatus[0] & kKept) | kZphSt0Abnormal | kZphSt0SeekEnd | kZphSt0EquipmentCheck)
                      : uint8_t((h->rstatus[0] & (kZphSt0EquipmentCheck | kKept)) | kZphSt0SeekEnd);
            h->dstatus[u] &= uint8_t(~kZphDriveSeekBits);
            h->lastPCN = h->pc[u];
            h->status &= uint8_t(~(1u << u));
            continue;
        }
        // The drive steps whether or not the image has the cylinder, so a
        // seek always ends.
        h->delay = h->srt;
        h->pc[u] = h->pc[u] < h->dpc[u] ? uint8_t(h->pc[u] + 1) : uint8_t(h->pc[u] - 1);
    }
}

// Whether the step of a transfer due now moves a byte: the head is loaded,
// the processor took or gave the last byte, and bytes are left to move.
bool byteDue(const zphUpd765S *h) {
    return transferState(h->sstate) && h->headUnload[unitOf(h->buffer[0])] != 0 && !(h->status & kZphMsrRequest) &&
           h->length &&
           h->pt;
}

// The byte of a transfer due now, to the processor (reads, scans) or from
// it (writes).
void moveByte(zphUpd765S *h) {
    bool toProcessor = !writing(h->sstate);
    if (toProcessor) h->data = *h->pt;
    ++h->pt;
    h->status |= kZphMsrRequest;
    --h->length;
    h->delay = 127;   // with this step: one byte every 128 T-states
}

// One step of a transfer: the head loads, a byte was missed (overrun), a
// sector starts or ends, or one byte moves (every 128 T-states).
void transferStep(zphUpd765S *h) {
    unsigned unit = unitOf(h->buffer[0]);
    if (h->headUnload[unit] == 0) {
        h->delay = h->hlt;
        h->headUnload[unit] = h->hut ? h->hut : 1;
        h->headBlock[unit] = true;
        h->timers = uint8_t(h->timers & ~(1u << unit));
        return;
    }
    if (h->status & kZphMsrRequest) {
        // The processor did not take or give the last byte in time: the
        // command fails here.
        uint8_t id[4];
        currentId(h, id);
        return endAbnormal(h, unitOf(h->xferUnit), h->xferSide & 1, 0, kZphSt1Overrun, id);
    }
    if (h->length == 0) {
        switch (h->sstate) {
        case Phase::read: return readData(h);
        case Phase::write: return writeData(h);
        case Phase::readTrack: return readTrack(h);
        case Phase::scan:
        case Phase::scanLast: return scanSectorDone(h);
        default: break;
        }
        return endTransfer(h, unit);
    }
    if (!h->pt) {
        uint8_t id[4];
        currentId(h, id);
        return endAbnormal(h, unit, headOf(h->buffer[0]), 0, kZphSt1NoData, id);
    }
    moveByte(h);
}

// n T-states of the running head-unload timers, a timer stopping at 0.
// Returns how many ran all n.
uint32_t countTimers(zphUpd765S *h, uint32_t n) {
    uint32_t lasted = 0;
    for (unsigned u = 0, bits = h->timers; bits; ++u, bits >>= 1) {
        if (!(bits & 1)) continue;
        const uint32_t v = h->headUnload[u];
        lasted += v >= n;
        h->headUnload[u] = v - std::min(v, n);
        if (v <= n) h->timers = uint8_t(h->timers & ~(1u << u));
    }
    return lasted;
}

} // namespace

namespace {

// A step after its timers, which n of them ran in.
void stepAfterTimers(zphUpd765S *h, uint32_t n) {
    if (h->delay) { --h->delay; return; }
    if (!zphUpd765Stepping(h)) {
        h->power = commandUnderWay(h) ? n + 1 : n;
        return;
    }
    h->power = n + 1;
    if (h->sstate == Phase::formatIds) {
        h->status |= kZphMsrRequest;
        h->sstate = Phase::idle;
    } else if (h->sstate == Phase::seek) {
        seekStep(h);
    } else if (transferState(h->sstate)) {
        transferStep(h);
    }
}

} // namespace

void zphUpd765Step(void *chip) {
    auto *h = static_cast<zphUpd765S *>(chip);
    stepAfterTimers(h, h->timers ? countTimers(h, 1) : 0);
}

namespace {

// n (at least 1) steps in which only timers run: n at most the delay while
// it counts down, any n with nothing in progress. Returns how many of them
// started with the controller powered, if it was powered before (all but
// those after the last head-unload timer ran out with nothing to do).
uint32_t countDown(zphUpd765S *h, uint32_t n) {
    if (h->delay) {
        if (h->timers) countTimers(h, n);
        h->delay -= n;
        return n;
    }
    // Each step counts down the running head-unload timers and powers the
    // controller for as many of them (plus one while a command is under
    // way); with none left and no command it stops.
    const bool busy = commandUnderWay(h);
    uint32_t longest = 0;
    for (unsigned u = 0; u < 4; ++u)
        if (h->timers & (1u << u)) longest = std::max(longest, h->headUnload[u]);
    const uint32_t running = h->timers ? countTimers(h, n) : 0;
    h->power = running + (busy ? 1 : 0);
    return busy ? n : std::min(n, longest + 1);
}

// The steps until one falls due: all n, or the rest of the delay.
uint32_t quietSteps(const zphUpd765S *h, uint32_t n) { return h->delay ? std::min(h->delay, n) : n; }

bool dueNow(const zphUpd765S *h) { return h->delay == 0 && zphUpd765Stepping(h); }

// A transfer polled by the processor: within the n T-states the delay runs
// out, the step then due moves a byte and the next byte is not yet due,
// while every running head-unload timer outlasts them. Those n steps, when
// they are such; false (nothing done) otherwise.
bool runOneByte(zphUpd765S *h, uint32_t n) {
    const uint32_t d = h->delay;
    if (d >= n || n - d > 128 || !byteDue(h)) return false;
    for (unsigned u = 0, bits = h->timers; bits; ++u, bits >>= 1)
        if ((bits & 1) && h->headUnload[u] <= n) return false;
    h->power = countTimers(h, n) + 1;  // none stops: every running one lasts
    moveByte(h);
    h->delay -= n - d - 1;
    return true;
}

} // namespace

void zphUpd765Advance(void *chip, uint32_t n) {
    auto *h = static_cast<zphUpd765S *>(chip);
    while (n) {
        if (dueNow(h)) {
            zphUpd765Step(h);
            --n;
            continue;
        }
        const uint32_t k = quietSteps(h, n);
        countDown(h, k);
        n -= k;
    }
}

namespace {

// k T-states of the drive lights: A for units 0 and 2, B for 1 and 3.
inline void countLights(const zphUpd765S *h, uint32_t k, uint32_t *lightA, uint32_t *lightB) {
    if (h->led[0] || h->led[2]) *lightA += k;
    if (h->led[1] || h->led[3]) *lightB += k;
}

// zphUpd765Run's steps one at a time where they fall due.
[[gnu::noinline]] void runSteps(zphUpd765S *h, uint32_t n, uint32_t *lightA, uint32_t *lightB) {
    // While the delay counts down nothing looks at the head-unload timers:
    // their T-states are owed until a step that falls due, or the end.
    uint32_t owed = 0;
    while (n && h->power) {
        if (h->delay) {
            const uint32_t k = std::min(h->delay, n);
            h->delay -= k;
            owed += k;
            n -= k;
            countLights(h, k, lightA, lightB);
            if (!n) break;
        }
        // The delay has run out: the step due now, or steps with nothing
        // in progress.
        uint32_t k = 1, lit = 1;
        if (zphUpd765Stepping(h)) {
            stepAfterTimers(h, h->timers ? countTimers(h, owed + 1) : 0);
            owed = 0;
        } else {
            if (owed && h->timers) countTimers(h, owed);
            owed = 0;
            k = n;
            lit = countDown(h, k);
        }
        countLights(h, lit, lightA, lightB);
        n -= k;
    }
    if (owed && h->timers) countTimers(h, owed);
}

} // namespace

void zphUpd765Run(void *chip, uint32_t n, uint32_t *lightA, uint32_t *lightB) {
    auto *h = static_cast<zphUpd765S *>(chip);
    if (!n || !h->power) return;
    // Only countdowns, or one byte of a polled transfer: neither touches
    // the lights.
    if (n <= h->delay) {
        h->delay -= n;
        if (h->timers) countTimers(h, n);
    } else if (!runOneByte(h, n)) {
        return runSteps(h, n, lightA, lightB);
    }
    countLights(h, n, lightA, lightB);
}

uint8_t zphUpd765In(void *chip, uint32_t reg) {
    auto *h = static_cast<zphUpd765S *>(chip);
    if (reg == 0) return zphUpd765Status(h);
    if (reg != 1) return 0xFF;
    if (readingSector(h->rstate)) {
        // Execution phase of a read: the byte on offer.
        h->status &= uint8_t(~kZphMsrRequest);
        return h->data;
    }
    if (h->rstate == Phase::result && h->length) {
        uint8_t v = h->buffer[h->bIndex++ & 7];
        if (--h->length == 0) {
            setPhaseBits(h, kMsrCommand);
            h->rstate = Phase::idle;
        }
        return v;
    }
    return 0xFF;
}

void zphUpd765Out(void *chip, uint32_t reg, uint8_t value) {
    auto *h = static_cast<zphUpd765S *>(chip);
    if (reg == 0xFFFF) { h->motorStatus = value; return; }
    if (reg != 1) return;
    h->power = 1;
    if (h->wstate == Phase::idle || h->wstate == Phase::seek) {
        // Results still to be read, or a read in its execution phase.
        if (h->rstate != Phase::idle) return;
        return commandByte(h, value);
    }
    if (writing(h->wstate)) {
        // One byte per request, into the sector being written.
        if ((h->status & kZphMsrRequest) && h->pt && h->pt > h->xferBase) {
            h->pt[-1] = value;
            h->status &= uint8_t(~kZphMsrRequest);
        }
        return;
    }
    if (scanning(h->wstate)) {
        // One byte per request, compared with the byte on the disk; 0xFF on
        // either side matches anything.
        if (!(h->status & kZphMsrRequest)) return;
        h->status &= uint8_t(~kZphMsrRequest);
        uint8_t disk = h->data;
        if (disk == 0xFF || value == 0xFF || disk == value) return;
        h->rstatus[2] &= uint8_t(~kZphSt2ScanEqualHit);
        uint8_t code = codeOf(h->command);
        bool failed = code == kZphCmdScanEqual || (code == kZphCmdScanLowOrEqual && disk > value) ||
                      (code == kZphCmdScanHighOrEqual && disk < value);
        if (failed) h->rstatus[2] |= kZphSt2ScanNotSatisfied;
        return;
    }
    if (h->wstate == Phase::formatIds) {
        // Format IDs: C, H, R, N of each sector in turn.
        if (!(h->status & kZphMsrRequest)) return;
        h->buffer[h->bIndex++ & 3] = value;
        if (--h->length) return;
        zphDskS *disk = h->disks[h->fdrive];
        if (disk && h->formatingTrack)
            disk->fsector(disk, h->formatingTrack, uint8_t(h->findex), h->buffer[0], h->buffer[1], h->buffer[2],
                          h->buffer[3]);
        ++h->findex;
        if (h->findex >= h->flength) {
            uint8_t c = h->buffer[0], hh = h->buffer[1], r = h->buffer[2], n = h->buffer[3];
            h->buffer[0] = uint8_t((h->fside << 2) | h->fdrive);
            h->buffer[1] = h->buffer[2] = 0;
            h->buffer[3] = uint8_t(c + 1); h->buffer[4] = hh; h->buffer[5] = r; h->buffer[6] = n;
            return result(h, 7);
        }
        h->bIndex = 0;
        h->length = 4;
        setPhaseBits(h, kMsrWriting);
        h->delay = 0x4000u << (h->buffer[3] > 8 ? 8 : h->buffer[3]);
        h->sstate = Phase::formatIds;
        return;
    }
    if (h->wstate == Phase::parameters) {
        h->buffer[h->bIndex++ & 7] = value;
        if (--h->length == 0) execute(h);
    }
}

zphUpd765::zphUpd765() {
    h_.handle = {zphUpd765Step, zphUpd765In, zphUpd765Out};
    h_.hut = hutT(15);
    h_.srt = _srtT[0];
    handle_ = &h_;
    reset();
}

void zphUpd765::reset() {
    h_.status = kMsrCommand;
    h_.data = 0;
    for (auto &b : h_.buffer) b = 0;
    h_.bIndex = h_.lastPCN = 0;
    h_.length = h_.delay = 0;
    h_.rstate = h_.wstate = h_.sstate = Phase::idle;
    h_.command = h_.motorStatus = h_.irq = 0;
    h_.power = 0;
    for (unsigned u = 0; u < 4; ++u) h_.dpc[u] = h_.pc[u];
}

void zphUpd765::insertDisk(zphDskDecoder *disk, uint32_t inDrive) {
    if (inDrive > 3) return;
    if (disk != disks_[inDrive]) {
        // A command working on this unit's disk ends: ready changed.
        bool transfer = transferState(h_.sstate) && h_.xferUnit == inDrive;
        bool format = formatting(&h_) && h_.fdrive == inDrive;
        if (transfer || format) {
            uint8_t id[4];
            currentId(&h_, id);
            unsigned side = transfer ? h_.xferSide & 1 : h_.fside & 1;
            endAbnormal(&h_, inDrive, side, uint8_t(kZphSt0ReadyChanged | (disk ? 0 : kZphSt0NotReady)), 0, id);
        }
        h_.irq = 1;
        h_.rstatus[0] = uint8_t(inDrive | kZphSt0ReadyChanged | (disk ? 0 : kZphSt0NotReady));
    }
    disks_[inDrive] = disk;
    if (disk) {
        h_.disks[inDrive] = disk->handle();
        h_.dstatus[inDrive] = uint8_t((h_.dstatus[inDrive] & kZphDriveConnected) | kZphSt3Ready |
                                      (disk->handle()->sidesN > 1 ? kZphSt3TwoSided : 0));
    } else {
        h_.disks[inDrive] = nullptr;
        h_.dstatus[inDrive] &= kZphDriveConnected;
    }
}

void zphUpd765::enableDrive(uint32_t unit) { if (unit < 4) h_.dstatus[unit] |= kZphDriveConnected; }
void zphUpd765::disableDrive(uint32_t unit) { if (unit < 4) h_.dstatus[unit] &= uint8_t(~kZphDriveConnected); }

namespace {

// The longest countdowns the controller sets itself: FORMAT's pacing of a
// 32 KB sector, the head unload and load times, a step.
constexpr uint32_t kMaxDelay = 0x4000u << kZphDskMaxSizeCode;
constexpr uint32_t kMaxHut = 15u * 128000u;
constexpr uint32_t kMaxHlt = 127u * 4000u;

using Snapshot = std::map<std::string, std::vector<int>>;

// Entry i of key, 0 when the key or the entry is missing.
int64_t entry(const Snapshot &s, const char *key, size_t i = 0) {
    auto it = s.find(key);
    return it != s.end() && i < it->second.size() ? it->second[i] : 0;
}

uint32_t bounded(int64_t v, uint32_t max) { return v < 0 ? 0 : v > int64_t(max) ? max : uint32_t(v); }

// The sector with this ID on the track: the one at `index` when it matches,
// else the first that does.
zphDskSectorInfoS *findById(zphDskTrackS *track, unsigned index, const uint8_t id[4]) {
    if (!track || !track->sectors) return nullptr;
    auto same = [id](const zphDskSectorInfoS *s) {
        return s && s->track == id[0] && s->side == id[1] && s->sID == id[2] && s->sSize == id[3];
    };
    if (index < track->nsector && same(track->sectors[index])) return track->sectors[index];
    for (unsigned i = 0; i < track->nsector; ++i)
        if (same(track->sectors[i])) return track->sectors[i];
    return nullptr;
}

// The phases each side of the state takes.
constexpr std::initializer_list<Phase> kReadSides = {Phase::idle, Phase::read, Phase::readLast, Phase::readTrack,
                                                     Phase::result};
constexpr std::initializer_list<Phase> kWriteSides = {Phase::idle,  Phase::formatIds, Phase::parameters,
                                                      Phase::seek,  Phase::write,     Phase::writeLast,
                                                      Phase::scan,  Phase::scanLast};
constexpr std::initializer_list<Phase> kStepSides = {Phase::idle,     Phase::formatIds, Phase::seek,
                                                     Phase::read,     Phase::readLast,  Phase::write,
                                                     Phase::writeLast, Phase::readTrack, Phase::scan,
                                                     Phase::scanLast};

// A side's phase from the snapshot: bounded by the side's highest phase,
// and idle when the number is none of the side's phases.
Phase phaseEntry(const Snapshot &s, const char *key, std::initializer_list<Phase> sides) {
    const auto phase = static_cast<Phase>(bounded(entry(s, key), static_cast<uint32_t>(std::max(sides))));
    return std::find(sides.begin(), sides.end(), phase) != sides.end() ? phase : Phase::idle;
}

// The phases together as the chip enters them: a transfer's read or write
// side with its step phase, a seek's step phase under its command, no
// transfer in a result phase. Half a phase is no phase.
void pairPhases(zphUpd765S &h) {
    if (readingSector(h.rstate) && h.sstate != h.rstate) h.rstate = Phase::idle;
    if ((writing(h.wstate) || scanning(h.wstate)) && h.sstate != h.wstate) h.wstate = Phase::idle;
    if (transferState(h.sstate) && h.sstate != h.rstate && h.sstate != h.wstate) h.sstate = Phase::idle;
    if (h.rstate == Phase::result && h.sstate != Phase::seek) h.sstate = Phase::idle;
    if (h.wstate == Phase::seek && h.sstate != Phase::seek) h.wstate = Phase::idle;
    if (h.sstate == Phase::formatIds && h.wstate != Phase::formatIds) h.sstate = Phase::idle;
    // And a seek's steps under the seek's command phase where no command's
    // bytes are under way.
    if (h.sstate == Phase::seek && h.wstate == Phase::idle) h.wstate = Phase::seek;
}

// The main status register, the drives' busy bits and the clock's need as
// the loaded phases have them. A drive is busy (its bit in the main status
// register) only while it seeks; and a phase under way or a running timer
// needs the clock, which a machine gives only a powered controller. Phases
// whose counts index the buffer are bounded by it, and the main status
// register agrees with the phase, so that a program polling it sees the
// phase it is in.
void agreeStatus(zphUpd765S &h) {
    h.status &= uint8_t(~kZphMsrSeeking);
    for (unsigned u = 0; u < 4; ++u) {
        if (!zphUpd765Seeking(&h)) h.dstatus[u] &= uint8_t(~kZphDriveSeekBits);
        if (h.dstatus[u] & kZphDriveSeeking) h.status = uint8_t(h.status | (1u << u));
    }
    if (h.rstate != Phase::idle || h.wstate != Phase::idle || h.sstate != Phase::idle || h.delay || h.timers)
        h.power = std::max<uint32_t>(h.power, 1);

    if (h.rstate == Phase::result) {
        h.length = std::min<uint32_t>(h.length, 8u - h.bIndex);
        setPhaseBits(&h, h.length ? kMsrResult : kMsrCommand);
        if (!h.length) h.rstate = Phase::idle;
        h.wstate = commandPhase(&h);
    }
    if (h.wstate == Phase::parameters) h.length = std::min<uint32_t>(h.length, 8u - h.bIndex);
    // Command bytes, or a format's IDs, still to come: the processor is asked
    // for them (none left is no phase).
    if (h.wstate == Phase::parameters && h.length == 0) h.wstate = commandPhase(&h);
    if (h.wstate == Phase::formatIds && h.length == 0) h.wstate = h.sstate = Phase::idle;
    if (h.wstate == Phase::parameters || (h.wstate == Phase::formatIds && !zphUpd765Stepping(&h)))
        h.status |= kZphMsrRequest;
    // Between commands (while a seek may run on) it waits for the next.
    if (h.rstate == Phase::idle && h.wstate == commandPhase(&h)) setPhaseBits(&h, kMsrCommand);
}

// A format under way goes on with the track now at the unit's cylinder and
// head, or ends abnormally where there is none.
void resumeFormat(zphUpd765S &h) {
    h.bIndex &= 3;
    h.length = std::min<uint32_t>(h.length, 4u - h.bIndex);
    h.formatingTrack = trackAt(h.disks[h.fdrive], h.pc[h.fdrive], h.fside);
    if (!h.formatingTrack) {
        const uint8_t id[4] = {h.pc[h.fdrive], uint8_t(h.fside), 0, 0};
        const bool disk = h.disks[h.fdrive] != nullptr;
        endAbnormal(&h, h.fdrive, h.fside, disk ? 0 : kZphSt0NotReady, disk ? kZphSt1NoData : 0, id);
    }
}

// A transfer: its sector must be on the disk now in the unit, with room for
// the bytes still to move; otherwise the command ends abnormally.
void resumeTransfer(zphUpd765S &h, const Snapshot &s) {
    int64_t kind = entry(s, "transfer", 0);
    unsigned unit = unsigned(entry(s, "transfer", 1)) & kZphSt0Unit, side = unsigned(entry(s, "transfer", 2)) & 1;
    uint8_t cylinder = uint8_t(entry(s, "transfer", 3));
    const uint8_t id[4] = {uint8_t(entry(s, "transfer", 4)), uint8_t(entry(s, "transfer", 5)),
                           uint8_t(entry(s, "transfer", 6)), uint8_t(entry(s, "transfer", 7))};
    unsigned index = bounded(entry(s, "transfer", 8), 255);
    int64_t offset = entry(s, "transfer", 9);
    if (kind == 0) {
        // Between sectors: nothing is pointed at yet.
        if (h.length == 0) return;
        return endAbnormal(&h, unitOf(h.buffer[0]), headOf(h.buffer[0]), 0, kZphSt1NoData, id);
    }
    zphDskS *disk = h.disks[unit];
    if (!disk) return endAbnormal(&h, unit, side, kZphSt0NotReady, 0, id);
    zphDskSectorInfoS *sec = findById(trackAt(disk, cylinder, side), index, id);
    uint8_t *base = nullptr;
    int64_t room = 0;
    if (sec && sec->data) {
        unsigned size = zphDskSectorBytes(sec->sSize);
        if (kind == 1) {
            base = sec->data;
            room = sec->rsize;
        } else if (kind == 2 && disk->scratch && sec->rsize == size) {
            // The data-error copy: the stored bytes with its own last byte.
            std::memcpy(disk->scratch, sec->data, size);
            disk->scratch[size - 1] = uint8_t(entry(s, "transfer", 10));
            base = disk->scratch;
            room = size;
        }
    }
    int64_t least = writing(h.sstate) && (h.status & kZphMsrRequest) ? 1 : 0;
    if (!base || offset < least || offset + int64_t(h.length) > room)
        return endAbnormal(&h, unit, side, 0, kZphSt1NoData, id);
    h.xferSector = sec;
    h.xferBase = base;
    h.xferUnit = uint8_t(unit);
    h.xferSide = uint8_t(side);
    h.xferCylinder = cylinder;
    h.pt = base + offset;
}

} // namespace

std::map<std::string, std::vector<int>> zphUpd765::snapshotUpd765() const {
    const zphUpd765S &h = h_;
    auto four = [](const auto &a) { return std::vector<int>{int(a[0]), int(a[1]), int(a[2]), int(a[3])}; };
    Snapshot s{
        {"status", {h.status}},     {"data", {h.data}},
        {"buffer", std::vector<int>(h.buffer, h.buffer + 8)},
        {"pc", four(h.pc)},         {"dpc", four(h.dpc)},
        {"headUnload", four(h.headUnload)},
        {"headBlock", four(h.headBlock)},
        {"dstatus", four(h.dstatus)}, {"rstatus", four(h.rstatus)},
        {"bIndex", {h.bIndex}},     {"lastPCN", {h.lastPCN}},
        {"length", {int(h.length)}},
        {"format", {int(h.flength), int(h.fdrive), int(h.findex), int(h.fside)}},
        {"rtrackI", {int(h.rtrackI)}},
        {"delay", {int(h.delay)}},
        {"rstate", {int(h.rstate)}}, {"wstate", {int(h.wstate)}}, {"sstate", {int(h.sstate)}},
        {"command", {h.command}},
        {"timing", {int(h.hut), int(h.srt), int(h.hlt), int(h.mode)}},
        {"motorStatus", {h.motorStatus}},
        {"led", four(h.led)},
        {"irq", {h.irq}},           {"power", {int(h.power)}},
    };
    // The sector in transfer, by identity and offset.
    std::vector<int> transfer(11, 0);
    if (transferState(h.sstate) && h.xferSector && h.xferBase && h.pt) {
        const zphDskSectorInfoS *sec = h.xferSector;
        const zphDskS *disk = h.disks[h.xferUnit & 3];
        bool scratch = disk && h.xferBase == disk->scratch;
        const uint8_t *from = scratch ? h.xferBase : sec->data;
        int index = 0;
        if (zphDskTrackS *track = trackAt(disk, h.xferCylinder, h.xferSide))
            for (unsigned i = 0; track->sectors && i < track->nsector; ++i)
                if (track->sectors[i] == sec) index = int(i);
        unsigned size = zphDskSectorBytes(sec->sSize);
        transfer = {scratch ? 2 : 1, h.xferUnit, h.xferSide, h.xferCylinder, sec->track, sec->side, sec->sID,
                    sec->sSize, index, int(h.pt - from), scratch && size ? h.xferBase[size - 1] : 0};
    }
    s["transfer"] = transfer;
    return s;
}

void zphUpd765::loadUpd765(const std::map<std::string, std::vector<int>> &s) {
    zphUpd765S &h = h_;
    auto byte = [&s](const char *key, size_t i = 0) { return uint8_t(entry(s, key, i)); };
    h.status = byte("status");
    h.data = byte("data");
    for (size_t i = 0; i < 8; ++i) h.buffer[i] = byte("buffer", i);
    for (size_t u = 0; u < 4; ++u) {
        h.pc[u] = byte("pc", u);
        h.dpc[u] = byte("dpc", u);
        h.headUnload[u] = bounded(entry(s, "headUnload", u), kMaxHut);
        h.headBlock[u] = entry(s, "headBlock", u) != 0;
        // Connected, ready and two-sided describe the drives and disks the
        // machine has now; only the seek bits come from the snapshot.
        constexpr uint8_t kDrive = kZphDriveConnected | kZphSt3Ready | kZphSt3TwoSided;
        h.dstatus[u] = uint8_t((h.dstatus[u] & kDrive) | (byte("dstatus", u) & kZphDriveSeekBits));
        h.rstatus[u] = byte("rstatus", u);
        h.led[u] = uint8_t(bounded(entry(s, "led", u), 2));
    }
    h.bIndex = uint8_t(bounded(entry(s, "bIndex"), 8));
    h.lastPCN = byte("lastPCN");
    h.length = bounded(entry(s, "length"), kZphDskMaxSector);
    h.flength = bounded(entry(s, "format", 0), 255);
    h.fdrive = bounded(entry(s, "format", 1), 3);
    h.findex = bounded(entry(s, "format", 2), h.flength);
    h.fside = bounded(entry(s, "format", 3), 1);
    h.rtrackI = bounded(entry(s, "rtrackI"), 255);
    h.delay = bounded(entry(s, "delay"), kMaxDelay);
    h.rstate = phaseEntry(s, "rstate", kReadSides);
    h.wstate = phaseEntry(s, "wstate", kWriteSides);
    h.sstate = phaseEntry(s, "sstate", kStepSides);
    pairPhases(h);
    h.command = byte("command");
    h.hut = bounded(entry(s, "timing", 0), kMaxHut);
    h.srt = bounded(entry(s, "timing", 1), _srtT[0]);
    h.hlt = bounded(entry(s, "timing", 2), kMaxHlt);
    h.mode = entry(s, "timing", 3) ? 1 : 0;
    h.motorStatus = byte("motorStatus");
    h.irq = entry(s, "irq") ? 1 : 0;
    h.power = bounded(entry(s, "power"), 5);
    noteTimers(&h);
    clearTransfer(&h);
    agreeStatus(h);
    if (formatting(&h)) resumeFormat(h);
    if (transferState(h.sstate)) resumeTransfer(h, s);
}
