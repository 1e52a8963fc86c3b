#include "zphUpd765.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Parameter bytes by command & 0x1F.
const uint8_t _com[32] = {0, 0, 8, 2, 1, 8, 8, 1, 0, 8, 1, 0, 8, 5, 0, 2,
                          0, 8, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0};
// Step rate in T-states by SRT: about (16 - SRT) x 2 ms at 3.5469 MHz.
const uint32_t _srtT[16] = {113501, 106407, 99313, 92219, 85126, 78032, 70938, 63844,
                            56750,  49657,  42563, 35469, 28375, 21281, 14188, 7094};

uint32_t hutT(unsigned hut) { return hut * 128000u; }

// The command phase the controller is in between commands: while a seek
// runs on, the seek's (which takes only the commands a seek allows).
uint32_t commandPhase(const zphUpd765S *h) {
    return h->sstate == kZphUpd765Seek ? kZphUpd765Seek : kZphUpd765Idle;
}

// The result phase: `count` bytes of the buffer for the processor to read.
// Its writes are then those of the command phase, a seek's while one runs
// on: a command given during a seek (one it refuses, or SENSE INTERRUPT
// STATUS) leaves the seek's steps and its drive's busy bit to the seek.
void result(zphUpd765S *h, uint32_t count) {
    h->bIndex = 0;
    h->length = count;
    h->status = uint8_t((h->status & 0x0F) | 0xD0);
    h->rstate = kZphUpd765Result;
    h->wstate = commandPhase(h);
}

void invalid(zphUpd765S *h) {
    h->buffer[0] = uint8_t((h->rstatus[0] & 0x3F) | 0x80);
    h->rstatus[0] = 0;
    result(h, 1);
}

void startSeek(zphUpd765S *h, unsigned unit, uint8_t bits) {
    h->status = uint8_t((h->status & 0x0F) | (1u << unit) | 0x80);
    h->led[unit] = 2;
    h->rstatus[0] = uint8_t(h->buffer[0] & 7);
    h->wstate = kZphUpd765Seek;
    h->sstate = kZphUpd765Seek;
    h->dstatus[unit] |= bits;
}

uint32_t searchDelay() { return 500 + uint32_t(double(std::rand()) * 4.656612875245797e-6); }

bool transferState(uint32_t state) { return state >= kZphUpd765Read && state <= kZphUpd765ScanLast; }
bool readingSector(uint32_t state) {
    return state == kZphUpd765Read || state == kZphUpd765ReadLast || state == kZphUpd765ReadTrack;
}
bool writing(uint32_t state) { return state == kZphUpd765Write || state == kZphUpd765WriteLast; }
bool scanning(uint32_t state) { return state == kZphUpd765Scan || state == kZphUpd765ScanLast; }
bool formatting(const zphUpd765S *h) { return h->wstate == kZphUpd765FormatIds || h->sstate == kZphUpd765FormatIds; }

// A command in progress on the processor's side: bytes to take or give, or
// a seek's command phase.
bool commandUnderWay(const zphUpd765S *h) { return h->wstate != kZphUpd765Idle || h->rstate != kZphUpd765Idle; }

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

void noteSector(zphUpd765S *h, zphDskSectorInfoS *s, uint8_t *base, unsigned unit, unsigned side) {
    h->xferSector = s;
    h->xferBase = base;
    h->xferUnit = uint8_t(unit);
    h->xferSide = uint8_t(side);
    h->xferCylinder = h->pc[unit];
}

void clearTransfer(zphUpd765S *h) {
    h->pt = nullptr;
    h->xferSector = nullptr;
    h->xferBase = nullptr;
    h->formatingTrack = nullptr;
}

// Ends the command in progress now: ST0 with abnormal termination and
// `st0` bits, ST1, ST2 0 and the ID of the sector (or of the parameters).
void endAbnormal(zphUpd765S *h, unsigned unit, unsigned side, uint8_t st0, uint8_t st1, const uint8_t id[4]) {
    uint8_t c = id[0], hh = id[1], r = id[2], n = id[3];
    h->buffer[0] = uint8_t((side << 2) | unit | 0x40 | st0);
    h->buffer[1] = st1;
    h->buffer[2] = 0;
    h->buffer[3] = c; h->buffer[4] = hh; h->buffer[5] = r; h->buffer[6] = n;
    releaseHead(h, unit & 3);
    h->led[unit & 3] = 0;
    h->sstate = kZphUpd765Idle;
    h->delay = 0;
    clearTransfer(h);
    h->length = 0;
    result(h, 7);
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
    h->buffer[0] = uint8_t(h->buffer[0] | 0x40);
    h->buffer[1] = 0x04;
    h->buffer[2] = 0;
    h->buffer[3] = c; h->buffer[4] = hh; h->buffer[5] = r; h->buffer[6] = n;
    h->led[h->buffer[0] & 3] = 0;
    releaseHead(h, h->buffer[0] & 3);
    h->sstate = kZphUpd765Idle;
    clearTransfer(h);
    result(h, 7);
}

// After a sector: the next one, the other head (MT), or the result.
// Returns whether this was the last sector.
bool advance(zphUpd765S *h, const zphDskSectorInfoS *s, bool stop, uint8_t st2Mask) {
    uint8_t eot = h->buffer[5];
    if (h->buffer[3] < eot && !stop) {
        h->buffer[3] = uint8_t(h->buffer[3] + 1);
        return false;
    }
    if (h->command & 0x80) {
        h->buffer[0] ^= 0x04;
        h->buffer[2] ^= 0x01;
        h->buffer[3] = 1;
        h->command &= 0x7F;
        return false;
    }
    uint8_t c = h->buffer[1], hh = h->buffer[2], r = h->buffer[3], n = h->buffer[4];
    h->buffer[0] = uint8_t(h->buffer[0] & 7);
    h->buffer[1] = s->st1;
    h->buffer[2] = uint8_t(s->st2 & st2Mask);
    h->buffer[3] = uint8_t(c + 1); h->buffer[4] = hh; h->buffer[5] = r; h->buffer[6] = n;
    return true;
}

zphDskSectorInfoS *findSector(zphDskS *disk, zphUpd765S *h, uint8_t **data) {
    unsigned unit = h->buffer[0] & 3, head = (h->buffer[0] >> 2) & 1;
    zphDskSectorInfoS *s = nullptr;
    *data = disk ? disk->seek(disk, uint8_t(head), h->pc[unit], h->buffer[2], h->buffer[1], h->buffer[3],
                              h->buffer[4], &s)
                 : nullptr;
    return *data ? s : nullptr;
}

void readData(zphUpd765S *h) {
    unsigned unit = h->buffer[0] & 3;
    zphDskS *disk = h->disks[unit];
    bool deletedCmd = (h->command & 0x1F) == 12, skip = (h->command & 0x20) != 0;
    uint8_t *data = nullptr;
    zphDskSectorInfoS *s = findSector(disk, h, &data);
    // SK passes over the sectors of the other kind.
    while (s && skip && (((s->st2 & 0x40) != 0) != deletedCmd) && h->buffer[3] < h->buffer[5]) {
        h->buffer[3] = uint8_t(h->buffer[3] + 1);
        s = findSector(disk, h, &data);
    }
    if (!s) return noData(h);
    noteSector(h, s, data, unit, (h->buffer[0] >> 2) & 1);
    h->pt = data;
    h->length = disk->foundLength;   // never more than is stored
    h->status = uint8_t((h->status & 0x0F) | 0x70);
    h->delay = searchDelay();
    h->led[unit] = 1;
    bool stop = !deletedCmd && !skip && (s->st2 & 0x40);
    bool last = advance(h, s, stop, deletedCmd ? 0xBF : 0xFF);
    h->sstate = h->rstate = last ? kZphUpd765ReadLast : kZphUpd765Read;
    h->wstate = kZphUpd765Idle;
}

void writeData(zphUpd765S *h) {
    unsigned unit = h->buffer[0] & 3;
    zphDskS *disk = h->disks[unit];
    uint8_t *data = nullptr;
    zphDskSectorInfoS *s = findSector(disk, h, &data);
    if (!s) return noData(h);
    // Into the stored sector, never past what it holds.
    uint32_t length = h->buffer[4] == 0 ? h->buffer[7] : zphDskSectorBytes(h->buffer[4]);
    noteSector(h, s, s->data, unit, (h->buffer[0] >> 2) & 1);
    h->pt = s->data;
    h->length = length < s->rsize ? length : s->rsize;
    disk->dirty = 64;
    if ((h->command & 0x1F) == 9) s->st2 |= 0x40;
    h->status = uint8_t((h->status & 0x0F) | 0x30);
    h->delay = searchDelay();
    h->led[unit] = 1;
    bool last = advance(h, s, false, 0xFF);
    h->sstate = h->wstate = last ? kZphUpd765WriteLast : kZphUpd765Write;
}

// READ TRACK: the next stored sector of the track, whatever its ID.
// rstatus[1] and [2] gather the ST1 and ST2 error bits on the way.
void readTrack(zphUpd765S *h) {
    unsigned unit = h->buffer[0] & 3, head = (h->buffer[0] >> 2) & 1;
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
        h->rstatus[1] |= 0x04;   // no data: the ID differs from the asked one
    h->rstatus[1] |= uint8_t(s->st1 & 0x20);
    h->rstatus[2] |= uint8_t(s->st2 & 0x20);
    // One copy of a weak sector; never more than is stored.
    unsigned size = zphDskSectorBytes(s->sSize);
    h->pt = s->data;
    h->length = s->rsize > size && s->rsize % size == 0 ? size : s->rsize;
    if (!s->data) h->length = 0;
    noteSector(h, s, s->data, unit, head);
    h->status = uint8_t((h->status & 0x0F) | 0x70);
    h->delay = searchDelay();
    h->led[unit] = 1;
    h->wstate = kZphUpd765Idle;
    if (h->rtrackI >= h->buffer[5]) {
        uint8_t c = h->buffer[1], hh = h->buffer[2], r = h->buffer[3], n = h->buffer[4];
        bool failed = h->rstatus[1] || h->rstatus[2];
        h->buffer[0] = uint8_t((h->buffer[0] & 7) | (failed ? 0x40 : 0));
        h->buffer[1] = h->rstatus[1];
        h->buffer[2] = h->rstatus[2];
        h->buffer[3] = uint8_t(c + 1); h->buffer[4] = hh; h->buffer[5] = r; h->buffer[6] = n;
        h->sstate = h->rstate = kZphUpd765ReadLast;
    } else {
        h->buffer[3] = uint8_t(h->buffer[3] + 1);
        h->sstate = h->rstate = kZphUpd765ReadTrack;
    }
}

// SCAN: finds the next sector as READ DATA does; the processor then gives
// its bytes, compared in zphUpd765Out. rstatus[2] holds 0x08 while every
// byte was equal, 0x04 once the condition failed, 0x40 for a deleted sector
// met without SK (which ends the scan).
void scanData(zphUpd765S *h) {
    unsigned unit = h->buffer[0] & 3;
    zphDskS *disk = h->disks[unit];
    bool skip = (h->command & 0x20) != 0;
    uint8_t stp = h->buffer[7] == 2 ? 2 : 1;
    uint8_t *data = nullptr;
    zphDskSectorInfoS *s = findSector(disk, h, &data);
    while (s && skip && (s->st2 & 0x40) && h->buffer[3] + stp <= h->buffer[5]) {
        h->buffer[3] = uint8_t(h->buffer[3] + stp);
        s = findSector(disk, h, &data);
    }
    if (!s) {
        noData(h);
        h->buffer[2] = 0x04;   // scan not satisfied
        return;
    }
    noteSector(h, s, data, unit, (h->buffer[0] >> 2) & 1);
    h->pt = data;
    h->length = disk->foundLength;
    bool stop = !skip && (s->st2 & 0x40);
    h->rstatus[2] = uint8_t(0x08 | (stop ? 0x40 : 0));
    h->status = uint8_t((h->status & 0x0F) | 0x30);
    h->delay = searchDelay();
    h->led[unit] = 1;
    bool last = stop || h->buffer[3] + stp > h->buffer[5];
    if (!last) {
        h->buffer[3] = uint8_t(h->buffer[3] + stp);
    } else if (h->command & 0x80) {
        h->buffer[0] ^= 0x04;
        h->buffer[2] ^= 0x01;
        h->buffer[3] = 1;
        h->command &= 0x7F;
        last = false;
    }
    h->sstate = h->wstate = last ? kZphUpd765ScanLast : kZphUpd765Scan;
}

// A scanned sector is done: the first satisfying one ends the command with
// its ID; otherwise the next sector, or "not satisfied" after the last.
void scanSectorDone(zphUpd765S *h) {
    bool satisfied = !(h->rstatus[2] & 0x04);
    bool deleted = (h->rstatus[2] & 0x40) != 0;
    if (!satisfied && h->sstate == kZphUpd765Scan) return scanData(h);
    uint8_t id[4];
    currentId(h, id);
    unsigned unit = h->xferUnit & 3, side = h->xferSide & 1;
    h->buffer[0] = uint8_t((side << 2) | unit);
    h->buffer[1] = 0;
    h->buffer[2] = uint8_t(satisfied ? (h->rstatus[2] & 0x08) : 0x04) | (deleted ? 0x40 : 0);
    h->buffer[3] = id[0]; h->buffer[4] = id[1]; h->buffer[5] = id[2]; h->buffer[6] = id[3];
    releaseHead(h, unit);
    h->led[unit] = 0;
    h->sstate = kZphUpd765Idle;
    clearTransfer(h);
    result(h, 7);
}

void writeProtected(zphUpd765S *h) {
    uint8_t hdus = h->buffer[0], c = h->buffer[1], hh = h->buffer[2], r = h->buffer[3], n = h->buffer[4];
    h->buffer[0] = uint8_t((hdus & 3) | 0x40);
    h->buffer[1] = 0x02;
    h->buffer[2] = 0;
    h->buffer[3] = c; h->buffer[4] = hh; h->buffer[5] = r; h->buffer[6] = n;
    result(h, 7);
}

void execute(zphUpd765S *h) {
    uint8_t hdus = h->buffer[0];
    unsigned unit = hdus & 3, head = (hdus >> 2) & 1;
    switch (h->command & 0x1F) {
    case 2:   // READ TRACK: no multi-track
        h->command &= 0x7F;
        h->rtrackI = 0;
        h->rstatus[1] = h->rstatus[2] = 0;
        return readTrack(h);
    case 17:
    case 25:
    case 29:  // SCAN EQUAL, SCAN LOW OR EQUAL, SCAN HIGH OR EQUAL
        return scanData(h);
    case 3:   // SPECIFY
        h->hut = hutT(h->buffer[0] & 15);
        h->srt = _srtT[h->buffer[0] >> 4];
        h->hlt = uint32_t(h->buffer[1] >> 1) * 4000;
        h->mode = h->buffer[1] & 1;
        h->status = uint8_t((h->status & 0x0F) | 0x80);
        h->wstate = kZphUpd765Idle;
        return;
    case 4: { // SENSE DRIVE STATUS
        zphDskS *disk = h->disks[unit];
        uint8_t wp = disk ? uint8_t(disk->writeProtect << 6) : uint8_t(h->dstatus[unit] & 0x40);
        h->buffer[0] = uint8_t(wp | (h->dstatus[unit] & 0xA0) | (hdus & 7) | (h->pc[unit] == 0 ? 0x10 : 0) | 0x08);
        result(h, 1);
        return;
    }
    case 7:   // RECALIBRATE: at most 77 steps
        h->dpc[unit] = h->pc[unit] < 77 ? 0 : uint8_t(h->pc[unit] - 77);
        startSeek(h, unit, 0x03);
        return;
    case 5:
    case 9: { // WRITE DATA, WRITE DELETED DATA
        zphDskS *disk = h->disks[unit];
        if (disk && disk->writeProtect) return writeProtected(h);
        return writeData(h);
    }
    case 6:
    case 12:  // READ DATA, READ DELETED DATA
        return readData(h);
    case 10: { // READ ID
        zphDskS *disk = h->disks[unit];
        for (int i = 1; i < 7; ++i) h->buffer[i] = 0;
        if (!disk) {
            h->buffer[0] = uint8_t((hdus & 7) | 0x88);
        } else {
            h->delay = searchDelay();
            zphDskSectorInfoS *s = disk->first(disk, h->pc[unit], uint8_t(head));
            h->buffer[0] = uint8_t(hdus & 7);
            if (s) {
                h->buffer[3] = s->track; h->buffer[4] = s->side; h->buffer[5] = s->sID; h->buffer[6] = s->sSize;
            } else {
                h->buffer[0] |= 0x40;
                h->buffer[1] = 0x01;   // missing address mark
            }
        }
        result(h, 7);
        return;
    }
    case 13: { // FORMAT TRACK
        zphDskS *disk = h->disks[unit];
        if (!disk || disk->writeProtect) {
            uint8_t n = h->buffer[1];
            for (int i = 1; i < 7; ++i) h->buffer[i] = 0;
            if (!disk) {
                h->buffer[0] = uint8_t((hdus & 7) | 0x88);
            } else {
                h->buffer[0] = uint8_t((hdus & 15) | 0x40);
                h->buffer[1] = 0x02;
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
            h->buffer[0] = uint8_t((head << 2) | unit | (h->formatingTrack ? 0 : 0x40));
            h->buffer[1] = h->formatingTrack ? 0 : 0x04;
            for (int i = 2; i < 7; ++i) h->buffer[i] = 0;
            h->formatingTrack = nullptr;
            return result(h, 7);
        }
        h->bIndex = 0;
        h->length = 4;
        h->status = uint8_t((h->status & 0x0F) | 0xB0);
        h->wstate = kZphUpd765FormatIds;
        return;
    }
    case 15:  // SEEK
        h->dpc[unit] = h->buffer[1];
        startSeek(h, unit, 0x01);
        return;
    default:
        invalid(h);
        return;
    }
}

void commandByte(zphUpd765S *h, uint8_t value) {
    // While a seek runs only RECALIBRATE, SENSE INTERRUPT STATUS and SEEK are taken.
    if (h->wstate == kZphUpd765Seek && value != 7 && value != 8 && value != 15) value = 31;
    h->command = value;
    h->bIndex = 0;
    h->length = _com[value & 0x1F];
    uint8_t code = value & 0x1F;
    if (code == 31) return invalid(h);
    if (code == 8) {
        if (!h->irq) return invalid(h);
        h->buffer[0] = h->rstatus[0];
        h->buffer[1] = h->lastPCN;
        h->rstatus[0] = 0;
        h->irq = 0;
        h->status = 0xD0;
        return result(h, 2);
    }
    if ((value & 0xE0) && (code == 3 || code == 4 || code == 7 || code == 15)) return invalid(h);
    if (h->length == 0) return invalid(h);
    h->status = uint8_t((h->status & 0x0F) | 0x90);
    h->wstate = kZphUpd765Parameters;
}

void seekStep(zphUpd765S *h) {
    bool seeking = false;
    for (unsigned u = 0; u < 4; ++u) seeking |= (h->dstatus[u] & 1) != 0;
    if (!seeking) {
        h->irq = 1;
        h->wstate = h->sstate = kZphUpd765Idle;
        for (auto &l : h->led) l = 0;
        return;
    }
    for (unsigned u = 0; u < 4; ++u) {
        if (!(h->dstatus[u] & 1)) continue;
        if (!(h->dstatus[u] & 0x20) || !h->disks[u]) {
            h->dstatus[u] &= 0xFC;
            h->rstatus[0] = uint8_t((h->rstatus[0] & 0x17) | 0x68);
            h->status &= uint8_t(~(1u << u));
            return;
        }
        if (h->pc[u] == h->dpc[u]) {
            bool check = (h->dstatus[u] & 2) && h->pc[u] != 0;
            h->rstatus[0] = check ? uint8_t((h->rstatus[0] & 0x0F) | 0x70) : uint8_t((h->rstatus[0] & 0x1F) | 0x20);
            h->dstatus[u] &= 0xFC;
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
    return transferState(h->sstate) && h->headUnload[h->buffer[0] & 3] != 0 && !(h->status & 0x80) && h->length &&
           h->pt;
}

// The byte of a transfer due now, to the processor (reads, scans) or from
// it (writes).
void moveByte(zphUpd765S *h) {
    bool toProcessor = !writing(h->sstate);
    if (toProcessor) h->data = *h->pt;
    ++h->pt;
    h->status |= 0x80;
    --h->length;
    h->delay = 127;   // with this step: one byte every 128 T-states
}

// One step of a transfer: the head loads, a byte was missed (overrun), a
// sector starts or ends, or one byte moves (every 128 T-states).
void transferStep(zphUpd765S *h) {
    unsigned unit = h->buffer[0] & 3;
    if (h->headUnload[unit] == 0) {
        h->delay = h->hlt;
        h->headUnload[unit] = h->hut ? h->hut : 1;
        h->headBlock[unit] = true;
        h->timers = uint8_t(h->timers & ~(1u << unit));
        return;
    }
    if (h->status & 0x80) {
        // The processor did not take or give the last byte in time: the
        // command fails here.
        uint8_t id[4];
        currentId(h, id);
        return endAbnormal(h, h->xferUnit & 3, h->xferSide & 1, 0, 0x10, id);
    }
    if (h->length == 0) {
        switch (h->sstate) {
        case kZphUpd765Read: return readData(h);
        case kZphUpd765Write: return writeData(h);
        case kZphUpd765ReadTrack: return readTrack(h);
        case kZphUpd765Scan:
        case kZphUpd765ScanLast: return scanSectorDone(h);
        default: break;
        }
        releaseHead(h, unit);
        h->sstate = kZphUpd765Idle;
        h->led[unit] = 0;
        clearTransfer(h);
        return result(h, 7);
    }
    if (!h->pt) {
        uint8_t id[4];
        currentId(h, id);
        return endAbnormal(h, unit, (h->buffer[0] >> 2) & 1, 0, 0x04, id);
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
    if (h->sstate == kZphUpd765FormatIds) {
        h->status |= 0x80;
        h->sstate = kZphUpd765Idle;
    } else if (h->sstate == kZphUpd765Seek) {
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
            if (h->led[0] || h->led[2]) *lightA += k;
            if (h->led[1] || h->led[3]) *lightB += k;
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
        if (h->led[0] || h->led[2]) *lightA += lit;
        if (h->led[1] || h->led[3]) *lightB += lit;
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
    if (h->led[0] || h->led[2]) *lightA += n;
    if (h->led[1] || h->led[3]) *lightB += n;
}

uint8_t zphUpd765In(void *chip, uint32_t reg) {
    auto *h = static_cast<zphUpd765S *>(chip);
    if (reg == 0) return zphUpd765Status(h);
    if (reg != 1) return 0xFF;
    if (readingSector(h->rstate)) {
        // Execution phase of a read: the byte on offer.
        h->status &= 0x7F;
        return h->data;
    }
    if (h->rstate == kZphUpd765Result && h->length) {
        uint8_t v = h->buffer[h->bIndex++ & 7];
        if (--h->length == 0) {
            h->status = uint8_t((h->status & 0x0F) | 0x80);
            h->rstate = kZphUpd765Idle;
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
    if (h->wstate == kZphUpd765Idle || h->wstate == kZphUpd765Seek) {
        // Results still to be read, or a read in its execution phase.
        if (h->rstate != kZphUpd765Idle) return;
        return commandByte(h, value);
    }
    if (writing(h->wstate)) {
        // One byte per request, into the sector being written.
        if ((h->status & 0x80) && h->pt && h->pt > h->xferBase) {
            h->pt[-1] = value;
            h->status &= 0x7F;
        }
        return;
    }
    if (scanning(h->wstate)) {
        // One byte per request, compared with the byte on the disk; 0xFF on
        // either side matches anything.
        if (!(h->status & 0x80)) return;
        h->status &= 0x7F;
        uint8_t disk = h->data;
        if (disk == 0xFF || value == 0xFF || disk == value) return;
        h->rstatus[2] &= uint8_t(~0x08);
        uint8_t code = h->command & 0x1F;
        bool failed = code == 17 || (code == 25 && disk > value) || (code == 29 && disk < value);
        if (failed) h->rstatus[2] |= 0x04;
        return;
    }
    if (h->wstate == kZphUpd765FormatIds) {
        // Format IDs: C, H, R, N of each sector in turn.
        if (!(h->status & 0x80)) return;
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
        h->status = uint8_t((h->status & 0x0F) | 0x30);
        h->delay = 0x4000u << (h->buffer[3] > 8 ? 8 : h->buffer[3]);
        h->sstate = kZphUpd765FormatIds;
        return;
    }
    if (h->wstate == kZphUpd765Parameters) {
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
    h_.status = 0x80;
    h_.data = 0;
    for (auto &b : h_.buffer) b = 0;
    h_.bIndex = h_.lastPCN = 0;
    h_.length = h_.delay = 0;
    h_.rstate = h_.wstate = h_.sstate = kZphUpd765Idle;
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
            endAbnormal(&h_, inDrive, side, uint8_t(0x80 | (disk ? 0 : 0x08)), 0, id);
        }
        h_.irq = 1;
        h_.rstatus[0] = uint8_t(inDrive | 0xC0 | (disk ? 0 : 0x08));
    }
    disks_[inDrive] = disk;
    if (disk) {
        h_.disks[inDrive] = disk->handle();
        h_.dstatus[inDrive] = uint8_t((h_.dstatus[inDrive] & 0x40) | 0x20 | (disk->handle()->sidesN > 1 ? 0x08 : 0));
    } else {
        h_.disks[inDrive] = nullptr;
        h_.dstatus[inDrive] &= 0x40;
    }
}

void zphUpd765::enableDrive(uint32_t unit) { if (unit < 4) h_.dstatus[unit] |= 0x40; }
void zphUpd765::disableDrive(uint32_t unit) { if (unit < 4) h_.dstatus[unit] &= uint8_t(~0x40); }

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

bool oneOf(uint32_t v, std::initializer_list<uint32_t> states) {
    for (uint32_t s : states)
        if (v == s) return true;
    return false;
}

// The phases each side of the state takes.
constexpr std::initializer_list<uint32_t> kReadSides = {
    kZphUpd765Idle, kZphUpd765Read, kZphUpd765ReadLast, kZphUpd765ReadTrack, kZphUpd765Result};
constexpr std::initializer_list<uint32_t> kWriteSides = {
    kZphUpd765Idle,  kZphUpd765FormatIds, kZphUpd765Parameters, kZphUpd765Seek,
    kZphUpd765Write, kZphUpd765WriteLast, kZphUpd765Scan,       kZphUpd765ScanLast};
constexpr std::initializer_list<uint32_t> kStepSides = {
    kZphUpd765Idle,     kZphUpd765FormatIds, kZphUpd765Seek,      kZphUpd765Read,
    kZphUpd765ReadLast, kZphUpd765Write,     kZphUpd765WriteLast, kZphUpd765ReadTrack,
    kZphUpd765Scan,     kZphUpd765ScanLast};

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
        h.dstatus[u] = uint8_t((h.dstatus[u] & 0x68) | (byte("dstatus", u) & 0x03));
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
    h.rstate = bounded(entry(s, "rstate"), kZphUpd765Result);
    h.wstate = bounded(entry(s, "wstate"), kZphUpd765ScanLast);
    h.sstate = bounded(entry(s, "sstate"), kZphUpd765ScanLast);
    if (!oneOf(h.rstate, kReadSides)) h.rstate = kZphUpd765Idle;
    if (!oneOf(h.wstate, kWriteSides)) h.wstate = kZphUpd765Idle;
    if (!oneOf(h.sstate, kStepSides)) h.sstate = kZphUpd765Idle;
    // The states together as the chip enters them: a transfer's read or
    // write side with its step state, a seek's step state under its command,
    // no transfer in a result phase. Half a phase is no phase.
    if (readingSector(h.rstate) && h.sstate != h.rstate) h.rstate = kZphUpd765Idle;
    if ((writing(h.wstate) || scanning(h.wstate)) && h.sstate != h.wstate) h.wstate = kZphUpd765Idle;
    if (transferState(h.sstate) && h.sstate != h.rstate && h.sstate != h.wstate) h.sstate = kZphUpd765Idle;
    if (h.rstate == kZphUpd765Result && h.sstate != kZphUpd765Seek) h.sstate = kZphUpd765Idle;
    if (h.wstate == kZphUpd765Seek && h.sstate != kZphUpd765Seek) h.wstate = kZphUpd765Idle;
    if (h.sstate == kZphUpd765FormatIds && h.wstate != kZphUpd765FormatIds) h.sstate = kZphUpd765Idle;
    // And a seek's steps under the seek's command phase where no command's
    // bytes are under way.
    if (h.sstate == kZphUpd765Seek && h.wstate == kZphUpd765Idle) h.wstate = kZphUpd765Seek;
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
    // A drive is busy (its bit in the main status register) only while it
    // seeks; and a phase under way or a running timer needs the clock, which
    // a machine gives only a powered controller.
    h.status &= 0xF0;
    for (unsigned u = 0; u < 4; ++u) {
        if (!zphUpd765Seeking(&h)) h.dstatus[u] &= 0xFC;
        if (h.dstatus[u] & 1) h.status = uint8_t(h.status | (1u << u));
    }
    if (h.rstate || h.wstate || h.sstate || h.delay || h.timers) h.power = std::max<uint32_t>(h.power, 1);

    // Phases whose counts index the buffer; the main status register agrees
    // with the phase, so that a program polling it sees the phase it is in.
    if (h.rstate == kZphUpd765Result) {
        h.length = std::min<uint32_t>(h.length, 8u - h.bIndex);
        h.status = uint8_t((h.status & 0x0F) | (h.length ? 0xD0 : 0x80));
        if (!h.length) h.rstate = kZphUpd765Idle;
        h.wstate = commandPhase(&h);
    }
    if (h.wstate == kZphUpd765Parameters) h.length = std::min<uint32_t>(h.length, 8u - h.bIndex);
    // Command bytes, or a format's IDs, still to come: the processor is asked
    // for them (none left is no phase).
    if (h.wstate == kZphUpd765Parameters && h.length == 0) h.wstate = commandPhase(&h);
    if (h.wstate == kZphUpd765FormatIds && h.length == 0) h.wstate = h.sstate = kZphUpd765Idle;
    if (h.wstate == kZphUpd765Parameters || (h.wstate == kZphUpd765FormatIds && !zphUpd765Stepping(&h)))
        h.status |= 0x80;
    // Between commands (while a seek may run on) it waits for the next.
    if (h.rstate == kZphUpd765Idle && h.wstate == commandPhase(&h))
        h.status = uint8_t((h.status & 0x0F) | 0x80);
    if (formatting(&h)) {
        h.bIndex &= 3;
        h.length = std::min<uint32_t>(h.length, 4u - h.bIndex);
        // The track being formatted is the one now at the unit's cylinder
        // and head.
        h.formatingTrack = trackAt(h.disks[h.fdrive], h.pc[h.fdrive], h.fside);
        if (!h.formatingTrack) {
            const uint8_t id[4] = {h.pc[h.fdrive], uint8_t(h.fside), 0, 0};
            endAbnormal(&h, h.fdrive, h.fside, h.disks[h.fdrive] ? 0 : 0x08, h.disks[h.fdrive] ? 0x04 : 0, id);
        }
    }
    if (!transferState(h.sstate)) return;

    // A transfer: its sector must be on the disk now in the unit, with room
    // for the bytes still to move.
    int64_t kind = entry(s, "transfer", 0);
    unsigned unit = unsigned(entry(s, "transfer", 1)) & 3, side = unsigned(entry(s, "transfer", 2)) & 1;
    uint8_t cylinder = uint8_t(entry(s, "transfer", 3));
    const uint8_t id[4] = {uint8_t(entry(s, "transfer", 4)), uint8_t(entry(s, "transfer", 5)),
                           uint8_t(entry(s, "transfer", 6)), uint8_t(entry(s, "transfer", 7))};
    unsigned index = bounded(entry(s, "transfer", 8), 255);
    int64_t offset = entry(s, "transfer", 9);
    if (kind == 0) {
        // Between sectors: nothing is pointed at yet.
        if (h.length == 0) return;
        return endAbnormal(&h, h.buffer[0] & 3, (h.buffer[0] >> 2) & 1, 0, 0x04, id);
    }
    zphDskS *disk = h.disks[unit];
    if (!disk) return endAbnormal(&h, unit, side, 0x08, 0, id);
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
    int64_t least = writing(h.sstate) && (h.status & 0x80) ? 1 : 0;
    if (!base || offset < least || offset + int64_t(h.length) > room)
        return endAbnormal(&h, unit, side, 0, 0x04, id);
    h.xferSector = sec;
    h.xferBase = base;
    h.xferUnit = uint8_t(unit);
    h.xferSide = uint8_t(side);
    h.xferCylinder = cylinder;
    h.pt = base + offset;
}
