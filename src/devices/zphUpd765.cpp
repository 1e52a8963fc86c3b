#include "zphUpd765.h"

#include <cstdlib>

namespace {

// Parameter bytes by command & 0x1F.
const uint8_t _com[32] = {0, 0, 8, 2, 1, 8, 8, 1, 0, 8, 1, 0, 8, 5, 0, 2,
                          0, 8, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0};
// Step rate in T-states by SRT: about (16 - SRT) x 2 ms at 3.5469 MHz.
const uint32_t _srtT[16] = {113501, 106407, 99313, 92219, 85126, 78032, 70938, 63844,
                            56750,  49657,  42563, 35469, 28375, 21281, 14188, 7094};

uint32_t hutT(unsigned hut) { return hut * 128000u; }

void result(zphUpd765S *h, uint32_t count) {
    h->bIndex = 0;
    h->length = count;
    h->status = uint8_t((h->status & 0x0F) | 0xD0);
    h->rstate = 128;
    h->wstate = 0;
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
    h->wstate = 8;
    h->sstate = 8;
    h->dstatus[unit] |= bits;
}

uint32_t searchDelay() { return 500 + uint32_t(double(std::rand()) * 4.656612875245797e-6); }

void noData(zphUpd765S *h) {
    uint8_t c = h->buffer[1], hh = h->buffer[2], r = h->buffer[3], n = h->buffer[4];
    h->buffer[0] = uint8_t(h->buffer[0] | 0x40);
    h->buffer[1] = 0x04;
    h->buffer[2] = 0;
    h->buffer[3] = c; h->buffer[4] = hh; h->buffer[5] = r; h->buffer[6] = n;
    h->led[h->buffer[0] & 3] = 0;
    h->headBlock[h->buffer[0] & 3] = false;
    h->sstate = 0;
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
    h->pt = data;
    h->length = disk->foundLength;   // never more than is stored
    h->status = uint8_t((h->status & 0x0F) | 0x70);
    h->delay = searchDelay();
    h->led[unit] = 1;
    bool stop = !deletedCmd && !skip && (s->st2 & 0x40);
    bool last = advance(h, s, stop, deletedCmd ? 0xBF : 0xFF);
    h->sstate = h->rstate = last ? 18 : 17;
    h->wstate = 0;
}

void writeData(zphUpd765S *h) {
    unsigned unit = h->buffer[0] & 3;
    zphDskS *disk = h->disks[unit];
    uint8_t *data = nullptr;
    zphDskSectorInfoS *s = findSector(disk, h, &data);
    if (!s) return noData(h);
    // Into the stored sector, never past what it holds.
    uint32_t length = h->buffer[4] == 0 ? h->buffer[7] : zphDskSectorBytes(h->buffer[4]);
    h->pt = s->data;
    h->length = length < s->rsize ? length : s->rsize;
    disk->dirty = 64;
    if ((h->command & 0x1F) == 9) s->st2 |= 0x40;
    h->status = uint8_t((h->status & 0x0F) | 0x30);
    h->delay = searchDelay();
    h->led[unit] = 1;
    bool last = advance(h, s, false, 0xFF);
    h->sstate = h->wstate = last ? 20 : 19;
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
    case 3:   // SPECIFY
        h->hut = hutT(h->buffer[0] & 15);
        h->srt = _srtT[h->buffer[0] >> 4];
        h->hlt = uint32_t(h->buffer[1] >> 1) * 4000;
        h->mode = h->buffer[1] & 1;
        h->status = uint8_t((h->status & 0x0F) | 0x80);
        h->wstate = 0;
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
            return result(h, 7);
        }
        h->bIndex = 0;
        h->length = 4;
        h->status = uint8_t((h->status & 0x0F) | 0xB0);
        h->wstate = 3;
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
    if (h->wstate == 8 && value != 7 && value != 8 && value != 15) value = 31;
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
    h->wstate = 7;
}

void seekStep(zphUpd765S *h) {
    bool seeking = false;
    for (unsigned u = 0; u < 4; ++u) seeking |= (h->dstatus[u] & 1) != 0;
    if (!seeking) {
        h->irq = 1;
        h->wstate = h->sstate = 0;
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

// One step of a read or write: the head loads, a sector starts or ends, or
// one byte moves (every 128 T-states).
void transferStep(zphUpd765S *h) {
    unsigned unit = h->buffer[0] & 3;
    bool write = h->sstate == 19 || h->sstate == 20;
    if (h->headUnload[unit] == 0) {
        h->delay = h->hlt;
        h->headUnload[unit] = h->hut ? h->hut : 1;
        h->headBlock[unit] = true;
        return;
    }
    if (h->length == 0) {
        if (h->sstate == 17) return readData(h);
        if (h->sstate == 19) return writeData(h);
        h->headBlock[unit] = false;
        h->sstate = 0;
        h->led[unit] = 0;
        return result(h, 7);
    }
    if (h->status & 0x80) {
        // The processor missed a byte: the command fails after this sector.
        if (h->sstate == 17 || h->sstate == 19) {
            uint8_t c = h->buffer[1], hh = h->buffer[2], r = h->buffer[3], n = h->buffer[4];
            h->buffer[2] = 0;
            h->buffer[3] = c; h->buffer[4] = hh; h->buffer[5] = r; h->buffer[6] = n;
            h->buffer[1] = 0;
        }
        h->buffer[0] = uint8_t((h->buffer[0] & 7) | 0x40);
        h->buffer[1] |= 0x10;
        h->sstate = write ? 20 : 18;
        if (write) h->wstate = 20; else h->rstate = 18;
    }
    if (!write) h->data = *h->pt++;
    h->status |= 0x80;
    --h->length;
    h->delay = 128;
}

} // namespace

void zphUpd765Step(void *chip) {
    auto *h = static_cast<zphUpd765S *>(chip);
    uint32_t n = 0;
    for (unsigned u = 0; u < 4; ++u)
        if (!h->headBlock[u] && h->headUnload[u]) { --h->headUnload[u]; ++n; }
    if (h->delay) { --h->delay; return; }
    if (h->sstate == 0) {
        h->power = (h->wstate || h->rstate) ? n + 1 : n;
        return;
    }
    h->power = n + 1;
    if (h->sstate == 3) {
        h->status |= 0x80;
        h->sstate = 0;
    } else if (h->sstate == 8) {
        seekStep(h);
    } else if (h->sstate >= 17 && h->sstate <= 20) {
        transferStep(h);
    }
}

uint8_t zphUpd765In(void *chip, uint32_t reg) {
    auto *h = static_cast<zphUpd765S *>(chip);
    if (reg == 0) return h->status;
    if (reg != 1) return 0xFF;
    if (h->rstate == 17 || h->rstate == 18 || h->rstate == 21) {
        h->status &= 0x7F;
        return h->data;
    }
    if (h->rstate == 128 && h->length) {
        uint8_t v = h->buffer[h->bIndex++ & 7];
        if (--h->length == 0) {
            h->status = uint8_t((h->status & 0x0F) | 0x80);
            h->rstate = 0;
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
    if (h->wstate == 0 || h->wstate == 8) {
        if (h->rstate == 128) return;   // results still to be read
        return commandByte(h, value);
    }
    if (h->wstate == 19 || h->wstate == 20) {
        // One byte per request, into the sector being written.
        if (h->status & 0x80) {
            *h->pt++ = value;
            h->status &= 0x7F;
        }
        return;
    }
    if (h->wstate == 3) {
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
        h->sstate = 3;
        return;
    }
    if (h->wstate == 7) {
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
    h_.length = h_.delay = h_.rstate = h_.wstate = h_.sstate = 0;
    h_.command = h_.motorStatus = h_.irq = 0;
    h_.power = 0;
    for (unsigned u = 0; u < 4; ++u) h_.dpc[u] = h_.pc[u];
}

void zphUpd765::insertDisk(zphDskDecoder *disk, uint32_t inDrive) {
    if (inDrive > 3) return;
    if (disk != disks_[inDrive]) {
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
