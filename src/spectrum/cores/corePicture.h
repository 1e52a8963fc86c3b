// The picture of a run of T-states: the beam draws each T-state's two pixels
// (border, paper, or nothing in the blanking) into the frame buffer and
// the ULA fetches the paper's bitmap and attribute bytes, the border and
// the bytes latched as the real ULA latches them. A run is drawn from a Beam
// (the beam's line and T-state, the CPU countdown and where its pixels go):
//
//   Beam b{m->t, m->line, m->T, px};
//   picture<C>(m, b, count);   // b now stands past the run
//
// Whole cells of four T-states are drawn at once, whole lines whose source
// bytes have not changed since they were drawn into the same buffer are
// left as they are, and the ends of a run go T-state by T-state. Included
// by coreFrame.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "coreBeam.h"

namespace {

// The picture for `count` T-states from (line, t), with T the CPU countdown
// before the first of them. Within each aligned group of four T-states (one
// character cell, eight pixels) the beam does the same thing, so whole cells
// are drawn at once and only the ends of the run go T-state by T-state.
struct Beam {
    int t, line, T;
    uint32_t *px;
};

// Eight pixels of a cell: ink where the bitmap byte has a one.
typedef uint32_t zphPixels4 __attribute__((vector_size(16)));

// `colours` as cellColours holds them: the paper four times, then paper ^ ink.
inline void drawCell(uint32_t *px, uint8_t bitmap, const uint32_t *colours) {
    zphPixels4 lo, hi, paper, diff;
    std::memcpy(&lo, _inkMask[bitmap], sizeof lo);
    std::memcpy(&hi, _inkMask[bitmap] + 4, sizeof hi);
    std::memcpy(&paper, colours, sizeof paper);
    std::memcpy(&diff, colours + 4, sizeof diff);
    lo = paper ^ (diff & lo);
    hi = paper ^ (diff & hi);
    std::memcpy(px, &lo, sizeof lo);
    std::memcpy(px + 4, &hi, sizeof hi);
}

inline void drawCell(uint32_t *px, uint8_t bitmap, uint32_t fg, uint32_t bg) {
    const uint32_t colours[8] = {bg, bg, bg, bg, bg ^ fg, bg ^ fg, bg ^ fg, bg ^ fg};
    drawCell(px, bitmap, colours);
}

// `n` cells of one colour.
inline void fillCells(uint32_t *px, int n, uint32_t colour) {
    const zphPixels4 c = {colour, colour, colour, colour};
    for (uint32_t *end = px + 8 * n; px < end; px += 8) {
        std::memcpy(px, &c, sizeof c);
        std::memcpy(px + 4, &c, sizeof c);
    }
}

inline void fillCell(uint32_t *px, uint32_t colour) { fillCells(px, 1, colour); }

// The ink and paper of every attribute byte for the record's palette and
// flash phase, rebuilt when either changed since the last picture.
template <class Record>
inline void cellColours(Record *m) {
    const bool samePalette = std::memcmp(m->cellPalette, m->palette, sizeof m->palette) == 0;
    if (m->cellFlash == m->flash && samePalette) return;
    if (!samePalette) ++m->cellGeneration;
    std::memcpy(m->cellPalette, m->palette, sizeof m->palette);
    m->cellFlash = m->flash;
    for (int a = 0; a < 256; ++a) {
        uint32_t ink = m->palette[(a & 7) + ((a >> 3) & 8)], paper = m->palette[(a >> 3) & 15];
        if ((a & 0x80) && m->flash) std::swap(ink, paper);
        for (int k = 0; k < 4; ++k) {
            m->cellColours[a][k] = paper;
            m->cellColours[a][k + 4] = paper ^ ink;
        }
    }
}

// The line keys of the frame buffer beginning at `frame`: its slot's, or a
// new slot's (the oldest buffer's) with no line known.
template <class Record>
inline zphLineKey *lineKeys(Record *m, const uint32_t *frame) {
    for (int i = 0; i < kZphLineFrames; ++i)
        if (m->lineFrame[i] == frame) return m->lineKey[i];
    const int slot = static_cast<int>(m->lineSlot++ % kZphLineFrames);
    m->lineFrame[slot] = const_cast<uint32_t *>(frame);
    for (auto &key : m->lineKey[slot]) key.whole = key.paper = 0;
    return m->lineKey[slot];
}

// Whether 32 bytes at `a` equal those at `b`.
inline bool same32(const uint8_t *a, const uint8_t *b) {
#if defined(__SSE2__)
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + 16));
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + 16));
    return _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a0, b0), _mm_cmpeq_epi8(a1, b1))) == 0xFFFF;
#else
    return std::memcmp(a, b, 32) == 0;
#endif
}

// Whether any of 32 attribute bytes flashes (has bit 7 set).
inline bool anyFlashing(const uint8_t *attributes) {
#if defined(__SSE2__)
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(attributes));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(attributes + 16));
    return _mm_movemask_epi8(_mm_or_si128(a0, a1)) != 0;
#else
    uint8_t any = 0;
    for (int i = 0; i < 32; ++i) any |= attributes[i];
    return (any & 0x80) != 0;
#endif
}

// Whether the paper cells of a line were drawn from the bitmap and
// attribute rows given and the current cell colours.
inline bool samePaper(const zphLineKey &key, const uint8_t *bitmapRow, const uint8_t *attrRow,
                      uint32_t generation, uint8_t flash) {
    return key.paper && key.generation == generation && (key.flash == flash || !key.flashing) &&
           same32(key.bytes, bitmapRow) &&
           same32(key.bytes + 32, attrRow);
}

// `count` (a few) T-states of the picture if they draw nothing and fetch
// nothing (blanking, as at the ends of the frame, which are taken T-state
// by T-state): only the border latches move. False, and nothing done,
// otherwise.
template <class C>
inline bool quietPicture(typename C::Record *m, Beam &b, int count) {
    const auto &tables = C::tables;
    const int index = b.line * C::kLineT + b.t;
    for (int j = index; j < index + count; ++j)
        if ((j >= 4 && tables.dec[j - 4] != kDrawNothing) || tables.dec[j] == kDrawPaper) return false;
    const uint32_t border = m->border;
    uint32_t bcol = m->bcol, bl = m->bl;
    int t = b.t;
    for (int k = 0; k < count; ++k) {
        if constexpr (C::kTwoStageBorder) {
            if ((t & 3) == 2) bl = border;
            if ((t & 3) == 0) bcol = bl;
        } else {
            if ((t & 3) == 0) bcol = border;
        }
        if (++t == C::kLineT) {
            t = 0;
            ++b.line;
        }
    }
    m->bcol = bcol;
    m->bl = bl;
    b.t = t;
    b.T -= count;
    return true;
}

// A run of the picture in progress: the beam's place, the ULA's latches and
// what the run draws with, held here (not in the record, which the pixel
// stores could otherwise alias) from the start of the run to its end. The
// run goes through a line a stretch at a time, each stretch one of three
// ways: known lines (lines whose buffer already shows what they would
// draw), whole cells, or single T-states.
template <class C>
struct PictureRun {
    using Record = typename C::Record;
    static constexpr int kLineT = C::kLineT;

    static constexpr auto &tables = C::tables;

    Record *m;
    const uint8_t *screen;
    zphLineKey *keys;
    const uint32_t (*colours)[8];
    uint32_t generation;
    uint8_t flashPhase;
    uint32_t border;
    uint8_t pl, pixel, attr;
    uint32_t fg, bg, bcol, bl;
    int t, line, T, count;
    uint32_t *px;
    const uint32_t *palette;  // the record's, copied into the caller's array
    bool flash;
    // Snow needs the CPU state of each T-state: never while catching up.
    bool snowPossible;
    uint8_t al;

    [[gnu::always_inline]] PictureRun(Record *record, const Beam &b, int n, uint32_t (&paletteCopy)[16])
        : m(record) {
        screen = C::screen(m);
        keys = lineKeys(m, b.px - tables.pixelOffset[b.line * kLineT + b.t]);
        cellColours(m);
        colours = m->cellColours;
        generation = m->cellGeneration;
        flashPhase = m->flash != 0;
        border = m->border;
        pl = m->pl;
        pixel = m->pixel;
        attr = m->attr;
        fg = m->fg;
        bg = m->bg;
        bcol = m->bcol;
        bl = m->bl;
        t = b.t;
        line = b.line;
        T = b.T;
        count = n;
        px = b.px;
        std::memcpy(paletteCopy, m->palette, sizeof paletteCopy);
        palette = paletteCopy;
        flash = m->flash != 0;
        snowPossible = m->catchUp == zphCatchUp::off && C::snowPossible(m->cpu);
        al = m->al;
    }

    // The latches and the beam's place back in the record and the Beam.
    [[gnu::always_inline]] void finish(Beam &b) const {
        m->pl = pl;
        m->al = al;
        m->pixel = pixel;
        m->attr = attr;
        m->fg = fg;
        m->bg = bg;
        m->bcol = bcol;
        m->bl = bl;
        b.t = t;
        b.line = line;
        b.T = T;
        b.px = px;
    }

    [[gnu::always_inline]] void latch() {
        pl = pixel;
        al = attr;
        fg = palette[(attr & 7) + ((attr >> 3) & 8)];
        bg = palette[(attr >> 3) & 15];
        if ((attr & 0x80) && flash) std::swap(fg, bg);
    }

    [[gnu::always_inline]] void fetch() {
        const int y = line - C::kPaperLine;
        unsigned bm = tables.tLine[y] + t / 4;
        unsigned at = 6144 + (y >> 3) * 32 + t / 4;
        // Snow: an opcode fetch with I pointing at contended memory puts R
        // on the low address lines of the ULA's fetch.
        if (snowPossible && C::snowNow(m, line, t, T)) {
            const unsigned r = z80_lo(m->cpu->ir) & 0x7F;
            bm = (bm & ~0x7Fu) | r;
            at = (at & ~0x7Fu) | r;
        }
        pixel = screen[bm];
        attr = screen[at];
    }

    const uint8_t *bitmapRowOf(int y) const { return screen + tables.tLine[y]; }
    const uint8_t *attrRowOf(int y) const { return screen + 6144 + (y >> 3) * 32; }

    // Whether line l, drawn whole with the current border, would draw what
    // its buffer already shows.
    [[gnu::always_inline]] bool lineKnown(int l) const {
        const zphLineKey &k = keys[l];
        const int y = l - C::kPaperLine;
        return k.whole && k.border == border &&
               (y < 0 || y >= 192 || samePaper(k, bitmapRowOf(y), attrRowOf(y), generation, flashPhase));
    }

    // The state the paper cells of a line leave: the last latched the row's
    // last attribute.
    [[gnu::always_inline]] void afterPaper(const uint8_t *bitmaps, const uint8_t *attributes) {
        pixel = bitmaps[31];
        attr = al = attributes[31];
        pl = 0;
        bg = colours[al][0];
        fg = bg ^ colours[al][4];
    }

    // The line at `index` (paper row y, or outside the paper), known, and
    // the known ones after it: passed over as their cells would leave them,
    // the border the current one.
    [[gnu::always_inline]] void knownLines(int index, int y) {
        int n = 1;
        while (count >= (n + 1) * kLineT && line + n + 1 < C::kLines && lineKnown(line + n)) ++n;
        const int lastY = std::min(y + n - 1, 191);
        if (y < 192 && lastY >= 0) afterPaper(bitmapRowOf(lastY), attrRowOf(lastY));
        bcol = border;
        px += tables.pixelOffset[index + n * kLineT] - tables.pixelOffset[index];
        line += n;
        T -= n * kLineT;
        count -= n * kLineT;
    }

    // Whole cells from `index` (t a cell's first T-state) to the end of the
    // line or of the run: in each, the T-states t..t+3 show the cell fetched
    // at t-4, and the next cell is fetched in its first T-state.
    [[gnu::always_inline]] void cells(int index, bool paperLine, const uint8_t *bitmapRow, const uint8_t *attrRow,
                                      zphLineKey &key) {
        int cells = std::min(count, kLineT - t) >> 2;
        if constexpr (C::kTwoStageBorder) {
            // The border shown in a cell was latched at T-state 2 of the
            // cell before: after one cell it is the current border.
            bcol = bl;
            if (bl != border) cells = 1;
            bl = border;
        } else {
            bcol = border;
        }
        const uint8_t *op = tables.cellOp + (index >> 2);
        const uint8_t *run = tables.cellRun + (index >> 2);
        const int first = t >> 2;  // the column of the first cell
        int i = 0;
        // The paper of a line is drawn by its cells 1 to 32 from the
        // bytes fetched in cells 0 to 31. All of them in this run: the
        // key of the paper decides whether its pixels are already there.
        constexpr int kPaperCells = 33;
        const bool wholePaper = paperLine && first == 0 && cells >= kPaperCells;
        if (wholePaper && samePaper(key, bitmapRow, attrRow, generation, flashPhase)) {
            fillCell(px, bcol);
            px += 8 * kPaperCells;
            afterPaper(bitmapRow, attrRow);
            i = kPaperCells;
        } else if (wholePaper) {
            key.paper = 1;
            key.generation = generation;
            key.flash = flashPhase;
            key.flashing = anyFlashing(attrRow);
            std::memcpy(key.bytes, bitmapRow, 32);
            std::memcpy(key.bytes + 32, attrRow, 32);
        } else if (paperLine && first < kPaperCells && first + cells > 1) {
            key.paper = 0;
        }
        while (i < cells) {
            if (op[i] == kCellPaperAndFetch) {
                // A run of paper cells, each drawing the cell fetched
                // before it and fetching the next.
                const int end = i + std::min(static_cast<int>(run[i]), cells - i);
                do {
                    al = attr;
                    drawCell(px, pixel, colours[attr]);
                    px += 8;
                    pixel = bitmapRow[first + i];
                    attr = attrRow[first + i];
                } while (++i < end);
                pl = 0;
                bg = colours[al][0];
                fg = bg ^ colours[al][4];
                continue;
            }
            if (op[i] == kCellBorder) {
                // A run of border cells.
                const int n = std::min(static_cast<int>(run[i]), cells - i);
                fillCells(px, n, bcol);
                px += 8 * n;
                i += n;
                continue;
            }
            if (op[i] == kCellBlank) {
                // Blanking: nothing drawn, nothing fetched.
                i += std::min(static_cast<int>(run[i]), cells - i);
                continue;
            }
            const uint8_t o = op[i];
            if ((o & kCellDraws) == kCellPaper) {
                latch();
                drawCell(px, pl, fg, bg);
                pl = 0;
                px += 8;
            } else if ((o & kCellDraws) == kCellBorder) {
                fillCell(px, bcol);
                px += 8;
            }
            if (o & kCellFetch) {
                pixel = bitmapRow[first + i];
                attr = attrRow[first + i];
            }
            ++i;
        }
        t += 4 * cells;
        T -= 4 * cells;
        count -= 4 * cells;
    }

    // The one T-state at `index`: the border latches, its two pixels and,
    // in a cell's first T-state on the paper, the fetch.
    [[gnu::always_inline]] void tState(int index, zphLineKey &key) {
        --T;
        if constexpr (C::kTwoStageBorder) {
            if ((t & 3) == 2) bl = border;
            if ((t & 3) == 0) bcol = bl;
        } else {
            if ((t & 3) == 0) bcol = border;
        }
        if (index >= 4) {
            const uint8_t a = tables.dec[index - 4];
            if (a == kDrawPaper) {
                key.paper = 0;
                if ((t & 3) == 0) latch();
                px[0] = (pl & 0x80) ? fg : bg;
                px[1] = (pl & 0x40) ? fg : bg;
                pl = static_cast<uint8_t>(pl << 2);
                px += 2;
            } else if (a == kDrawBorder) {
                px[0] = px[1] = bcol;
                px += 2;
            }
        }
        if ((t & 3) == 0 && tables.dec[index] == kDrawPaper) fetch();
        ++t;
        --count;
    }

    // The whole run, a stretch at a time.
    [[gnu::always_inline]] void draw() {
        while (count > 0) {
            const int index = line * kLineT + t;
            const int y = line - C::kPaperLine;
            const bool paperLine = y >= 0 && y < 192;
            const uint8_t *bitmapRow = paperLine ? bitmapRowOf(y) : screen;
            const uint8_t *attrRow = paperLine ? attrRowOf(y) : screen;
            zphLineKey &key = keys[line];
            // A whole line (not the frame's last, whose end has no offset)
            // drawn in one run of cells: its key decides whether its pixels
            // are already there. Any other drawing on a line forgets that
            // its border is known.
            bool known = false;
            if (t == 0 && count >= kLineT && line + 1 < C::kLines && !snowPossible &&
                (!C::kTwoStageBorder || bl == border)) {
                known = lineKnown(line);
                key.whole = 1;
                key.border = border;
            } else {
                key.whole = 0;
            }
            if (known) knownLines(index, y);
            else if ((t & 3) == 0 && count >= 4 && !snowPossible) cells(index, paperLine, bitmapRow, attrRow, key);
            else tState(index, key);
            if (t == kLineT) {
                t = 0;
                ++line;
            }
        }
    }
};

template <class C>
inline void picture(typename C::Record *m, Beam &b, int count) {
    constexpr int kQuietMost = 8;
    if (count <= kQuietMost && quietPicture<C>(m, b, count)) return;
    static_assert(C::kLines <= kZphLineKeys, "a key for every line");
    uint32_t palette[16];
    PictureRun<C> run(m, b, count, palette);
    run.draw();
    run.finish(b);
}

}  // namespace
