// Machines for the tests: the ROMs from the shared data, code placed in RAM,
// the beam set to a chosen T-state of the frame.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "spectrum/cores/core48k.h"
#include "shared_data.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphRomLoader.h"
#include "spectrum/zphSpectrumRecord.h"
#include "spectrum/zphZXSpectrum48k.h"

namespace zphtest {

// A machine of `model` with the shared ROMs, powered on.
inline std::shared_ptr<zphMachineProtocol> makeMachine(const std::string &model = "zphZXSpectrum48k") {
    zphSetRomFolder(sharedFile("roms").string());
    auto machine = zphCreateMachine(model);
    machine->setRunning(true);
    return machine;
}

inline void poke(zphMachineProtocol &m, uint16_t address, std::initializer_list<uint8_t> bytes) {
    _z80 *cpu = m.cpuRecord();
    for (uint8_t b : bytes) cpu->writePages[address >> 14][address & 0x3FFF] = b, ++address;
}

// Puts the beam at frame T-state `tstate` with the CPU at an instruction
// boundary, about to fetch at `pc`.
inline void placeAt(zphMachineProtocol &m, int tstate, uint16_t pc, int lineT = k48kLineT) {
    _spectrum *s = m.spectrum();
    s->line = tstate / lineT;
    s->t = tstate % lineT;
    s->T = 0;
    m.cpuRecord()->pc = pc;
    m.cpuRecord()->uop = zNull;
    m.cpuRecord()->flags = 0;
    m.cpuRecord()->clock = static_cast<uint32_t>(tstate);  // what callbacks called directly see
}

// Runs one instruction from a boundary, T-state by T-state, and returns how
// many T-states it took.
inline int runInstruction(zphMachineProtocol &m) {
    _spectrum *s = m.spectrum();
    uint32_t scratch[4096];
    int n = 0;
    do {
        s->step(s, false, scratch + 1024);
        ++n;
    } while (!m.atInstructionBoundary());
    return n;
}

// How far apart the left samples of a machine's last frame lie.
inline int leftSpread(const _spectrum *s) {
    int16_t low = 32767, high = -32768;
    for (int i = 0; i < kZphAudioSamples; i += 2) {
        low = std::min(low, s->audioBuffer[i]);
        high = std::max(high, s->audioBuffer[i]);
    }
    return high - low;
}

}  // namespace zphtest
