// The Z80 processor core.
//
// One CPU is one plain record, `_z80`. The machine that owns it allocates the
// record zero-filled, installs its page maps, the eight callbacks and `owner`,
// then calls `z80_init` and `z80_reset`. From then on it keeps a countdown of
// T-states for the CPU and calls `z80_step` whenever that countdown reaches
// zero; each call performs exactly one step and leaves its duration in `T`:
//
//   - one micro-operation of the instruction in progress (a memory, port or
//     internal cycle, or the instruction's completion), or
//   - the acceptance of a non-maskable or maskable interrupt, or
//   - one idle cycle while the CPU is halted, or
//   - an opcode fetch together with the execution of that opcode's handler.
//
// Memory, ports, contention and the interrupt data bus are reached only
// through the callbacks, each called at the first T-state of the step that
// uses it, so the machine can compute contention from its own clock.
//
// Minimal loop (flat memory, no contention):
//
//   _z80 cpu{};                      // zeroed
//   cpu.get = myGet; cpu.set = mySet; ... ; cpu.owner = &myMachine;
//   z80_init();
//   z80_reset(&cpu);
//   for (;;) { z80_step(&cpu, intLine, 0); clock += cpu.T; }
//
// A machine that needs no finer grain than an instruction calls
// `z80_runInstruction` instead, which performs the same steps a whole
// instruction at a time and keeps `cpu.clock` up to date between them, so
// the machine can use it as its own clock (the callbacks it makes see every
// register and the clock as the step path shows them, but not the position
// within the instruction's micro-operations, which is only kept at its end):
//
//   cpu.clock = 0;  // the T-state within the frame
//   while (cpu.clock < frameLength) z80_runInstruction(&cpu, cpu.clock < 32, 0);
//
// The CPU is at an instruction boundary when `*uop` is null. The core has no
// threads, no locks, no allocation and no error paths; its dispatch and flag
// tables are constant data shared by every CPU.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "register pairs are addressed byte-wise: low byte first");

struct _z80;

// A micro-operation or an instruction handler: both act on one CPU record.
typedef void (*z80uop)(_z80 *);
typedef z80uop z80handler;

typedef uint8_t (*z80GetCallback)(_z80 *, uint16_t address);
typedef void (*z80SetCallback)(_z80 *, uint16_t address, uint8_t value);
typedef uint8_t (*z80InCallback)(_z80 *, uint16_t port);
typedef void (*z80OutCallback)(_z80 *, uint16_t port, uint8_t value);
typedef uint8_t (*z80BusIntCallback)(_z80 *);
typedef unsigned (*z80ContentionCallback)(_z80 *, uint16_t address);

struct _z80 {
    // Register pairs: low byte is the second register (C of BC, F of AF).
    uint16_t bc, de, hl, af, sp, ix, iy, pc;
    uint16_t ir;      // R low, I high
    uint16_t bcp, dep, hlp, afp;
    uint16_t tm;      // temporary latch: tm1 low, tm2 high
    uint16_t aux;     // address latch for internal cycles of later steps
    uint16_t iffw;    // IFF1 low, IFF2 high (0 or 1 each)
    uint16_t imodew;  // interrupt mode low, q high
    uint16_t mptr;    // MEMPTR
    uint32_t T;       // T-states taken by the last step
    uint8_t **readPages;   // machine's read map, 4 pages of 16 KB
    uint8_t **writePages;  // machine's write map
    uint8_t flags;    // bit 0 halted, bit 1 the last step was an opcode fetch,
                      // bit 2 the last step ended LD A,I or LD A,R
    // Bit n: an access to slot n (16 KB) is contended. Kept by machines whose
    // contention follows the paging, beside the page map their accesses read.
    uint8_t contendedSlots;
    // M1 cycles the run path has made and not yet counted into R (the low
    // seven bits of ir): it folds them in before anything reads or writes R
    // and at the end of every run, so outside a run this is always 0.
    uint8_t rCount;
    const z80uop *uop;  // next micro-operation; null entry = none in progress
    z80GetCallback get;
    z80SetCallback set;
    z80InCallback in;
    z80OutCallback out;
    z80BusIntCallback busInt;
    z80ContentionCallback contentionMreq;
    z80ContentionCallback contentionNoMreq;
    z80ContentionCallback contentionIO;
    void *owner;  // the machine record; read only by the callbacks
    // The caller's clock (for example the T-state within the frame) at the
    // start of the current step. z80_step never changes it; the callbacks
    // may read it to know "now". z80_runInstruction adds each step's T to it
    // after the step; z80_reset keeps it.
    uint32_t clock;
    // Where a run of whole instructions ends (z80_runInstructionsBus).
    uint32_t runLimit;
};

enum : uint8_t {
    Z80_FLAG_HALTED = 0x01,
    Z80_FLAG_M1 = 0x02,
    // Set by the last step of LD A,I and LD A,R, cleared by the next step:
    // an interrupt accepted right after them clears P/V, which they set from
    // IFF2, as on the NMOS Z80 of every Spectrum (IFF2 is cleared by the
    // acknowledge before the instruction's P/V is settled).
    Z80_FLAG_IFF2_READ = 0x04,
    // The flags that name the last step, which each step of an instruction
    // in progress clears before it runs.
    Z80_FLAGS_OF_STEP = Z80_FLAG_M1 | Z80_FLAG_IFF2_READ,
};

// The empty micro-operation list: no instruction in progress.
extern const z80uop zNull[1];

// Dispatch tables: unprefixed, CB, DD, ED, FD, DD CB d, FD CB d.
extern const z80handler nInst[256];
extern const z80handler cbInst[256];
extern const z80handler ddInst[256];
extern const z80handler edInst[256];
extern const z80handler fdInst[256];
extern const z80handler ddcbInst[256];
extern const z80handler fdcbInst[256];

// Flag tables, indexed by a 9-bit result (bit 8: carry or borrow out of bit 7)
// or by three bits of the operands and result (see z80_alu.h). Constant data,
// computed at compile time.
namespace z80detail {
constexpr std::array<uint8_t, 512> makeSz53Flags(bool parity) {
    std::array<uint8_t, 512> t{};
    for (unsigned i = 0; i < 512; ++i) {
        const unsigned v = i & 0xFF;
        unsigned f = (v & 0xA8) | (v == 0 ? 0x40u : 0u) | ((i & 0x100) ? 0x01u : 0u);
        if (parity && (std::popcount(v) & 1) == 0) f |= 0x04;
        t[i] = static_cast<uint8_t>(f);
    }
    return t;
}
}  // namespace z80detail

// S, Z, bits 5 and 3 of the low byte, C from bit 8; H, P/V and N clear.
inline constexpr std::array<uint8_t, 512> sz53cFlags = z80detail::makeSz53Flags(false);
// The same with P/V set for even parity of the low byte.
inline constexpr std::array<uint8_t, 512> sz53pcFlags = z80detail::makeSz53Flags(true);
// Indexed by bit 3 (or 11) of x, y and r from bit 0 up: carry/borrow out of bit 3.
inline constexpr uint8_t hAddFlags[8] = {0x00, 0x10, 0x10, 0x10, 0x00, 0x00, 0x00, 0x10};
inline constexpr uint8_t hSubFlags[8] = {0x00, 0x00, 0x10, 0x00, 0x10, 0x00, 0x10, 0x10};
// Indexed by bit 7 (or 15) of x, y and r: signed overflow.
inline constexpr uint8_t vAddFlags[8] = {0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x00, 0x00};
inline constexpr uint8_t vSubFlags[8] = {0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00};

static_assert(sz53cFlags[0x000] == 0x40 && sz53cFlags[0x008] == 0x08 &&
              sz53cFlags[0x100] == 0x41 && sz53cFlags[0x1FF] == 0xA9);
static_assert(sz53pcFlags[0x000] == 0x44 && sz53pcFlags[0x003] == 0x04 &&
              sz53pcFlags[0x100] == 0x45);

// The tables are constant data, so this has nothing left to fill; it stays
// part of the contract and may be called any number of times, from any thread.
void z80_init();
// Registers to their power-on values; T, page maps, callbacks, owner kept.
void z80_reset(_z80 *cpu);
// The steps taken at an instruction boundary: interrupt acceptance, a halted
// cycle or an opcode fetch (part of z80_step, kept out of line).
void z80_stepBoundary(_z80 *cpu, int intLine, int nmiLine);

// One step; intLine is the maskable request level, nmiLine nonzero requests
// an NMI at this step. The step's duration is left in cpu->T. Inside an
// instruction a step is one indirect call, made from the caller's own loop.
inline void z80_step(_z80 *cpu, int intLine, int nmiLine) {
    if (const z80uop next = *cpu->uop) {
        cpu->flags &= static_cast<uint8_t>(~Z80_FLAGS_OF_STEP);
        ++cpu->uop;
        next(cpu);
        return;
    }
    z80_stepBoundary(cpu, intLine, nmiLine);
}

// Every step up to the next instruction boundary, exactly as repeated
// z80_step(cpu, intLine, nmiLine) calls would perform them until *uop is null
// again: one instruction (EI together with the instruction after it, which
// runs in EI's list; one iteration of a repeating block instruction), one
// interrupt acceptance with its pushes, or one halted cycle. Called inside an
// instruction, it finishes that instruction. After each step it adds the
// step's T to cpu->clock, so every callback sees clock equal to the start of
// its step. Returns the total T-states; cpu->T is left as the T of the last
// step, as z80_step leaves it.
unsigned z80_runInstruction(_z80 *cpu, int intLine, int nmiLine);
// A machine can run the same path with its memory, port, contention and
// interrupt-bus accesses made as direct calls: z80_run_bus.h (generated, on
// this library's include path) declares
//   template <class Bus> unsigned z80_runInstructionBus(_z80 *, int, int);
// where Bus has static get, set, in, out, busInt, contentionMreq,
// contentionNoMreq and contentionIO with the callbacks' signatures. The rare
// cases it hands to the step path (the rest of an instruction, interrupt
// acceptance) still use the record's callbacks, which must behave as Bus
// does. z80_runInstruction is its z80CallbackBus instance.
// Its four-argument form
//   template <class Bus> unsigned z80_runInstructionBus(_z80 *, int, int, uint32_t chainEnd);
// stops a chain of DD, FD or EI prefixes whose next M1 cycle would start at
// or past chainEnd (the clock's value) there, inside its instruction, for the
// step path to finish: a chain may run for frames, and a machine's frames
// must end in it.
// For runs with both lines low it also declares
//   template <class Bus> void z80_runInstructionsBus(_z80 *, uint32_t limit);
// which runs whole instructions from a boundary while cpu->clock < limit,
// tested after each; LD I,A, or the machine setting runLimit to 0, ends the
// run after the current instruction. A chain of DD, FD or EI prefixes that
// reaches the limit ends it inside that instruction, for the step path
// (z80_runInstruction or z80_step) to finish.

// One byte of a register pair (Shift 0 the low byte, 8 the high), written
// as the whole pair: the other byte is loaded alone and the pair stored
// whole. The pairs are read whole all the time (addresses, PUSH, EX, the
// latches), and a load of the pair that follows a store to one of its bytes
// cannot take its value from the store buffer: it waits for the store to
// reach the cache. A load of one byte can always be forwarded.
template <unsigned Shift>
class z80Byte {
public:
    explicit z80Byte(uint16_t &w) : w_(w) {}
    z80Byte(const z80Byte &) = default;
    operator uint8_t() const { return static_cast<uint8_t>(w_ >> Shift); }
    z80Byte &operator=(uint8_t v) {
        const unsigned other = reinterpret_cast<const uint8_t *>(&w_)[Shift ? 0 : 1];
        w_ = static_cast<uint16_t>(Shift ? (unsigned{v} << 8 | other) : (other << 8 | v));
        return *this;
    }
    z80Byte &operator=(const z80Byte &o) { return *this = static_cast<uint8_t>(o); }
    z80Byte &operator&=(unsigned v) { return *this = static_cast<uint8_t>(*this & v); }
    z80Byte &operator|=(unsigned v) { return *this = static_cast<uint8_t>(*this | v); }
    z80Byte &operator^=(unsigned v) { return *this = static_cast<uint8_t>(*this ^ v); }
    z80Byte &operator+=(unsigned v) { return *this = static_cast<uint8_t>(*this + v); }
    z80Byte &operator-=(unsigned v) { return *this = static_cast<uint8_t>(*this - v); }

private:
    uint16_t &w_;
};

// Byte views of the register pairs.
inline z80Byte<0> z80_lo(uint16_t &w) { return z80Byte<0>(w); }
inline z80Byte<8> z80_hi(uint16_t &w) { return z80Byte<8>(w); }
inline uint8_t z80_lo(const uint16_t &w) { return static_cast<uint8_t>(w); }
inline uint8_t z80_hi(const uint16_t &w) { return static_cast<uint8_t>(w >> 8); }
// Plain byte stores, for the words read a byte at a time on the run path
// (A and F, I and R, the interrupt mode and q, the two flip-flops: q and F
// are written by nearly every instruction) and the temporary latch's low
// byte, written alone by most of the instructions that use it.
inline uint8_t &z80_loByte(uint16_t &w) { return reinterpret_cast<uint8_t *>(&w)[0]; }
inline uint8_t &z80_hiByte(uint16_t &w) { return reinterpret_cast<uint8_t *>(&w)[1]; }

// Counts the run path's pending M1 cycles into R (bit 7 kept).
inline void z80_foldR(_z80 *z) {
    uint8_t &r = z80_loByte(z->ir);
    r = static_cast<uint8_t>((r & 0x80) | ((r + z->rCount) & 0x7F));
    z->rCount = 0;
}

// The byte at `address` in the machine's read map.
inline uint8_t z80_readPaged(const _z80 *z, uint16_t address) { return z->readPages[address >> 14][address & 0x3FFF]; }

// Whether an access to `address` is contended, by the record's slot mask.
inline bool z80_slotContended(const _z80 *z, uint16_t address) { return (z->contendedSlots >> (address >> 14)) & 1; }

// Named accessors for tools, tests and the debugger.
inline uint8_t z80_iff1(const _z80 *cpu) { return z80_lo(cpu->iffw); }
inline uint8_t z80_iff2(const _z80 *cpu) { return z80_hi(cpu->iffw); }
inline uint8_t z80_im(const _z80 *cpu) { return z80_lo(cpu->imodew); }
inline uint8_t z80_q(const _z80 *cpu) { return z80_hi(cpu->imodew); }
inline bool z80_atBoundary(const _z80 *cpu) { return *cpu->uop == nullptr; }
// Whether the instruction in progress is a chain of prefixes (or EIs) whose
// next step is an M1 cycle that runs what it would run at an instruction
// boundary: the DD or FD before it is forgotten (it is followed by DD, FD,
// ED or an opcode it leaves alone), or EI came before it. Such a point
// differs from a boundary only in that no interrupt is accepted there; a
// chain may be endless, and this is where it can be stopped and taken up
// again as from a boundary while no interrupt is due. Reads the byte at PC.
bool z80_atChainPoint(_z80 *cpu);
