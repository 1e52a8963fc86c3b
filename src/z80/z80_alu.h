// Internal to the Z80 core: register views, the opcode fetch and the
// arithmetic, logic, rotate and bit operations that the generated handlers
// call. Every flag result is assembled from the constant flag tables.
#pragma once

#include "z80.h"

namespace z80alu {

enum : uint8_t {
    FLAG_C = 0x01, FLAG_N = 0x02, FLAG_PV = 0x04, FLAG_3 = 0x08,
    FLAG_H = 0x10, FLAG_5 = 0x20, FLAG_Z = 0x40, FLAG_S = 0x80,
};

inline uint8_t &A(_z80 *z) { return z80_hiByte(z->af); }
inline uint8_t &F(_z80 *z) { return z80_loByte(z->af); }
inline auto B(_z80 *z) { return z80_hi(z->bc); }
inline auto C(_z80 *z) { return z80_lo(z->bc); }
inline auto H(_z80 *z) { return z80_hi(z->hl); }
inline auto L(_z80 *z) { return z80_lo(z->hl); }
inline uint8_t &I(_z80 *z) { return z80_hiByte(z->ir); }
inline uint8_t &R(_z80 *z) { return z80_loByte(z->ir); }
inline uint8_t &tm1(_z80 *z) { return z80_loByte(z->tm); }
inline auto tm2(_z80 *z) { return z80_hi(z->tm); }
inline uint8_t &q(_z80 *z) { return z80_hiByte(z->imodew); }
inline uint8_t &iff1(_z80 *z) { return z80_loByte(z->iffw); }
inline uint8_t &iff2(_z80 *z) { return z80_hiByte(z->iffw); }

// Exchanges two registers one at a time. Left to itself the compiler moves
// neighbouring registers as one wider word, and a load of that word cannot
// take its value from the separate stores that wrote its parts: it waits
// for them to reach the cache. The empty asm keeps each value apart.
template <class T>
inline void exchange(T &a, T &b) {
    T x = a, y = b;
    asm("" : "+r"(x), "+r"(y));
    a = y;
    b = x;
}

// R counts M1 cycles in its low 7 bits; bit 7 only changes through LD R,A.
inline void incR(_z80 *z) {
    uint8_t &r = R(z);
    r = static_cast<uint8_t>((r & 0x80) | ((r + 1) & 0x7F));
}

// IX or IY plus the displacement in tm1, taken as a signed byte.
inline uint16_t indexed(uint16_t base, const _z80 *z) {
    return static_cast<uint16_t>(base + static_cast<int8_t>(z80_lo(z->tm)));
}

// An M1 cycle: contention and read at the same first T-state, then the
// handler of `table`, which assigns T; the fetch contention is added after.
inline void fetchAndRun(_z80 *z, const z80handler *table) {
    const unsigned c = z->contentionMreq(z, z->pc) & 0xFF;
    const uint8_t op = z->get(z, z->pc);
    z->pc = static_cast<uint16_t>(z->pc + 1);
    incR(z);
    z->flags = Z80_FLAG_M1;  // not halted (nor LD A,I's end any more): it fetches
    table[op](z);
    z->T += c;
}

// Index of the half-carry and overflow tables for x op y = r (8-bit form).
inline unsigned idx8(unsigned x, unsigned y, unsigned r) {
    return ((x >> 3) & 0x11) | ((y >> 2) & 0x22) | ((r >> 1) & 0x44);
}
// The same one byte higher, for the 16-bit operations.
inline unsigned idx16(unsigned x, unsigned y, unsigned r) {
    return ((x >> 11) & 0x11) | ((y >> 10) & 0x22) | ((r >> 9) & 0x44);
}

inline void add8(_z80 *z, uint8_t v, unsigned carry) {
    const unsigned a = A(z);
    const unsigned r = a + v + carry;
    const unsigned i = idx8(a, v, r);
    F(z) = sz53cFlags[r] | hAddFlags[i & 7] | vAddFlags[i >> 4];
    A(z) = static_cast<uint8_t>(r);
}
inline void adc8(_z80 *z, uint8_t v) { add8(z, v, F(z) & FLAG_C); }
inline void add8(_z80 *z, uint8_t v) { add8(z, v, 0); }

// r = A - v - borrow modulo 512: bit 8 is the borrow out of bit 7.
inline unsigned subFlags(_z80 *z, uint8_t v, unsigned borrow, unsigned &r) {
    const unsigned a = A(z);
    r = (a - v - borrow) & 0x1FF;
    const unsigned i = idx8(a, v, r);
    return hSubFlags[i & 7] | vSubFlags[i >> 4] | FLAG_N;
}
inline void sub8(_z80 *z, uint8_t v, unsigned borrow) {
    unsigned r;
    const unsigned hv = subFlags(z, v, borrow, r);
    F(z) = sz53cFlags[r] | hv;
    A(z) = static_cast<uint8_t>(r);
}
inline void sub8(_z80 *z, uint8_t v) { sub8(z, v, 0); }
inline void sbc8(_z80 *z, uint8_t v) { sub8(z, v, F(z) & FLAG_C); }
inline void cp8(_z80 *z, uint8_t v) {
    unsigned r;
    const unsigned hv = subFlags(z, v, 0, r);
    F(z) = (sz53cFlags[r] & 0xD5) | (v & 0x28) | hv;
}
inline void and8(_z80 *z, uint8_t v) {
    A(z) &= v;
    F(z) = sz53pcFlags[A(z)] | FLAG_H;
}
inline void xor8(_z80 *z, uint8_t v) {
    A(z) ^= v;
    F(z) = sz53pcFlags[A(z)];
}
inline void or8(_z80 *z, uint8_t v) {
    A(z) |= v;
    F(z) = sz53pcFlags[A(z)];
}
inline uint8_t inc8(_z80 *z, uint8_t v) {
    const unsigned r = (v + 1u) & 0xFF;
    const unsigned i = idx8(v, 0, r);
    F(z) = (sz53cFlags[r] & 0xFE) | hAddFlags[i & 5] | vAddFlags[i >> 4] | (F(z) & FLAG_C);
    return static_cast<uint8_t>(r);
}
inline uint8_t dec8(_z80 *z, uint8_t v) {
    const unsigned r = (v - 1u) & 0xFF;
    const unsigned i = idx8(v, 0, r);
    F(z) = (sz53cFlags[r] & 0xFE) | hSubFlags[i & 5] | vSubFlags[i >> 4] | FLAG_N |
           (F(z) & FLAG_C);
    return static_cast<uint8_t>(r);
}
inline void neg(_z80 *z) {
    const unsigned a = A(z);
    const unsigned r = (0u - a) & 0x1FF;
    const unsigned i = idx8(0, a, r);
    F(z) = sz53cFlags[r] | hSubFlags[i & 6] | vSubFlags[i >> 4] | FLAG_N;
    A(z) = static_cast<uint8_t>(r);
}
inline void cpl(_z80 *z) {
    A(z) ^= 0xFF;
    F(z) = (F(z) & 0xC5) | (A(z) & 0x28) | FLAG_H | FLAG_N;
}
// SCF and CCF take bits 5 and 3 from A when the previous instruction computed
// the flags (q != 0), and from A | F otherwise.
inline uint8_t scfBits(_z80 *z) {
    const uint8_t m = q(z) ? 0 : F(z);
    return (A(z) | m) & 0x28;
}
inline void scf(_z80 *z) { F(z) = (F(z) & 0xC4) | scfBits(z) | FLAG_C; }
inline void ccf(_z80 *z) {
    const unsigned c = F(z) & FLAG_C;
    F(z) = (F(z) & 0xC4) | scfBits(z) | (c ? FLAG_H : 0) | (c ^ 1);
}
inline void daa(_z80 *z) {
    const unsigned a = A(z), f = F(z);
    unsigned corr = ((f & FLAG_H) || (a & 0x0F) > 9) ? 6 : 0;
    unsigned carry = f & FLAG_C;
    if (carry || a > 0x99) corr |= 0x60;
    if (a > 0x99) carry = 1;
    unsigned r, nf;
    if (!(f & FLAG_N)) {
        r = a + corr;
        const unsigned j = ((a >> 3) & 1) | ((corr >> 2) & 2) | ((r >> 1) & 4);
        nf = hAddFlags[j];
    } else {
        r = a - corr;
        const unsigned j = ((a >> 3) & 1) | ((corr >> 2) & 2) | ((r >> 1) & 4);
        nf = hSubFlags[j] | FLAG_N;
    }
    F(z) = static_cast<uint8_t>(carry | sz53pcFlags[r & 0xFF] | nf);
    A(z) = static_cast<uint8_t>(r);
}

// 16-bit arithmetic; the destination is passed by reference.
inline void add16(_z80 *z, uint16_t &x, uint16_t y) {
    z->mptr = static_cast<uint16_t>(x + 1);
    const unsigned r = unsigned(x) + y;
    const unsigned i = idx16(x, y, r);
    F(z) = (F(z) & 0xC4) | (sz53cFlags[r >> 8] & 0x29) | hAddFlags[i & 7];
    x = static_cast<uint16_t>(r);
}
inline void adc16(_z80 *z, uint16_t y) {
    const unsigned x = z->hl;
    z->mptr = static_cast<uint16_t>(x + 1);
    const unsigned r = x + y + (F(z) & FLAG_C);
    const unsigned i = idx16(x, y, r);
    F(z) = (sz53cFlags[(r >> 8) & 0x1FF] & 0xA9) | hAddFlags[i & 7] | vAddFlags[i >> 4] |
           ((r & 0xFFFF) ? 0 : FLAG_Z);
    z->hl = static_cast<uint16_t>(r);
}
inline void sbc16(_z80 *z, uint16_t y) {
    const unsigned x = z->hl;
    z->mptr = static_cast<uint16_t>(x + 1);
    const unsigned r = (x - y - (F(z) & FLAG_C)) & 0x1FFFF;
    const unsigned i = idx16(x, y, r);
    F(z) = (sz53cFlags[(r >> 8) & 0x1FF] & 0xA9) | hSubFlags[i & 7] | vSubFlags[i >> 4] |
           FLAG_N | ((r & 0xFFFF) ? 0 : FLAG_Z);
    z->hl = static_cast<uint16_t>(r);
}

// Accumulator rotates: S, Z and P/V kept, bits 5 and 3 from the new A.
inline void rlca(_z80 *z) {
    const uint8_t a = A(z);
    A(z) = static_cast<uint8_t>((a << 1) | (a >> 7));
    F(z) = (F(z) & 0xC4) | (A(z) & 0x28) | (a >> 7);
}
inline void rrca(_z80 *z) {
    const uint8_t a = A(z);
    A(z) = static_cast<uint8_t>((a >> 1) | (a << 7));
    F(z) = (F(z) & 0xC4) | (A(z) & 0x28) | (a & 1);
}
inline void rla(_z80 *z) {
    const uint8_t a = A(z);
    A(z) = static_cast<uint8_t>((a << 1) | (F(z) & FLAG_C));
    F(z) = (F(z) & 0xC4) | (A(z) & 0x28) | (a >> 7);
}
inline void rra(_z80 *z) {
    const uint8_t a = A(z);
    A(z) = static_cast<uint8_t>((a >> 1) | ((F(z) & FLAG_C) << 7));
    F(z) = (F(z) & 0xC4) | (A(z) & 0x28) | (a & 1);
}

// CB rotates and shifts: result r, F from r with the carry out.
inline uint8_t shiftFlags(_z80 *z, unsigned r, unsigned k) {
    F(z) = sz53pcFlags[r & 0xFF] | k;
    return static_cast<uint8_t>(r);
}
inline uint8_t rlc(_z80 *z, uint8_t v) { return shiftFlags(z, (v << 1) | (v >> 7), v >> 7); }
inline uint8_t rrc(_z80 *z, uint8_t v) { return shiftFlags(z, (v >> 1) | (v << 7), v & 1); }
inline uint8_t rl(_z80 *z, uint8_t v) { return shiftFlags(z, (v << 1) | (F(z) & FLAG_C), v >> 7); }
inline uint8_t rr(_z80 *z, uint8_t v) {
    return shiftFlags(z, (v >> 1) | ((F(z) & FLAG_C) << 7), v & 1);
}
inline uint8_t sla(_z80 *z, uint8_t v) { return shiftFlags(z, v << 1, v >> 7); }
inline uint8_t sra(_z80 *z, uint8_t v) { return shiftFlags(z, (v >> 1) | (v & 0x80), v & 1); }
inline uint8_t sll(_z80 *z, uint8_t v) { return shiftFlags(z, (v << 1) | 1, v >> 7); }
inline uint8_t srl(_z80 *z, uint8_t v) { return shiftFlags(z, v >> 1, v & 1); }

// BIT n: bits 5 and 3 come from `x` (the register, or MEMPTR's high byte).
inline void bit(_z80 *z, unsigned n, uint8_t v, uint8_t x) {
    const unsigned b = v & (1u << n);
    F(z) = static_cast<uint8_t>(FLAG_H | (F(z) & FLAG_C) | (x & 0x28) |
                                (b ? 0 : (FLAG_Z | FLAG_PV)) | ((n == 7 && b) ? FLAG_S : 0));
}
inline uint8_t res(unsigned n, uint8_t v) { return static_cast<uint8_t>(v & ~(1u << n)); }
inline uint8_t set(unsigned n, uint8_t v) { return static_cast<uint8_t>(v | (1u << n)); }

// LD A,I and LD A,R: S, Z, 5, 3 from the value, P/V = IFF2, C kept.
inline void ldAir(_z80 *z, uint8_t v) {
    A(z) = v;
    F(z) = (sz53cFlags[v] & 0xE8) | (iff2(z) ? FLAG_PV : 0) | (F(z) & FLAG_C);
}

// RLD and RRD on the byte in tm2.
inline void rld(_z80 *z) {
    const uint8_t v = tm2(z), a = A(z);
    tm2(z) = static_cast<uint8_t>((v << 4) | (a & 0x0F));
    A(z) = static_cast<uint8_t>((a & 0xF0) | (v >> 4));
    F(z) = sz53pcFlags[A(z)] | (F(z) & FLAG_C);
    z->mptr = static_cast<uint16_t>(z->hl + 1);
}
inline void rrd(_z80 *z) {
    const uint8_t v = tm2(z), a = A(z);
    tm2(z) = static_cast<uint8_t>((a << 4) | (v >> 4));
    A(z) = static_cast<uint8_t>((a & 0xF0) | (v & 0x0F));
    F(z) = sz53pcFlags[A(z)] | (F(z) & FLAG_C);
    z->mptr = static_cast<uint16_t>(z->hl + 1);
}

// LDI/LDD/LDIR/LDDR flags from n = byte moved + A.
inline void ldxFlags(_z80 *z) {
    const unsigned n = (tm1(z) + A(z)) & 0xFF;
    F(z) = (F(z) & 0xC1) | (n & 0x08) | ((n << 4) & 0x20) | (z->bc ? FLAG_PV : 0);
}
// CPI/CPD/CPIR/CPDR flags; the borrow out of bit 3 is looked up in 0xD4.
inline void cpxFlags(_z80 *z) {
    const unsigned a = A(z), v = tm1(z);
    const unsigned r = (a - v) & 0xFF;
    const unsigned hi = ((a >> 3) & 1) | ((v >> 2) & 2) | ((r >> 1) & 4);
    const unsigned h = (0xD4 >> hi) & 1;
    const unsigned m = (r - h) & 0xFF;
    F(z) = static_cast<uint8_t>((sz53cFlags[r] & 0xC0) | (h ? FLAG_H : 0) | FLAG_N |
                                (z->bc ? FLAG_PV : 0) | (F(z) & FLAG_C) | (m & 0x08) |
                                ((m << 4) & 0x20));
}
// INI/IND/OUTI/OUTD family: v the byte moved, k the 9-bit helper sum.
inline void blockIoFlags(_z80 *z, unsigned v, unsigned k) {
    const uint8_t b = B(z);
    F(z) = static_cast<uint8_t>((sz53cFlags[b] & 0xE8) | ((v >> 6) & FLAG_N) |
                                (k > 255 ? (FLAG_H | FLAG_C) : 0) |
                                (sz53pcFlags[(k & 7) ^ b] & FLAG_PV));
}
// A repeating block instruction going round again, in the five T-states it
// adds: PC back on the ED byte, MEMPTR one past it, and bits 5 and 3 of F
// replaced by bits 13 and 11 of that PC (bits 5 and 3 of its high byte).
// The other flags stay as the iteration computed them.
inline void blockRepeat(_z80 *z) {
    z->pc = static_cast<uint16_t>(z->pc - 2);
    z->mptr = static_cast<uint16_t>(z->pc + 1);
    F(z) = static_cast<uint8_t>((F(z) & ~(FLAG_5 | FLAG_3)) | (z80_hi(z->pc) & (FLAG_5 | FLAG_3)));
}
// INIR/INDR/OTIR/OTDR going round again: as blockRepeat, and H and P/V
// reworked from B (already decremented) and v, the byte moved. With C set
// (k > 255), B is stepped once more, down when bit 7 of v is set, else up:
// H becomes the borrow or carry of that step out of bit 3; without C, H
// stays clear. P/V is inverted when the low three bits of the stepped B
// (or of B itself, without C) have odd parity.
inline void blockIoRepeat(_z80 *z, unsigned v) {
    blockRepeat(z);
    const unsigned b = B(z);
    unsigned f = F(z);
    unsigned p = b;
    if (f & FLAG_C) {
        f &= ~FLAG_H;
        if (v & 0x80) {
            p = b - 1;
            if ((b & 0x0F) == 0x00) f |= FLAG_H;
        } else {
            p = b + 1;
            if ((b & 0x0F) == 0x0F) f |= FLAG_H;
        }
    }
    if (!(sz53pcFlags[p & 7] & FLAG_PV)) f ^= FLAG_PV;
    F(z) = static_cast<uint8_t>(f);
}
// IN r,(C): S, Z, 5, 3 and parity of the value; C kept.
inline void inFlags(_z80 *z, uint8_t v) { F(z) = (sz53pcFlags[v] & 0xEC) | (F(z) & FLAG_C); }

}  // namespace z80alu
