// The ports of the cores: each family's ports are one table of Port entries
// (a mask and value, and what reads and writes there do; see portRead),
// built from the ports every family shares defined here: the ULA's even
// port (keyboard half-rows, EAR and the tape level in; border, MIC and EAR
// out, with what they change caught up first) and the Kempston joystick,
// with the 128K family's floating bus. Included by coreFrame.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "coreCatchUp.h"
#include "devices/zphAY3819X.h"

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
// bit 6 (the last EAR written, or on an issue 2 board EAR or MIC, inverted
// by the tape level).
template <class C, bool issue2 = false>
inline uint8_t ulaPortRead(typename C::Record *m, uint16_t port) {
    catchUpBeforeEarRead<C>(m);
    uint8_t v = keyboardRows(m, port);
    const bool high = issue2 ? (m->ear || m->mic) : m->ear;
    v = static_cast<uint8_t>((v & ~0x40) | (high ? 0x40 : 0));
    if (m->level) v ^= 0x40;
    return v;
}

// A port of a machine's family, as its decoding sees it: the port addresses
// that, ANDed with `mask`, give `value`. `read` answers a read there (none:
// the read goes on to the next port of the table that matches); `write`
// takes a write there and says whether the write ends there (true) or goes
// on to the next matching port (false), as writes to the 128K's paging port
// also reach the ULA when they are even.
template <class Record>
struct Port {
    uint16_t mask, value;
    uint8_t (*read)(Record *, uint16_t);
    bool (*write)(Record *, uint16_t, uint8_t);
};

// A family's ports are a constexpr array of Port, in the order its decoding
// gives them precedence, the last matching every address (mask 0) and
// answering the reads no other port answers:
//
//   constexpr Port<_spectrum> k48kPorts[] = {kUlaPort<Core48k>, kKempstonPort<_spectrum>,
//                                            {0x0000, 0x0000, floatingBusRead, nullptr}};
//   uint8_t s48k_in(_z80 *cpu, uint16_t port) { return portRead<k48kPorts>(machineOf(cpu), port); }
//
// The table is unrolled at compile time into the tests and direct calls a
// hand-written decoding would make.
template <const auto &Ports, std::size_t I = 0, class Record>
[[gnu::always_inline]] inline uint8_t portRead(Record *m, uint16_t port) {
    constexpr auto p = Ports[I];
    if constexpr (I + 1 == std::size(Ports)) {
        static_assert(p.mask == 0 && p.read != nullptr, "the last port of a family answers every read");
        return p.read(m, port);
    } else {
        if constexpr (p.read != nullptr)
            if ((port & p.mask) == p.value) return p.read(m, port);
        return portRead<Ports, I + 1>(m, port);
    }
}

template <const auto &Ports, std::size_t I = 0, class Record>
[[gnu::always_inline]] inline void portWrite(Record *m, uint16_t port, uint8_t value) {
    if constexpr (I < std::size(Ports)) {
        constexpr auto p = Ports[I];
        if constexpr (p.write != nullptr)
            if ((port & p.mask) == p.value && p.write(m, port, value)) return;
        portWrite<Ports, I + 1>(m, port, value);
    }
}

// The ports every family has. The ULA answers every even port; the
// Kempston interface, port 0x1F, reads the joystick (active high).
template <class C, bool issue2 = false>
uint8_t ulaRead(typename C::Record *m, uint16_t port) {
    return ulaPortRead<C, issue2>(m, port);
}
template <class C>
bool ulaPortWrite(typename C::Record *m, uint16_t, uint8_t value) {
    ulaWrite<C>(m, value);
    return false;
}
template <class Record>
uint8_t kempstonRead(Record *m, uint16_t) {
    return m->joyState;
}
template <class Record>
uint8_t unattachedRead(Record *, uint16_t) {
    return 0xFF;
}

// The AY of the 128K families: a register select, which reads the register,
// and a data port.
template <class C>
uint8_t ayRead(typename C::Record *m, uint16_t) {
    return zphAY3819Xin(m->ay, m->aySelect);
}
template <class C>
bool aySelectWrite(typename C::Record *m, uint16_t, uint8_t value) {
    m->aySelect = value & 0x0F;
    return false;
}
template <class C>
bool ayWrite(typename C::Record *m, uint16_t, uint8_t value) {
    if (zphAY3819XwriteSounds(m->ay, m->aySelect, value)) catchUpBeforeChange<C>(m);
    zphAY3819Xout(m->ay, m->aySelect, value);
    return false;
}

template <class C, bool issue2 = false>
inline constexpr Port<typename C::Record> kUlaPort{0x0001, 0x0000, ulaRead<C, issue2>, ulaPortWrite<C>};
template <class Record>
inline constexpr Port<Record> kKempstonPort{0x00FF, 0x001F, kempstonRead<Record>, nullptr};
// What reads of the +2A family's unattached ports see (the 48K and 128K
// read the floating bus there).
template <class Record>
inline constexpr Port<Record> kUnattachedPort{0x0000, 0x0000, unattachedRead<Record>, nullptr};

}  // namespace
