// The 128K core: the 128K ULA's frame (311 lines of 228 T-states at
// 3.5469 MHz), the paging port 0x7FFD with its lock, the contention of the
// odd RAM banks, the AY-3-8912's ports, the floating bus and the per-T-state
// step with the AY clocked every other T-state and four sound channels. Used
// by the 128K, 128K Spanish, +2, +2 French and +2 Spanish models.
#pragma once

#include <cstdint>

#include "spectrum/zphSpectrumRecord.h"

inline constexpr int k128kLines = 311;
inline constexpr int k128kLineT = 228;
inline constexpr int k128kFrameT = k128kLines * k128kLineT;  // 70,908
inline constexpr double k128kSampleT = 18.465625;            // T-states per sample
inline constexpr int k128kIntT = 36;                          // T-states of the interrupt

// Builds the core's tables; runs once per process, safe from any thread.
void init128k();

// Extra T-states of a contended access starting at (line * 228 + t).
const uint8_t *s128k_contentionTable();
// Offset in the 384 x 288 frame of the pixels drawn at (line, t).
int s128k_pixelOffset(int line, int t);

// The paging register 0x7FFD: RAM bank at 0xC000 (bits 0-2), screen in
// bank 7 (bit 3), ROM 1 (bit 4); the lock (bit 5) is the caller's concern.
void s128k_page(_spectrum128 *machine, uint8_t value);

// CPU callbacks (memory reads are s48k_get).
void s128k_set(_z80 *cpu, uint16_t address, uint8_t value);
unsigned s128k_contention(_z80 *cpu, uint16_t address);
unsigned s128k_contentionIO(_z80 *cpu, uint16_t port);
uint8_t s128k_in(_z80 *cpu, uint16_t port);
void s128k_out(_z80 *cpu, uint16_t port, uint8_t value);
uint8_t floatingBus128k(_z80 *cpu);
// The AY's port inputs: the floating bus of the machine its tag points to.
uint8_t s128k_AYin(_zphAY3819XT *ay);

// Machine steps: one T-state, and the rest of the current frame.
uint32_t *step128k(_spectrum *machine, bool fast, uint32_t *pixels);
uint32_t *frame128k(_spectrum *machine, bool fast, uint32_t *pixels);
