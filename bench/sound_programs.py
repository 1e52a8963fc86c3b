#!/usr/bin/env python3
"""Writes the two sound-making programs of the benchmarks as SNA snapshots:

  ay-tune.sna  (128K)  plays a tune on the AY: three tone channels, a drum
                       of noise and envelope on C, the registers rewritten
                       every frame as a music player does;
  beeper.sna   (48K)   toggles the beeper at a sweeping pitch while it
                       fills the screen's bitmap, as a beeper game does.

  bench/sound_programs.py OUTDIR
"""
import os
import struct
import sys

# The 128K program, at 0x8000 (bank 2), registers written by `ayw`.
AY_CODE = bytes([
    0xF3,              # 8000 DI
    0x31, 0x00, 0xC0,  # 8001 LD SP,0xC000
    0x16, 0x0D,        # 8004 LD D,13
    0x3E, 0x0E,        #      LD A,0x0E       ; the envelope's shape, once
    0xCD, 0x50, 0x80,  #      CALL ayw
    0x21, 0x00, 0x81,  # 800B restart: LD HL,tune
    0x1E, 0x30,        #      LD E,48         ; frames in the tune
    0x16, 0x00,        # 8010 frame: LD D,0
    0x7E,              # 8012 reg: LD A,(HL)
    0xCD, 0x50, 0x80,  #      CALL ayw
    0x23, 0x14,        #      INC HL; INC D
    0x7A, 0xFE, 0x0D,  #      LD A,D; CP 13
    0x20, 0xF5,        #      JR NZ,reg
    0x01, 0x00, 0x0A,  # 801D LD BC,0x0A00       ; about a frame
    0x0B, 0x78, 0xB1,  # 8020 delay: DEC BC; LD A,B; OR C
    0x20, 0xFB,        #      JR NZ,delay
    0x1D,              #      DEC E
    0x20, 0xE8,        #      JR NZ,frame
    0x18, 0xE1,        #      JR restart
])
AY_WRITE = bytes([     # 8050 ayw: register D := A
    0x01, 0xFD, 0xFF,  #      LD BC,0xFFFD
    0xED, 0x51,        #      OUT (C),D
    0x06, 0xBF,        #      LD B,0xBF
    0xED, 0x79,        #      OUT (C),A
    0xC9,              #      RET
])

# The 48K program, at 0x8000.
BEEPER_CODE = bytes([
    0xF3,              # 8000 DI
    0x21, 0x00, 0x40,  #      LD HL,0x4000
    0xAF,              #      XOR A
    0x1E, 0x01,        #      LD E,1          ; the pitch
    0xEE, 0x10,        # 8007 loop: XOR 0x10
    0xD3, 0xFE,        #      OUT (0xFE),A
    0x75, 0x23,        #      LD (HL),L; INC HL
    0x43,              #      LD B,E
    0x10, 0xFE,        # 800E DJNZ 800E
    0x4F, 0x7C,        #      LD C,A; LD A,H
    0xFE, 0x58,        #      CP 0x58
    0x79,              #      LD A,C
    0x20, 0xF0,        #      JR NZ,loop
    0x26, 0x40,        #      LD H,0x40
    0x1C,              #      INC E
    0x18, 0xEB,        #      JR loop
])

# Tone periods of a minor scale, two octaves.
NOTES = [0x1AC, 0x17C, 0x168, 0x140, 0x11D, 0x10D, 0x0EF, 0x0D6, 0x0BE, 0x0B4, 0x0A0, 0x08F, 0x086, 0x077]
MELODY = [0, 2, 4, 7, 9, 7, 4, 2, 11, 9, 7, 4, 2, 4, 7, 13]
BASS = [0, 0, 3, 3, 5, 5, 4, 4]


def tune():
    """48 frames of R0-R12: a note every three frames, decaying."""
    out = bytearray()
    for frame in range(48):
        step, age = divmod(frame, 3)
        a = NOTES[MELODY[step]]
        b = NOTES[BASS[step // 2]] * 4
        c = NOTES[MELODY[(step + 5) % 16]] * 2
        drum = step % 4 == 0 and age == 0
        mixer = 0x18 if drum else 0x38  # tones on; noise on C for the drum
        out += bytes([a & 0xFF, a >> 8, b & 0xFF, (b >> 8) & 0x0F, c & 0xFF, c >> 8,
                      6, mixer, 13 - 2 * age, 10, 0x10 if drum else 8 - age, 0x40, 0x00])
    return bytes(out)


def header(sp, iff2=0, im=1, border=7):
    # I, HL', DE', BC', AF', HL, DE, BC, IY, IX, IFF2, R, AF, SP, IM, border.
    return struct.pack('<B9HBBHHBB', 0x3F, 0, 0, 0, 0, 0, 0, 0, 0x5C3A, 0, iff2 << 2, 0, 0xFF, sp, im, border)


def beeper_sna():
    ram = bytearray(48 * 1024)
    ram[0x8000 - 0x4000:0x8000 - 0x4000 + len(BEEPER_CODE)] = BEEPER_CODE
    ram[0x1800:0x1B00] = bytes([0x38]) * 0x300  # black ink on white paper: the drawing shows
    sp = 0xBFFE  # the 48K format's PC, popped at the start
    ram[sp - 0x4000:sp - 0x4000 + 2] = struct.pack('<H', 0x8000)
    return header(sp) + bytes(ram)


def ay_sna():
    banks = {b: bytearray(16 * 1024) for b in range(8)}
    code = banks[2]
    code[0:len(AY_CODE)] = AY_CODE
    code[0x50:0x50 + len(AY_WRITE)] = AY_WRITE
    t = tune()
    code[0x100:0x100 + len(t)] = t
    paged = 0  # 0x7FFD: bank 0 at 0xC000, ROM 0
    out = header(0xC000) + bytes(banks[5] + banks[2] + banks[paged])
    out += struct.pack('<HBB', 0x8000, 0x10 | paged, 0)
    for b in range(8):
        if b not in (5, 2, paged):
            out += bytes(banks[b])
    return out


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else '.'
    os.makedirs(outdir, exist_ok=True)
    for name, data in (('ay-tune.sna', ay_sna()), ('beeper.sna', beeper_sna())):
        with open(os.path.join(outdir, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
