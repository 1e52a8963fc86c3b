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

// The main status register (register 0).
inline constexpr uint8_t kZphMsrSeeking = 0x0F;      // D0B-D3B: bit u while unit u seeks
inline constexpr uint8_t kZphMsrBusy = 0x10;         // CB: a command is under way
inline constexpr uint8_t kZphMsrExecution = 0x20;    // EXM: the execution phase (no DMA here)
inline constexpr uint8_t kZphMsrToProcessor = 0x40;  // DIO: the processor reads the data register
inline constexpr uint8_t kZphMsrRequest = 0x80;      // RQM: the data register is ready

// Status register 0 (results of the transfers, READ ID, FORMAT TRACK and
// SENSE INTERRUPT STATUS). Its top two bits are the interrupt code.
inline constexpr uint8_t kZphSt0Unit = 0x03;            // US1-US0
inline constexpr uint8_t kZphSt0Head = 0x04;            // HD
inline constexpr uint8_t kZphSt0NotReady = 0x08;        // NR
inline constexpr uint8_t kZphSt0EquipmentCheck = 0x10;  // EC: no track 0 after RECALIBRATE's steps
inline constexpr uint8_t kZphSt0SeekEnd = 0x20;         // SE
inline constexpr uint8_t kZphSt0Code = 0xC0;            // IC: the interrupt code
inline constexpr uint8_t kZphSt0Abnormal = 0x40;        // IC 01: abnormal termination
inline constexpr uint8_t kZphSt0Invalid = 0x80;         // IC 10: invalid command
inline constexpr uint8_t kZphSt0ReadyChanged = 0xC0;    // IC 11: a drive's ready line changed

// Status register 1.
inline constexpr uint8_t kZphSt1MissingAddressMark = 0x01;  // MA
inline constexpr uint8_t kZphSt1NotWritable = 0x02;         // NW: the disk is write-protected
inline constexpr uint8_t kZphSt1NoData = 0x04;              // ND: no such sector
inline constexpr uint8_t kZphSt1Overrun = 0x10;             // OR: the processor missed a byte
inline constexpr uint8_t kZphSt1DataError = 0x20;           // DE: CRC error in the ID or the data

// Status register 2.
inline constexpr uint8_t kZphSt2ScanNotSatisfied = 0x04;  // SN
inline constexpr uint8_t kZphSt2ScanEqualHit = 0x08;      // SH: every byte compared equal
inline constexpr uint8_t kZphSt2DataErrorInData = 0x20;   // DD: CRC error in the data
inline constexpr uint8_t kZphSt2ControlMark = 0x40;       // CM: a deleted data address mark

// Status register 3 (SENSE DRIVE STATUS), whose bits the units' `dstatus`
// keep beside their seek bits.
inline constexpr uint8_t kZphSt3TwoSided = 0x08;        // TS
inline constexpr uint8_t kZphSt3Track0 = 0x10;          // T0
inline constexpr uint8_t kZphSt3Ready = 0x20;           // RY
inline constexpr uint8_t kZphSt3WriteProtected = 0x40;  // WP
inline constexpr uint8_t kZphSt3Fault = 0x80;           // FT

// A unit's `dstatus`: its seek bits and the drive's ST3 bits. A connected
// drive (enableDrive) sets the WP bit: SENSE DRIVE STATUS reports it for a
// drive without a disk.
inline constexpr uint8_t kZphDriveSeeking = 0x01;        // a SEEK or RECALIBRATE steps it
inline constexpr uint8_t kZphDriveRecalibrating = 0x02;  // that is a RECALIBRATE (which ends on track 0)
inline constexpr uint8_t kZphDriveSeekBits = kZphDriveSeeking | kZphDriveRecalibrating;
inline constexpr uint8_t kZphDriveConnected = kZphSt3WriteProtected;

// The command codes (the first byte's low five bits) and the first byte's
// flags.
inline constexpr uint8_t kZphCmdReadTrack = 0x02;
inline constexpr uint8_t kZphCmdSpecify = 0x03;
inline constexpr uint8_t kZphCmdSenseDriveStatus = 0x04;
inline constexpr uint8_t kZphCmdWriteData = 0x05;
inline constexpr uint8_t kZphCmdReadData = 0x06;
inline constexpr uint8_t kZphCmdRecalibrate = 0x07;
inline constexpr uint8_t kZphCmdSenseInterruptStatus = 0x08;
inline constexpr uint8_t kZphCmdWriteDeletedData = 0x09;
inline constexpr uint8_t kZphCmdReadId = 0x0A;
inline constexpr uint8_t kZphCmdReadDeletedData = 0x0C;
inline constexpr uint8_t kZphCmdFormatTrack = 0x0D;
inline constexpr uint8_t kZphCmdSeek = 0x0F;
inline constexpr uint8_t kZphCmdScanEqual = 0x11;
inline constexpr uint8_t kZphCmdScanLowOrEqual = 0x19;
inline constexpr uint8_t kZphCmdScanHighOrEqual = 0x1D;
inline constexpr uint8_t kZphCmdInvalid = 0x1F;     // no command: what a refused byte becomes
inline constexpr uint8_t kZphCmdCode = 0x1F;        // the code's bits
inline constexpr uint8_t kZphCmdSkip = 0x20;        // SK: pass over sectors of the other mark
inline constexpr uint8_t kZphCmdMfm = 0x40;         // MF: double density
inline constexpr uint8_t kZphCmdMultiTrack = 0x80;  // MT: go on from head 0 to head 1

// The controller's phases. Three fields hold them, each for one side of the
// chip: `rstate` says what a read of the data register gives, `wstate` what a
// write of it does, `sstate` what the controller's own steps do. A phase that
// concerns two sides is in both (a read sector's bytes: rstate and sstate).
// Snapshots store these numbers: the values stay as they are.
enum class zphUpd765Phase : uint32_t {
    idle = 0,        // nothing under way: a write is a command byte
    formatIds = 3,   // FORMAT TRACK: wstate takes the next sector's C, H, R,
                     // N; sstate paces the sector before
    parameters = 7,  // wstate: a command's parameter bytes
    seek = 8,        // wstate: a seek runs on, a write is a command byte
                     // (SEEK, RECALIBRATE, SENSE INTERRUPT only); sstate:
                     // the heads step
    read = 17,       // READ DATA (rstate, sstate): a sector, more follow
    readLast = 18,   // READ DATA or READ TRACK: the last sector
    write = 19,      // WRITE DATA (wstate, sstate): a sector, more follow
    writeLast = 20,  // WRITE DATA: the last sector
    readTrack = 21,  // READ TRACK (rstate, sstate): a sector, more follow
    scan = 22,       // SCAN (wstate, sstate): a sector, more follow
    scanLast = 23,   // SCAN: the last sector
    result = 128,    // rstate: result bytes to be read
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
    zphUpd765Phase rstate;
    zphUpd765Phase wstate;
    zphUpd765Phase sstate;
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
inline bool zphUpd765Seeking(const zphUpd765S *h) { return h->sstate == zphUpd765Phase::seek; }
// Whether the controller's steps move something (a seek's heads, a
// transfer's bytes, a format's pacing) once its delay has run out; while
// not, a step only counts down its head-unload timers.
inline bool zphUpd765Stepping(const zphUpd765S *h) { return h->sstate != zphUpd765Phase::idle; }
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
