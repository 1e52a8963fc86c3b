#!/usr/bin/env python3
"""The keyboard legend tables (tools/artwork/spectrum_keyboards.py): each
keyboard has each of the 40 matrix keys once (the 128K family's second
CAPS SHIFT and SYMBOL SHIFT aside), the Sinclair legends say what the 48K
ROM's key tables make of each key, and the generated model pictures carry
every legend of their keyboard.

    keyboard_legends.py ROMS_DIR   # exit 0 passed, 1 failed, 77 no 48K ROM
"""
import collections
import pathlib
import sys
import xml.etree.ElementTree as ET

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools" / "artwork"))
from spectrum_keyboards import (AMSTRAD, COLOUR_NAMES, KEYBOARDS, MATRIX, SINCLAIR)  # noqa: E402

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


# ---- each key once -------------------------------------------------------------
matrix_keys = [k for row in MATRIX for k in row]
check(len(set(matrix_keys)) == 40, "the matrix names 40 keys")
extras = ["TRUE VIDEO", "INV. VIDEO", "BREAK", "DELETE", "GRAPH", "EXTEND MODE", "EDIT", "CAPS LOCK",
          ";", '"', ",", ".", "\u2190", "\u2192", "\u2191", "\u2193"]
for model, (table, rows) in KEYBOARDS.items():
    count = collections.Counter(name for row in rows for name, _ in row)
    expected = collections.Counter(matrix_keys)
    if model != "48k":
        expected.update(extras + ["CAPS SHIFT", "SYMBOL SHIFT"])  # the second ones
    check(count == expected, f"{model}: keys {sorted((count - expected).elements())} too many, "
                             f"{sorted((expected - count).elements())} missing")
    for name in count:
        check(name in table, f"{model}: no legend for {name}")

# ---- the Sinclair legends against the 48K ROM ----------------------------------------
rom_path = pathlib.Path(sys.argv[1]) / "ZXSpectrum48k.rom" if len(sys.argv) > 1 else None
if not rom_path or not rom_path.is_file():
    print(f"skipped: no {rom_path}")
    sys.exit(77)
rom = rom_path.read_bytes()
tokens, word, at = [], "", 0x0095  # the token table: the last letter of each has bit 7 set
while len(tokens) < 92:
    word += chr(rom[at] & 0x7F)
    if rom[at] & 0x80:
        tokens.append(word)
        word = ""
    at += 1
CHARS = {0x5E: "\u2191", 0x60: "\u00a3", 0x7F: "\u00a9"}  # the Spectrum's own characters


def shown(code):
    return tokens[code - 0xA4] if code >= 0xA5 else CHARS.get(code, chr(code))


LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
CONTROLS = {0x0C: "DELETE", 0x07: "EDIT", 0x06: "CAPS LOCK", 0x04: "TRUE VIDEO", 0x05: "INV. VIDEO",
            0x08: "\u2190", 0x0A: "\u2193", 0x0B: "\u2191", 0x09: "\u2192", 0x0F: "GRAPHICS"}
for i, letter in enumerate(LETTERS):
    l = SINCLAIR[letter]
    check(l.keyword == shown(ord(letter) + 0xA5), f"{letter}: keyword {l.keyword!r}")
    check(l.above == shown(rom[0x022C + i]), f"{letter}: extended {l.above!r}, ROM {shown(rom[0x022C + i])!r}")
    check(l.below == shown(rom[0x0246 + i]), f"{letter}: extended shifted {l.below!r}, ROM {shown(rom[0x0246 + i])!r}")
    check(l.symbol == shown(rom[0x026A + i]), f"{letter}: symbol {l.symbol!r}, ROM {shown(rom[0x026A + i])!r}")
for d in range(10):
    l = SINCLAIR[str(d)]
    # SYMBOL SHIFT and a digit: its code less 16, but for 0 (_) and 2 (@).
    symbol = {0: "_", 2: "@"}.get(d, chr(ord(str(d)) - 0x10))
    check(l.symbol == symbol, f"{d}: symbol {l.symbol!r}")
    check(l.above == CONTROLS.get(rom[0x0260 + d]), f"{d}: CAPS SHIFT control {l.above!r}")
    check(l.below == shown(rom[0x0284 + d]), f"{d}: extended shifted {l.below!r}, ROM {shown(rom[0x0284 + d])!r}")
    check(l.colour == (COLOUR_NAMES[d] if d < 8 else ""), f"{d}: colour {l.colour!r}")
    check(l.graphic == (d % 8 if 1 <= d <= 8 else None), f"{d}: block graphic {l.graphic!r}")
for name, l in AMSTRAD.items():
    check(l.main == SINCLAIR[name].main and l.symbol == SINCLAIR[name].symbol, f"Amstrad {name}")

# ---- the pictures carry the legends -----------------------------------------------
PICTURES = {"staticSpectrum48k": "48k", "staticSpectrum+": "+", "staticSpectrum128k": "128k",
            "staticSpectrum+2": "+2", "staticSpectrum+2A": "+2A", "staticSpectrum+3": "+3"}
for picture, model in PICTURES.items():
    table, rows = KEYBOARDS[model]
    svg = ET.parse(ROOT / "resources" / "images" / f"{picture}.svg")
    texts = collections.Counter(t.text for t in svg.iter("{http://www.w3.org/2000/svg}text"))
    wanted = collections.Counter()
    for row in rows:
        for name, _ in row:
            l = table[name]
            for text in (l.keyword, l.symbol, l.above, l.colour, l.below):
                if text:
                    wanted[text] += 1
            if len(l.main) == 1:
                wanted[l.main] += 1
    missing = wanted - texts
    check(not missing, f"{picture}: legends not drawn: {sorted(missing.elements())}")

for f in failures:
    print(f)
print(f"{len(failures)} failures" if failures else "the legend tables agree with the ROM and the pictures")
sys.exit(1 if failures else 0)
