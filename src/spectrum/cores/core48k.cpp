#include "core48k.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "tape/zphTapeBlocks.h"
#include "zphAudioMixer.h"

namespace {

// Contention delay by position within each group of 8 T-states.
constexpr int _cPattern[8] = {6, 5, 4, 3, 2, 1, 0, 0};
// Beeper output level by mic + 2 * (ear or tape level).
constexpr double _soundLevel[4] = {0.1029023746701847, 0.20316622691292877, 0.9656992084432718,
                                   1.0};

uint16_t _tLine[192];
uint8_t _dec[k48kFrameT];
uint8_t _contention[k48kFrameT];
int32_t _pixelOffset[k48kFrameT];
std::once_flag tablesOnce;

void buildTables() {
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

inline int beamIndex(const _spectrum *m) { return m->line * k48kLineT + m->t; }

inline int advance(int index, int k) {
    index += k;
    return index >= k48kFrameT ? index - k48kFrameT : index;
}

inline uint8_t floatingBus(const _spectrum *m) {
    const int y = m->line - 64;
    const int a = m->t + 1;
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

inline uint8_t inCommon(_z80 *cpu, uint16_t port, bool issue2) {
    _spectrum *m = machineOf(cpu);
    if (port & 1) return (port & 0xFF) == 0x1F ? m->joyState : floatingBus(m);
    uint8_t v = keyboardRows(m, port);
    const bool high = issue2 ? (m->ear || m->mic) : m->ear;
    v = static_cast<uint8_t>((v & ~0x40) | (high ? 0x40 : 0));
    if (m->level) v ^= 0x40;
    return v;
}

// Saturates a mixer output to a 16-bit sample.
inline int16_t sample(double value) {
    const double s = std::trunc(28672.0 * value);
    return static_cast<int16_t>(std::clamp(s, -32768.0, 32767.0));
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

// `count` T-states after the CPU's part of each: the CPU countdown, sound,
// picture (unless fast) and the beam, with the beam and the sound clock kept
// in registers. Nothing here changes MIC, EAR or the border, so they are
// constant over the run. Ends the frame when the last T-state reaches it.
template <bool fast>
uint32_t *beam(_spectrum *m, uint32_t *px, int count) {
    int t = m->t, line = m->line, T = m->T;
    if constexpr (fast) {
        T -= count;
        t += count;
        while (t >= k48kLineT) {
            t -= k48kLineT;
            ++line;
        }
    } else {
        int so = m->so;
        double soc = m->soc;
        const _z80 *cpu = m->cpu;
        const double u = _soundLevel[(m->mic & 1) + 2 * ((m->ear || m->level) ? 1 : 0)];
        double sum = m->soundChannels[0];
        uint8_t pl = m->pl, pixel = m->pixel, attr = m->attr;
        uint32_t fg = m->fg, bg = m->bg, bcol = m->bcol;
        const uint32_t border = m->border;
        const uint8_t *screen = cpu->readPages[1];
        for (int k = 0; k < count; ++k) {
            --T;
            // Sound: level sums per sample of 18.2 T-states.
            const int n = so++;
            if (n >= soc) {
                const double f = soc - n;
                m->soundChannels[0] = sum + f * u;
                if (m->soundIndex <= kZphAudioSamples - 2) {
                    double right = 0, left = 0;
                    m->mixer->step(m->mixer, m->soundChannels, &right, &left);
                    m->audioBuffer[m->soundIndex] = sample(left);
                    m->audioBuffer[m->soundIndex + 1] = sample(right);
                    m->soundIndex += 2;
                }
                sum = (1 - f) * u;
                soc += k48kSampleT;
            } else {
                sum += u;
            }
            // Picture: the cell fetched four T-states ago is shown now.
            const int index = line * k48kLineT + t;
            if ((t & 3) == 0) bcol = border;
            if (index >= 4) {
                const uint8_t a = _dec[index - 4];
                if (a == 2) {
                    if ((t & 3) == 0) {
                        pl = pixel;
                        m->al = attr;
                        fg = m->palette[(attr & 7) + ((attr >> 3) & 8)];
                        bg = m->palette[(attr >> 3) & 15];
                        if ((attr & 0x80) && m->flash) std::swap(fg, bg);
                    }
                    px[0] = (pl & 0x80) ? fg : bg;
                    px[1] = (pl & 0x40) ? fg : bg;
                    pl = static_cast<uint8_t>(pl << 2);
                    px += 2;
                } else if (a == 1) {
                    px[0] = px[1] = bcol;
                    px += 2;
                }
            }
            if ((t & 3) == 0 && _dec[index] == 2) {
                const int y = line - 64;
                unsigned b = _tLine[y] + t / 4;
                unsigned c = 6144 + (y >> 3) * 32 + t / 4;
                // Snow: an opcode fetch with I pointing at contended memory
                // puts R on the low address lines of the ULA's fetch.
                if ((cpu->flags & Z80_FLAG_M1) && (T == 1 || T == 2) && (t & 4) &&
                    (z80_hi(cpu->ir) & 0xC0) == 0x40) {
                    const unsigned r = z80_lo(cpu->ir) & 0x7F;
                    b = (b & ~0x7Fu) | r;
                    c = (c & ~0x7Fu) | r;
                }
                pixel = screen[b];
                attr = screen[c];
            }
            if (++t == k48kLineT) {
                t = 0;
                ++line;
            }
        }
        m->so = so;
        m->soc = soc;
        m->soundChannels[0] = sum;
        m->pl = pl;
        m->pixel = pixel;
        m->attr = attr;
        m->fg = fg;
        m->bg = bg;
        m->bcol = bcol;
    }
    m->T = T;
    if (line == k48kLines) {
        m->t = 0;
        m->line = 0;
        m->soundIndex = 0;
        m->soc = 0;
        m->so = 0;
        if (++m->frame % 16 == 0) m->flash = !m->flash;
        if constexpr (!fast) m->mixer->reset(m->mixer);
    } else {
        m->t = t;
        m->line = line;
    }
    return px;
}

// One T-state of the 48K, in the order tape, CPU, sound, picture, advance.
template <bool fast>
inline uint32_t *stepBody(_spectrum *m, uint32_t *px) {
    tapeStep(m, 1);
    if (m->T == 0) {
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

// The rest of the frame: a full T-state wherever the CPU steps, spans of
// T-states between the steps.
template <bool fast>
uint32_t *runFrame(_spectrum *m, uint32_t *px) {
    for (;;) {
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

uint8_t s48k_get(_z80 *cpu, uint16_t address) {
    return cpu->readPages[address >> 14][address & 0x3FFF];
}

void s48k_set(_z80 *cpu, uint16_t address, uint8_t value) {
    if (address >= 0x4000) cpu->writePages[address >> 14][address & 0x3FFF] = value;
}

uint8_t s16k_get(_z80 *cpu, uint16_t address) {
    if (address >= 0x8000) return floatingBus(machineOf(cpu));
    return cpu->readPages[address >> 14][address & 0x3FFF];
}

void s16k_set(_z80 *cpu, uint16_t address, uint8_t value) {
    if ((address & 0xC000) == 0x4000) cpu->writePages[1][address & 0x3FFF] = value;
}

unsigned s48k_contention(_z80 *cpu, uint16_t address) {
    if ((address & 0xC000) != 0x4000) return 0;
    return _contention[beamIndex(machineOf(cpu))];
}

unsigned s48k_contentionIO(_z80 *cpu, uint16_t port) {
    const int i0 = beamIndex(machineOf(cpu));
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
    return fast ? runFrame<true>(m, px) : runFrame<false>(m, px);
}

void snap48k(const _spectrum *m, uint32_t *pixels, const uint8_t *screen, uint8_t border) {
    const uint32_t bcol = m->palette[border & 7];
    uint32_t *px = pixels;
    uint8_t pixel = 0, attr = 0, pl = 0;
    uint32_t fg = 0, bg = 0;
    for (int index = 0; index < k48kFrameT; ++index) {
        const int t = index % k48kLineT, line = index / k48kLineT;
        if (index >= 4) {
            const uint8_t a = _dec[index - 4];
            if (a == 2) {
                if ((t & 3) == 0) {
                    pl = pixel;
                    fg = m->palette[(attr & 7) + ((attr >> 3) & 8)];
                    bg = m->palette[(attr >> 3) & 15];
                    if ((attr & 0x80) && m->flash) std::swap(fg, bg);
                }
                px[0] = (pl & 0x80) ? fg : bg;
                px[1] = (pl & 0x40) ? fg : bg;
                pl = static_cast<uint8_t>(pl << 2);
                px += 2;
            } else if (a == 1) {
                px[0] = px[1] = bcol;
                px += 2;
            }
        }
        if ((t & 3) == 0 && _dec[index] == 2) {
            const int y = line - 64;
            pixel = screen[_tLine[y] + t / 4];
            attr = screen[6144 + (y >> 3) * 32 + t / 4];
        }
    }
}
