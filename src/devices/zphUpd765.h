// The uPD765A floppy disc controller of the +3 family, as the ROM and
// programs see it: the main status register (register 0) and the data
// register (register 1), the command, execution and result phases, seeks
// with step-rate timing. It works on the disks only through the callbacks
// of their records (zphDskS).
//
// Reset, disks in and out with the ready-change interrupt,
// SPECIFY, SENSE INTERRUPT STATUS, SENSE DRIVE STATUS, RECALIBRATE, SEEK,
// READ ID, READ DATA, READ DELETED DATA, WRITE DATA, WRITE DELETED DATA,
// READ TRACK, SCAN EQUAL, SCAN LOW OR EQUAL, SCAN HIGH OR EQUAL, FORMAT
// TRACK and the invalid command. A seek always completes: the head steps to
// the asked cylinder whether or not the image holds it (the drive moves; only
// reads there find nothing). Transfers move at most the bytes the sector
// stores, and a missed byte (overrun) ends the command at once with abnormal
// termination. FORMAT TRACK makes at most 29 sectors of at most 32 KB (the
// disk record bounds them). A disk taken out or changed while a command
// works on its unit ends that command (ready changed, ST0 0xC0).
//
// Scans compare the processor's bytes with the sector's as the data sheet
// has it: SCAN LOW OR EQUAL is satisfied while disk <= processor, SCAN HIGH
// OR EQUAL while disk >= processor, 0xFF on either side matches anything.
// The first satisfying sector ends the command with its ID in the result
// (ST2 0x08 when every byte was equal); none up to EOT gives ST2 0x04.
//
// READ TRACK reads EOT sectors in their stored order whatever their IDs;
// an ID unlike the asked C, H, R, N sets ND (ST1 0x04), a data error sets
// DE/DD, and either makes the termination abnormal.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "media/disk/zphDskDecoder.h"
#include "zphDevice.h"

// The controller's phases. Three fields hold them, each for one side of the
// chip: `rstate` says what a read of the data register gives, `wstate` what a
// write of it does, `sstate` what the controller's own steps do. A phase that
// concerns two sides is in both (a read sector's bytes: rstate and sstate).
// Snapshots store these numbers: the values stay as they are.
enum : uint32_t {
    kZphUpd765Idle = 0,        // nothing under way: a write is a command byte
    kZphUpd765FormatIds = 3,   // FORMAT TRACK: wstate takes the next sector's
                               // C, H, R, N; sstate paces the sector before
    kZphUpd765Parameters = 7,  // wstate: a command's parameter bytes
    kZphUpd765Seek = 8,        // wstate: a seek runs on, a write is a command
                               // byte (SEEK, RECALIBRATE, SENSE INTERRUPT
                               // only); sstate: the heads step
    kZphUpd765Read = 17,       // READ DATA (rstate, sstate): a sector, more follow
    kZphUpd765ReadLast = 18,   // READ DATA or READ TRACK: the last sector
    kZphUpd765Write = 19,      // WRITE DATA (wstate, sstate): a sector, more follow
    kZphUpd765WriteLast = 20,  // WRITE DATA: the last sector
    kZphUpd765ReadTrack = 21,  // READ TRACK (rstate, sstate): a sector, more follow
    kZphUpd765Scan = 22,       // SCAN (wstate, sstate): a sector, more follow
    kZphUpd765ScanLast = 23,   // SCAN: the last sector
    kZphUpd765Result = 128,    // rstate: result bytes to be read
};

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
    // Bit u: unit u's head-unload timer runs (headUnload[u] is not 0 and
    // headBlock[u] is clear).
    uint8_t timers;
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
    // The sector being transferred and where its data came from: `pt` runs
    // from `xferBase` (the sector's data, one copy of a weak sector, or the
    // disk's scratch copy of a data-error sector). Unit, head and cylinder
    // are those it was found at.
    zphDskSectorInfoS *xferSector;
    uint8_t *xferBase;
    uint8_t xferUnit, xferSide, xferCylinder;
};

void zphUpd765Step(void *chip);
// Exactly n calls of zphUpd765Step, in bulk while nothing but timers runs.
void zphUpd765Advance(void *chip, uint32_t n);
// n calls of zphUpd765Step as a machine clocks the controller: a step with
// the controller unpowered does nothing. Each step after which a light of
// drive A (units 0 and 2) or B (units 1 and 3) is on adds 1 to *lightA or
// *lightB.
void zphUpd765Run(void *chip, uint32_t n, uint32_t *lightA, uint32_t *lightB);
// Register 0 (the main status) or 1 (data); other registers read 0xFF.
uint8_t zphUpd765In(void *chip, uint32_t reg);
// What a read of register 0 returns.
inline uint8_t zphUpd765Status(const zphUpd765S *h) { return h->status; }
// Whether the heads of a drive step in a seek (the drive clicks).
inline bool zphUpd765Seeking(const zphUpd765S *h) { return h->sstate == kZphUpd765Seek; }
// Whether the controller's steps move something (a seek's heads, a
// transfer's bytes, a format's pacing) once its delay has run out; while
// not, a step only counts down its head-unload timers.
inline bool zphUpd765Stepping(const zphUpd765S *h) { return h->sstate != kZphUpd765Idle; }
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

    // The controller's state as plain numbers, at an instruction boundary:
    // registers, phases, timers, cylinders, lights, the interrupt, and a
    // transfer in progress as the identity of its sector and the byte
    // offset in it ("transfer": kind, unit, head, cylinder, C, H, R, N,
    // index in the track, offset, last byte of a data-error copy).
    std::map<std::string, std::vector<int>> snapshotUpd765() const;
    // Loads such a map, checking every value: widths are masked, states
    // outside the chip's (or that do not go together as the chip's do) are
    // idle, timers are bounded; the main status register, the drives' busy
    // bits and the clock's need follow the phase. A transfer continues
    // when its sector is found on the disk now in the unit; otherwise the
    // command ends with abnormal termination. The disks, and each unit's
    // connected and ready bits, stay as they are.
    void loadUpd765(const std::map<std::string, std::vector<int>> &snapshot);

private:
    zphDskDecoder *disks_[4] = {};
    zphUpd765S h_{};
};
