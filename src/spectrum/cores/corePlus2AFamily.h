// The +2A gate array's machinery over a record type, shared by the +2A core
// and the +3 core (whose record adds the floppy controller's fields after
// memory1f): frame traits, paging, memory write, contention, port reads and
// writes. Include in a core's source file only.
#pragma once

#include "core128k.h"
#include "core48k.h"
#include "coreFrame.h"
#include "corePlus2A.h"

namespace {

// The 128K frame with the gate array's delays from frame T-state 14,361,
// as the 128K's (a NOP timed at each T-state there takes 4, 4, 5, 4, 11, 10,
// 9, 8 from 14,360 on a real +3), and a 32-T-state interrupt.
template <class R>
struct CorePlus2AFamily {
    using Record = R;
    static constexpr int kLines = k128kLines, kLineT = k128kLineT, kPaperLine = 63;
    static constexpr int kIntT = kPlus2AIntT;
    static constexpr int kFirstContended = 14361;
    static constexpr int kPattern[8] = {1, 0, 7, 6, 5, 4, 3, 2};
    static constexpr double kSampleT = k128kSampleT;
    static constexpr bool kTwoStageBorder = true, kAY = true, kStopOnFFFE = false;
    static zphFrameTables<kLines, kLineT> tables;
    static const uint8_t *screen(const Record *m) { return m->screen; }
    static bool snowPossible(const _z80 *) { return false; }
    static bool snowNow(const Record *, int, int, int) { return false; }
};
template <class R>
zphFrameTables<k128kLines, k128kLineT> CorePlus2AFamily<R>::tables;

template <class C>
inline typename C::Record *plus2AMachineOf(_z80 *cpu) {
    return static_cast<typename C::Record *>(cpu->owner);
}

// Slots 0-3 of the four special configurations.
constexpr int kSpecialBanks[4][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {4, 5, 6, 3}, {4, 7, 6, 3}};

template <class C>
void plus2AMemoryConfig(typename C::Record *m, uint8_t v7f, uint8_t v1f, z80SetCallback set) {
    _z80 *cpu = m->cpu;
    m->memory7f = v7f;
    m->memory1f = v1f;
    int banks[4];
    if (v1f & 1) {
        for (int slot = 0; slot < 4; ++slot) {
            banks[slot] = kSpecialBanks[(v1f >> 1) & 3][slot];
            cpu->readPages[slot] = cpu->writePages[slot] = m->ram[banks[slot]];
        }
    } else {
        banks[0] = -1;
        banks[1] = 5;
        banks[2] = 2;
        banks[3] = v7f & 7;
        // Writes to the ROM are ignored; the slot only has to be valid.
        cpu->readPages[0] = cpu->writePages[0] = m->rom[((v1f >> 1) & 2) | ((v7f >> 4) & 1)];
        for (int slot = 1; slot < 4; ++slot) cpu->readPages[slot] = cpu->writePages[slot] = m->ram[banks[slot]];
    }
    // Banks 4 to 7 are contended wherever they are paged.
    uint8_t contended = 0;
    for (int slot = 0; slot < 4; ++slot)
        if (banks[slot] >= 4) contended |= static_cast<uint8_t>(1 << slot);
    cpu->contendedSlots = contended;
    m->screen = m->ram[(v7f & 8) ? 7 : 5];
    cpu->set = set;
}

template <class C>
inline void plus2ASet(_z80 *cpu, uint16_t address, uint8_t value) {
    typename C::Record *m = plus2AMachineOf<C>(cpu);
    // Below 0x4000 only RAM of a special configuration takes writes.
    if (address < 0x4000 && !(m->memory1f & 1)) return;
    uint8_t *page = cpu->writePages[address >> 14];
    if (page == m->screen && (address & 0x3FFF) < 0x1B00) catchUpBeforeScreenWrite<C>(m, address & 0x3FFF);
    page[address & 0x3FFF] = value;
}

template <class C>
inline unsigned plus2AContention(_z80 *cpu, uint16_t address) {
    if (!z80_slotContended(cpu, address)) return 0;
    return C::tables.contention[beamIndex(cpu)];
}

// Writes to the paging registers 0x1FFD and 0x7FFD, applied through
// `config` unless bit 5 of 0x7FFD locks them; a write that pages goes no
// further (a locked one goes on to the AY and the ULA).
template <class C, auto config>
bool plus2APaging1ffdWrite(typename C::Record *m, uint16_t, uint8_t value) {
    if (m->memory7f & 0x20) return false;
    config(m, m->memory7f, value);
    return true;
}
template <class C, auto config>
bool plus2APaging7ffdWrite(typename C::Record *m, uint16_t, uint8_t value) {
    if (m->memory7f & 0x20) return false;
    // Only the screen shown matters to the beam (the +3's motor sees to itself).
    if ((m->memory7f ^ value) & 8) catchUpPictureBeforeChange<C>(m);
    config(m, value, m->memory1f);
    return true;
}

// The ports the +2A and the +3 share, in their tables' order: the paging
// registers first (a write that pages reaches no other port), the ULA, the
// AY (both of its ports read the register), the Kempston interface; the +3
// adds its controller's.
template <class C, auto config>
inline constexpr Port<typename C::Record> kPlus2APaging1ffdPort{0xF002, 0x1000, nullptr,
                                                                plus2APaging1ffdWrite<C, config>};
template <class C, auto config>
inline constexpr Port<typename C::Record> kPlus2APaging7ffdPort{0xC002, 0x4000, nullptr,
                                                                plus2APaging7ffdWrite<C, config>};
template <class C>
inline constexpr Port<typename C::Record> kPlus2AAySelectPort{0xC002, 0xC000, ayRead<C>, aySelectWrite<C>};
template <class C>
inline constexpr Port<typename C::Record> kPlus2AAyDataPort{0xC002, 0x8000, ayRead<C>, ayWrite<C>};

template <class C>
struct BusPlus2AFamily {
    // No access here or in the callbacks it reaches reads the CPU's T or R.
    static constexpr bool kLocalT = true, kLazyR = true;
    static uint8_t get(_z80 *cpu, uint16_t address) {
        return z80_readPaged(cpu, address);
    }
    static int peek(const _z80 *cpu, uint16_t address) { return z80_readPaged(cpu, address); }
    static void set(_z80 *cpu, uint16_t address, uint8_t value) { plus2ASet<C>(cpu, address, value); }
    static uint8_t in(_z80 *cpu, uint16_t port) { return cpu->in(cpu, port); }
    static void out(_z80 *cpu, uint16_t port, uint8_t value) { cpu->out(cpu, port, value); }
    static uint8_t busInt(_z80 *cpu) { return cpu->busInt(cpu); }
    static unsigned contentionMreq(_z80 *cpu, uint16_t address) { return plus2AContention<C>(cpu, address); }
    static unsigned contentionNoMreq(_z80 *, uint16_t) { return 0; }
    static unsigned contentionIO(_z80 *, uint16_t) { return 0; }
};

}  // namespace
