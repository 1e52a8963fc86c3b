#include "core48k.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tape/zphTapeBlocks.h"
#include "z80_run_bus.h"
#include "zphAudioMixer.h"

namespace {

// Contention delay by position within each group of 8 T-states.
constexpr int _cPattern[8] = {6, 5, 4, 3, 2, 1, 0, 0};
// Beeper output level by mic + 2 * (ear or tape level).
constexpr double _soundLevel[4] = {0.1029023746701847, 0.20316622691292877, 0.9656992084432718,
                                   1.0};

uint16_t _tLine[192];
// For each bitmap byte, the eight pixel masks (all ones for ink).
uint32_t _inkMask[256][8];
uint8_t _dec[k48kFrameT];
uint8_t _contention[k48kFrameT];
int32_t _pixelOffset[k48kFrameT];
// For each cell of four T-states: what the beam draws in it (0 nothing,
// 1 border, 2 paper; bits 0-1) and whether the ULA fetches a cell (bit 2).
uint8_t _cellOp[k48kFrameT / 4];
std::once_flag tablesOnce;

void buildTables() {
    for (int v = 0; v < 256; ++v)
        for (int i = 0; i < 8; ++i) _inkMask[v][i] = (v & (0x80 >> i)) ? 0xFFFFFFFFu : 0;
    for (int y = 0; y < 192; ++y)
        _tLine[y] = static_cast<uint16_t>(2048 * (y >> 6) + 32 * ((y >> 3) & 7) + 256 * (y & 7));
    for (int line = 0; line < k48kLines; ++line) {
        for (int t = 0; t < k48kLineT; ++t) {
            uint8_t d = 0;
            if (t >= 192 && line >= 15 && line <= 302) d = 1;       // left border of the next line
            if (t < 160 && line >= 16 && line <= 303) d = 1;        // border, right border
            if (t < 128 && line >= 64 && line <= 255) d = 2;        // paper
            _dec[line * k48kLineT + t] = d;
        }
    }
    std::fill(std::begin(_contention), std::end(_contention), 0);
    for (int line = 64; line <= 255; ++line) {
        const int start = line * k48kLineT - 1;  // T-state 223 of the line before
        for (int i = 0; i < 128; ++i) _contention[start + i] = static_cast<uint8_t>(_cPattern[i & 7]);
    }
    for (int c = 0; c < k48kFrameT / 4; ++c) {
        const int i = 4 * c;
        _cellOp[c] = static_cast<uint8_t>((i >= 4 ? _dec[i - 4] : 0) | (_dec[i] == 2 ? 4 : 0));
    }
    // The pixels of the T-state at index i are drawn when the beam stands
    // four T-states later; count the drawing T-states before each one.
    int offset = 0;
    for (int i = 0; i < k48kFrameT; ++i) {
        const int shown = i - 4;
        _pixelOffset[i] = offset;
        if (shown >= 0 && _dec[shown] != 0) offset += 2;
    }
}

inline _spectrum *machineOf(_z80 *cpu) { return static_cast<_spectrum *>(cpu->owner); }

// The frame T-state of the CPU's current step: the machine sets the CPU's
// clock before each step, and the whole-instruction path keeps it running.
inline int beamIndex(const _z80 *cpu) { return static_cast<int>(cpu->clock); }

inline int advance(int index, int k) {
    index += k;
    return index >= k48kFrameT ? index - k48kFrameT : index;
}

inline uint8_t floatingBus(const _spectrum *m) {
    const int now = beamIndex(m->cpu);
    const int y = now / k48kLineT - 64;
    const int a = now % k48kLineT + 1;
    if (y < 0 || y >= 192 || a >= 128) return 0xFF;
    const uint8_t *screen = m->cpu->readPages[1];
    switch (a & 7) {
    case 2:
    case 4: return screen[_tLine[y] + a / 4];
    case 3:
    case 5: return screen[6144 + (y >> 3) * 32 + a / 4];
    default: return 0xFF;
    }
}

// The keyboard half-rows selected by the high byte of the port, ANDed.
inline uint8_t keyboardRows(const _spectrum *m, uint16_t port) {
    uint8_t v = (port & 0x0100) ? 0xFF : m->keyboard[0];
    for (int k = 1; k < 8; ++k)
        if (!(port & (0x0100 << k))) v &= m->keyboard[k];
    return v;
}

inline void catchUpBeforeEarRead(_spectrum *m);

inline uint8_t inCommon(_z80 *cpu, uint16_t port, bool issue2) {
    _spectrum *m = machineOf(cpu);
    if (port & 1) return (port & 0xFF) == 0x1F ? m->joyState : floatingBus(m);
    catchUpBeforeEarRead(m);
    uint8_t v = keyboardRows(m, port);
    const bool high = issue2 ? (m->ear || m->mic) : m->ear;
    v = static_cast<uint8_t>((v & ~0x40) | (high ? 0x40 : 0));
    if (m->level) v ^= 0x40;
    return v;
}

// Saturates a mixer output to a 16-bit sample (truncating towards zero).
inline int16_t sample(double value) {
    const double s = 28672.0 * value;
    if (s >= 32767.0) return 32767;
    if (s <= -32768.0) return -32768;
    return static_cast<int16_t>(s);
}

// `count` (even) mixer outputs saturated to 16-bit samples.
inline void samples(int16_t *out, const double *values, int count) {
#if defined(__SSE2__)
    // Clamped to the 16-bit range, truncated to 32 bits and packed.
    const __m128d scale = _mm_set1_pd(28672.0);
    const __m128d low = _mm_set1_pd(-32768.0), high = _mm_set1_pd(32767.0);
    auto convert = [&](const double *v) {
        return _mm_cvttpd_epi32(_mm_max_pd(_mm_min_pd(_mm_mul_pd(_mm_loadu_pd(v), scale), high), low));
    };
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i lo = convert(values + i);
        const __m128i hi = convert(values + i + 2);
        const __m128i packed = _mm_packs_epi32(_mm_unpacklo_epi64(lo, hi), _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + i), packed);
    }
    for (; i < count; ++i) out[i] = sample(values[i]);
#else
    for (int i = 0; i < count; ++i) out[i] = sample(values[i]);
#endif
}

// The tape for `count` T-states in which it only counts down the current
// pulse, or (count 1, pulse over) the T-state that asks for the next pulse.
inline void tapeStep(_spectrum *m, uint32_t count) {
    zphTapeDecoderProtocolS *p = m->cassetteDecoder;
    if (!p) return;
    if (p->running) {
        if (m->cassetteT > 0) {
            m->cassetteT -= count;
            return;
        }
        int32_t level = static_cast<int32_t>(m->level);
        const uint32_t r = p->step(p, &level);
        m->level = level ? 1 : 0;
        if (r == 0) {
            m->level = 0;
            m->cassetteT = 0;
        } else if (r >= 0xFFFFFFFEu) {
            p->running = false;
            m->cassetteT = 0;
        } else {
            // This T-state is the pulse's first: r T-states in all.
            m->cassetteT = r - 1;
        }
    } else if (p->recording) {
        p->stepRec(p, m->mic);
    } else {
        m->level = 0;
    }
}

// How many of the next `count` T-states tapeStep can take at once.
inline int tapeChunk(const _spectrum *m, int count) {
    const zphTapeDecoderProtocolS *p = m->cassetteDecoder;
    if (!p) return count;
    if (p->running) {
        if (m->cassetteT == 0) return 1;
        return m->cassetteT < static_cast<uint32_t>(count) ? static_cast<int>(m->cassetteT) : count;
    }
    return p->recording ? 1 : count;
}

// Sound for `count` T-states at one beeper level. Each sample sums the level
// over its 18.2 T-states; the T-state in which a boundary falls is shared
// between the two samples. The T-states at each level are counted and summed
// at the boundary, so the result does not depend on how the T-states were
// grouped into calls. The samples of a call are mixed in blocks.
inline void sound(_spectrum *m, int count) {
    constexpr int kBlock = 128;
    const int level = (m->mic & 1) + 2 * ((m->ear || m->level) ? 1 : 0);
    const double u = _soundLevel[level];
    double sums[kBlock], mixed[2 * kBlock];
    int pending = 0;
    auto flush = [&] {
        m->mixer->steps(m->mixer, sums, static_cast<uint32_t>(pending), mixed);
        samples(m->audioBuffer + m->soundIndex, mixed, 2 * pending);
        m->soundIndex += 2 * pending;
        pending = 0;
    };
    int so = m->so;
    double soc = m->soc;
    // Samples the buffer still takes: never more than a frame's.
    int room = std::max(0, (kZphAudioSamples - m->soundIndex) / 2);
    // Only this call's level is counted after its first boundary.
    bool otherLevels = true;
    uint32_t levelT = m->levelT[level];
    double carry = m->soundCarry;
    while (count > 0) {
        // T-states before the one in which the next boundary falls.
        int boundary = static_cast<int>(soc);
        if (boundary < soc) ++boundary;
        const int before = std::min(count, std::max(0, boundary - so));
        levelT += static_cast<uint32_t>(before);
        so += before;
        count -= before;
        if (count == 0) break;
        const double f = soc - so;  // -1 < f <= 0
        double sum = carry;
        if (otherLevels) {
            m->levelT[level] = levelT;
            for (int i = 0; i < 4; ++i) sum += m->levelT[i] * _soundLevel[i];
            m->levelT[0] = m->levelT[1] = m->levelT[2] = m->levelT[3] = 0;
            otherLevels = false;
        } else {
            sum += levelT * u;
        }
        levelT = 0;
        if (room > 0) {
            --room;
            sums[pending] = sum + f * u;
            if (++pending == kBlock) flush();
        }
        carry = (1 - f) * u;
        soc += k48kSampleT;
        ++so;
        --count;
    }
    m->levelT[level] = levelT;
    m->soundCarry = carry;
    if (pending) flush();
    m->soundChannels[0] = m->soundCarry;
    m->so = so;
    m->soc = soc;
}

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

inline void drawCell(uint32_t *px, uint8_t bitmap, uint32_t fg, uint32_t bg) {
    zphPixels4 lo, hi;
    std::memcpy(&lo, _inkMask[bitmap], sizeof lo);
    std::memcpy(&hi, _inkMask[bitmap] + 4, sizeof hi);
    const zphPixels4 paper = {bg, bg, bg, bg};
    const zphPixels4 diff = paper ^ fg;
    lo = paper ^ (diff & lo);
    hi = paper ^ (diff & hi);
    std::memcpy(px, &lo, sizeof lo);
    std::memcpy(px + 4, &hi, sizeof hi);
}

inline void fillCell(uint32_t *px, uint32_t colour) {
    const zphPixels4 c = {colour, colour, colour, colour};
    std::memcpy(px, &c, sizeof c);
    std::memcpy(px + 4, &c, sizeof c);
}

// The ink and paper of every attribute byte for the record's palette and
// flash phase, rebuilt when either changed since the last picture.
inline void cellColours(_spectrum *m) {
    if (m->cellFlash == m->flash && std::memcmp(m->cellPalette, m->palette, sizeof m->palette) == 0) return;
    std::memcpy(m->cellPalette, m->palette, sizeof m->palette);
    m->cellFlash = m->flash;
    for (int a = 0; a < 256; ++a) {
        uint32_t ink = m->palette[(a & 7) + ((a >> 3) & 8)], paper = m->palette[(a >> 3) & 15];
        if ((a & 0x80) && m->flash) std::swap(ink, paper);
        m->cellInk[a] = ink;
        m->cellPaper[a] = paper;
    }
}

inline void picture(_spectrum *m, Beam &b, int count) {
    const _z80 *cpu = m->cpu;
    const uint8_t *screen = cpu->readPages[1];
    const uint32_t border = m->border;
    uint8_t pl = m->pl, pixel = m->pixel, attr = m->attr;
    uint32_t fg = m->fg, bg = m->bg, bcol = m->bcol;
    int t = b.t, line = b.line, T = b.T;
    uint32_t *px = b.px;
    // Local copies: the pixel stores could otherwise alias the record.
    uint32_t palette[16];
    std::memcpy(palette, m->palette, sizeof palette);
    const bool flash = m->flash != 0;
    // Snow needs the CPU state of each T-state: never while catching up.
    const bool snowPossible = m->catchUp == 0 && (z80_hi(cpu->ir) & 0xC0) == 0x40;
    uint8_t al = m->al;
    auto latch = [&] {
        pl = pixel;
        al = attr;
        fg = palette[(attr & 7) + ((attr >> 3) & 8)];
        bg = palette[(attr >> 3) & 15];
        if ((attr & 0x80) && flash) std::swap(fg, bg);
    };
    auto fetch = [&] {
        const int y = line - 64;
        unsigned bm = _tLine[y] + t / 4;
        unsigned at = 6144 + (y >> 3) * 32 + t / 4;
        // Snow: an opcode fetch with I pointing at contended memory puts R
        // on the low address lines of the ULA's fetch.
        if (snowPossible && (cpu->flags & Z80_FLAG_M1) && (T == 1 || T == 2) && (t & 4)) {
            const unsigned r = z80_lo(cpu->ir) & 0x7F;
            bm = (bm & ~0x7Fu) | r;
            at = (at & ~0x7Fu) | r;
        }
        pixel = screen[bm];
        attr = screen[at];
    };
    while (count > 0) {
        const int index = line * k48kLineT + t;
        if ((t & 3) == 0 && count >= 4 && !snowPossible) {
            // Whole cells to the end of the line or of the run: in each, the
            // T-states t..t+3 show the cell fetched at t-4, and the next
            // cell is fetched in its first T-state.
            const int cells = std::min(count, k48kLineT - t) >> 2;
            const uint8_t *op = _cellOp + (index >> 2);
            const int y = line - 64;
            const uint8_t *bitmapRow = y >= 0 && y < 192 ? screen + _tLine[y] : screen;
            const uint8_t *attrRow = y >= 0 && y < 192 ? screen + 6144 + (y >> 3) * 32 : screen;
            const int first = t >> 2;  // the column of the first cell
            bcol = border;
            cellColours(m);
            const uint32_t *ink = m->cellInk, *paper = m->cellPaper;
            for (int i = 0; i < cells;) {
                if (op[i] == 6) {
                    // A run of paper cells, each drawing the cell fetched
                    // before it and fetching the next.
                    do {
                        al = attr;
                        drawCell(px, pixel, ink[attr], paper[attr]);
                        px += 8;
                        pixel = bitmapRow[first + i];
                        attr = attrRow[first + i];
                    } while (++i < cells && op[i] == 6);
                    pl = 0;
                    fg = ink[al];
                    bg = paper[al];
                    continue;
                }
                if (op[i] == 1) {
                    // A run of border cells.
                    do {
                        fillCell(px, bcol);
                        px += 8;
                    } while (++i < cells && op[i] == 1);
                    continue;
                }
                const uint8_t o = op[i];
                if ((o & 3) == 2) {
                    latch();
                    drawCell(px, pl, fg, bg);
                    pl = 0;
                    px += 8;
                } else if (o & 1) {
                    fillCell(px, bcol);
                    px += 8;
                }
                if (o & 4) {
                    pixel = bitmapRow[first + i];
                    attr = attrRow[first + i];
                }
                ++i;
            }
            t += 4 * cells;
            T -= 4 * cells;
            count -= 4 * cells;
        } else {
            --T;
            if ((t & 3) == 0) bcol = border;
            if (index >= 4) {
                const uint8_t a = _dec[index - 4];
                if (a == 2) {
                    if ((t & 3) == 0) latch();
                    px[0] = (pl & 0x80) ? fg : bg;
                    px[1] = (pl & 0x40) ? fg : bg;
                    pl = static_cast<uint8_t>(pl << 2);
                    px += 2;
                } else if (a == 1) {
                    px[0] = px[1] = bcol;
                    px += 2;
                }
            }
            if ((t & 3) == 0 && _dec[index] == 2) fetch();
            ++t;
            --count;
        }
        if (t == k48kLineT) {
            t = 0;
            ++line;
        }
    }
    m->pl = pl;
    m->al = al;
    m->pixel = pixel;
    m->attr = attr;
    m->fg = fg;
    m->bg = bg;
    m->bcol = bcol;
    b.t = t;
    b.line = line;
    b.T = T;
    b.px = px;
}

// `count` T-states after the CPU's part of each: the CPU countdown, sound
// and picture (unless fast) and the beam. Nothing here changes MIC, EAR or
// the border, so they are constant over the run. Ends the frame when the
// last T-state reaches it.
template <bool fast>
uint32_t *beam(_spectrum *m, uint32_t *px, int count) {
    Beam b{m->t, m->line, m->T, px};
    if constexpr (fast) {
        b.T -= count;
        b.t += count;
        while (b.t >= k48kLineT) {
            b.t -= k48kLineT;
            ++b.line;
        }
    } else {
        sound(m, count);
        picture(m, b, count);
    }
    m->T = b.T;
    if (b.line == k48kLines) {
        m->t = 0;
        m->line = 0;
        m->soundIndex = 0;
        m->soc = 0;
        m->so = 0;
        if (++m->frame % 16 == 0) m->flash = !m->flash;
        if constexpr (!fast) m->mixer->reset(m->mixer);
    } else {
        m->t = b.t;
        m->line = b.line;
    }
    return b.px;
}

// One T-state of the 48K, in the order tape, CPU, sound, picture, advance.
template <bool fast>
inline uint32_t *stepBody(_spectrum *m, uint32_t *px) {
    tapeStep(m, 1);
    if (m->T == 0) {
        m->cpu->clock = static_cast<uint32_t>(m->line * k48kLineT + m->t);
        z80_step(m->cpu, m->line == 0 && m->t < 32, 0);
        m->T = static_cast<int32_t>(m->cpu->T);
    }
    return beam<fast>(m, px, 1);
}

// The T-states between two CPU steps, none past the end of the frame.
template <bool fast>
uint32_t *runSpan(_spectrum *m, uint32_t *px, int count) {
    while (count > 0) {
        const int chunk = tapeChunk(m, count);
        count -= chunk;
        tapeStep(m, static_cast<uint32_t>(chunk));
        px = beam<fast>(m, px, chunk);
    }
    return px;
}

// Brings tape, sound and picture up to (not including) frame T-state
// `target` while the CPU runs ahead of the beam.
template <bool fast>
void catchUpTo(_spectrum *m, int target) {
    int count = target - m->catchUpDone;
    if (count <= 0) return;
    uint32_t *px = m->catchUpPixels;
    m->T = count;  // no CPU step falls inside: the countdown just runs out
    if (m->tapeAhead) {
        m->tapeAhead = 0;
        px = beam<fast>(m, px, 1);
        --count;
    }
    m->catchUpPixels = runSpan<fast>(m, px, count);
    m->catchUpDone = target;
}

// What a callback does before the CPU changes what the beam, the sound or
// the tape depend on (border, MIC, EAR, screen memory) at the current step.
inline void catchUpBeforeChange(_spectrum *m) {
    if (m->catchUp == 1) catchUpTo<false>(m, beamIndex(m->cpu));
    else if (m->catchUp == 2) catchUpTo<true>(m, beamIndex(m->cpu));
}

// Before the CPU reads the EAR input at the current step: the tape steps
// before the CPU within a T-state, so it is brought up to and including it.
inline void catchUpBeforeEarRead(_spectrum *m) {
    if (!m->catchUp) return;
    catchUpBeforeChange(m);
    if (!m->tapeAhead) {
        tapeStep(m, 1);
        m->tapeAhead = 1;
    }
}

// The 48K's memory access and contention, shared by its CPU callbacks and
// its bus for the whole-instruction path.
inline uint8_t get48k(_z80 *cpu, uint16_t address) {
    return cpu->readPages[address >> 14][address & 0x3FFF];
}
inline void set48k(_z80 *cpu, uint16_t address, uint8_t value) {
    if (address < 0x4000) return;
    if (address < 0x5B00) catchUpBeforeChange(machineOf(cpu));  // the screen
    cpu->writePages[address >> 14][address & 0x3FFF] = value;
}
inline unsigned contention48k(_z80 *cpu, uint16_t address) {
    if ((address & 0xC000) != 0x4000) return 0;
    return _contention[beamIndex(cpu)];
}

// The 16K's memory: nothing above 0x7FFF (the floating bus is read there).
inline uint8_t get16k(_z80 *cpu, uint16_t address) {
    if (address >= 0x8000) return floatingBus(machineOf(cpu));
    return cpu->readPages[address >> 14][address & 0x3FFF];
}
inline void set16k(_z80 *cpu, uint16_t address, uint8_t value) {
    if ((address & 0xC000) != 0x4000) return;
    if (address < 0x5B00) catchUpBeforeChange(machineOf(cpu));
    cpu->writePages[1][address & 0x3FFF] = value;
}

// The bus of the whole-instruction path for a machine whose CPU callbacks
// are the 48K's (or the 16K's) memory and contention: those inlined, the
// rare port and interrupt cycles through the record's callbacks as in the
// step path.
template <bool k16>
struct Bus48k {
    static uint8_t get(_z80 *cpu, uint16_t address) {
        return k16 ? get16k(cpu, address) : get48k(cpu, address);
    }
    static void set(_z80 *cpu, uint16_t address, uint8_t value) {
        if constexpr (k16) set16k(cpu, address, value);
        else set48k(cpu, address, value);
    }
    static uint8_t in(_z80 *cpu, uint16_t port) { return cpu->in(cpu, port); }
    static void out(_z80 *cpu, uint16_t port, uint8_t value) { cpu->out(cpu, port, value); }
    static uint8_t busInt(_z80 *cpu) { return cpu->busInt(cpu); }
    static unsigned contentionMreq(_z80 *cpu, uint16_t address) { return contention48k(cpu, address); }
    static unsigned contentionNoMreq(_z80 *cpu, uint16_t address) { return contention48k(cpu, address); }
    static unsigned contentionIO(_z80 *cpu, uint16_t port) { return cpu->contentionIO(cpu, port); }
};

// Whole instructions from frame T-state `now` while they may start (see
// below); returns the frame T-state after the last.
template <class Bus>
int runInstructions(_z80 *cpu, int now, int limit) {
    while (now < limit && (z80_hi(cpu->ir) & 0xC0) != 0x40) {
        cpu->clock = static_cast<uint32_t>(now);
        now += static_cast<int>(z80_runInstructionBus<Bus>(cpu, now < 32, 0));
    }
    return now;
}

// The same through the record's callbacks, for anything that replaced them.
int runInstructionsCallbacks(_z80 *cpu, int now, int limit) {
    while (now < limit && (z80_hi(cpu->ir) & 0xC0) != 0x40) {
        cpu->clock = static_cast<uint32_t>(now);
        now += static_cast<int>(z80_runInstruction(cpu, now < 32, 0));
    }
    return now;
}

// The longest instruction (with every cycle contended) that may start this
// close to the frame's end and still end inside it; later ones take the
// T-state path.
constexpr int kWholeInstructionMargin = 96;

// The rest of the frame, a whole instruction at a time: the CPU runs ahead
// and the beam (tape, sound, picture) follows behind it, caught up only when
// the CPU is about to change or read what the beam depends on, and when the
// run ends. Falls back to the T-state path in the middle of an instruction
// (after single steps), near the end of the frame, and while I points at
// contended memory (snow depends on the CPU's state at every T-state).
template <bool fast>
uint32_t *runFrameWhole(_spectrum *m, uint32_t *px) {
    _z80 *cpu = m->cpu;
    for (;;) {
        int now = m->line * k48kLineT + m->t;
        if (m->T == 0 && *cpu->uop == nullptr) {
            m->catchUp = fast ? 2 : 1;
            m->catchUpPixels = px;
            m->catchUpDone = now;
            m->tapeAhead = 0;
            const int limit = k48kFrameT - kWholeInstructionMargin;
            const bool standardContention =
                cpu->contentionMreq == s48k_contention && cpu->contentionNoMreq == s48k_contention;
            if (standardContention && cpu->get == s48k_get && cpu->set == s48k_set)
                now = runInstructions<Bus48k<false>>(cpu, now, limit);
            else if (standardContention && cpu->get == s16k_get && cpu->set == s16k_set)
                now = runInstructions<Bus48k<true>>(cpu, now, limit);
            else
                now = runInstructionsCallbacks(cpu, now, limit);
            catchUpTo<fast>(m, now);
            m->catchUp = 0;
            m->T = 0;
            px = m->catchUpPixels;
        }
        px = stepBody<fast>(m, px);
        if (m->t == 0 && m->line == 0) return px;
        const int left = k48kFrameT - (m->line * k48kLineT + m->t);
        const int span = std::min(m->T, left);
        if (span > 0) {
            px = runSpan<fast>(m, px, span);
            if (m->t == 0 && m->line == 0) return px;
        }
    }
}

}  // namespace

void init48k() { std::call_once(tablesOnce, buildTables); }

const uint8_t *s48k_decTable() {
    init48k();
    return _dec;
}
const uint8_t *s48k_contentionTable() {
    init48k();
    return _contention;
}
const uint16_t *s48k_lineTable() {
    init48k();
    return _tLine;
}
int s48k_pixelOffset(int line, int t) { return _pixelOffset[line * k48kLineT + t]; }

uint8_t s48k_get(_z80 *cpu, uint16_t address) { return get48k(cpu, address); }

void s48k_set(_z80 *cpu, uint16_t address, uint8_t value) { set48k(cpu, address, value); }

uint8_t s16k_get(_z80 *cpu, uint16_t address) { return get16k(cpu, address); }

void s16k_set(_z80 *cpu, uint16_t address, uint8_t value) { set16k(cpu, address, value); }

unsigned s48k_contention(_z80 *cpu, uint16_t address) { return contention48k(cpu, address); }

unsigned s48k_contentionIO(_z80 *cpu, uint16_t port) {
    const int i0 = beamIndex(cpu);
    const bool contended = (port & 0xC000) == 0x4000;
    const bool ula = !(port & 1);
    if (!contended) return ula ? _contention[advance(i0, 1)] : 0;
    const unsigned d1 = _contention[i0];
    const int i1 = advance(i0, static_cast<int>(d1) + 1);
    if (ula) return d1 + _contention[i1];
    const unsigned d2 = _contention[i1];
    const int i2 = advance(i1, static_cast<int>(d2) + 1);
    const unsigned d3 = _contention[i2];
    const int i3 = advance(i2, static_cast<int>(d3) + 1);
    return d1 + d2 + d3 + _contention[i3];
}

uint8_t s48k_in(_z80 *cpu, uint16_t port) { return inCommon(cpu, port, false); }
uint8_t s48kIssue2_in(_z80 *cpu, uint16_t port) { return inCommon(cpu, port, true); }

void s48k_out(_z80 *cpu, uint16_t port, uint8_t value) {
    // The ULA answers every even port.
    if (port & 1) return;
    _spectrum *m = machineOf(cpu);
    catchUpBeforeChange(m);
    m->border = m->palette[value & 7];
    m->mic = (value >> 3) & 1;
    m->ear = (value >> 4) & 1;
}

uint8_t s48k_busInt(_z80 *) { return 0xFF; }

uint8_t floatingBus48k(_z80 *cpu) { return floatingBus(machineOf(cpu)); }

uint32_t *step48k(_spectrum *m, bool fast, uint32_t *px) {
    return fast ? stepBody<true>(m, px) : stepBody<false>(m, px);
}

uint32_t *frame48k(_spectrum *m, bool fast, uint32_t *px) {
    return fast ? runFrameWhole<true>(m, px) : runFrameWhole<false>(m, px);
}

void snap48k(const _spectrum *m, uint32_t *pixels, const uint8_t *screen, uint8_t border) {
    // The beam over a whole frame of a still copy: a page holding the screen
    // image, a CPU that fetches nothing (no snow), the border fixed.
    init48k();
    std::vector<uint8_t> page(16384, 0);
    std::memcpy(page.data(), screen, 6912);
    uint8_t *pages[4] = {page.data(), page.data(), page.data(), page.data()};
    _z80 cpu{};
    cpu.readPages = pages;
    _spectrum copy{};
    std::memcpy(copy.palette, m->palette, sizeof copy.palette);
    copy.flash = m->flash;
    copy.border = copy.bcol = m->palette[border & 7];
    copy.cpu = &cpu;
    Beam b{0, 0, k48kFrameT + 1, pixels};
    picture(&copy, b, k48kFrameT);
}
