// The stepping engine: one micro-operation, interrupt acceptance, a halted
// cycle or an opcode fetch per call; and the run path, a whole instruction
// per call through the generated run variants. The instruction handlers,
// their run variants, micro-operation lists and dispatch tables are
// generated (tools/z80gen.py).
#include "z80.h"

#include "z80_alu.h"
#include "z80_gen.h"
#include "z80_run_bus.h"

namespace za = z80alu;

void z80_init() {}

void z80_reset(_z80 *z) {
    z->bc = z->de = z->hl = z->af = z->sp = z->ix = z->iy = z->pc = 0xFFFF;
    z->ir = z->bcp = z->dep = z->hlp = z->afp = z->tm = z->aux = 0xFFFF;
    z->iffw = z->imodew = z->mptr = 0xFFFF;
    z80_lo(z->imodew) = 0;  // IM 0; q stays 0xFF, which counts as "flags computed"
    z->ir = 0;
    z->iffw = 0;
    z->pc = 0;
    z->flags = 0;
    z->uop = zNull;
}

// Prefix fetches: a second M1 cycle, dispatched through the prefix's table.
void z80PrefixOpdd(_z80 *z) { za::fetchAndRun(z, ddInst); }
void z80PrefixOpfd(_z80 *z) { za::fetchAndRun(z, fdInst); }
void z80PrefixOped(_z80 *z) { za::fetchAndRun(z, edInst); }
void z80PrefixOpcb(_z80 *z) { za::fetchAndRun(z, cbInst); }

// The fourth byte of DD CB d op: an ordinary read, not an M1 cycle, so R and
// flags bit 1 stay as they are; the handler assigns T = 3.
static inline void prefix2(_z80 *z, const z80handler *table) {
    const unsigned c = z->contentionMreq(z, z->pc);
    const uint8_t op = z->get(z, z->pc);
    z->pc = static_cast<uint16_t>(z->pc + 1);
    table[op](z);
    z->T += c;
}
void z80Prefix2Opddcb(_z80 *z) { prefix2(z, ddcbInst); }
void z80Prefix2Opfdcb(_z80 *z) { prefix2(z, fdcbInst); }

// The instruction after EI is fetched and run inside EI's own list, so no
// interrupt is accepted between the two.
void eiOp(_z80 *z) { za::fetchAndRun(z, nInst); }

// Last step of the IM 2 entry: high byte of the new PC from the vector.
void z80_i2Op(_z80 *z) {
    z80_hi(z->pc) = z->get(z, z->tm);
    z->mptr = z->pc;
    z->T = 1;
}

// NMI entry: push PC, continue at 0x0066.
static void z80_nmi(_z80 *z) {
    z->tm = z->pc;
    z->mptr = 0x0066;
    z->pc = 0x0066;
    z->T = 5;
    z->uop = z80_nmi_uops;
}

// IM 0: the bus byte runs as though fetched (every Spectrum supplies 0xFF,
// RST 38h); two extra T-states for the acknowledge.
static void z80_i0(_z80 *z) {
    nInst[za::tm1(z)](z);
    z->T += 2;
}

// IM 1: RST 38h.
static void z80_i1(_z80 *z) {
    rst_56(z);
    z->T += 2;
}

// IM 2: push PC, then read the new PC at I * 256 + bus byte.
static void z80_i2(_z80 *z) {
    za::tm2(z) = za::I(z);
    z->T = 7;
    z->uop = z80_i2_uops;
}

void z80_stepBoundary(_z80 *z, int intLine, int nmiLine) {
    if (nmiLine) {
        za::iff2(z) = za::iff1(z);
        za::iff1(z) = 0;
        za::incR(z);
        z80_nmi(z);
        z->flags = 0;
        return;
    }
    if (intLine && za::iff1(z)) {
        // Right after LD A,I or LD A,R the acknowledge clears IFF2 before
        // their P/V is settled: it reads 0 (the NMOS Z80's behaviour).
        if (z->flags & Z80_FLAG_IFF2_READ) za::F(z) &= static_cast<uint8_t>(~za::FLAG_PV);
        z->iffw = 0;
        za::incR(z);
        switch (z80_im(z)) {
        case 2:
            za::tm1(z) = z->busInt(z);
            z80_i2(z);
            break;
        case 1:
            z80_i1(z);
            break;
        case 0:
            za::tm1(z) = z->busInt(z);
            z80_i0(z);
            break;
        default:
            // Only a loaded snapshot can hold another mode: acknowledge and
            // run nothing.
            z->T = 4;
            break;
        }
        z->flags = 0;
        return;
    }
    if (z->flags & Z80_FLAG_HALTED) {
        // Each halted cycle is an M1 cycle whose opcode is ignored: it takes
        // 4 T-states plus the contention at PC and refreshes, advancing R.
        z->T = (z->contentionMreq(z, z->pc) & 0xFF) + 4;
        za::incR(z);
        return;
    }
    za::fetchAndRun(z, nInst);
}

bool z80_atChainPoint(_z80 *z) {
    const z80uop next = *z->uop;
    if (next == eiOp) return true;
    if (next != z80PrefixOpdd && next != z80PrefixOpfd) return false;
    const uint8_t op = z->get(z, z->pc);
    return (next == z80PrefixOpdd ? ddInst : fdInst)[op] == nInst[op];
}

void z80_finishInstruction(_z80 *z) {
    while (const z80uop next = *z->uop) {
        z->flags &= static_cast<uint8_t>(~Z80_FLAGS_OF_STEP);
        ++z->uop;
        next(z);
        z->clock += z->T;
    }
}

// The run path with the record's callbacks as its bus; the instance is
// compiled once (z80_gen_run_*.cpp).
unsigned z80_runInstruction(_z80 *z, int intLine, int nmiLine) {
    return z80_runInstructionBus<z80CallbackBus>(z, intLine, nmiLine);
}
