#include "core48k.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "coreFrame.h"

namespace {

// The 48K's frame: 312 lines of 224 T-states, paper from line 64, the delay
// pattern from frame T-state 14,335, the interrupt for 32 T-states.
struct Core48k {
    using Record = _spectrum;
    static constexpr int kLines = k48kLines, kLineT = k48kLineT, kPaperLine = 64, kIntT = k48kIntT;
    static constexpr int kFirstContended = 14335;
    static constexpr int kPattern[8] = {6, 5, 4, 3, 2, 1, 0, 0};
    static constexpr double kSampleT = k48kSampleT;
    static constexpr bool kTwoStageBorder = false, kAY = false, kStopOnFFFE = true;
    static zphFrameTables<kLines, kLineT> tables;
    static const uint8_t *screen(const Record *m) { return m->cpu->readPages[1]; }
    static bool snowPossible(const _z80 *cpu) { return (z80_hi(cpu->ir) & 0xC0) == 0x40; }
    static bool snowNow(const Record *m, int, int t, int T) {
        return (m->cpu->flags & Z80_FLAG_M1) && (T == 1 || T == 2) && (t & 4);
    }
};
zphFrameTables<k48kLines, k48kLineT> Core48k::tables;

const uint8_t *const _contention = Core48k::tables.contention;
const uint16_t *const _tLine = Core48k::tables.tLine;

inline _spectrum *machineOf(_z80 *cpu) { return static_cast<_spectrum *>(cpu->owner); }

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

uint8_t floatingBusRead(_spectrum *m, uint16_t) { return floatingBus(m); }

// The 48K's ports: the ULA, the Kempston interface, and the floating bus on
// every other port; the issue 2 board's ULA reads MIC into EAR too.
template <bool issue2>
constexpr Port<_spectrum> k48kPorts[] = {
    kUlaPort<Core48k, issue2>,
    kKempstonPort<_spectrum>,
    {0x0000, 0x0000, floatingBusRead, nullptr},
};

// The 48K's memory access and contention, shared by its CPU callbacks and
// its bus for the whole-instruction path.
inline uint8_t get48k(_z80 *cpu, uint16_t address) {
    return z80_readPaged(cpu, address);
}
inline void set48k(_z80 *cpu, uint16_t address, uint8_t value) {
    if (address < 0x4000) return;
    if (address < 0x5B00) catchUpBeforeScreenWrite<Core48k>(machineOf(cpu), address - 0x4000u);
    cpu->writePages[address >> 14][address & 0x3FFF] = value;
}
inline unsigned contention48k(_z80 *cpu, uint16_t address) {
    if ((address & 0xC000) != 0x4000) return 0;
    return _contention[beamIndex(cpu)];
}

// The 16K's memory: nothing above 0x7FFF (the floating bus is read there).
inline uint8_t get16k(_z80 *cpu, uint16_t address) {
    if (address >= 0x8000) return floatingBus(machineOf(cpu));
    return z80_readPaged(cpu, address);
}
inline void set16k(_z80 *cpu, uint16_t address, uint8_t value) {
    if ((address & 0xC000) != 0x4000) return;
    if (address < 0x5B00) catchUpBeforeScreenWrite<Core48k>(machineOf(cpu), address - 0x4000u);
    cpu->writePages[1][address & 0x3FFF] = value;
}

// The bus of the whole-instruction path for a machine whose CPU callbacks
// are the 48K's (or the 16K's) memory and contention: those inlined, the
// rare port and interrupt cycles through the record's callbacks as in the
// step path.
template <bool k16>
struct Bus48k {
    // No access here or in the callbacks it reaches reads the CPU's T or R.
    static constexpr bool kLocalT = true, kLazyR = true;
    static uint8_t get(_z80 *cpu, uint16_t address) {
        return k16 ? get16k(cpu, address) : get48k(cpu, address);
    }
    // A byte as a read now would see it, or -1 where that depends on when.
    static int peek(const _z80 *cpu, uint16_t address) {
        if (k16 && address >= 0x8000) return -1;
        return z80_readPaged(cpu, address);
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
    static bool contendedNoMreq(_z80 *, uint16_t address) { return (address & 0xC000) == 0x4000; }
    static unsigned contentionIO(_z80 *cpu, uint16_t port) { return cpu->contentionIO(cpu, port); }
};

// The run path's bus, chosen once per run from the installed callbacks.
int runChosen(_spectrum *m, int now, int limit) {
    const _z80 *cpu = m->cpu;
    const bool standardContention =
        cpu->contentionMreq == s48k_contention && cpu->contentionNoMreq == s48k_contention;
    if (standardContention && cpu->get == s48k_get && cpu->set == s48k_set)
        return runInstructions<Core48k, Bus48k<false>, true>(m, now, limit);
    if (standardContention && cpu->get == s16k_get && cpu->set == s16k_set)
        return runInstructions<Core48k, Bus48k<true>>(m, now, limit);
    return runInstructions<Core48k, void>(m, now, limit);
}

void buildTables() { Core48k::tables.buildOnce(Core48k::kPaperLine, Core48k::kFirstContended, Core48k::kPattern); }

}  // namespace

void init48k() { buildTables(); }

const uint8_t *s48k_decTable() {
    init48k();
    return Core48k::tables.dec;
}
const uint8_t *s48k_contentionTable() {
    init48k();
    return _contention;
}
const uint16_t *s48k_lineTable() {
    init48k();
    return _tLine;
}
int s48k_pixelOffset(int line, int t) { return Core48k::tables.pixelOffset[line * k48kLineT + t]; }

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

uint8_t s48k_in(_z80 *cpu, uint16_t port) { return portRead<k48kPorts<false>>(machineOf(cpu), port); }
uint8_t s48kIssue2_in(_z80 *cpu, uint16_t port) { return portRead<k48kPorts<true>>(machineOf(cpu), port); }

void s48k_out(_z80 *cpu, uint16_t port, uint8_t value) { portWrite<k48kPorts<false>>(machineOf(cpu), port, value); }

uint8_t s48k_busInt(_z80 *) { return 0xFF; }

uint8_t floatingBus48k(_z80 *cpu) { return floatingBus(machineOf(cpu)); }

uint32_t *step48k(_spectrum *m, bool fast, uint32_t *px) {
    return fast ? stepBody<Core48k, true>(m, px) : stepBody<Core48k, false>(m, px);
}

uint32_t *frame48k(_spectrum *m, bool fast, uint32_t *px) {
    return fast ? runFrameWhole<Core48k, true>(m, px, runChosen)
                : runFrameWhole<Core48k, false>(m, px, runChosen);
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
    picture<Core48k>(&copy, b, k48kFrameT);
}
