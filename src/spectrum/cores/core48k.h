// The 48K core: the ULA's frame timing, memory and I/O contention, memory
// access, the ULA and Kempston ports, the floating bus, the interrupt line and
// the per-T-state step that drives the tape, the CPU, the beeper and the
// picture. Used by the 48K, issue 2, +, 16K and 16K issue 2 models; the later
// families reuse its memory access, interrupt byte, tables and renderer.
#pragma once

#include <cstdint>

#include "spectrum/zphSpectrumRecord.h"

inline constexpr int k48kLines = 312;
inline constexpr int k48kLineT = 224;
inline constexpr int k48kFrameT = k48kLines * k48kLineT;  // 69,888
inline constexpr double k48kSampleT = 18.2;               // T-states per sample
inline constexpr int k48kIntT = 32;                        // T-states of the interrupt

// Builds the core's tables; runs once per process, safe from any thread.
void init48k();

// What the beam does at (line * 224 + t): 0 blanking, 1 border, 2 paper.
const uint8_t *s48k_decTable();
// Extra T-states of a contended access starting at (line * 224 + t).
const uint8_t *s48k_contentionTable();
// Screen offset of the bitmap row of paper line y (0..191).
const uint16_t *s48k_lineTable();
// Offset in the 384 x 288 frame of the pixels drawn at (line * 224 + t), or
// the offset of the next pixels drawn when that T-state draws none.
int s48k_pixelOffset(int line, int t);

// CPU callbacks.
uint8_t s48k_get(_z80 *cpu, uint16_t address);
void s48k_set(_z80 *cpu, uint16_t address, uint8_t value);
uint8_t s16k_get(_z80 *cpu, uint16_t address);
void s16k_set(_z80 *cpu, uint16_t address, uint8_t value);
unsigned s48k_contention(_z80 *cpu, uint16_t address);
unsigned s48k_contentionIO(_z80 *cpu, uint16_t port);
uint8_t s48k_in(_z80 *cpu, uint16_t port);
uint8_t s48kIssue2_in(_z80 *cpu, uint16_t port);
void s48k_out(_z80 *cpu, uint16_t port, uint8_t value);
uint8_t s48k_busInt(_z80 *cpu);
uint8_t floatingBus48k(_z80 *cpu);

// Machine steps: one T-state, and the rest of the current frame.
uint32_t *step48k(_spectrum *machine, bool fast, uint32_t *pixels);
uint32_t *frame48k(_spectrum *machine, bool fast, uint32_t *pixels);

// Draws a whole frame of a 6912-byte screen image with the given border
// colour index, without running the CPU.
void snap48k(const _spectrum *machine, uint32_t *pixels, const uint8_t *screen, uint8_t border);
