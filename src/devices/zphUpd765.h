// The uPD765A floppy disc controller of the +3 family, as the ROM and
// programs see it: the main status register (register 0) and the data
// register (register 1), the command, execution and result phases, seeks
// with step-rate timing. It works on the disks only through the callbacks
// of their records (zphDskS).
//
// Built so far: reset, disks in and out with the ready-change interrupt,
// SPECIFY, SENSE INTERRUPT STATUS, SENSE DRIVE STATUS, RECALIBRATE, SEEK,
// READ ID, READ DATA, READ DELETED DATA, WRITE DATA, WRITE DELETED DATA,
// FORMAT TRACK and the invalid command. A seek always completes: the head steps to the asked
// cylinder whether or not the image holds it (the drive moves; only reads
// there find nothing). Transfers move at most the bytes the sector stores,
// and a missed byte (overrun) ends the command with abnormal termination.
// FORMAT TRACK makes at most 29 sectors of at most 32 KB (the disk record
// bounds them). READ TRACK and SCAN answer as invalid for now.
#pragma once

#include <cstdint>

#include "disk/zphDskDecoder.h"
#include "zphDevice.h"

struct zphUpd765S {
    _zphDeviceT handle;
    zphDskS *disks[4];
    uint8_t status;
    uint8_t data;
    uint8_t buffer[8];
    uint8_t pc[4];
    uint8_t dpc[4];
    uint32_t headUnload[4];
    bool headBlock[4];
    uint8_t dstatus[4];
    uint8_t rstatus[4];
    uint8_t bIndex;
    uint8_t lastPCN;
    uint8_t *pt;
    uint32_t length;
    zphDskTrackS *formatingTrack;
    uint32_t flength, fdrive, findex, fside;
    uint32_t rtrackI;
    uint32_t idleTicks;
    uint32_t delay;
    uint32_t rstate;
    uint32_t wstate;
    uint32_t sstate;
    uint8_t command;
    uint32_t hut, srt, hlt;
    uint32_t mode;
    uint32_t next;
    uint8_t motorStatus;
    uint8_t led[4];
    uint8_t irq;
    uint32_t power;
};

void zphUpd765Step(void *chip);
uint8_t zphUpd765In(void *chip, uint32_t reg);
void zphUpd765Out(void *chip, uint32_t reg, uint8_t value);

class zphUpd765 : public zphDevice {
public:
    zphUpd765();
    void reset() override;
    // A disk (or null) into unit 0-3; a change raises the ready-change interrupt.
    void insertDisk(zphDskDecoder *disk, uint32_t inDrive);
    void enableDrive(uint32_t unit);
    void disableDrive(uint32_t unit);
    zphUpd765S *record() { return &h_; }

private:
    zphDskDecoder *disks_[4] = {};
    zphUpd765S h_{};
};
