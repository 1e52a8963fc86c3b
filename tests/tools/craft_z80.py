#!/usr/bin/env python3
"""craft_z80.py OUT MODE BYTE37 [--1ffd VALUE] [PAGE...]: writes a version-3
Z80 snapshot for hardware MODE (the header's byte 34, byte 37 as given) whose
memory is the given pages: RAM pages (3 to 10) as 16384 zero bytes stored
raw, any other page number holding three bytes. With --1ffd the header is
the long one, whose byte 86 is the +3's port 0x1FFD."""
import sys

out, mode, byte37 = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
pages = sys.argv[4:]
port1ffd = None
if pages[:1] == ["--1ffd"]:
    port1ffd, pages = int(pages[1]), pages[2:]
extra = 54 if port1ffd is None else 55
header = bytearray(32 + extra)
header[30] = extra
if port1ffd is not None:
    header[86] = port1ffd
header[33] = 0x80  # PC 0x8000
header[34] = mode
header[37] = byte37
with open(out, "wb") as f:
    f.write(header)
    for page in (int(p) for p in pages):
        if 3 <= page <= 10:
            f.write(bytes([0xFF, 0xFF, page]) + bytes(16384))
        else:
            f.write(bytes([3, 0, page]) + b"abc")
