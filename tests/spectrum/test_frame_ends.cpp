// Every family's frame: its length in T-states, samples and pixels; and
// whole frames against single T-states where the frame function changes
// paths: the interrupt at the frame's start, the stretches of the paper, and
// the frame's end, where instructions run whole only while they surely end
// inside the frame. Programs of long instructions, prefix and EI chains (one
// of them longer than a frame), block moves, repeating block searches and
// port transfers, halts and port writes run in every family's core, with
// interrupts through IM 2 every frame; after each frame the CPU, the memory,
// the beam, the sound and (normal frames) the picture must be the same.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "machine_difference.h"
#include "spectrum/cores/core128k.h"
#include "spectrum_fixture.h"

namespace {

using namespace zphtest;

constexpr uint16_t kCode = 0x8000;  // never contended, in every family

struct Model {
    const char *name;
    int lineT, frameT, banks;
    bool ay;
};

constexpr Model kModels[] = {
    {"zphZXSpectrum48k", k48kLineT, k48kFrameT, 3, false},
    {"zphZXSpectrum128k", k128kLineT, k128kFrameT, 8, true},
    {"zphZxSpectrumPlus2A", k128kLineT, k128kFrameT, 8, true},
    {"zphZXSpectrumPlus3", k128kLineT, k128kFrameT, 8, true},
};

class EveryFamily : public ::testing::TestWithParam<Model> {};

// A thousand frames stepped one T-state at a time: each is the family's
// T-states long, fills the sound buffer (7680 samples) and the picture, and
// clocks the AY on every other T-state.
TEST_P(EveryFamily, EachFrameIsTheFamilysTStatesWithItsSamplesAndPicture) {
    const Model &model = GetParam();
    auto m = makeMachine(model.name);
    _spectrum *s = m->spectrum();
    _zphAY3819XT *ay = model.ay ? reinterpret_cast<_spectrum128 *>(s)->ay : nullptr;
    std::vector<uint32_t> pixels(kZphFramePixels);
    for (int frame = 0; frame < 1000; ++frame) {
        uint32_t *px = pixels.data();
        int tstates = 0, samples = 0;
        const uint32_t clocks = ay ? ay->count : 0;
        do {
            px = s->step(s, false, px);
            ++tstates;
            if (s->soundIndex > 0) samples = s->soundIndex;
        } while (s->t != 0 || s->line != 0);
        ASSERT_EQ(tstates, model.frameT) << "frame " << frame;
        ASSERT_EQ(samples, kZphAudioSamples) << "frame " << frame;
        ASSERT_EQ(px - pixels.data(), kZphFramePixels) << "frame " << frame;
        if (ay) {
            ASSERT_EQ(ay->count - clocks, static_cast<uint32_t>(model.frameT / 2)) << "AY on odd T-states";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, EveryFamily, ::testing::ValuesIn(kModels),
                         [](const auto &info) { return std::string(info.param.name); });

struct Program {
    const char *what;
    std::vector<uint8_t> loop;  // jumps back to its own start
};

// JR from the end of `body` back to its start.
std::vector<uint8_t> looped(std::initializer_list<uint8_t> body) {
    std::vector<uint8_t> code(body);
    code.push_back(0x18);
    code.push_back(static_cast<uint8_t>(-static_cast<int>(code.size()) - 1));
    return code;
}

// HALT and a jump to 0x9300, past the interrupt's table and handler, where
// DD and FD prefixes run to 0xFFF0 (about 1.6 frames of them), then LD IX,0
// (or IY) and a jump back: the chain starts right after an interrupt, runs
// through the next frame's interrupt, which it may not take, and past the
// frame's end; the HALT waits for the interrupt after it.
std::vector<uint8_t> haltThenChain() {
    constexpr uint16_t kStart = kCode + 15, kChain = 0x9300, kEnd = 0xFFF0;
    std::vector<uint8_t> code(kEnd + 6 - kStart, 0x00);
    const uint8_t head[] = {0x76, 0xC3, kChain & 0xFF, kChain >> 8};
    std::copy(std::begin(head), std::end(head), code.begin());
    for (size_t a = kChain; a < kEnd; ++a) code[a - kStart] = a % 3 == 2 ? 0xFD : 0xDD;
    const uint8_t tail[] = {0x21, 0x00, 0x00, 0xC3, kStart & 0xFF, kStart >> 8};
    std::copy(std::begin(tail), std::end(tail), code.begin() + (kEnd - kStart));
    return code;
}

const Program kPrograms[] = {
    {"long instructions on contended memory",
     looped({0xE3,                    // EX (SP),HL
             0xDD, 0xCB, 0x00, 0xC6,  // SET 0,(IX+0)
             0xDD, 0x34, 0x01,        // INC (IX+1)
             0xDD, 0xE3,              // EX (SP),IX
             0xDD, 0xE3,              // EX (SP),IX
             0x10, 0xFE,              // DJNZ $
             0x00})},
    {"prefix and EI chains, block moves",
     looped({0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xFD, 0xFD, 0x21, 0x00, 0x00,  // LD IY,0 prefixed
             0xFB, 0xFB, 0xFB, 0x00,                                            // EI EI EI NOP
             0x01, 0x05, 0x00, 0x21, 0x00, 0xC0, 0x11, 0x00, 0xC1, 0xED, 0xB0,  // LDIR of 5
             0xED, 0x57})},                                                     // LD A,I
    {"a chain of 40 prefixes, longer than the frame's last stretch",
     looped({0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD,
             0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xFD, 0xFD, 0xFD, 0xFD, 0xFD, 0xFD, 0xFD, 0xFD,
             0xFD, 0xFD, 0xFD, 0xFD, 0xFD, 0xFD, 0xFD, 0xFD, 0xFD, 0xFD, 0xFD, 0xFD, 0x21, 0x00, 0x00})},
    {"a chain of prefixes longer than a frame, from an interrupt", haltThenChain()},
    {"block searches and port transfers repeating on contended memory",
     looped({0x21, 0x00, 0x60, 0x01, 0x30, 0x00, 0x3E, 0x99, 0xED, 0xB1,  // CPIR over 0x6000
             0x21, 0x40, 0x60, 0x01, 0x30, 0x00, 0xED, 0xB9,              // CPDR from 0x6040
             0x21, 0x80, 0x60, 0x01, 0xFE, 0x08, 0xED, 0xB2,              // INIR from port 0x08FE
             0x21, 0x88, 0x60, 0x01, 0xFE, 0x40, 0xED, 0xBB})},           // OTDR to port 0x40FE
    {"halts", looped({0x76})},
    {"ports",
     looped({0x3E, 0x05, 0xD3, 0xFE,              // border 5
             0xDB, 0xFE,                          // IN A,(FE)
             0x01, 0xFD, 0xFF, 0x3E, 0x08, 0xED, 0x79,  // AY register 8
             0x06, 0xBF, 0x3E, 0x0F, 0xED, 0x79,        // volume 15
             0x3E, 0x02, 0xD3, 0xFE,              // border 2, MIC and EAR low
             0x3E, 0x18, 0xD3, 0xFE})},           // border 0, MIC and EAR high
};

// DI, the stack, IX on contended memory, IM 2 through a table at 0x9000
// whose every byte is 0x92, whose handler at 0x9292 is EI RETI; then EI and
// the program.
void load(zphMachineProtocol &m, const Model &model, const Program &program) {
    poke(m, kCode, {0xF3, 0x31, 0x00, 0xA0, 0xDD, 0x21, 0x00, 0x60, 0x3E, 0x90, 0xED, 0x47, 0xED, 0x5E, 0xFB});
    _z80 *cpu = m.cpuRecord();
    uint16_t at = kCode + 15;
    for (uint8_t b : program.loop) cpu->writePages[at >> 14][at & 0x3FFF] = b, ++at;
    for (int a = 0x9000; a <= 0x9100; ++a) cpu->writePages[a >> 14][a & 0x3FFF] = 0x92;
    poke(m, 0x9292, {0xFB, 0xED, 0x4D});
    placeAt(m, 0, kCode, model.lineT);
}


TEST(FrameEnds, WholeFramesMatchSingleStepsInEveryFamily) {
    ZPH_REQUIRE_SHARED(sharedFile("roms"));
    for (const Model &model : kModels) {
        for (const Program &program : kPrograms) {
            SCOPED_TRACE(std::string(model.name) + ": " + program.what);
            std::srand(11);
            auto a = makeMachine(model.name);
            std::srand(11);
            auto b = makeMachine(model.name);
            load(*a, model, program);
            load(*b, model, program);
            std::vector<uint32_t> pa(kZphFramePixels), pb(kZphFramePixels);
            for (int frame = 0; frame < 40; ++frame) {
                _spectrum *sa = a->spectrum(), *sb = b->spectrum();
                const bool fast = frame % 3 != 2;
                sa->frameF(sa, fast, pa.data());
                uint32_t *px = pb.data();
                do px = sb->step(sb, fast, px);
                while (sb->t != 0 || sb->line != 0);
                ASSERT_EQ(pa, pb) << "picture, frame " << frame;
                ASSERT_EQ(machineDifference(*a, *b, model.banks, model.ay), "") << "frame " << frame;
            }
        }
    }
}

}  // namespace
