// libFuzzer target: programs of prefix chains (chain_program.h): DD, FD and
// EI chains of any length up to half the memory, longer than a frame, each
// ended by an instruction, with EI, DI, HALT, delay loops and port writes
// between them, under IM 2 or IM 1 interrupts, started at a frame T-state
// the input gives, on a 48K, 128K, +2A or +3. Two machines of the model run
// it: one whole frames at a time, the other T-state by T-state. Each frame
// must end with the beam back at the frame's start and the frame counted
// once, the T-state machine must have stepped exactly the frame's T-states
// (its length, less the start in the first), and the two must then be the
// same: the frames, the beam, contention and the picture go on through any
// chain, and the interrupt is taken at the first instruction that may take
// it.
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "chain_program.h"
#include "fuzz_support.h"
#include "machine_difference.h"
#include "spectrum/cores/core128k.h"
#include "spectrum/cores/core48k.h"
#include "spectrum/zphModelRegistry.h"

namespace {

using namespace chainfuzz;

struct Pair {
    std::shared_ptr<zphMachineProtocol> whole, steps;
    zphMachineSnapshot start;  // a fresh machine's state, loaded before each program
    int lines, lineT, banks;
    bool ay;
};

Pair &pairFor(const char *model) {
    static std::map<std::string, Pair> pairs;
    auto it = pairs.find(model);
    if (it != pairs.end()) return it->second;
    Pair p;
    p.whole = zphCreateMachine(model);
    p.steps = zphCreateMachine(model);
    if (!p.whole || !p.steps) zphfuzz::fail(std::string("no model ") + model);
    p.start = p.whole->createSnapshot();
    const zphSnapshotFamily family = p.whole->snapshotFamily();
    p.lines = family.lines;
    p.lineT = family.lineT;
    p.banks = family.banks;
    p.ay = family.paging128;
    return pairs.emplace(model, std::move(p)).first->second;
}

void write(_z80 *cpu, uint16_t address, uint8_t value) { cpu->writePages[address >> 14][address & 0x3FFF] = value; }

// The program in memory and the CPU about to run it at frame T-state `at`.
void load(zphMachineProtocol &m, const Pair &p, const ChainProgram &program, int at) {
    std::string message;
    if (!m.loadSnapshot(p.start, &message)) zphfuzz::fail("a fresh machine's snapshot is refused: " + message);
    _z80 *cpu = m.cpuRecord();
    for (int a = 0x8000; a <= 0x8100; ++a) write(cpu, static_cast<uint16_t>(a), 0x81);
    for (uint8_t k = 0; const uint8_t b : {0xFB, 0xED, 0x4D}) write(cpu, static_cast<uint16_t>(0x8181 + k++), b);
    uint16_t a = kChainOrg;
    for (uint8_t b : program.code) write(cpu, a++, b);
    cpu->sp = 0x7F00;
    cpu->ir = 0x8000;
    cpu->imodew = program.im1 ? 1 : 2;
    cpu->iffw = program.interrupts ? 0x0101 : 0;
    cpu->pc = kChainOrg;
    cpu->flags = 0;
    cpu->uop = zNull;
    _spectrum *s = m.spectrum();
    s->line = at / p.lineT;
    s->t = at % p.lineT;
    s->T = 0;
    cpu->clock = static_cast<uint32_t>(at);
}

int pixelOffset(const Pair &p, int line, int t) {
    return p.lineT == k48kLineT ? s48k_pixelOffset(line, t) : s128k_pixelOffset(line, t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const ChainProgram program = readChainProgram({data, size});
    Pair &p = pairFor(program.model);
    const int frameT = p.lines * p.lineT;
    int at = static_cast<int>(int64_t{program.start} * frameT >> 16);
    load(*p.whole, p, program, at);
    load(*p.steps, p, program, at);
    std::vector<uint32_t> pw(kZphFramePixels), ps(kZphFramePixels);
    for (int frame = 0; frame < 3; ++frame) {
        const bool fast = (program.fastFrames >> frame) & 1;
        _spectrum *w = p.whole->spectrum(), *s = p.steps->spectrum();
        const int32_t counted = w->frame;
        const int offset = pixelOffset(p, w->line, w->t);
        w->frameF(w, fast, pw.data() + offset);
        if (w->line != 0 || w->t != 0 || w->frame != counted + 1)
            zphfuzz::fail("a whole frame did not end at the frame's end, counted once (line " +
                          std::to_string(w->line) + ", T-state " + std::to_string(w->t) + ")");
        uint32_t *px = ps.data() + offset;
        int stepped = 0;
        do {
            px = s->step(s, fast, px);
            ++stepped;
        } while ((s->t != 0 || s->line != 0) && stepped <= frameT);
        if (stepped != frameT - at)
            zphfuzz::fail("the T-state path took " + std::to_string(stepped) + " T-states for a frame of " +
                          std::to_string(frameT - at));
        if (pw != ps) zphfuzz::fail("the pictures differ after frame " + std::to_string(frame));
        const std::string difference = zphtest::machineDifference(*p.whole, *p.steps, p.banks, p.ay);
        if (!difference.empty()) zphfuzz::fail("the machines differ after frame " + std::to_string(frame) + ": " + difference);
        at = 0;
    }
    return 0;
}
