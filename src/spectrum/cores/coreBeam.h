// The beam of a core's frame, over the model's frame geometry (lines of
// LineT T-states): what the beam does in each T-state and each cell of four,
// the contention of each T-state, and where each T-state's pixels go in the
// frame buffer. The tables are built once per process:
//
//   static zphFrameTables<kLines, kLineT> tables;     // in the core's traits
//   tables.buildOnce(kPaperLine, kFirstContended, kPattern);
//   tables.contention[beamIndex(cpu)];                // a delay at the CPU's step
//
// and endFrame puts the beam back at the frame's start. Included by
// coreFrame.h; everything here has internal linkage.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <mutex>

#include "z80_run_bus.h"
#include "devices/zphAudioMixer.h"
#include "spectrum/zphSpectrumRecord.h"

namespace {

// Whether the core has a device clocked every T-state (see coreFrame.h).
template <class C>
constexpr bool coreHasFdc() {
    if constexpr (requires { C::kFdc; }) return C::kFdc;
    else return false;
}

// For each bitmap byte, the eight pixel masks (all ones for ink).
uint32_t _inkMask[256][8];
std::once_flag inkMaskOnce;

// Where the accesses of the CPU may be delayed: from the first contended
// T-state, a window of kDelayWidth T-states in each of kDelayRows lines.
constexpr int kDelayRows = 192, kDelayWidth = 128;

// What the beam does in a T-state (the `dec` table).
enum BeamDraw : uint8_t {
    kDrawNothing = 0,  // blanking
    kDrawBorder = 1,
    kDrawPaper = 2,
};

// What the beam does in a cell of four T-states (the `cellOp` table): what
// it draws there (the BeamDraw of the T-states four before, in the low two
// bits) and whether the ULA fetches a cell's bitmap and attribute.
enum CellOp : uint8_t {
    kCellBlank = kDrawNothing,                     // 0: nothing drawn or fetched
    kCellBorder = kDrawBorder,                     // 1
    kCellPaper = kDrawPaper,                       // 2: the cell fetched before drawn
    kCellDraws = 3,                                // the drawing's bits
    kCellFetch = 4,                                // 4: a cell fetched
    kCellPaperAndFetch = kCellPaper | kCellFetch,  // 6: paper drawn and the next cell fetched
};

template <int Lines, int LineT>
struct zphFrameTables {
    static constexpr int kFrameT = Lines * LineT;
    uint16_t tLine[192];
    uint8_t dec[kFrameT];         // a BeamDraw
    uint8_t contention[kFrameT];  // extra T-states of an access starting there
    int32_t pixelOffset[kFrameT];
    // For each cell of four T-states, a CellOp.
    uint8_t cellOp[kFrameT / 4];
    // For each cell, how many cells from it to the end of its line have the
    // same cellOp (at least 1).
    uint8_t cellRun[kFrameT / 4];
    std::once_flag once;

    // The beam: 48 border lines above and below the paper, 32 border T-states
    // (64 pixels) each side; the left border of a line is drawn at the end of
    // the line before.
    void build(int paperLine, int firstContended, const int (&pattern)[8]) {
        std::call_once(inkMaskOnce, [] {
            for (int v = 0; v < 256; ++v)
                for (int i = 0; i < 8; ++i) _inkMask[v][i] = (v & (0x80 >> i)) ? 0xFFFFFFFFu : 0;
        });
        for (int y = 0; y < 192; ++y)
            tLine[y] = static_cast<uint16_t>(2048 * (y >> 6) + 32 * ((y >> 3) & 7) + 256 * (y & 7));
        for (int line = 0; line < Lines; ++line) {
            for (int t = 0; t < LineT; ++t) {
                uint8_t d = kDrawNothing;
                if (t >= LineT - 32 && line >= paperLine - 49 && line <= paperLine + 238) d = kDrawBorder;
                if (t < 160 && line >= paperLine - 48 && line <= paperLine + 239) d = kDrawBorder;
                if (t < 128 && line >= paperLine && line <= paperLine + 191) d = kDrawPaper;
                dec[line * LineT + t] = d;
            }
        }
        std::fill(std::begin(contention), std::end(contention), 0);
        for (int row = 0; row < kDelayRows; ++row) {
            const int start = firstContended + row * LineT;
            for (int i = 0; i < kDelayWidth; ++i) contention[start + i] = static_cast<uint8_t>(pattern[i & 7]);
        }
        for (int c = 0; c < kFrameT / 4; ++c) {
            const int i = 4 * c;
            const uint8_t shown = i >= 4 ? dec[i - 4] : uint8_t{kDrawNothing};
            cellOp[c] = static_cast<uint8_t>(shown | (dec[i] == kDrawPaper ? kCellFetch : kCellBlank));
        }
        static_assert(LineT % 4 == 0, "a line holds whole cells");
        constexpr int kLineCells = LineT / 4;
        for (int c = kFrameT / 4 - 1; c >= 0; --c) {
            const bool last = (c + 1) % kLineCells == 0;
            cellRun[c] = static_cast<uint8_t>(!last && cellOp[c + 1] == cellOp[c] ? cellRun[c + 1] + 1 : 1);
        }
        // The pixels of the T-state at index i are drawn when the beam stands
        // four T-states later; count the drawing T-states before each one.
        int offset = 0;
        for (int i = 0; i < kFrameT; ++i) {
            const int shown = i - 4;
            pixelOffset[i] = offset;
            if (shown >= 0 && dec[shown] != kDrawNothing) offset += 2;
        }
    }
    void buildOnce(int paperLine, int firstContended, const int (&pattern)[8]) {
        std::call_once(once, [&] { build(paperLine, firstContended, pattern); });
    }
};

// The frame T-state of the CPU's current step: the machine sets the CPU's
// clock before each step, and the whole-instruction path keeps it running.
inline int beamIndex(const _z80 *cpu) { return static_cast<int>(cpu->clock); }

// The beam back at the frame's start once its last T-state is done.
template <class C, bool fast>
inline void endFrame(typename C::Record *m) {
    m->t = 0;
    m->line = 0;
    m->soundIndex = 0;
    m->soc = 0;
    m->so = 0;
    if (++m->frame % 16 == 0) m->flash = !m->flash;
    if constexpr (!fast) m->mixer->reset(m->mixer);
}


}  // namespace
