// Just enough CP/M to run the instruction exercisers (zexdoc, zexall): a Z80
// on 64 KB of flat RAM with no contention, the .COM image at 0x0100, and two
// entry points in page zero:
//
//   0x0000  warm boot: reaching it at an instruction boundary ends the run.
//   0x0005  BDOS: a RET. When the CPU is about to fetch it, the shim performs
//           the call (C = 2: print E; C = 9: print the '$'-terminated string
//           at DE) and lets the RET return to the caller.
//
// 0x0006-7 hold the top of the program's memory, which the programs load into
// SP, as CP/M's JP to the BDOS does.
//
// The exercisers keep their table of test groups at 0x013A: 16-bit pointers
// to the test descriptors, ending in 0x0000. A descriptor is a flag mask
// (1 byte), three 20-byte machine states (base, counter mask, shifter mask),
// the expected CRC (4 bytes), then the group's name ending in '$'.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "z80/z80.h"

namespace cpm {

inline constexpr uint16_t kLoadAddress = 0x0100;
inline constexpr uint16_t kBdos = 0x0005;
inline constexpr uint16_t kMemoryTop = 0xF000;

inline constexpr uint16_t kZexTable = 0x013A;
inline constexpr unsigned kZexNameOffset = 1 + 3 * 20 + 4;

class Shim {
public:
    _z80 cpu{};
    std::array<uint8_t, 65536> mem{};
    std::string output;          // everything printed through the BDOS
    uint64_t tstates = 0;        // T-states run since load()
    uint64_t instructions = 0;   // opcode fetches at an instruction boundary

    Shim() {
        cpu.get = [](_z80 *z, uint16_t a) -> uint8_t { return self(z)->mem[a]; };
        cpu.set = [](_z80 *z, uint16_t a, uint8_t v) { self(z)->mem[a] = v; };
        cpu.in = [](_z80 *, uint16_t) -> uint8_t { return 0xFF; };
        cpu.out = [](_z80 *, uint16_t, uint8_t) {};
        cpu.busInt = [](_z80 *) -> uint8_t { return 0xFF; };
        cpu.contentionMreq = [](_z80 *, uint16_t) -> unsigned { return 0; };
        cpu.contentionNoMreq = [](_z80 *, uint16_t) -> unsigned { return 0; };
        cpu.contentionIO = [](_z80 *, uint16_t) -> unsigned { return 0; };
        cpu.owner = this;
        z80_init();
        z80_reset(&cpu);
    }
    Shim(const Shim &) = delete;
    Shim &operator=(const Shim &) = delete;

    // Fresh memory and CPU with the program loaded and PC at its start.
    // False when the image does not fit below the stack.
    bool load(const std::vector<uint8_t> &com) {
        if (com.empty() || com.size() > kMemoryTop - kLoadAddress) return false;
        mem.fill(0);
        std::memcpy(&mem[kLoadAddress], com.data(), com.size());
        mem[0x0000] = 0x76;  // HALT, never reached: the run ends at 0x0000
        mem[kBdos] = 0xC9;   // RET
        mem[0x0006] = kMemoryTop & 0xFF;
        mem[0x0007] = kMemoryTop >> 8;
        z80_reset(&cpu);
        cpu.pc = kLoadAddress;
        cpu.sp = kMemoryTop;
        output.clear();
        tstates = 0;
        instructions = 0;
        return true;
    }

    // Runs until PC reaches 0x0000 at an instruction boundary (true) or,
    // failing that, until at least `budget` T-states have run (false).
    bool run(uint64_t budget) {
        _z80 *const z = &cpu;
        uint64_t t = tstates, n = instructions;
        bool finished = false;
        for (;;) {
            if (*z->uop == nullptr) {
                const uint16_t pc = z->pc;
                if (pc <= kBdos) {
                    if (pc == 0) { finished = true; break; }
                    if (pc == kBdos) bdos();
                }
                if (t >= budget) break;
                n += !(z->flags & Z80_FLAG_HALTED);
            }
            z80_step(z, 0, 0);
            t += z->T;
        }
        tstates = t;
        instructions = n;
        return finished;
    }

    // The same run a whole instruction at a time through z80_runInstruction.
    // The boundary between EI and the instruction after it is not visible
    // here (both run in one call), so that pair counts as one instruction.
    // `runInstruction` may be a machine's own bus form (z80_runInstructionBus).
    template <class RunInstruction = unsigned (*)(_z80 *, int, int)>
    bool runByInstruction(uint64_t budget, RunInstruction runInstruction = z80_runInstruction) {
        _z80 *const z = &cpu;
        uint64_t t = tstates, n = instructions;
        bool finished = false;
        for (;;) {
            const uint16_t pc = z->pc;
            if (pc <= kBdos) {
                if (pc == 0) { finished = true; break; }
                if (pc == kBdos) bdos();
            }
            if (t >= budget) break;
            n += !(z->flags & Z80_FLAG_HALTED);
            t += runInstruction(z, 0, 0);
        }
        tstates = t;
        instructions = n;
        return finished;
    }

    uint16_t word(uint16_t a) const {
        return static_cast<uint16_t>(mem[a] | mem[static_cast<uint16_t>(a + 1)] << 8);
    }
    void setWord(uint16_t a, uint16_t v) {
        mem[a] = static_cast<uint8_t>(v);
        mem[static_cast<uint16_t>(a + 1)] = static_cast<uint8_t>(v >> 8);
    }

    // The exerciser's group table as loaded: descriptor addresses in order.
    std::vector<uint16_t> zexGroups() const {
        std::vector<uint16_t> groups;
        for (uint16_t a = kZexTable; a < kMemoryTop; a += 2) {
            const uint16_t p = word(a);
            if (p == 0) break;
            groups.push_back(p);
        }
        return groups;
    }

    // The name printed for the group whose descriptor is at `descriptor`.
    std::string zexGroupName(uint16_t descriptor) const {
        std::string name;
        for (unsigned a = descriptor + kZexNameOffset; a < mem.size() && mem[a] != '$'; ++a)
            name += static_cast<char>(mem[a]);
        return name;
    }

    // Leaves only the group at `descriptor` in the table.
    void zexSelect(uint16_t descriptor) {
        setWord(kZexTable, descriptor);
        setWord(kZexTable + 2, 0x0000);
    }

private:
    static Shim *self(_z80 *z) { return static_cast<Shim *>(z->owner); }

    void bdos() {
        switch (z80_lo(cpu.bc)) {
        case 2:
            output += static_cast<char>(z80_lo(cpu.de));
            break;
        case 9:
            for (uint16_t a = cpu.de; mem[a] != '$' && output.size() < (1u << 20); ++a)
                output += static_cast<char>(mem[a]);
            break;
        default:
            break;
        }
    }
};

}  // namespace cpm
