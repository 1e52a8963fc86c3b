// The +2A core: the 128K frame and sound path with the +2A gate array's
// differences: the paging port 0x1FFD with four special all-RAM
// configurations, four ROMs, the contention pattern 1, 0, 7, 6, 5, 4, 3, 2
// on banks 4 to 7, no I/O or internal-cycle contention, no floating bus on
// the ports and no snow. Used by the +2A 4.0 and 4.1 (English and Spanish)
// and the +2E; the +3 family's core adds its floppy controller on the same
// machinery (corePlus2AFamily.h).
#pragma once

#include <cstdint>

#include "spectrum/zphSpectrumRecord.h"

inline constexpr int kPlus2AIntT = 32;  // T-states of the interrupt

// Builds the core's tables; runs once per process, safe from any thread.
void initPlus2A();
const uint8_t *sPlus2A_contentionTable();

// Applies the paging of a 0x7FFD and a 0x1FFD value (the lock is the
// caller's concern) and installs the matching memory write function.
void sPlus2A_memoryConfig(_spectrumPlus2A *machine, uint8_t memory7f, uint8_t memory1f);

// CPU callbacks (memory reads are s48k_get).
void sPlus2A_set(_z80 *cpu, uint16_t address, uint8_t value);
unsigned sPlus2A_contention(_z80 *cpu, uint16_t address);
unsigned sPlus2A_contentionIO(_z80 *cpu, uint16_t port);  // always 0
uint8_t sPlus2A_in(_z80 *cpu, uint16_t port);
void sPlus2A_out(_z80 *cpu, uint16_t port, uint8_t value);
// The AY's port inputs: the 128K's floating-bus rule.
uint8_t sPlus2A_AYin(_zphAY3819XT *ay);

uint32_t *stepPlus2A(_spectrum *machine, bool fast, uint32_t *pixels);
uint32_t *framePlus2A(_spectrum *machine, bool fast, uint32_t *pixels);
