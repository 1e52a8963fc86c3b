#include "core128k.h"

#include "core48k.h"
#include "coreFrame.h"

namespace {

// The 128K's frame: 311 lines of 228 T-states, paper from line 63, the
// delay pattern from frame T-state 14,361, the interrupt for 36 T-states.
struct Core128k {
    using Record = _spectrum128;
    static constexpr int kLines = k128kLines, kLineT = k128kLineT, kPaperLine = 63;
    static constexpr int kIntT = k128kIntT;
    static constexpr int kFirstContended = 14361;
    static constexpr int kPattern[8] = {6, 5, 4, 3, 2, 1, 0, 0};
    static constexpr double kSampleT = k128kSampleT;
    static constexpr bool kTwoStageBorder = true, kAY = true, kStopOnFFFE = false;
    static zphFrameTables<kLines, kLineT> tables;
    static const uint8_t *screen(const Record *m) { return m->screen; }
    // I pointing at a contended bank: slot 1, or slot 3 with an odd bank.
    static bool snowPossible(const _z80 *cpu) {
        return z80_slotContended(cpu, cpu->ir);
    }
    static bool snowNow(const Record *m, int line, int t, int T) {
        return (m->cpu->flags & Z80_FLAG_M1) && (T == 0 || T == 3) && (line & 1) == ((t >> 2) & 1);
    }
};
zphFrameTables<k128kLines, k128kLineT> Core128k::tables;

const uint8_t *const _contention = Core128k::tables.contention;

inline _spectrum128 *machineOf(_z80 *cpu) { return static_cast<_spectrum128 *>(cpu->owner); }

inline int advance(int index, int k) {
    index += k;
    return index >= k128kFrameT ? index - k128kFrameT : index;
}

inline uint8_t floatingBus(const _spectrum128 *m) {
    return floatingBus128kRule(m, Core128k::tables.tLine);
}

inline void set128k(_z80 *cpu, uint16_t address, uint8_t value) {
    if (address < 0x4000) return;
    uint8_t *page = cpu->writePages[address >> 14];
    _spectrum128 *m = machineOf(cpu);
    // A write to the screen shown: the beam draws what was there first.
    if (page == m->screen && (address & 0x3FFF) < 0x1B00) catchUpBeforeScreenWrite<Core128k>(m, address & 0x3FFF);
    page[address & 0x3FFF] = value;
}

inline unsigned contention128k(_z80 *cpu, uint16_t address) {
    if (!z80_slotContended(cpu, address)) return 0;
    return _contention[beamIndex(cpu)];
}

// A paging write (or the read quirk), unless locked.
inline void pagingWrite(_spectrum128 *m, uint8_t value) {
    if (m->memory7f & 0x20) return;
    // Only the screen shown matters to the beam.
    if ((m->memory7f ^ value) & 8) catchUpPictureBeforeChange<Core128k>(m);
    s128k_page(m, value);
}

uint8_t floatingBusRead(_spectrum128 *m, uint16_t) { return floatingBus(m); }
// A read that decodes as 0x7FFD writes what the bus holds to the paging
// register.
uint8_t pagingRead(_spectrum128 *m, uint16_t) {
    const uint8_t v = floatingBus(m);
    pagingWrite(m, v);
    return v;
}
bool pagingPortWrite(_spectrum128 *m, uint16_t, uint8_t value) {
    pagingWrite(m, value);
    return false;
}

// The 128K's ports, each write going to every port it decodes as: the ULA,
// the AY's register select (0xFFFD, which reads the register) and data
// (0xBFFD), the Kempston interface, the paging register (0x7FFD) and the
// floating bus on every other port. Each catches up what it changes
// before changing it, so a write that reaches several gives the same
// result in any order.
constexpr Port<_spectrum128> k128kPorts[] = {
    kUlaPort<Core128k>,
    {0xC002, 0xC000, ayRead<Core128k>, aySelectWrite<Core128k>},
    {0xC002, 0x8000, nullptr, ayWrite<Core128k>},
    kKempstonPort<_spectrum128>,
    {0x8002, 0x0000, pagingRead, pagingPortWrite},
    {0x0000, 0x0000, floatingBusRead, nullptr},
};

struct Bus128k {
    // No access here or in the callbacks it reaches reads the CPU's T or R.
    static constexpr bool kLocalT = true, kLazyR = true;
    static uint8_t get(_z80 *cpu, uint16_t address) {
        return z80_readPaged(cpu, address);
    }
    static int peek(const _z80 *cpu, uint16_t address) { return z80_readPaged(cpu, address); }
    static void set(_z80 *cpu, uint16_t address, uint8_t value) { set128k(cpu, address, value); }
    static uint8_t in(_z80 *cpu, uint16_t port) { return cpu->in(cpu, port); }
    static void out(_z80 *cpu, uint16_t port, uint8_t value) { cpu->out(cpu, port, value); }
    static uint8_t busInt(_z80 *cpu) { return cpu->busInt(cpu); }
    static unsigned contentionMreq(_z80 *cpu, uint16_t address) { return contention128k(cpu, address); }
    static unsigned contentionNoMreq(_z80 *cpu, uint16_t address) { return contention128k(cpu, address); }
    static bool contendedNoMreq(_z80 *cpu, uint16_t address) { return z80_slotContended(cpu, address); }
    static unsigned contentionIO(_z80 *cpu, uint16_t port) { return cpu->contentionIO(cpu, port); }
};

int runChosen(_spectrum128 *m, int now, int limit) {
    const _z80 *cpu = m->cpu;
    if (cpu->get == s48k_get && cpu->set == s128k_set && cpu->contentionMreq == s128k_contention &&
        cpu->contentionNoMreq == s128k_contention)
        return runInstructions<Core128k, Bus128k, true>(m, now, limit);
    return runInstructions<Core128k, void>(m, now, limit);
}

}  // namespace

void init128k() {
    Core128k::tables.buildOnce(Core128k::kPaperLine, Core128k::kFirstContended, Core128k::kPattern);
}

const uint8_t *s128k_contentionTable() {
    init128k();
    return _contention;
}

int s128k_pixelOffset(int line, int t) { return Core128k::tables.pixelOffset[line * k128kLineT + t]; }

void s128k_page(_spectrum128 *m, uint8_t value) {
    _z80 *cpu = m->cpu;
    m->memory7f = value;
    cpu->readPages[3] = cpu->writePages[3] = m->ram[value & 7];
    cpu->readPages[0] = m->rom[(value >> 4) & 1];
    m->screen = m->ram[(value & 8) ? 7 : 5];
    // Banks 1, 3, 5 and 7 are contended: slot 1 always holds bank 5.
    cpu->contendedSlots = static_cast<uint8_t>(0x02 | ((value & 1) ? 0x08 : 0));
    // Snow may now be possible: a run of instructions stops here.
    cpu->runLimit = 0;
}

void s128k_set(_z80 *cpu, uint16_t address, uint8_t value) { set128k(cpu, address, value); }

unsigned s128k_contention(_z80 *cpu, uint16_t address) { return contention128k(cpu, address); }

unsigned s128k_contentionIO(_z80 *cpu, uint16_t port) {
    // The 48K's four patterns; the high byte is contended as an address.
    const int i0 = beamIndex(cpu);
    const bool contended = z80_slotContended(cpu, port);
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

uint8_t s128k_in(_z80 *cpu, uint16_t port) { return portRead<k128kPorts>(machineOf(cpu), port); }

void s128k_out(_z80 *cpu, uint16_t port, uint8_t value) { portWrite<k128kPorts>(machineOf(cpu), port, value); }

uint8_t floatingBus128k(_z80 *cpu) { return floatingBus(machineOf(cpu)); }

uint8_t s128k_AYin(_zphAY3819XT *ay) { return floatingBus(static_cast<const _spectrum128 *>(ay->tag)); }

uint32_t *step128k(_spectrum *s, bool fast, uint32_t *px) {
    _spectrum128 *m = reinterpret_cast<_spectrum128 *>(s);
    return fast ? stepBody<Core128k, true>(m, px) : stepBody<Core128k, false>(m, px);
}

uint32_t *frame128k(_spectrum *s, bool fast, uint32_t *px) {
    _spectrum128 *m = reinterpret_cast<_spectrum128 *>(s);
    return fast ? runFrameWhole<Core128k, true>(m, px, runChosen)
                : runFrameWhole<Core128k, false>(m, px, runChosen);
}
