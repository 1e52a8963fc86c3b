// The +3 core: the +2A core's frame, paging, contention and sound path with
// the uPD765 floppy controller behind ports 0x2FFD (main status) and 0x3FFD
// (data), the disk motor on port 0x1FFD bit 3 (switched even while the
// paging is locked), the controller clocked every T-state after the tape and
// before the CPU, the drive lights' T-state counts, and the drive motor's hum
// and the head's seek clicks mixed into the sound. Used by the +3 4.0 and
// 4.1 (English and Spanish) and the +3E.
#pragma once

#include <cstddef>
#include <cstdint>

#include "spectrum/zphSpectrumRecord.h"

// Builds the core's tables and makes room for the drive sounds; runs once
// per process, safe from any thread.
void initPlus3();

// The looped drive sounds, mono 16-bit samples at the output rate (one per
// stereo pair of the audio buffer, 3840 a frame). Their samples are drawn
// the first time a motor turns on (by its port, or at a frame that starts
// with it on), before they are first mixed.
struct zphDriveSound {
    int16_t *first;
    int16_t *last;  // one past the end
};
zphDriveSound sPlus3_motorSound();
zphDriveSound sPlus3_seekSound();

// Mixer outputs (count of them, in stereo pairs; an odd last one is left
// alone) stored as 16-bit samples with drive[k] added to both of pair k, as
// the +3 stores its sound while the motor runs: each output times 28672,
// bounded to +-131072 (a NaN to the top), truncated, plus the drive,
// saturated.
void sPlus3_withDriveSamples(int16_t *out, const double *mixed, int count, const int32_t *drive);
// As sPlus3_withDriveSamples for `pairs` stereo pairs whose outputs are all
// left and right, with motor[k] plus (unless seek is null) seek[k] as the
// drive of pair k.
void sPlus3_withDriveHeld(int16_t *out, double left, double right, int pairs, const int16_t *motor,
                          const int16_t *seek);

// Applies the paging of a 0x7FFD and a 0x1FFD value (the lock is the
// caller's concern) and installs the matching memory write function.
void sPlus3_memoryConfig(_spectrumPlus3 *machine, uint8_t memory7f, uint8_t memory1f);

// CPU callbacks (memory reads are s48k_get; internal and I/O cycles are not
// contended: sPlus2A_contentionIO).
void sPlus3_set(_z80 *cpu, uint16_t address, uint8_t value);
unsigned sPlus3_contention(_z80 *cpu, uint16_t address);
uint8_t sPlus3_in(_z80 *cpu, uint16_t port);
void sPlus3_out(_z80 *cpu, uint16_t port, uint8_t value);
// The AY's port inputs: the 128K's floating-bus rule.
uint8_t sPlus3_AYin(_zphAY3819XT *ay);

uint32_t *stepPlus3(_spectrum *machine, bool fast, uint32_t *pixels);
uint32_t *framePlus3(_spectrum *machine, bool fast, uint32_t *pixels);
