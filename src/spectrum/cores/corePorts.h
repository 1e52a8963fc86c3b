// The ports every core shares: the ULA's even port (keyboard half-rows, EAR
// and the tape level in; border, MIC and EAR out, with what they change
// caught up first) and the 128K family's floating bus. Included by
// coreFrame.h.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "coreCatchUp.h"

namespace {

// For each high byte of a port, all ones in the bytes of the half-rows it
// leaves unselected (address line 8 + k high: row k).
constexpr std::array<uint64_t, 256> makeUnselectedRows() {
    std::array<uint64_t, 256> t{};
    for (unsigned h = 0; h < 256; ++h)
        for (unsigned k = 0; k < 8; ++k)
            if (h & (1u << k)) t[h] |= uint64_t{0xFF} << (8 * k);
    return t;
}
inline constexpr std::array<uint64_t, 256> kUnselectedRows = makeUnselectedRows();

// The keyboard half-rows selected by the high byte of the port, ANDed: the
// eight rows as one word, the unselected ones all ones, folded byte-wise.
template <class Record>
inline uint8_t keyboardRows(const Record *m, uint16_t port) {
    uint64_t rows;
    std::memcpy(&rows, m->keyboard, sizeof rows);
    rows |= kUnselectedRows[port >> 8];
    rows &= rows >> 32;
    rows &= rows >> 16;
    rows &= rows >> 8;
    return static_cast<uint8_t>(rows);
}

// The 128K ULA's floating bus: what it fetches for the picture at the
// CPU's current T-state, sampled one T-state after the port callback runs.
// The first bitmap byte is seen at frame T-state 14,364, its attribute at
// 14,365, then the next bitmap byte and its attribute; idle for the other
// four T-states of each eight, and outside the paper.
template <class Record>
inline uint8_t floatingBus128kRule(const Record *m, const uint16_t *tLine) {
    const int p = beamIndex(m->cpu) - 14361;
    if (p < 0) return 0xFF;
    const int y = p / 228, a = p % 228;
    if (y >= 192 || a >= 128) return 0xFF;
    switch (a & 7) {
    case 2:
    case 4: return m->screen[tLine[y] + a / 4];
    case 3:
    case 5: return m->screen[6144 + (y >> 3) * 32 + a / 4];
    default: return 0xFF;
    }
}

// A write to the ULA's port: border, MIC and EAR, with what changes caught up.
template <class C>
inline void ulaWrite(typename C::Record *m, uint8_t value) {
    const uint32_t border = m->palette[value & 7];
    const uint8_t mic = (value >> 3) & 1, ear = (value >> 4) & 1;
    if (border != m->border) catchUpPictureBeforeChange<C>(m);
    else if (mic != m->mic || ear != m->ear) catchUpBeforeChange<C>(m);
    m->border = border;
    m->mic = mic;
    m->ear = ear;
}

// The even (ULA) port read of every model: the keyboard half-rows, the EAR
// bit 6 (the last EAR written, inverted by the tape level).
template <class C>
inline uint8_t ulaPortRead(typename C::Record *m, uint16_t port) {
    catchUpBeforeEarRead<C>(m);
    uint8_t v = keyboardRows(m, port);
    v = static_cast<uint8_t>((v & ~0x40) | (m->ear ? 0x40 : 0));
    if (m->level) v ^= 0x40;
    return v;
}

}  // namespace
