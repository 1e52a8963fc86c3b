#include "corePlus2A.h"

#include "corePlus2AFamily.h"

namespace {

using CorePlus2A = CorePlus2AFamily<_spectrumPlus2A>;

inline _spectrumPlus2A *machineOf(_z80 *cpu) { return plus2AMachineOf<CorePlus2A>(cpu); }

int runChosen(_spectrumPlus2A *m, int now, int limit) {
    const _z80 *cpu = m->cpu;
    if (cpu->get == s48k_get && cpu->set == sPlus2A_set && cpu->contentionMreq == sPlus2A_contention &&
        cpu->contentionNoMreq == sPlus2A_contentionIO && cpu->contentionIO == sPlus2A_contentionIO)
        return runInstructions<CorePlus2A, BusPlus2AFamily<CorePlus2A>, true>(m, now, limit);
    return runInstructions<CorePlus2A, void>(m, now, limit);
}

}  // namespace

void initPlus2A() {
    CorePlus2A::tables.buildOnce(CorePlus2A::kPaperLine, CorePlus2A::kFirstContended, CorePlus2A::kPattern);
}

const uint8_t *sPlus2A_contentionTable() {
    initPlus2A();
    return CorePlus2A::tables.contention;
}

void sPlus2A_memoryConfig(_spectrumPlus2A *m, uint8_t v7f, uint8_t v1f) {
    plus2AMemoryConfig<CorePlus2A>(m, v7f, v1f, sPlus2A_set);
}

void sPlus2A_set(_z80 *cpu, uint16_t address, uint8_t value) { plus2ASet<CorePlus2A>(cpu, address, value); }

unsigned sPlus2A_contention(_z80 *cpu, uint16_t address) { return plus2AContention<CorePlus2A>(cpu, address); }

unsigned sPlus2A_contentionIO(_z80 *, uint16_t) { return 0; }

namespace {

constexpr Port<_spectrumPlus2A> kPlus2APorts[] = {
    kPlus2APaging1ffdPort<CorePlus2A, sPlus2A_memoryConfig>,
    kPlus2APaging7ffdPort<CorePlus2A, sPlus2A_memoryConfig>,
    kUlaPort<CorePlus2A>,
    kPlus2AAySelectPort<CorePlus2A>,
    kPlus2AAyDataPort<CorePlus2A>,
    kKempstonPort<_spectrumPlus2A>,
    kUnattachedPort<_spectrumPlus2A>,
};

}  // namespace

uint8_t sPlus2A_in(_z80 *cpu, uint16_t port) { return portRead<kPlus2APorts>(machineOf(cpu), port); }

void sPlus2A_out(_z80 *cpu, uint16_t port, uint8_t value) { portWrite<kPlus2APorts>(machineOf(cpu), port, value); }

uint8_t sPlus2A_AYin(_zphAY3819XT *ay) {
    return floatingBus128kRule(static_cast<const _spectrumPlus2A *>(ay->tag), CorePlus2A::tables.tLine);
}

uint32_t *stepPlus2A(_spectrum *s, bool fast, uint32_t *px) {
    _spectrumPlus2A *m = reinterpret_cast<_spectrumPlus2A *>(s);
    return fast ? stepBody<CorePlus2A, true>(m, px) : stepBody<CorePlus2A, false>(m, px);
}

uint32_t *framePlus2A(_spectrum *s, bool fast, uint32_t *px) {
    _spectrumPlus2A *m = reinterpret_cast<_spectrumPlus2A *>(s);
    return fast ? runFrameWhole<CorePlus2A, true>(m, px, runChosen)
                : runFrameWhole<CorePlus2A, false>(m, px, runChosen);
}
