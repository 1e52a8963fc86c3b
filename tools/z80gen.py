#!/usr/bin/env python3
"""Generates the Z80 instruction set: handlers, micro-operations, lists and
the seven dispatch tables, as C++ sources in the build tree; and for every
handler a run variant (the handler followed inline by the micro-operations of
the list it installs) with seven run tables, for z80_runInstruction; these are
templated on the bus their accesses go through (z80_run_bus.h).

The instruction forms are described here as data (handler name, mnemonic,
what the handler does at once, the micro-operation list that follows). A
micro-operation that makes a bus access or sets the T of its step is
described once, as a function of the path it is written for (Path): the
step path makes its accesses through the record's callbacks, the run path
through its Bus. The generator checks what it builds and fails on any
error:

  - every handler and micro-operation name follows the naming grammar;
  - every dispatch entry is filled;
  - every micro-operation named in a list is defined;
  - every form's uncontended T-state total equals the published timing,
    transcribed independently in EXPECTED_* below;
  - every micro-operation in a handler's list has an inline form for its run
    variant, and those that continue the instruction elsewhere (a further
    M1 cycle, the DD CB operation byte, a repeat tail) end their list;
  - a completion installs only lists that exist, and no handler installs a
    list from its body, sets T or makes an access in it (a handler's body
    is the same on both paths);
  - no access through the record's callbacks is left in the run path.

tools/z80gen-diff.sh REV shows what a change here changes in the output.

Usage: z80gen.py --out DIR
"""

import argparse
import os
import re
import sys

ERRORS = []


def err(msg):
    ERRORS.append(msg)


# --------------------------------------------------------------------------
# Registers: grammar token -> C++ lvalue on the CPU record `z`.

BYTE = {
    'a': 'z80_hiByte(z->af)', 'f': 'z80_loByte(z->af)',
    'b': 'z80_hi(z->bc)', 'c': 'z80_lo(z->bc)',
    'd': 'z80_hi(z->de)', 'e': 'z80_lo(z->de)',
    'h': 'z80_hi(z->hl)', 'l': 'z80_lo(z->hl)',
    'ixh': 'z80_hi(z->ix)', 'ixl': 'z80_lo(z->ix)',
    'iyh': 'z80_hi(z->iy)', 'iyl': 'z80_lo(z->iy)',
    'spl': 'z80_lo(z->sp)', 'sph': 'z80_hi(z->sp)',
    'pcl': 'z80_lo(z->pc)', 'pch': 'z80_hi(z->pc)',
    'mptrl': 'z80_lo(z->mptr)', 'mptrh': 'z80_hi(z->mptr)',
    'tm1': 'z80_loByte(z->tm)', 'tm2': 'z80_hi(z->tm)',
    'i': 'z80_hiByte(z->ir)', 'r': 'z80_loByte(z->ir)',
}
WORD = {w: 'z->' + w for w in
        ('pc', 'hl', 'bc', 'de', 'sp', 'mptr', 'tm', 'aux', 'ir', 'ix', 'iy', 'af')}
PAIR_BYTES = {  # pair -> (high, low)
    'bc': ('b', 'c'), 'de': ('d', 'e'), 'hl': ('h', 'l'), 'sp': ('sph', 'spl'),
    'af': ('a', 'f'), 'ix': ('ixh', 'ixl'), 'iy': ('iyh', 'iyl'),
}
REG8 = ['b', 'c', 'd', 'e', 'h', 'l', None, 'a']  # by the low three opcode bits
ALU = ['add8', 'adc8', 'sub8', 'sbc8', 'and8', 'xor8', 'or8', 'cp8']
ALU_MNEM = ['ADD A,', 'ADC A,', 'SUB ', 'SBC A,', 'AND ', 'XOR ', 'OR ', 'CP ']
ROT = ['rlc', 'rrc', 'rl', 'rr', 'sla', 'sra', 'sll', 'srl']
COND = {  # condition token -> C++ test on F
    'nz': '!(z80_loByte(z->af) & 0x40)', 'z': '(z80_loByte(z->af) & 0x40)',
    'nc': '!(z80_loByte(z->af) & 0x01)', 'c': '(z80_loByte(z->af) & 0x01)',
    'po': '!(z80_loByte(z->af) & 0x04)', 'pe': '(z80_loByte(z->af) & 0x04)',
    'p': '!(z80_loByte(z->af) & 0x80)', 'm': '(z80_loByte(z->af) & 0x80)',
}
CONDS = ['nz', 'z', 'nc', 'c', 'po', 'pe', 'p', 'm']


def R(tok):
    return BYTE[tok]


def W(tok):
    return WORD[tok]


# --------------------------------------------------------------------------
# The two paths a body is written for. A body that makes bus accesses or
# sets the T of its step is a function of the path: the step path (the
# out-of-line micro-operations of z80_gen_*.cpp and their inline forms)
# makes its accesses through the record's callbacks and leaves T in the
# record; the run path (z80_run_bus.h) makes them through its Bus and keeps
# T where z80RunT says.

class Path:
    def __init__(self, bus, t):
        self.bus = bus  # what an access's name follows: 'z->' or 'Bus::'
        self.T = t      # the T of the step

    def access(self, callback, *args):
        return f'{self.bus}{callback}(z, {", ".join(args)})'


# The accesses a body names, as methods of the path: p.get(a), p.set(a, v),
# p.inp(port), p.out(port, v) and the contentions p.mreq(a), p.nomreq(a),
# p.io(port); each is the bus's callback of that name.
for _method, _callback in (('get', 'get'), ('set', 'set'), ('inp', 'in'), ('out', 'out'),
                           ('mreq', 'contentionMreq'), ('nomreq', 'contentionNoMreq'),
                           ('io', 'contentionIO')):
    setattr(Path, _method, lambda self, *args, _callback=_callback: self.access(_callback, *args))


STEP = Path('z->', 'z->T')
RUN = Path('Bus::', 'T')
PATHS = (STEP, RUN)


# --------------------------------------------------------------------------
# Bus micro-operations: z80<Kind>_<address>_<register>_<T>.

BUS_RE = re.compile(r'^z80(Con1i|ConDec1|Con1|Con2|ConIO|ReadInc|ReadI|Read|WriteInc|WriteDec|'
                    r'WriteI|Write|In|Out)_([a-z]+)(?:_([a-z0-9]+))?_(\d)$')

# kind -> (addresses allowed, takes a register, T values allowed)
BUS_KINDS = {
    'Con1': ({'pc', 'hl', 'bc', 'de', 'sp', 'mptr', 'tm', 'aux'}, False, {1, 2}),
    'Con1i': ({'ix', 'iy'}, False, {2}),
    'ConDec1': ({'sp'}, False, {2}),
    'Con2': ({'pc', 'hl', 'de', 'sp', 'ir', 'tm', 'aux'}, False, {1}),
    'ConIO': ({'bc', 'tm'}, False, {2}),
    'Read': ({'hl', 'mptr', 'sp', 'aux'}, True, {1}),
    'ReadInc': ({'pc', 'sp', 'mptr', 'hl', 'tm'}, True, {1}),
    'ReadI': ({'ix', 'iy'}, True, {1}),
    'Write': ({'hl', 'mptr', 'sp', 'de', 'aux'}, True, {1}),
    'WriteInc': ({'mptr', 'hl'}, True, {1}),
    'WriteDec': ({'sp'}, True, {1}),
    'WriteI': ({'ix', 'iy'}, True, {1}),
    'In': ({'bc', 'tm'}, True, {2}),
    'Out': ({'bc', 'tm'}, True, {2}),
}

# Only Con1 at PC and HL may take the short one-T form (JP nn, INI).
CON1_SHORT = {'pc', 'hl'}


def bus_body(name, p=STEP):
    """C++ body of a bus micro-operation on path p, or None if the name is
    not valid."""
    m = BUS_RE.match(name)
    if not m:
        return None
    kind, addr, reg, t = m.group(1), m.group(2), m.group(3), int(m.group(4))
    addrs, takes_reg, ts = BUS_KINDS[kind]
    if addr not in addrs or t not in ts or (reg is not None) != takes_reg:
        return None
    if reg is not None and reg not in BYTE:
        return None
    if kind == 'Con1' and t == 1 and addr not in CON1_SHORT:
        return None
    a = W(addr) if addr in WORD else None
    if kind == 'Con1':
        return f'{p.T} = {p.mreq(a)} + {t};'
    if kind == 'Con1i':
        return f'{p.T} = {p.mreq(f"za::indexed({a}, z)")} + 2;'
    if kind == 'ConDec1':
        return f'{p.T} = {p.mreq("static_cast<uint16_t>(z->sp - 1)")} + 2;'
    if kind == 'Con2':
        return f'{p.T} = {p.nomreq(a)} + 1;'
    if kind == 'ConIO':
        return f'{p.T} = {p.io(a)} + 2;'
    r = R(reg)
    if kind == 'Read':
        return f'{r} = {p.get(a)};\n    {p.T} = 1;'
    if kind == 'ReadInc':
        if reg in PAIR_BYTES.get(addr, ()) or reg.startswith(addr):
            return None  # would increment the pair it just loaded
        return f'{r} = {p.get(a)};\n    {a} = static_cast<uint16_t>({a} + 1);\n    {p.T} = 1;'
    if kind == 'ReadI':
        return f'z->mptr = za::indexed({a}, z);\n    {r} = {p.get("z->mptr")};\n    {p.T} = 1;'
    if kind == 'Write':
        return f'{p.set(a, r)};\n    {p.T} = 1;'
    if kind == 'WriteInc':
        return f'{p.set(a, r)};\n    {a} = static_cast<uint16_t>({a} + 1);\n    {p.T} = 1;'
    if kind == 'WriteDec':
        return f'z->sp = static_cast<uint16_t>(z->sp - 1);\n    {p.set("z->sp", r)};\n    {p.T} = 1;'
    if kind == 'WriteI':
        return f'z->mptr = za::indexed({a}, z);\n    {p.set("z->mptr", r)};\n    {p.T} = 1;'
    if kind == 'In':
        return f'{r} = {p.inp(a)};\n    {p.T} = 2;'
    if kind == 'Out':
        return f'{p.out(a, r)};\n    {p.T} = 2;'
    return None


def bus_t(name):
    return int(name.rsplit('_', 1)[1])


def con1(a, t=2):
    return f'z80Con1_{a}_{t}'


def con1i(x):
    return f'z80Con1i_{x}_2'


def condec():
    return 'z80ConDec1_sp_2'


def con2(a, n=1):
    return [f'z80Con2_{a}_1'] * n


def conio(a):
    return f'z80ConIO_{a}_2'


def rd(a, r):
    return f'z80Read_{a}_{r}_1'


def rdinc(a, r):
    return f'z80ReadInc_{a}_{r}_1'


def readi(x, r):
    return f'z80ReadI_{x}_{r}_1'


def wr(a, r):
    return f'z80Write_{a}_{r}_1'


def wrinc(a, r):
    return f'z80WriteInc_{a}_{r}_1'


def wrdec(r):
    return f'z80WriteDec_sp_{r}_1'


def writei(x, r):
    return f'z80WriteI_{x}_{r}_1'


def io_in(a, r):
    return f'z80In_{a}_{r}_2'


def io_out(a, r):
    return f'z80Out_{a}_{r}_2'


def imm8(r):
    return [con1('pc'), rdinc('pc', r)]


IMM16_MPTR = [con1('pc'), rdinc('pc', 'mptrl'), con1('pc'), rdinc('pc', 'mptrh')]


def push(hi, lo):
    return [condec(), wrdec(hi), condec(), wrdec(lo)]


def pop(hi, lo):
    return [con1('sp'), rdinc('sp', lo), con1('sp'), rdinc('sp', hi)]


RET_LIST = [con1('sp'), rdinc('sp', 'pcl'), con1('sp'), 'rettOp']

# Micro-operations written by hand in z80.cpp, with their uncontended T.
EXTERNAL_UOPS = {
    'eiOp': 4,
    'z80PrefixOpdd': 4, 'z80PrefixOpfd': 4, 'z80PrefixOped': 4, 'z80PrefixOpcb': 4,
    'z80Prefix2Opddcb': 3, 'z80Prefix2Opfdcb': 3,
    'z80_i2Op': 1,
}

# --------------------------------------------------------------------------
# The model: handlers, completions, lists, tables.


class Handler:
    def __init__(self, name, mnem, body='', t=4, q=None, lst=None, short=None, long=None,
                 cond=None, tail=None, group='n'):
        self.name, self.mnem, self.body, self.t, self.q = name, mnem, body, t, q
        self.lst, self.short, self.long, self.cond, self.tail = lst, short, long, cond, tail
        self.group = group


HANDLERS = {}
COMPLETIONS = {}   # name -> (T, {path: body}, group)
LISTS = {}         # name -> [uop names]
TABLES = {t: [None] * 256 for t in ('nInst', 'cbInst', 'ddInst', 'edInst', 'fdInst',
                                     'ddcbInst', 'fdcbInst')}
LIST_ORDER = []


def add_list(name, uops):
    if name in LISTS:
        if LISTS[name] != uops:
            err(f'list {name} defined twice with different contents')
        return name
    LISTS[name] = list(uops)
    LIST_ORDER.append(name)
    return name


def op(name, t, body, group):
    """A completion micro-operation: body(path) is its C++ on that path,
    which must also assign the path's T."""
    bodies = {p: body(p) for p in PATHS}
    if name in COMPLETIONS:
        if COMPLETIONS[name][1] != bodies:
            err(f'completion {name} defined twice with different bodies')
        return name
    COMPLETIONS[name] = (t, bodies, group)
    return name


def handler(table, opcode, name, mnem, body='', t=4, q=None, lst=None, short=None,
            long=None, cond=None, tail=None, group=None):
    """Defines (or reuses) handler `name` and places it at table[opcode]."""
    group = group or {'nInst': 'n', 'cbInst': 'cb', 'ddInst': 'dd', 'edInst': 'ed',
                      'fdInst': 'fd', 'ddcbInst': 'ddcb', 'fdcbInst': 'fdcb'}[table]
    if name not in HANDLERS:
        h = Handler(name, mnem, body, t, q, None, None, None, cond, None, group)
        if lst is not None:
            h.lst = add_list(f'{name}_uops', lst)
        if short is not None:
            h.short = add_list(f'{name}_uops1', short)
            h.long = add_list(f'{name}_uops2', long)
        if tail is not None:
            h.short = add_list(f'{name}_uops1', lst)
            h.lst = h.short
            h.tail = add_list(f'{name}_uops2', tail)
        HANDLERS[name] = h
    place(table, opcode, name)


def place(table, opcode, name):
    if TABLES[table][opcode] is not None:
        err(f'{table}[{opcode:02X}] filled twice')
    TABLES[table][opcode] = name


def hex8(n):
    return f'0x{n:02X}'


# --------------------------------------------------------------------------
# Unprefixed instructions.

def reg_mnem(r):
    return {'ixh': 'IXH', 'ixl': 'IXL', 'iyh': 'IYH', 'iyl': 'IYL'}.get(r, r.upper())


def gen_unprefixed():
    T = 'nInst'
    handler(T, 0x00, 'nop', 'NOP', q=0)
    for i, rr in enumerate(['bc', 'de', 'hl', 'sp']):
        hi, lo = PAIR_BYTES[rr]
        RR = rr.upper()
        handler(T, 0x01 + 16 * i, f'ld16r_{rr}', f'LD {RR},nn', q=0,
                lst=[con1('pc'), rdinc('pc', lo), con1('pc'), rdinc('pc', hi)])
        handler(T, 0x03 + 16 * i, f'inc16_{rr}', f'INC {RR}',
                f'{W(rr)} = static_cast<uint16_t>({W(rr)} + 1);', q=0, lst=con2('ir', 2))
        handler(T, 0x0B + 16 * i, f'dec16_{rr}', f'DEC {RR}',
                f'{W(rr)} = static_cast<uint16_t>({W(rr)} - 1);', q=0, lst=con2('ir', 2))
        handler(T, 0x09 + 16 * i, f'add16_hl_{rr}', f'ADD HL,{RR}',
                f'za::add16(z, z->hl, {W(rr)});', q=1, lst=con2('ir', 7))
    for rr, opc in (('bc', 0x02), ('de', 0x12)):
        completion = op(f'z80stoi_{rr}_aOp', 1,
                        lambda p: f'{p.set("z->mptr", "z80_hiByte(z->af)")};\n'
                        '    z->mptr = static_cast<uint16_t>(((z->mptr + 1) & 0xFF) | (z80_hiByte(z->af) << 8));\n'
                        f'    {p.T} = 1;', 'n')
        handler(T, opc, f'z80stoi_{rr}_a', f'LD ({rr.upper()}),A', f'z->mptr = {W(rr)};', q=0,
                lst=[con1(rr), completion])
        # MEMPTR ends at rp + 1, as on the real CPU.
        handler(T, opc + 8, f'z80ldri_a_{rr}', f'LD A,({rr.upper()})', f'z->mptr = {W(rr)};',
                q=0, lst=[con1(rr), rdinc('mptr', 'a')])
    for code, r in enumerate(REG8):
        if r is None:
            continue
        handler(T, 0x04 + 8 * code, f'inc8_{r}', f'INC {r.upper()}', f'{R(r)} = za::inc8(z, {R(r)});', q=1)
        handler(T, 0x05 + 8 * code, f'dec8_{r}', f'DEC {r.upper()}', f'{R(r)} = za::dec8(z, {R(r)});', q=1)
        handler(T, 0x06 + 8 * code, f'z80ldr_{r}_n', f'LD {r.upper()},n', q=0, lst=imm8(r))
    for opc, name, mn in ((0x07, 'rlca', 'RLCA'), (0x0F, 'rrca', 'RRCA'), (0x17, 'rla', 'RLA'),
                          (0x1F, 'rra', 'RRA'), (0x27, 'daa', 'DAA'), (0x2F, 'cpl', 'CPL'),
                          (0x37, 'scf', 'SCF'), (0x3F, 'ccf', 'CCF')):
        handler(T, opc, name, mn, f'za::{name}(z);', q=1)
    handler(T, 0x08, 'exafaf', "EX AF,AF'", 'za::exchange(z80_hiByte(z->af), z80_hiByte(z->afp));\n    za::exchange(z80_loByte(z->af), z80_loByte(z->afp));', q=0)
    # DJNZ: B - 1 in the handler; the jump contends at the displacement byte.
    djnz_short = [con2('ir')[0], con1('pc'), rdinc('pc', 'tm1')]
    handler(T, 0x10, 'djnz', 'DJNZ e', 'z80_hi(z->bc) = static_cast<uint8_t>(z80_hi(z->bc) - 1);',
            q=0, short=djnz_short, long=djnz_short + [jr_op('djnzOp')] + con2('aux', 4),
            cond='z80_hi(z->bc) != 0')
    handler(T, 0x18, 'jr', 'JR e', q=0, lst=imm8('tm1') + [jr_op('jrOp')] + con2('aux', 4))
    for i, cc in enumerate(['nz', 'z', 'nc', 'c']):
        handler(T, 0x20 + 8 * i, f'jr{cc}', f'JR {cc.upper()},e', q=0, short=imm8('tm1'),
                long=imm8('tm1') + [jr_op(f'jr{cc}Op')] + con2('aux', 4), cond=COND[cc])
    handler(T, 0x22, 'st16rihl', 'LD (nn),HL', q=0,
            lst=IMM16_MPTR + [con1('mptr'), wrinc('mptr', 'l'), con1('mptr'), wr('mptr', 'h')])
    handler(T, 0x2A, 'ld16rihl', 'LD HL,(nn)', q=0,
            lst=IMM16_MPTR + [con1('mptr'), rdinc('mptr', 'l'), con1('mptr'), rd('mptr', 'h')])
    stamem = op('stamemOp', 1,
                lambda p: f'{p.set("z->mptr", "z80_hiByte(z->af)")};\n'
                '    z->mptr = static_cast<uint16_t>(((z->mptr + 1) & 0xFF) | (z80_hiByte(z->af) << 8));\n'
                f'    {p.T} = 1;', 'n')
    handler(T, 0x32, 'stamem', 'LD (nn),A', q=0, lst=IMM16_MPTR + [con1('mptr'), stamem])
    handler(T, 0x3A, 'ldamem', 'LD A,(nn)', q=0, lst=IMM16_MPTR + [con1('mptr'), rdinc('mptr', 'a')])
    for opc, stem in ((0x34, 'inc8'), (0x35, 'dec8')):
        completion = op(f'{stem}_hlOp', 1,
                        lambda p: f'{p.T} = {p.nomreq("z->hl")} + 1;\n'
                        f'    z80_hi(z->tm) = za::{stem}(z, z80_hi(z->tm));', 'n')
        handler(T, opc, f'{stem}_hl', f'{stem[:3].upper()} (HL)', q=1,
                lst=[con1('hl'), rd('hl', 'tm2'), completion, con1('hl'), wr('hl', 'tm2')])
    handler(T, 0x36, 'storn', 'LD (HL),n', q=0, lst=imm8('tm1') + [con1('hl'), wr('hl', 'tm1')])
    # 40-7F: loads.
    for opc in range(0x40, 0x80):
        d, s = REG8[(opc >> 3) & 7], REG8[opc & 7]
        if opc == 0x76:
            # A run of whole instructions ends here and goes on with the
            # halted cycles.
            handler(T, opc, 'halt', 'HALT', 'z->flags = Z80_FLAG_HALTED;\n    z->runLimit = 0;', q=0)
        elif s is None:
            handler(T, opc, f'z80ldri_{d}_hl', f'LD {d.upper()},(HL)', q=0,
                    lst=[con1('hl'), rd('hl', d)])
        elif d is None:
            handler(T, opc, f'z80stoi_hl_{s}', f'LD (HL),{s.upper()}', q=0,
                    lst=[con1('hl'), wr('hl', s)])
        else:
            handler(T, opc, f'z80ldr_{d}_{s}', f'LD {d.upper()},{s.upper()}',
                    f'{R(d)} = {R(s)};' if d != s else '', q=0)
    # 80-BF: arithmetic and logic on A.
    for opc in range(0x80, 0xC0):
        k, s = (opc >> 3) & 7, REG8[opc & 7]
        stem = ALU[k]
        if s is None:
            completion = op(f'{stem}_hlOp', 1,
                            lambda p: f'za::{stem}(z, {p.get("z->hl")});\n    {p.T} = 1;', 'n')
            handler(T, opc, f'{stem}_hl', f'{ALU_MNEM[k]}(HL)', q=1, lst=[con1('hl'), completion])
        else:
            handler(T, opc, f'{stem}_{s}', f'{ALU_MNEM[k]}{s.upper()}', f'za::{stem}(z, {R(s)});', q=1)
    # C0-FF.
    for i, cc in enumerate(CONDS):
        base = 0xC0 + 8 * i
        CC = cc.upper()
        handler(T, base, f'ret{cc}', f'RET {CC}', q=0, short=con2('ir'),
                long=con2('ir') + RET_LIST, cond=COND[cc])
        jop = op(f'jmp{cc}Op', 1,
                 lambda p: f'z80_hi(z->mptr) = {p.get("z->pc")};\n'
                 '    z->pc = static_cast<uint16_t>(z->pc + 1);\n'
                 f'    if ({COND[cc]})\n        z->pc = z->mptr;\n    {p.T} = 1;', 'n')
        handler(T, base + 2, f'jmp{cc}', f'JP {CC},nn', q=0,
                lst=[con1('pc'), rdinc('pc', 'mptrl'), con1('pc'), jop])
        handler(T, base + 4, f'call{cc}', f'CALL {CC},nn', q=0, short=IMM16_MPTR,
                long=IMM16_MPTR + [call_op(f'call{cc}Op')] + push('tm2', 'tm1'), cond=COND[cc])
        n = 8 * i
        handler(T, base + 7, f'rst_{n}', f'RST {n:02X}h',
                f'z->tm = z->pc;\n    z->pc = {hex8(n)};\n    z->mptr = {hex8(n)};', q=0,
                lst=con2('ir') + push('tm2', 'tm1'))
        k = i
        completion = op(f'{ALU[k]}_nnOp', 1,
                        lambda p: f'za::{ALU[k]}(z, {p.get("z->pc")});\n'
                        f'    z->pc = static_cast<uint16_t>(z->pc + 1);\n    {p.T} = 1;', 'n')
        handler(T, base + 6, f'{ALU[k]}_nn', f'{ALU_MNEM[k]}n', q=1, lst=[con1('pc'), completion])
    for i, rr in enumerate(['bc', 'de', 'hl', 'af']):
        hi, lo = PAIR_BYTES[rr]
        handler(T, 0xC1 + 16 * i, f'pop{rr}', f'POP {rr.upper()}', q=0, lst=pop(hi, lo))
        handler(T, 0xC5 + 16 * i, f'push{rr}', f'PUSH {rr.upper()}', q=0,
                lst=con2('ir') + push(hi, lo))
    op('rettOp', 1,
       lambda p: f'z80_hi(z->pc) = {p.get("z->sp")};\n'
       '    z->sp = static_cast<uint16_t>(z->sp + 1);\n'
       f'    z->mptr = z->pc;\n    {p.T} = 1;', 'n')
    handler(T, 0xC9, 'ret', 'RET', q=0, lst=RET_LIST)
    op('callccOp', 1, lambda p: f'z->pc = z->mptr;\n    {p.T} = 1;', 'n')
    handler(T, 0xC3, 'jmp', 'JP nn', q=0,
            lst=[con1('pc'), rdinc('pc', 'mptrl'), con1('pc', 1), rdinc('pc', 'mptrh'), 'callccOp'])
    handler(T, 0xCD, 'call', 'CALL nn', q=0,
            lst=IMM16_MPTR + [call_op('callOp')] + push('tm2', 'tm1'))
    outa = op('outaOp', 1,
              lambda p: f'z80_lo(z->tm) = {p.get("z->pc")};\n'
              '    z->pc = static_cast<uint16_t>(z->pc + 1);\n'
              '    z->mptr = static_cast<uint16_t>(((z80_lo(z->tm) + 1) & 0xFF) | (z80_hiByte(z->af) << 8));\n'
              f'    {p.T} = 1;', 'n')
    handler(T, 0xD3, 'outa', 'OUT (n),A', 'z80_hi(z->tm) = z80_hiByte(z->af);', q=0,
            lst=[con1('pc'), outa, conio('tm'), io_out('tm', 'a')])
    # The port as one word (its low byte was read alone).
    ina = op('in_aOp', 2,
             lambda p: 'z80_lo(z->tm) = z80_loByte(z->tm);\n'
             '    z->mptr = static_cast<uint16_t>(z->tm + 1);\n'
             f'    {p.T} = {p.io("z->tm")} + 2;', 'n')
    handler(T, 0xDB, 'in_a', 'IN A,(n)', 'z80_hi(z->tm) = z80_hiByte(z->af);', q=0,
            lst=imm8('tm1') + [ina, io_in('tm', 'a')])
    handler(T, 0xD9, 'exx', 'EXX',
            'za::exchange(z->bc, z->bcp);\n    za::exchange(z->de, z->dep);\n    za::exchange(z->hl, z->hlp);', q=0)
    gen_exsp(T, 0xE3, 'hl', 'exsphl')
    handler(T, 0xE9, 'jmpi_hl', 'JP (HL)', 'z->pc = z->hl;', q=0)
    handler(T, 0xEB, 'exdehl', 'EX DE,HL', 'za::exchange(z->de, z->hl);', q=0)
    handler(T, 0xF3, 'di', 'DI', 'z->iffw = 0;', q=0)
    handler(T, 0xF9, 'ld16r_sp_hl', 'LD SP,HL', 'z->sp = z->hl;', q=0, lst=con2('ir', 2))
    handler(T, 0xFB, 'ei', 'EI', 'z->iffw = 0x0101;', q=0, lst=['eiOp'])
    for opc, p in ((0xCB, 'cb'), (0xDD, 'dd'), (0xED, 'ed'), (0xFD, 'fd')):
        handler(T, opc, f'z80Prefix{p}', f'prefix {p.upper()}', lst=[f'z80PrefixOp{p}'])


def jr_op(name):
    # A taken relative jump: five internal T-states at the displacement byte.
    return op(name, 1,
              lambda p: 'z->aux = static_cast<uint16_t>(z->pc - 1);\n'
              f'    {p.T} = {p.nomreq("z->aux")} + 1;\n'
              '    z->pc = static_cast<uint16_t>(z->pc + static_cast<int8_t>(z80_lo(z->tm)));\n'
              '    z->mptr = z->pc;', 'n')


def call_op(name):
    # A taken call: one internal T-state at the last operand byte.
    return op(name, 1,
              lambda p: 'z->tm = z->pc;\n'
              '    z->pc = z->mptr;\n'
              f'    {p.T} = {p.nomreq("static_cast<uint16_t>(z->tm - 1)")} + 1;', 'n')


def gen_exsp(table, opc, pair, name):
    hi, lo = PAIR_BYTES[pair]
    completion = op(f'{name}Op', 1,
                    lambda p: f'{W(pair)} = z->mptr;\n    {p.T} = {p.nomreq("z->sp")} + 1;',
                    {'hl': 'n', 'ix': 'dd', 'iy': 'fd'}[pair])
    handler(table, opc, name, f'EX (SP),{pair.upper()}', q=0,
            lst=[con1('sp'), rdinc('sp', 'mptrl'), con1('sp'), rd('sp', 'mptrh')] + con2('sp') +
                [con1('sp'), wr('sp', hi), condec(), wrdec(lo)] + con2('sp') + [completion])


# --------------------------------------------------------------------------
# CB prefix.

def gen_cb():
    T = 'cbInst'
    for opc in range(256):
        kind, y, r = opc >> 6, (opc >> 3) & 7, REG8[opc & 7]
        tok = r if r else 'hl'
        opnd = r.upper() if r else '(HL)'
        if kind == 0:
            stem = ROT[y]
            name, mn = f'{stem}_{tok}', f'{stem.upper()} {opnd}'
            if r:
                handler(T, opc, name, mn, f'{R(r)} = za::{stem}(z, {R(r)});', q=1)
            else:
                c = op(f'{name}Op', 1, lambda p: f'{p.T} = {p.nomreq("z->hl")} + 1;\n'
                       f'    z80_hi(z->tm) = za::{stem}(z, z80_hi(z->tm));', 'cb')
                handler(T, opc, name, mn, q=1,
                        lst=[con1('hl'), rd('hl', 'tm2'), c, con1('hl'), wr('hl', 'tm2')])
        elif kind == 1:
            name, mn = f'bit_{y}_{tok}', f'BIT {y},{opnd}'
            if r:
                handler(T, opc, name, mn, f'za::bit(z, {y}, {R(r)}, {R(r)});', q=1)
            else:
                # Bits 5 and 3 come from MEMPTR's high byte.
                c = op(f'{name}Op', 1, lambda p: f'{p.T} = {p.nomreq("z->hl")} + 1;\n'
                       f'    za::bit(z, {y}, z80_hi(z->tm), z80_hi(z->mptr));', 'cb')
                handler(T, opc, name, mn, q=1, lst=[con1('hl'), rd('hl', 'tm2'), c])
        else:
            stem = 'res' if kind == 2 else 'set'
            name, mn = f'{stem}_{y}_{tok}', f'{stem.upper()} {y},{opnd}'
            if r:
                handler(T, opc, name, mn, f'{R(r)} = za::{stem}({y}, {R(r)});', q=0)
            else:
                c = op(f'{name}Op', 1, lambda p: f'{p.T} = {p.nomreq("z->hl")} + 1;\n'
                       f'    z80_hi(z->tm) = za::{stem}({y}, z80_hi(z->tm));', 'cb')
                handler(T, opc, name, mn, q=0,
                        lst=[con1('hl'), rd('hl', 'tm2'), c, con1('hl'), wr('hl', 'tm2')])


# --------------------------------------------------------------------------
# ED prefix.

def gen_ed():
    T = 'edInst'
    for k in range(8):
        r = REG8[k] if k != 6 else 'tm1'
        RN = r.upper() if k != 6 else 'F'
        nm = f'inr{r}' if k != 6 else 'inrtm1'
        # MEMPTR from BC as it was before the read, which IN B,(C) and
        # IN C,(C) change.
        c = op(f'{nm}Op', 2,
               lambda p: 'z->mptr = static_cast<uint16_t>(z->bc + 1);\n'
               f'    {R(r)} = {p.inp("z->bc")};\n'
               f'    za::inFlags(z, {R(r)});\n    {p.T} = 2;', 'ed')
        handler(T, 0x40 + 8 * k, nm, f'IN {RN},(C)', q=1, lst=[conio('bc'), c])
        if k != 6:
            handler(T, 0x41 + 8 * k, f'outr_{r}', f'OUT (C),{RN}',
                    'z->mptr = static_cast<uint16_t>(z->bc + 1);', q=0,
                    lst=[conio('bc'), io_out('bc', r)])
        else:
            handler(T, 0x71, 'out0', 'OUT (C),0',
                    'z80_loByte(z->tm) = 0;\n    z->mptr = static_cast<uint16_t>(z->bc + 1);', q=0,
                    lst=[conio('bc'), io_out('bc', 'tm1')])
    for i, rr in enumerate(['bc', 'de', 'hl', 'sp']):
        hi, lo = PAIR_BYTES[rr]
        RR = rr.upper()
        handler(T, 0x42 + 16 * i, f'sbc16_hl_{rr}', f'SBC HL,{RR}', f'za::sbc16(z, {W(rr)});',
                q=1, lst=con2('ir', 7))
        handler(T, 0x4A + 16 * i, f'adc16_hl_{rr}', f'ADC HL,{RR}', f'za::adc16(z, {W(rr)});',
                q=1, lst=con2('ir', 7))
        suffix = 'hl2' if rr == 'hl' else rr
        handler(T, 0x43 + 16 * i, f'st16ri{suffix}', f'LD (nn),{RR}', q=0,
                lst=IMM16_MPTR + [con1('mptr'), wrinc('mptr', lo), con1('mptr'), wr('mptr', hi)])
        handler(T, 0x4B + 16 * i, f'ld16ri{suffix}', f'LD {RR},(nn)', q=0,
                lst=IMM16_MPTR + [con1('mptr'), rdinc('mptr', lo), con1('mptr'), rd('mptr', hi)])
    for k in range(8):
        handler(T, 0x44 + 8 * k, 'neg', 'NEG', 'za::neg(z);', q=1)
        # RETN, and RETI (4D), which on the real CPU also copies IFF2 into IFF1.
        handler(T, 0x45 + 8 * k, 'retn', 'RETN', 'z80_loByte(z->iffw) = z80_hiByte(z->iffw);', q=0,
                lst=RET_LIST)
    for opc, m in ((0x46, 0), (0x4E, 0), (0x66, 0), (0x6E, 0), (0x56, 1), (0x76, 1),
                   (0x5E, 2), (0x7E, 2)):
        handler(T, opc, f'im{m}', f'IM {m}', f'z80_loByte(z->imodew) = {m};', q=0)
    handler(T, 0x47, 'ldr_i_a', 'LD I,A', 'z80_foldR(z);\n    z->tm = z->ir;\n    z80_hiByte(z->ir) = z80_hiByte(z->af);\n    z->runLimit = 0;',
            q=0, lst=con2('tm'))
    handler(T, 0x4F, 'ldr_r_a', 'LD R,A', 'z80_foldR(z);\n    z->tm = z->ir;\n    z80_loByte(z->ir) = z80_hiByte(z->af);',
            q=0, lst=con2('tm'))
    # LD A,I and LD A,R: P/V := IFF2 in the handler; their last step, an
    # internal cycle at IR, marks that they ended, for an interrupt accepted
    # right after them, which the NMOS Z80 lets clear P/V (z80_stepBoundary).
    for opc, nm, src, read in ((0x57, 'ldr_a_i', 'I', 'za::ldAir(z, z80_hiByte(z->ir));'),
                               (0x5F, 'ldr_a_r', 'R', 'z80_foldR(z);\n    za::ldAir(z, z80_loByte(z->ir));')):
        c = op(f'{nm}Op', 1, lambda p: f'{p.T} = {p.nomreq("z->ir")} + 1;\n'
               '    z->flags |= Z80_FLAG_IFF2_READ;', 'ed')
        handler(T, opc, nm, f'LD A,{src}', read, q=1, lst=[c])
    for opc, nm in ((0x67, 'rrd'), (0x6F, 'rld')):
        c = op(f'{nm}Op', 1, lambda p: f'{p.T} = {p.nomreq("z->hl")} + 1;\n    za::{nm}(z);', 'ed')
        handler(T, opc, nm, nm.upper(), q=1,
                lst=[con1('hl'), rd('hl', 'tm2'), c] + con2('hl', 3) + [con1('hl'), wr('hl', 'tm2')])
    inc = {'i': '+', 'd': '-'}
    for dn, opc in (('i', 0xA0), ('d', 0xA8)):
        s = inc[dn]
        c = op(f'ld{dn}Op', 1,
               lambda p: f'{p.T} = {p.nomreq("z->de")} + 1;\n'
               f'    z->hl = static_cast<uint16_t>(z->hl {s} 1);\n'
               f'    z->de = static_cast<uint16_t>(z->de {s} 1);\n'
               '    z->bc = static_cast<uint16_t>(z->bc - 1);\n'
               '    za::ldxFlags(z);', 'ed')
        handler(T, opc, f'ld{dn}', f'LD{dn.upper()}', q=1,
                lst=[con1('hl'), rd('hl', 'tm1'), con1('de'), wr('de', 'tm1')] + con2('de') + [c])
        c = op(f'ld{dn}rOp', 1,
               lambda p: f'{p.T} = {p.nomreq("z->aux")} + 1;\n'
               f'    z->hl = static_cast<uint16_t>(z->hl {s} 1);\n'
               f'    z->de = static_cast<uint16_t>(z->de {s} 1);\n'
               '    za::ldxFlags(z);\n'
               '    if (z->bc != 0) za::blockRepeat(z);', 'ed')
        body = [con1('hl'), rd('hl', 'tm1'), con1('aux'), wr('aux', 'tm1')] + con2('aux') + [c]
        handler(T, opc + 0x10, f'ld{dn}r', f'LD{dn.upper()}R',
                'z->bc = static_cast<uint16_t>(z->bc - 1);\n    z->aux = z->de;', q=1,
                short=body, long=body + con2('aux', 5), cond='z->bc != 0')
        c = op(f'cp{dn}Op', 1,
               lambda p: f'{p.T} = {p.nomreq("z->hl")} + 1;\n'
               f'    z->hl = static_cast<uint16_t>(z->hl {s} 1);\n'
               f'    z->mptr = static_cast<uint16_t>(z->mptr {s} 1);\n'
               '    z->bc = static_cast<uint16_t>(z->bc - 1);\n'
               '    za::cpxFlags(z);', 'ed')
        handler(T, opc + 1, f'cp{dn}', f'CP{dn.upper()}', q=1,
                lst=[con1('hl'), rd('hl', 'tm1')] + con2('hl', 4) + [c])
        c = op(f'cp{dn}rOp', 1,
               lambda p: f'{p.T} = {p.nomreq("z->aux")} + 1;\n'
               f'    z->hl = static_cast<uint16_t>(z->hl {s} 1);\n'
               '    z->bc = static_cast<uint16_t>(z->bc - 1);\n'
               '    za::cpxFlags(z);\n'
               '    if (z80_hiByte(z->af) != z80_lo(z->tm) && z->bc != 0) {\n'
               f'        z->uop = cp{dn}r_uops2;\n'
               '        za::blockRepeat(z);\n'
               '    } else {\n'
               f'        z->mptr = static_cast<uint16_t>(z->mptr {s} 1);\n'
               '    }', 'ed')
        handler(T, opc + 0x11, f'cp{dn}r', f'CP{dn.upper()}R', 'z->aux = z->hl;', q=1,
                lst=[con1('aux'), rd('aux', 'tm1')] + con2('aux', 4) + [c], tail=con2('aux', 5))
        # Block input: the port is read with B not yet decremented.
        kc = f'((z80_lo(z->bc) {s} 1) & 0xFF)'
        if dn == 'i':
            c = op('iniOp', 1,
                   lambda p: 'z->mptr = static_cast<uint16_t>(z->bc + 1);\n'
                   '    z80_hi(z->bc) = static_cast<uint8_t>(z80_hi(z->bc) - 1);\n'
                   f'    za::blockIoFlags(z, z80_lo(z->tm), z80_lo(z->tm) + {kc});\n'
                   f'    {p.T} = 1;', 'ed')
            handler(T, 0xA2, 'ini', 'INI', q=1,
                    lst=con2('ir') + [conio('bc'), io_in('bc', 'tm1'), con1('hl', 1), c,
                                      wrinc('hl', 'tm1')])
        else:
            c = op('indOp', 1,
                   lambda p: f'{p.set("z->hl", "z80_lo(z->tm)")};\n'
                   '    z->hl = static_cast<uint16_t>(z->hl - 1);\n'
                   '    z->mptr = static_cast<uint16_t>(z->bc - 1);\n'
                   '    z80_hi(z->bc) = static_cast<uint8_t>(z80_hi(z->bc) - 1);\n'
                   f'    za::blockIoFlags(z, z80_lo(z->tm), z80_lo(z->tm) + {kc});\n'
                   f'    {p.T} = 1;', 'ed')
            handler(T, 0xAA, 'ind', 'IND', q=1,
                    lst=con2('ir') + [conio('bc'), io_in('bc', 'tm1'), con1('hl'), c])
        c = op(f'in{dn}rOp', 1,
               lambda p: f'{p.set("z->hl", "z80_lo(z->tm)")};\n'
               f'    z->hl = static_cast<uint16_t>(z->hl {s} 1);\n'
               f'    z->mptr = static_cast<uint16_t>(z->bc {s} 1);\n'
               '    z80_hi(z->bc) = static_cast<uint8_t>(z80_hi(z->bc) - 1);\n'
               f'    za::blockIoFlags(z, z80_lo(z->tm), z80_lo(z->tm) + {kc});\n'
               '    if (z80_hi(z->bc) != 0) {\n'
               f'        z->uop = in{dn}r_uops2;\n'
               '        za::blockIoRepeat(z, z80_lo(z->tm));\n'
               '    }\n'
               f'    {p.T} = 1;', 'ed')
        handler(T, opc + 0x12, f'in{dn}r', f'IN{dn.upper()}R', 'z->aux = z->hl;', q=1,
                lst=con2('ir') + [conio('bc'), io_in('bc', 'tm1'), con1('hl'), c],
                tail=con2('aux', 5))
        # Block output: B is decremented first and the port uses the new B.
        read = rdinc('hl', 'tm1') if dn == 'i' else rd('hl', 'tm1')
        step = '' if dn == 'i' else '    z->hl = static_cast<uint16_t>(z->hl - 1);\n'
        dec_b = ('z80_hi(z->bc) = static_cast<uint8_t>(z80_hi(z->bc) - 1);\n'
                 f'    z->mptr = static_cast<uint16_t>(z->bc {s} 1);')
        c = op(f'out{dn}Op', 2,
               lambda p: f'{p.out("z->bc", "z80_lo(z->tm)")};\n' + step +
               '    za::blockIoFlags(z, z80_lo(z->tm), z80_lo(z->tm) + z80_lo(z->hl));\n'
               f'    {p.T} = 2;', 'ed')
        handler(T, opc + 3, f'out{dn}', f'OUT{dn.upper()}', dec_b, q=1,
                lst=con2('ir') + [con1('hl'), read, conio('bc'), c])
        rep = f'ot{dn}r'
        c = op(f'{rep}Op', 2,
               lambda p: f'{p.out("z->bc", "z80_lo(z->tm)")};\n' + step +
               '    za::blockIoFlags(z, z80_lo(z->tm), z80_lo(z->tm) + z80_lo(z->hl));\n'
               '    if (z80_hi(z->bc) != 0) {\n'
               f'        z->uop = {rep}_uops2;\n'
               '        za::blockIoRepeat(z, z80_lo(z->tm));\n'
               '    }\n'
               f'    {p.T} = 2;', 'ed')
        # The repeat T-states contend at the port just written.
        handler(T, opc + 0x13, rep, rep.upper(),
                'z80_hi(z->bc) = static_cast<uint8_t>(z80_hi(z->bc) - 1);\n'
                '    z->aux = z->bc;\n'
                f'    z->mptr = static_cast<uint16_t>(z->bc {s} 1);', q=1,
                lst=con2('ir') + [con1('hl'), read, conio('bc'), c], tail=con2('aux', 5))
    for opc in range(256):
        if TABLES[T][opc] is None:
            place(T, opc, 'nop')


# --------------------------------------------------------------------------
# DD and FD prefixes: IX or IY in place of HL.

def gen_index(x):
    T = 'ddInst' if x == 'ix' else 'fdInst'
    X = x.upper()
    xh, xl = PAIR_BYTES[x]
    sub = {'h': xh, 'l': xl}
    for opc in range(256):
        TABLES[T][opc] = None
    placed = set()

    def put(opc, *a, **k):
        placed.add(opc)
        handler(T, opc, *a, **k)

    for i, rr in enumerate(['bc', 'de', x, 'sp']):
        put(0x09 + 16 * i, f'add16_{x}_{rr}', f'ADD {X},{rr.upper()}',
            f'za::add16(z, {W(x)}, {W(rr)});', q=1, lst=con2('ir', 7))
    put(0x21, f'ld16r_{x}', f'LD {X},nn', q=0,
        lst=[con1('pc'), rdinc('pc', xl), con1('pc'), rdinc('pc', xh)])
    put(0x22, f'st16ri{x}', f'LD (nn),{X}', q=0,
        lst=IMM16_MPTR + [con1('mptr'), wrinc('mptr', xl), con1('mptr'), wr('mptr', xh)])
    put(0x2A, f'ld16ri{x}', f'LD {X},(nn)', q=0,
        lst=IMM16_MPTR + [con1('mptr'), rdinc('mptr', xl), con1('mptr'), rd('mptr', xh)])
    put(0x23, f'inc16_{x}', f'INC {X}', f'{W(x)} = static_cast<uint16_t>({W(x)} + 1);', q=0,
        lst=con2('ir', 2))
    put(0x2B, f'dec16_{x}', f'DEC {X}', f'{W(x)} = static_cast<uint16_t>({W(x)} - 1);', q=0,
        lst=con2('ir', 2))
    for base, half in ((0x24, xh), (0x2C, xl)):
        put(base, f'inc8_{half}', f'INC {reg_mnem(half)}', f'{R(half)} = za::inc8(z, {R(half)});', q=1)
        put(base + 1, f'dec8_{half}', f'DEC {reg_mnem(half)}', f'{R(half)} = za::dec8(z, {R(half)});', q=1)
        put(base + 2, f'z80ldr_{half}_n', f'LD {reg_mnem(half)},n', q=0, lst=imm8(half))
    # (IX+d): the five internal T-states contend at the displacement byte,
    # latched in aux by the handler.
    disp = imm8('tm1') + con2('aux', 5)
    at_d = 'z->aux = z->pc;'
    for opc, stem in ((0x34, 'inc8'), (0x35, 'dec8')):
        c = op(f'{stem}_{x}Op', 1, lambda p: f'{p.T} = {p.nomreq("z->mptr")} + 1;\n'
               f'    z80_hi(z->tm) = za::{stem}(z, z80_hi(z->tm));', x_group(x))
        put(opc, f'{stem}_{x}', f'{stem[:3].upper()} ({X}+d)', at_d, q=1,
            lst=disp + [con1i(x), readi(x, 'tm2'), c, con1('mptr'), wr('mptr', 'tm2')])
    put(0x36, f'storn{x}', f'LD ({X}+d),n', 'z->aux = static_cast<uint16_t>(z->pc + 1);', q=0,
        lst=imm8('tm1') + imm8('tm2') + con2('aux', 2) + [con1i(x), writei(x, 'tm2')])
    for opc in range(0x40, 0x80):
        if opc == 0x76:
            continue
        d, s = REG8[(opc >> 3) & 7], REG8[opc & 7]
        if s is None:
            put(opc, f'z80ldrid_{d}_{x}', f'LD {d.upper()},({X}+d)', at_d, q=0,
                lst=disp + [con1i(x), readi(x, d)])
        elif d is None:
            put(opc, f'z80stoid_{x}_{s}', f'LD ({X}+d),{s.upper()}', at_d, q=0,
                lst=disp + [con1i(x), writei(x, s)])
        elif d in sub or s in sub:
            d2, s2 = sub.get(d, d), sub.get(s, s)
            put(opc, f'z80ldr_{d2}_{s2}', f'LD {reg_mnem(d2)},{reg_mnem(s2)}',
                f'{R(d2)} = {R(s2)};' if d2 != s2 else '', q=0)
    for opc in range(0x80, 0xC0):
        k, s = (opc >> 3) & 7, REG8[opc & 7]
        stem = ALU[k]
        if s is None:
            c = op(f'{stem}_{x}Op', 1, lambda p: f'z->mptr = za::indexed({W(x)}, z);\n'
                   f'    za::{stem}(z, {p.get("z->mptr")});\n    {p.T} = 1;', x_group(x))
            put(opc, f'{stem}_{x}', f'{ALU_MNEM[k]}({X}+d)', at_d, q=1,
                lst=disp + [con1i(x), c])
        elif s in sub:
            half = sub[s]
            put(opc, f'{stem}_{half}', f'{ALU_MNEM[k]}{reg_mnem(half)}',
                f'za::{stem}(z, {R(half)});', q=1)
    put(0xCB, f'z80Prefix2{"dd" if x == "ix" else "fd"}cb', f'prefix {X} CB',
        lst=imm8('tm1') + [f'z80Prefix2Op{"dd" if x == "ix" else "fd"}cb'])
    put(0xE1, f'pop{x}', f'POP {X}', q=0, lst=pop(xh, xl))
    put(0xE5, f'push{x}', f'PUSH {X}', q=0, lst=con2('ir') + push(xh, xl))
    placed.add(0xE3)
    gen_exsp(T, 0xE3, x, f'exsp{x}')
    put(0xE9, f'jmpi_{x}', f'JP ({X})', f'z->pc = {W(x)};', q=0)
    put(0xF9, f'ld16r_sp_{x}', f'LD SP,{X}', f'z->sp = {W(x)};', q=0, lst=con2('ir', 2))
    # Every other entry runs the unprefixed handler.
    for opc in range(256):
        if opc not in placed:
            TABLES[T][opc] = TABLES['nInst'][opc]
    if len(placed) != 86:
        err(f'{T}: {len(placed)} entries differ from nInst, expected 86')


def x_group(x):
    return 'dd' if x == 'ix' else 'fd'


# --------------------------------------------------------------------------
# DD CB d op and FD CB d op.

def gen_index_cb(x):
    T = 'ddcbInst' if x == 'ix' else 'fdcbInst'
    X = x.upper()
    g = T[:4]
    # Two internal T-states at the operation byte, which PC has just passed.
    at_op = 'z->aux = static_cast<uint16_t>(z->pc - 1);'
    head = con2('aux', 2) + [con1i(x), readi(x, 'tm2')]

    def pre(p):
        return f'{p.T} = {p.nomreq("z->mptr")} + 1;\n    '
    tail = [con1i(x), writei(x, 'tm2')]
    for opc in range(256):
        kind, y, r = opc >> 6, (opc >> 3) & 7, REG8[opc & 7]
        copy = f'\n    {R(r)} = z80_hi(z->tm);' if r else ''
        suffix = f'{x}{r}' if r else x
        cmn = f',{r.upper()}' if r else ''
        if kind == 0:
            stem = ROT[y]
            name = f'{stem}_{suffix}'
            c = op(f'{name}Op', 1, lambda p: pre(p) + f'z80_hi(z->tm) = za::{stem}(z, z80_hi(z->tm));' + copy, g)
            handler(T, opc, name, f'{stem.upper()} ({X}+d){cmn}', at_op, t=3, q=1,
                    lst=head + [c] + tail)
        elif kind == 1:
            name = f'bit_{y}_{x}'
            c = op(f'{name}Op', 1, lambda p: pre(p) + f'za::bit(z, {y}, z80_hi(z->tm), z80_hi(z->mptr));', g)
            handler(T, opc, name, f'BIT {y},({X}+d)', at_op, t=3, q=1, lst=head + [c])
        else:
            stem = 'res' if kind == 2 else 'set'
            name = f'{stem}_{y}_{suffix}'
            c = op(f'{name}Op', 1, lambda p: pre(p) + f'z80_hi(z->tm) = za::{stem}({y}, z80_hi(z->tm));' + copy, g)
            handler(T, opc, name, f'{stem.upper()} {y},({X}+d){cmn}', at_op, t=3, q=0,
                    lst=head + [c] + tail)


# --------------------------------------------------------------------------
# Lists used by the engine itself.

def gen_engine_lists():
    add_list('zNull', [])
    # NMI: push PC (latched in tm by the entry).
    add_list('z80_nmi_uops', push('tm2', 'tm1'))
    # IM 2: push PC, then read the vector at I * 256 + bus byte.
    add_list('z80_i2_uops', push('pch', 'pcl') +
             [con1('tm'), rdinc('tm', 'pcl'), con1('tm'), 'z80_i2Op'])


# --------------------------------------------------------------------------
# Published timings, transcribed independently of the lists above.
# "a/b": short/long form of a conditional or repeating instruction;
# "P": a prefix (not an instruction of its own); "x": filled elsewhere.

EXPECTED_N = '''
4 10 7 6 4 4 7 4 4 11 7 6 4 4 7 4
8/13 10 7 6 4 4 7 4 12 11 7 6 4 4 7 4
7/12 10 16 6 4 4 7 4 7/12 11 16 6 4 4 7 4
7/12 10 13 6 11 11 10 4 7/12 11 13 6 4 4 7 4
4 4 4 4 4 4 7 4 4 4 4 4 4 4 7 4
4 4 4 4 4 4 7 4 4 4 4 4 4 4 7 4
4 4 4 4 4 4 7 4 4 4 4 4 4 4 7 4
7 7 7 7 7 7 4 7 4 4 4 4 4 4 7 4
4 4 4 4 4 4 7 4 4 4 4 4 4 4 7 4
4 4 4 4 4 4 7 4 4 4 4 4 4 4 7 4
4 4 4 4 4 4 7 4 4 4 4 4 4 4 7 4
4 4 4 4 4 4 7 4 4 4 4 4 4 4 7 4
5/11 10 10 10 10/17 11 7 11 5/11 10 10 P 10/17 17 7 11
5/11 10 10 11 10/17 11 7 11 5/11 4 10 11 10/17 P 7 11
5/11 10 10 19 10/17 11 7 11 5/11 4 10 4 10/17 P 7 11
5/11 10 10 4 10/17 11 7 11 5/11 6 10 4 10/17 P 7 11
'''

# ED: totals with the prefix; rows 00-3F and C0-FF are all 8.
EXPECTED_ED_40 = '''
12 12 15 20 8 14 8 9 12 12 15 20 8 14 8 9
12 12 15 20 8 14 8 9 12 12 15 20 8 14 8 9
12 12 15 20 8 14 8 18 12 12 15 20 8 14 8 18
12 12 15 20 8 14 8 8 12 12 15 20 8 14 8 8
8 8 8 8 8 8 8 8 8 8 8 8 8 8 8 8
8 8 8 8 8 8 8 8 8 8 8 8 8 8 8 8
16 16 16 16 8 8 8 8 16 16 16 16 8 8 8 8
16/21 16/21 16/21 16/21 8 8 8 8 16/21 16/21 16/21 16/21 8 8 8 8
'''

# DD/FD forms that differ from the unprefixed ones (totals with the prefix).
EXPECTED_INDEX = {
    0x09: 15, 0x19: 15, 0x29: 15, 0x39: 15, 0x21: 14, 0x22: 20, 0x23: 10, 0x24: 8, 0x25: 8,
    0x26: 11, 0x2A: 20, 0x2B: 10, 0x2C: 8, 0x2D: 8, 0x2E: 11, 0x34: 23, 0x35: 23, 0x36: 19,
    0xE1: 14, 0xE3: 23, 0xE5: 15, 0xE9: 8, 0xF9: 10,
}
for _o in range(0x40, 0xC0):
    _d, _s = (_o >> 3) & 7, _o & 7
    if _o == 0x76:
        continue
    if _o < 0x80 and (_s == 6 or _d == 6):
        EXPECTED_INDEX[_o] = 19
    elif _o < 0x80 and (_s in (4, 5) or _d in (4, 5)):
        EXPECTED_INDEX[_o] = 8
    elif _o >= 0x80 and _s == 6:
        EXPECTED_INDEX[_o] = 19
    elif _o >= 0x80 and _s in (4, 5):
        EXPECTED_INDEX[_o] = 8


def parse_grid(text):
    cells = text.split()
    out = []
    for c in cells:
        if c == 'P':
            out.append(None)
        elif '/' in c:
            a, b = c.split('/')
            out.append((int(a), int(b)))
        else:
            out.append(int(c))
    return out


def uop_t(name):
    if name in EXTERNAL_UOPS:
        return EXTERNAL_UOPS[name]
    if name in COMPLETIONS:
        return COMPLETIONS[name][0]
    return bus_t(name)


def list_t(name):
    return sum(uop_t(u) for u in LISTS[name])


def handler_t(h):
    """Uncontended T of a handler's instruction, from the handler on."""
    if h.tail:
        s = h.t + list_t(h.short)
        return (s, s + list_t(h.tail))
    if h.short:
        return (h.t + list_t(h.short), h.t + list_t(h.long))
    if h.lst:
        return h.t + list_t(h.lst)
    return h.t


def check_timing():
    n = parse_grid(EXPECTED_N)
    ed = [8] * 0x40 + parse_grid(EXPECTED_ED_40) + [8] * 0x40

    def add(v, k):
        return (v[0] + k, v[1] + k) if isinstance(v, tuple) else v + k

    def check(table, opc, expected, prefix):
        name = TABLES[table][opc]
        h = HANDLERS[name]
        if name == 'ei':
            got = h.t + prefix  # the next instruction runs in EI's list, with its own timing
        else:
            got = add(handler_t(h), prefix)
        if got != expected:
            err(f'{table}[{opc:02X}] {name}: {got} T-states, published timing is {expected}')

    for opc in range(256):
        if n[opc] is not None:
            check('nInst', opc, n[opc], 0)
        check('edInst', opc, ed[opc], 4)
        kind, col = opc >> 6, opc & 7
        check('cbInst', opc, (15 if kind != 1 else 12) if col == 6 else 8, 4)
        for t in ('ddInst', 'fdInst'):
            if opc == 0xCB:
                continue
            if opc in EXPECTED_INDEX:
                check(t, opc, EXPECTED_INDEX[opc], 4)
            elif n[opc] is not None:
                check(t, opc, add(n[opc], 4), 4)
        for t in ('ddcbInst', 'fdcbInst'):
            # DD, CB, d (3) and the operation byte (3) come before the handler's list.
            check(t, opc, 20 if kind == 1 else 23, 4 + 4 + 3)


# --------------------------------------------------------------------------
# Naming grammar of handlers and completions.

OPERAND = r'(b|c|d|e|h|l|a|ixh|ixl|iyh|iyl)'
HANDLER_PATTERNS = [re.compile(p) for p in [
    r'^(add8|adc8|sub8|sbc8|and8|xor8|or8|cp8)_(b|c|d|e|h|l|a|ixh|ixl|iyh|iyl|nn|hl|ix|iy)$',
    r'^(inc8|dec8)_(b|c|d|e|h|l|a|ixh|ixl|iyh|iyl|hl|ix|iy)$',
    r'^add16_(hl_(bc|de|hl|sp)|ix_(bc|de|ix|sp)|iy_(bc|de|iy|sp))$',
    r'^(adc16|sbc16)_hl_(bc|de|hl|sp)$',
    r'^(inc16|dec16)_(bc|de|hl|sp|ix|iy)$',
    r'^(rlc|rrc|rl|rr|sla|sra|sll|srl)_(b|c|d|e|h|l|hl|a|ix[bcdehla]?|iy[bcdehla]?)$',
    r'^bit_[0-7]_(b|c|d|e|h|l|hl|a|ix|iy)$',
    r'^(res|set)_[0-7]_(b|c|d|e|h|l|hl|a|ix[bcdehla]?|iy[bcdehla]?)$',
    r'^z80ldr_' + OPERAND + '_(' + OPERAND[1:-1] + '|n)$',
    r'^z80ldri_(b|c|d|e|h|l|a)_hl$', r'^z80ldri_a_(bc|de)$',
    r'^z80stoi_hl_(b|c|d|e|h|l|a)$', r'^z80stoi_(bc|de)_a$',
    r'^z80ldrid_(b|c|d|e|h|l|a)_(ix|iy)$', r'^z80stoid_(ix|iy)_(b|c|d|e|h|l|a)$',
    r'^(storn|stornix|storniy|ldamem|stamem)$',
    r'^ld16r_(bc|de|hl|sp|ix|iy)$', r'^ld16r_sp_(hl|ix|iy)$',
    r'^(ld16ri|st16ri)(hl|hl2|bc|de|sp|ix|iy)$',
    r'^(push|pop)(bc|de|hl|af|ix|iy)$', r'^exsp(hl|ix|iy)$', r'^(exdehl|exafaf|exx)$',
    r'^ldr_(a_i|a_r|i_a|r_a)$',
    r'^(jmp|call|ret)(nz|z|nc|c|po|pe|p|m)?$', r'^jmpi_(hl|ix|iy)$',
    r'^jr(nz|z|nc|c)?$', r'^djnz$', r'^rst_(0|8|16|24|32|40|48|56)$', r'^retn$',
    r'^(in_a|outa|inr[bcdehla]|inrtm1|outr_[bcdehla]|out0)$',
    r'^(ini|ind|inir|indr|outi|outd|otir|otdr)$',
    r'^(ldi|ldd|ldir|lddr|cpi|cpd|cpir|cpdr)$',
    r'^(nop|halt|di|ei|im[012]|daa|cpl|scf|ccf|neg|rlca|rrca|rla|rra|rld|rrd)$',
    r'^z80Prefix(dd|fd|ed|cb)$', r'^z80Prefix2(dd|fd)cb$',
]]
# Completions shared by several handlers, named on their own.
SHARED_COMPLETIONS = {'rettOp', 'callccOp', 'callOp', 'jrOp', 'djnzOp'} | \
    {f'call{cc}Op' for cc in CONDS} | {f'jr{cc}Op' for cc in ('nz', 'z', 'nc', 'c')} | \
    {f'jmp{cc}Op' for cc in CONDS}


def check_names():
    for name in HANDLERS:
        if not any(p.match(name) for p in HANDLER_PATTERNS):
            err(f'handler name {name} does not follow the naming grammar')
    for name in COMPLETIONS:
        if name in SHARED_COMPLETIONS:
            continue
        if not (name.endswith('Op') and name[:-2] in HANDLERS):
            err(f'completion {name} is not named after its handler')
    used = set()
    for lname, uops in LISTS.items():
        for u in uops:
            used.add(u)
            if u in COMPLETIONS or u in EXTERNAL_UOPS:
                continue
            if bus_body(u) is None:
                err(f'list {lname}: micro-operation {u} is not defined or breaks the grammar')
    for name in COMPLETIONS:
        if name not in used:
            err(f'completion {name} is defined but in no list')
    for t, entries in TABLES.items():
        for i, e in enumerate(entries):
            if e is None:
                err(f'{t}[{i:02X}] is empty')
            elif e not in HANDLERS:
                err(f'{t}[{i:02X}] names undefined handler {e}')


# --------------------------------------------------------------------------
# Output.

HEADER = '// Generated by tools/z80gen.py: do not edit.\n'
GROUPS = ['n', 'cb', 'dd', 'ed', 'fd', 'ddcb', 'fdcb']


def fn(name, body, comment=None):
    c = f'// {comment}\n' if comment else ''
    body = body.strip('\n')
    inner = f'    {body}\n' if body else ''
    return f'{c}void {name}(_z80 *z) {{\n{inner}}}\n'


def handler_lines(h, p=STEP):
    """The statements of handler h on path p: the handler of the step path,
    or the start of its run variant."""
    lines = []
    if h.body:
        lines.append(h.body)
    lines.append(f'{p.T} = {h.t};')
    if h.q is not None:
        lines.append(f'z80_hiByte(z->imodew) = {h.q};')
    if h.short and not h.tail:
        lines.append(f'z->uop = ({h.cond}) ? {h.long} : {h.short};')
    elif h.lst:
        lines.append(f'z->uop = {h.lst};')
    return lines


def handler_code(h):
    return fn(h.name, '\n    '.join(handler_lines(h)), h.mnem)


# --------------------------------------------------------------------------
# Run variants: z80_runInstruction's path. The run variant of a handler is
# called where the step path calls the handler (after the opcode fetch, with
# that fetch's contention in c); it runs the handler and then, inline, every
# micro-operation of the list the handler installed, adding each step's T to
# clock after the step. It returns the run table whose opcode the caller must
# fetch next (a prefix or EI's list continues with a fresh M1 cycle), or null
# at the end of the instruction.

# Last micro-operations of a list that continue with an M1 cycle, and the run
# table that cycle dispatches through.
CHAIN_FETCH = {'eiOp': 'nRun', 'z80PrefixOpdd': 'ddRun', 'z80PrefixOpfd': 'fdRun',
               'z80PrefixOped': 'edRun', 'z80PrefixOpcb': 'cbRun'}
# The same for the operation byte of DD CB d op / FD CB d op (not an M1 cycle).
CHAIN_READ = {'z80Prefix2Opddcb': 'ddcbRun', 'z80Prefix2Opfdcb': 'fdcbRun'}
RUN_TABLE = {'nInst': 'nRun', 'cbInst': 'cbRun', 'ddInst': 'ddRun', 'edInst': 'edRun',
             'fdInst': 'fdRun', 'ddcbInst': 'ddcbRun', 'fdcbInst': 'fdcbRun'}
INSTALL_RE = re.compile(r'z->uop\s*=\s*(\w+)\s*;')
# An access through the record's callbacks, and the record's T: what only
# a body written for a path may hold.
CALLBACK_RE = re.compile(r'\bz->(?:get|set|in|out|contention\w*|busInt)\(')
RECORD_T_RE = re.compile(r'\bz->T\b')


def installers():
    """Completions that may install a further list, with the lists they name."""
    return {n: INSTALL_RE.findall(body[STEP]) for n, (t, body, g) in COMPLETIONS.items()
            if 'z->uop' in body[STEP]}


def run_lists(h):
    """The lists a handler's run variant runs inline (the list it installs)."""
    if h.short and not h.tail:
        return [h.short, h.long]
    return [h.lst] if h.lst else []


def check_run():
    inst = installers()
    for n, targets in inst.items():
        if not targets:
            err(f'completion {n} assigns uop other than by naming a list')
        for t in targets:
            if t not in LISTS:
                err(f'completion {n} installs undefined list {t}')
    for h in HANDLERS.values():
        if 'z->uop' in h.body:
            err(f'handler {h.name} assigns uop in its body')
        # A handler's body and condition are the same on both paths: its T
        # is its t, its accesses are in its list.
        own = h.body + (h.cond or '')
        if CALLBACK_RE.search(own) or RECORD_T_RE.search(own):
            err(f'handler {h.name} sets T or makes an access in its body or condition')
        if h.name + '_run' in HANDLERS or h.name + '_run' in COMPLETIONS:
            err(f'run variant name {h.name}_run is taken')
        for lname in run_lists(h):
            uops = LISTS[lname]
            for k, u in enumerate(uops):
                last = k == len(uops) - 1
                if u in CHAIN_FETCH or u in CHAIN_READ or u in inst:
                    if not last:
                        err(f'list {lname}: {u} continues the instruction but is not last')
                elif u in EXTERNAL_UOPS:
                    err(f'list {lname}: no inline form of {u} for the run variant')
    for t, entries in TABLES.items():
        if t not in RUN_TABLE:
            err(f'table {t} has no run table')


def run_list_code(lname, inst, end):
    """Statements that run list `lname` inline, step by step. The list
    position is stored only where something reads it (a completion that may
    install a further list, the next handler of a chain) and at the end: no
    callback of the inline path looks at it. Each step's T goes to T, the
    record's T or, for a Bus whose accesses never read it, a local stored in
    the record where the inline path ends."""
    out = ['z->flags &= static_cast<uint8_t>(~Z80_FLAGS_OF_STEP);']
    uops = LISTS[lname]
    skip = 0
    for k, u in enumerate(uops):
        if skip:
            skip -= 1
            continue
        con2 = CON2_RE.match(u)
        if con2:
            n = 1
            while k + n < len(uops) and uops[k + n] == u:
                n += 1
            if n > 1:
                out.append(f'z80bus::z80Con2Run<Bus>(z, {W(con2.group(1))}, {n}, T);')
                skip = n - 1
                continue
        if u in CHAIN_FETCH or u in CHAIN_READ or u in inst:
            out.append(f'z->uop = {lname} + {k + 1};')
        if u in CHAIN_FETCH:
            out.append('z->T = T;')
            table = CHAIN_FETCH[u]
            if table in ('cbRun', 'edRun'):
                # The next M1 cycle made here (its operation never chains
                # further), unless a Bus for part of the frame has reached
                # its limit: the caller then goes on with the delays.
                out += ['if constexpr (requires { typename Bus::Delayed; })',
                        f'    if (z->clock >= z->runLimit) return z80RunNextOf(&{table}, z->pc);',
                        f'return z80RunDispatch<Bus>(z, {table}, z->pc);']
            else:
                out.append(f'return z80RunNextOf(&{table}, z->pc);')
            return out
        if u in CHAIN_READ:
            out += ['z->T = T;',
                    'const unsigned c2 = Bus::contentionMreq(z, z->pc);',
                    'const uint8_t op = Bus::get(z, z->pc);',
                    'z->pc = static_cast<uint16_t>(z->pc + 1);',
                    f'return {CHAIN_READ[u]}.op[op](z, c2, z->pc);']
            return out
        out.append(f'z80bus::{u}<Bus>(z, T);')
        out.append('z->clock += T;')
        if u in inst:
            # A repeat: a tail of internal cycles at one address (the block
            # instructions' five) runs here; any other list the completion
            # installs runs through the step path. Either leaves the T of
            # its last step in the record.
            for tail in inst[u]:
                cycles = repeat_tail(tail)
                if cycles:
                    out += [f'if (z->uop == {tail}) {{',
                            f'    z80bus::z80Con2Run<Bus>(z, {W(cycles[0])}, {cycles[1]}, T);',
                            f'    z->uop = {tail} + {cycles[1]};',
                            '}']
            out += ['z->T = T;', 'if (*z->uop) z80_finishInstruction(z);', 'return z80RunNextOf(nullptr, z->pc);']
            return out
    out.append(f'z->uop = {lname} + {len(uops)};')
    out += ['z->T = T;', end]
    return out


# An internal cycle of one T-state plus its contention at an address.
CON2_RE = re.compile(r'^z80Con2_(\w+)_1$')


def repeat_tail(lname):
    """(register, n) when list `lname` is n internal cycles at one
    register's address, which the run path takes in one z80Con2Run; else
    None."""
    uops = LISTS[lname]
    first = CON2_RE.match(uops[0]) if uops else None
    if not first or any(u != uops[0] for u in uops):
        return None
    return first.group(1), len(uops)


def run_code(h, inst):
    # The PC after the opcode, as the caller stored it: from a register.
    lines = ['z->pc = static_cast<uint16_t>(pc);',
             '[[maybe_unused]] unsigned localT;', 'unsigned &T = z80RunT<Bus>(z, localT);']
    if not h.lst and not h.short:
        # The instruction ends with its opcode fetch, the step that the M1
        # flag names (and no other: the CPU is not halted, as it runs an
        # instruction); a list's first step clears the flag instead.
        lines.append('z->flags = Z80_FLAG_M1;')
    # The handler's own statements, but for the list it installs: the inline
    # list stores its position where it is read and at its end.
    own = handler_lines(h, RUN)
    if own[-1].startswith('z->uop = '):
        own.pop()
    if h.short and not h.tail:
        own.append(f'const bool taken = {h.cond};')
    lines += own + ['T += c;', 'z->clock += T;']
    end = ('return z80RunContinue<Bus>(z, z->pc);' if h.name in THREADED
           else 'return z80RunNextOf(nullptr, z->pc);')
    if h.short and not h.tail:
        lines.append('if (taken) {')
        lines += ['    ' + l for l in run_list_code(h.long, inst, end)]
        lines.append('}')
        lines += run_list_code(h.short, inst, end)
    elif h.lst:
        lines += run_list_code(h.lst, inst, end)
    else:
        lines += ['z->T = T;', end]
    body = '\n    '.join(lines)
    return (f'// {h.mnem}\ntemplate <class Bus>\n'
            f'z80RunNext z80RunBus<Bus>::{h.name}_run(_z80 *z, unsigned c, unsigned pc) {{\n'
            f'    {body}\n}}\n')


def bus_template_fn(name, body):
    """The run path's form of a micro-operation, from its body on that path."""
    body = body.strip('\n')
    return (f'template <class Bus>\n'
            f'[[gnu::always_inline]] inline void {name}(_z80 *z, unsigned &T) {{\n    {body}\n}}\n')


# The jumps (JR, DJNZ and JP nn) and the bit tests, which polling loops
# put before their conditional jump, dispatch the instruction after them
# themselves (z80RunContinue): a loop's branch and test then have
# dispatches of their own, which follow the loop. The rest return to one
# shared dispatch, which predicts varied code better.
THREADED = {'jr', 'jrnz', 'jrz', 'jrnc', 'jrc', 'djnz', 'jmp'} | \
    {f'bit_{y}_{r}' for y in range(8) for r in ('a', 'b', 'c', 'd', 'e', 'h', 'l', 'hl', 'ix', 'iy')}

RUN_CONTINUE = '''// The end of a run variant that dispatches the next instruction itself:
// while the run's limit is ahead, the next opcode fetch and its code, as
// z80_runFetchesBus makes them, by a call in tail position that an
// optimising compiler makes a jump. Only where such calls are jumps (a run
// may be a frame of instructions long); elsewhere it returns to the loop.
#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define Z80_RUN_THREADED 1
#else
#define Z80_RUN_THREADED 0
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#undef Z80_RUN_THREADED
#define Z80_RUN_THREADED 0
#endif
#endif

// An M1 cycle at `pc` and the code of its opcode in `table`, which stores
// the record's PC after the opcode (a call in tail position where it ends a
// run variant).
template <class Bus>
[[gnu::always_inline]] inline z80RunNext z80RunDispatch(_z80 *z, const z80RunTable &table, unsigned pc) {
    const uint16_t at = static_cast<uint16_t>(pc);
    const unsigned c = Bus::contentionMreq(z, at) & 0xFF;
    const uint8_t op = Bus::get(z, at);
    z80RunCountM1<Bus>(z);
    return table.op[op](z, c, static_cast<uint16_t>(at + 1));
}

template <class Bus>
[[gnu::always_inline]] inline z80RunNext z80RunContinue([[maybe_unused]] _z80 *z, unsigned pc) {
#if Z80_RUN_THREADED
    if (z->clock < z->runLimit) [[likely]] return z80RunDispatch<Bus>(z, z80RunBus<Bus>::nRun, pc);
#endif
    return z80RunNextOf(nullptr, pc);
}
'''


RUN_T = '''// Where a run variant keeps the T of its steps: in the record, where every
// access sees it as the step path leaves it, unless the Bus declares
// `static constexpr bool kLocalT = true` (none of its accesses reads the
// record's T); then in a local, stored in the record once at the end.
template <class Bus>
[[gnu::always_inline]] inline unsigned &z80RunT(_z80 *z, unsigned &local) {
    if constexpr (requires { requires Bus::kLocalT; }) return local;
    else return z->T;
}

// An M1 cycle's count in R: at once, unless the Bus declares
// `static constexpr bool kLazyR = true` (none of its accesses reads R); then
// in the record's rCount, folded into R where an instruction reads or writes
// R and at the end of every run.
template <class Bus>
[[gnu::always_inline]] inline void z80RunCountM1(_z80 *z) {
    if constexpr (requires { requires Bus::kLazyR; }) ++z->rCount;
    else z80alu::incR(z);
}

// `n` internal cycles at address `a`, each one T-state plus its contention,
// the clock advanced after each. A Bus with `contendedNoMreq(z, a)` (false
// when no such cycle at `a` is delayed) lets an undelayed run take all of
// them at once.
template <class Bus>
[[gnu::always_inline]] inline void z80Con2Run(_z80 *z, uint16_t a, unsigned n, unsigned &T) {
    if constexpr (requires { Bus::contendedNoMreq(z, a); }) {
        if (!Bus::contendedNoMreq(z, a)) {
            T = 1;
            z->clock += n;
            return;
        }
    }
    for (unsigned k = 0; k < n; ++k) {
        T = Bus::contentionNoMreq(z, a) + 1;
        z->clock += T;
    }
}
'''

RUN_BUS_DRIVER = '''
// One M1 cycle per pass from an instruction boundary: the opcode, then any
// prefix or, after EI, the next instruction, each dispatched through its run
// table, to the end of the instruction. Each run variant leaves the M1
// flag as the step path leaves it.
//
// A Bus that stands for its machine only over part of the frame (one
// without the delays, for a stretch in which no access can be delayed)
// names the machine's full bus as `Delayed`; a prefix or EI whose next M1
// cycle would start at or past the run's limit hands the rest of the
// instruction to it, since only a run variant's own accesses are known to
// fall before the limit (see z80kRunUnitMaxT).
template <class Bus, bool bounded = true>
inline unsigned z80_runFetchesBus(_z80 *z, const z80RunTable *table, unsigned pc, const uint32_t &chainEnd);

// The run table of `To` that stands where `table` stands among From's.
template <class From, class To>
const z80RunTable *z80_runTableAs(const z80RunTable *table) {
    using F = z80bus::z80RunBus<From>;
    using T = z80bus::z80RunBus<To>;
    if (table == &F::nRun) return &T::nRun;
    if (table == &F::cbRun) return &T::cbRun;
    if (table == &F::ddRun) return &T::ddRun;
    if (table == &F::edRun) return &T::edRun;
    if (table == &F::fdRun) return &T::fdRun;
    if (table == &F::ddcbRun) return &T::ddcbRun;
    return &T::fdcbRun;
}

// From `table` with the record's PC in `pc`; returns the PC at the end (the
// record's as well), kept in a register from one instruction to the next.
// A chain of prefixes (or EIs) whose next M1 cycle would start at or past
// `chainEnd` stops there, inside its instruction, which the step path then
// finishes from the list's fetch of the next opcode (the code stored the
// position after it): a chain may be as long as memory, and longer than a
// frame, and a machine's frame must end in its course. A Bus for part of
// the frame hands the chain to its Delayed bus first, which stops it at its
// next M1 cycle past chainEnd. Unless `bounded`, the chain runs to its end.
template <class Bus, bool bounded>
[[gnu::always_inline]] inline unsigned z80_runFetchesBus(_z80 *z, const z80RunTable *table, unsigned pc,
                                                         const uint32_t &chainEnd) {
    do {
        const z80RunNext next = z80bus::z80RunDispatch<Bus>(z, *table, pc);
        table = z80RunNextTable(next);
        pc = z80RunNextPc(next);
        if constexpr (bounded) {
            if (table && z->clock >= chainEnd) [[unlikely]] {
                if constexpr (requires { typename Bus::Delayed; }) {
                    using D = typename Bus::Delayed;
                    return z80_runFetchesBus<D>(z, z80_runTableAs<Bus, D>(table), pc, chainEnd);
                } else {
                    --z->uop;  // back to the list's fetch of the next opcode
                    return pc;
                }
            }
        }
    } while (table);
    return pc;
}

// One halted cycle: an M1 cycle whose opcode is ignored.
template <class Bus>
[[gnu::always_inline]] inline void z80_runHaltedBus(_z80 *z) {
    z->T = (Bus::contentionMreq(z, z->pc) & 0xFF) + 4;
    z80bus::z80RunCountM1<Bus>(z);
    z->clock += z->T;
}

// One instruction boundary to the next, as z80_runInstruction (z80.h), with
// every access of the inline run path made through Bus. The rare cases (the
// rest of an instruction, interrupt acceptance) run through the step path and
// so through the record's callbacks, which must therefore behave as Bus does.
//
// With `chainEnd`, from an instruction boundary, a chain of prefixes (or
// EIs) whose next M1 cycle would start at or past chainEnd (the clock's
// value) stops there, inside its instruction (*uop is then not null), for
// the step path to finish; an instruction in progress it finishes, as the
// form without does.
template <class Bus, bool bounded>
unsigned z80_runInstructionBusUpTo(_z80 *z, int intLine, int nmiLine, uint32_t chainEnd) {
    namespace za = z80alu;
    const uint32_t start = z->clock;
    z->runLimit = 0;  // one instruction: none dispatches the next itself
    if (*z->uop) [[unlikely]] {
        z80_finishInstruction(z);
    } else if (nmiLine || (intLine && za::iff1(z))) [[unlikely]] {
        z80_stepBoundary(z, intLine, nmiLine);
        z->clock += z->T;
        z80_finishInstruction(z);
    } else if (z->flags & Z80_FLAG_HALTED) [[unlikely]] {
        z80_runHaltedBus<Bus>(z);
    } else {
        z80_runFetchesBus<Bus, bounded>(z, &z80bus::z80RunBus<Bus>::nRun, z->pc, chainEnd);
    }
    z80_foldR(z);
    return z->clock - start;
}

template <class Bus>
unsigned z80_runInstructionBus(_z80 *z, int intLine, int nmiLine) {
    return z80_runInstructionBusUpTo<Bus, false>(z, intLine, nmiLine, 0);
}

template <class Bus>
unsigned z80_runInstructionBus(_z80 *z, int intLine, int nmiLine, uint32_t chainEnd) {
    return z80_runInstructionBusUpTo<Bus, true>(z, intLine, nmiLine, chainEnd);
}

// Whole instructions, as z80_runInstructionBus called over and over with the
// interrupt and NMI lines low, from an instruction boundary while the clock
// is below `limit`, tested after each instruction (the caller tests it before
// the first). The limit is kept in the record's runLimit, which LD I,A,
// HALT and anything the machine's accesses change that the run depends on
// set to 0 to end the run after the current instruction. A halted CPU runs
// halted cycles to the limit. A chain of prefixes that reaches the limit
// ends the run inside its instruction (*uop is then not null).
template <class Bus>
void z80_runInstructionsBus(_z80 *z, uint32_t limit) {
    z->runLimit = limit;
    if (z->flags & Z80_FLAG_HALTED) [[unlikely]] {
        do z80_runHaltedBus<Bus>(z);
        while (z->clock < z->runLimit);
    } else {
        unsigned pc = z->pc;
        do pc = z80_runFetchesBus<Bus>(z, &z80bus::z80RunBus<Bus>::nRun, pc, z->runLimit);
        while (z->clock < z->runLimit);
    }
    z80_foldR(z);
}

// The record's callbacks as a Bus: z80_runInstruction's own instance,
// compiled once in the library.
struct z80CallbackBus {
    static uint8_t get(_z80 *z, uint16_t a) { return z->get(z, a); }
    static void set(_z80 *z, uint16_t a, uint8_t v) { z->set(z, a, v); }
    static uint8_t in(_z80 *z, uint16_t p) { return z->in(z, p); }
    static void out(_z80 *z, uint16_t p, uint8_t v) { z->out(z, p, v); }
    static uint8_t busInt(_z80 *z) { return z->busInt(z); }
    static unsigned contentionMreq(_z80 *z, uint16_t a) { return z->contentionMreq(z, a); }
    static unsigned contentionNoMreq(_z80 *z, uint16_t a) { return z->contentionNoMreq(z, a); }
    static unsigned contentionIO(_z80 *z, uint16_t p) { return z->contentionIO(z, p); }
};
extern template struct z80bus::z80RunBus<z80CallbackBus>;
extern template unsigned z80_runInstructionBus<z80CallbackBus>(_z80 *, int, int);
extern template unsigned z80_runInstructionBus<z80CallbackBus>(_z80 *, int, int, uint32_t);
'''


def run_unit_t(h):
    """Uncontended T of handler h's run variant from its opcode fetch to its
    return: the handler and the list it runs inline, up to a further M1
    cycle (which the driver makes), with a repeat's tail that it runs itself
    (any other list a completion installs runs in the step path); through
    the DD CB operation byte into the operation's own run variant."""
    inst = installers()
    best = h.t
    for lname in run_lists(h):
        t = h.t
        for u in LISTS[lname]:
            if u in CHAIN_FETCH:
                break
            t += uop_t(u)
            if u in CHAIN_READ:
                table = 'ddcbInst' if CHAIN_READ[u] == 'ddcbRun' else 'fdcbInst'
                t += max(run_unit_t(HANDLERS[e]) - HANDLERS[e].t for e in TABLES[table])
            if u in inst:
                t += max([list_t(tail) for tail in inst[u] if repeat_tail(tail)] or [0])
        best = max(best, t)
    return best


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path) as f:
            if f.read() == text:
                return
    with open(path, 'w') as f:
        f.write(text)


def inline_fn(name, body):
    body = body.strip('\n')
    return f'[[gnu::always_inline]] inline void {name}(_z80 *z) {{\n    {body}\n}}\n'


def emit(out):
    os.makedirs(out, exist_ok=True)
    bus = sorted({u for l in LISTS.values() for u in l
                  if u not in COMPLETIONS and u not in EXTERNAL_UOPS})
    inst = installers()
    # Declarations.
    decl = [HEADER, '#pragma once\n', '#include "z80/z80.h"\n']
    decl.append('// Instruction handlers.')
    decl += [f'void {n}(_z80 *z);' for n in HANDLERS]
    decl.append('\n// Completing micro-operations.')
    decl += [f'void {n}(_z80 *z);' for n in COMPLETIONS]
    decl.append('\n// Bus micro-operations.')
    decl += [f'void {n}(_z80 *z);' for n in bus]
    decl.append('\n// Micro-operations written by hand (z80.cpp).')
    decl += [f'void {n}(_z80 *z);' for n in EXTERNAL_UOPS]
    decl.append('\n// Micro-operation lists, each ended by a null entry.')
    decl += [f'extern const z80uop {n}[{len(LISTS[n]) + 1}];' for n in LIST_ORDER if n != 'zNull']
    decl.append('''
// Run variants (z80_runInstruction): a handler followed inline by its list.
// c is the contention of the fetch that dispatched it. Each returns the run
// table of the M1 cycle that continues the instruction, or null at its end,
// with the record's PC; pc is the record's PC after the opcode.
struct z80RunTable;
// The table and the PC in one register (table addresses fit in 48 bits): a
// scalar result lets a call of the next variant in tail position be a jump
// (z80RunContinue).
using z80RunNext = uintptr_t;
inline z80RunNext z80RunNextOf(const z80RunTable *table, unsigned pc) {
    return reinterpret_cast<uintptr_t>(table) << 16 | pc;
}
inline const z80RunTable *z80RunNextTable(z80RunNext n) { return reinterpret_cast<const z80RunTable *>(n >> 16); }
inline unsigned z80RunNextPc(z80RunNext n) { return static_cast<uint16_t>(n); }
typedef z80RunNext (*z80run)(_z80 *, unsigned c, unsigned pc);
struct z80RunTable {
    z80run op[256];
};

// Runs the steps of the instruction in progress to its end through the step
// path, adding each step's T to clock (z80.cpp).
void z80_finishInstruction(_z80 *z);
''')
    write_if_changed(os.path.join(out, 'z80_gen.h'), '\n'.join(decl) + '\n')

    # Inline forms of every bus micro-operation and completion, shared by the
    # step path's out-of-line definitions and the run variants.
    text = [HEADER, '#pragma once\n', '#include <utility>\n', '#include "z80/z80_alu.h"',
            '#include "z80_gen.h"\n', 'namespace z80inl {', 'namespace za = z80alu;\n']
    text += [inline_fn(n, bus_body(n)) for n in bus]
    text += [inline_fn(n, body[STEP]) for n, (t, body, grp) in COMPLETIONS.items()]
    text.append('}  // namespace z80inl')
    write_if_changed(os.path.join(out, 'z80_gen_inline.h'), '\n'.join(text) + '\n')

    # The run path, templated on the Bus its accesses go through (z80.h):
    # inline forms, run variants as static members of z80RunBus<Bus>, its
    # seven run tables and z80_runInstructionBus.
    text = [HEADER, '#pragma once\n', '#include <cstdint>', '#include <utility>\n',
            '#include "z80/z80.h"', '#include "z80/z80_alu.h"', '#include "z80_gen.h"\n',
            'namespace z80bus {', 'namespace za = z80alu;\n', RUN_T]
    text += [bus_template_fn(n, bus_body(n, RUN)) for n in bus]
    text += [bus_template_fn(n, body[RUN]) for n, (t, body, grp) in COMPLETIONS.items()]
    text.append('// Run variants: a handler followed inline by its list; c is the contention')
    text.append('// of the fetch that dispatched it. Each returns the run table of the M1')
    text.append('// cycle that continues the instruction, or null at its end, and the PC;')
    text.append('// pc is the record\'s PC after the opcode.')
    text.append('template <class Bus>\nstruct z80RunBus {')
    text.append('    static const z80RunTable ' + ', '.join(RUN_TABLE.values()) + ';')
    text += [f'    static z80RunNext {n}_run(_z80 *z, unsigned c, unsigned pc);' for n in HANDLERS]
    text.append('};\n')
    text.append(RUN_CONTINUE)
    text += [run_code(h, inst) for h in HANDLERS.values()]
    for t, entries in TABLES.items():
        text.append(f'template <class Bus>\nconst z80RunTable z80RunBus<Bus>::{RUN_TABLE[t]} = {{{{')
        text += [f'    {e}_run,  // {i:02X} {HANDLERS[e].mnem}' for i, e in enumerate(entries)]
        text.append('}};\n')
    text.append('}  // namespace z80bus\n')
    unit = max(run_unit_t(h) for h in HANDLERS.values())
    text.append('// The most T-states from the opcode fetch of a run variant to the start of')
    text.append('// its last access, when nothing is delayed: an instruction (a repeat\'s tail')
    text.append('// with it), or its part up to a further M1 cycle, that starts at T-state t')
    text.append('// makes its own accesses at t .. t + z80kRunUnitMaxT - 1.')
    text.append(f'inline constexpr unsigned z80kRunUnitMaxT = {unit};')
    left = CALLBACK_RE.findall('\n'.join(text))
    if left:
        raise SystemExit(f'z80gen: error: {len(left)} callback access(es) left in z80_run_bus.h')
    text.append(RUN_BUS_DRIVER)
    bus_text = '\n'.join(text) + '\n'
    write_if_changed(os.path.join(out, 'z80_run_bus.h'), bus_text)

    prologue = HEADER + '#include "z80_gen_inline.h"\n\nnamespace za = z80alu;\n\n'

    def wrapper(n):
        return f'void {n}(_z80 *z) {{ z80inl::{n}(z); }}\n'
    # Bus micro-operations.
    text = prologue + ''.join(wrapper(n) for n in bus)
    write_if_changed(os.path.join(out, 'z80_gen_uops.cpp'), text)
    # Handlers and completions by group; run variants by group.
    for g in GROUPS:
        parts = [handler_code(h) for h in HANDLERS.values() if h.group == g]
        parts.append(''.join(wrapper(n) for n, (t, body, grp) in COMPLETIONS.items() if grp == g))
        write_if_changed(os.path.join(out, f'z80_gen_{g}.cpp'), prologue + '\n'.join(parts))
        # z80_runInstruction's instance of the run variants, by group.
        runs = [f'template z80RunNext z80bus::z80RunBus<z80CallbackBus>::{h.name}_run(_z80 *, unsigned, unsigned);'
                for h in HANDLERS.values() if h.group == g]
        write_if_changed(os.path.join(out, f'z80_gen_run_{g}.cpp'),
                         HEADER + '#include "z80_run_bus.h"\n\n' + '\n'.join(runs) + '\n')
    # Lists.
    lines = [HEADER, '#include "z80_gen.h"\n']
    for n in LIST_ORDER:
        entries = ', '.join(LISTS[n] + ['nullptr'])
        lines.append(f'const z80uop {n}[{len(LISTS[n]) + 1}] = {{{entries}}};')
    write_if_changed(os.path.join(out, 'z80_gen_lists.cpp'), '\n'.join(lines) + '\n')
    # Tables: dispatch tables for the step path, run tables for the run path.
    lines = [HEADER, '#include "z80_gen.h"\n']
    for t, entries in TABLES.items():
        lines.append(f'const z80handler {t}[256] = {{')
        for i, e in enumerate(entries):
            lines.append(f'    {e},  // {i:02X} {HANDLERS[e].mnem}')
        lines.append('};\n')
    write_if_changed(os.path.join(out, 'z80_gen_tables.cpp'), '\n'.join(lines))
    # z80_runInstruction's instance of the run tables and its driver.
    lines = [HEADER, '#include "z80_run_bus.h"\n']
    lines += [f'template const z80RunTable z80bus::z80RunBus<z80CallbackBus>::{r};' for r in RUN_TABLE.values()]
    lines.append('template unsigned z80_runInstructionBus<z80CallbackBus>(_z80 *, int, int);')
    lines.append('template unsigned z80_runInstructionBus<z80CallbackBus>(_z80 *, int, int, uint32_t);')
    write_if_changed(os.path.join(out, 'z80_gen_run_tables.cpp'), '\n'.join(lines) + '\n')


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--out', required=True)
    args = ap.parse_args()
    gen_engine_lists()
    gen_unprefixed()
    gen_cb()
    gen_ed()
    gen_index('ix')
    gen_index('iy')
    gen_index_cb('ix')
    gen_index_cb('iy')
    check_names()
    check_timing()
    check_run()
    if ERRORS:
        for e in ERRORS:
            print(f'z80gen: error: {e}', file=sys.stderr)
        print(f'z80gen: {len(ERRORS)} error(s); nothing written', file=sys.stderr)
        return 1
    emit(args.out)
    return 0


if __name__ == '__main__':
    sys.exit(main())
