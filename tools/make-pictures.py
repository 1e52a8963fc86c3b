#!/usr/bin/env python3
"""Draws the program's pictures as SVG files in resources/images.

Every picture is a function registered under its resource name with
@picture; the drawing helpers below keep one look across them (dark slate
gradients, light outlines, the four stripe colours, cream labels).

    tools/make-pictures.py                  # writes resources/images/*.svg
    tools/make-pictures.py --check DIR      # exit 1 if DIR differs from the output
    tools/make-pictures.py --list           # the names, one a line

The output is committed, so the build never runs this; a test runs --check
so that the files and the drawings cannot drift apart.
"""

import argparse
import html
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent / "artwork"))
from spectrum_keyboards import COLOURS, KEYBOARDS, OFFSETS_48K  # noqa: E402

# ---- the look ---------------------------------------------------------------

STRIPE = ("#ff3b30", "#ffcc00", "#4cd964", "#5ac8fa")
CREAM = "#f2efe6"
OUTLINE = "#e8e8e8"
INK = "#15171b"
FONT = "DejaVu Sans, Verdana, sans-serif"


def num(v):
    """A coordinate as short, stable text."""
    v = round(float(v), 2)
    if v == int(v):
        return str(int(v))
    return f"{v:.2f}".rstrip("0")


class Svg:
    """One SVG document: gradients in <defs>, then the shapes in order."""

    def __init__(self, width, height, view=None):
        self.width, self.height = width, height
        self.view = view or (width, height)
        self.defs, self.body, self.ids = [], [], {}

    def gradient(self, top, bottom, x2=0, y2=1):
        """A linear gradient (top to bottom by default), shared by colour pair."""
        key = (top, bottom, x2, y2)
        if key not in self.ids:
            gid = f"g{len(self.ids)}"
            self.ids[key] = gid
            self.defs.append(
                f'<linearGradient id="{gid}" x1="0" y1="0" x2="{x2}" y2="{y2}">'
                f'<stop offset="0" stop-color="{top}"/><stop offset="1" stop-color="{bottom}"/></linearGradient>')
        return f"url(#{self.ids[key]})"

    def add(self, element):
        self.body.append(element)

    def shape(self, tag, attrs, fill, stroke=None, sw=0, opacity=None, **extra):
        """One element: its own attributes, then fill, stroke and opacity."""
        a = "".join(f' {k}="{num(v) if isinstance(v, (int, float)) else v}"' for k, v in attrs)
        a += f' fill="{fill}"'
        if stroke:
            a += f' stroke="{stroke}" stroke-width="{num(sw)}"'
        for k, v in extra.items():
            if v is not None:
                a += f' stroke-line{k}="{v}"'
        if opacity is not None:
            a += f' opacity="{num(opacity)}"'
        self.add(f"<{tag}{a}/>")

    def rect(self, x, y, w, h, fill, rx=0, stroke=None, sw=0, opacity=None):
        attrs = [("x", x), ("y", y), ("width", w), ("height", h)] + ([("rx", rx)] if rx else [])
        self.shape("rect", attrs, fill, stroke, sw, opacity)

    def circle(self, cx, cy, r, fill, stroke=None, sw=0):
        self.shape("circle", [("cx", cx), ("cy", cy), ("r", r)], fill, stroke, sw)

    def ellipse(self, cx, cy, rx, ry, fill, opacity=None):
        self.shape("ellipse", [("cx", cx), ("cy", cy), ("rx", rx), ("ry", ry)], fill, opacity=opacity)

    def polygon(self, points, fill, stroke=None, sw=0):
        pts = " ".join(f"{num(x)},{num(y)}" for x, y in points)
        self.shape("polygon", [("points", pts)], fill, stroke, sw)

    def path(self, d, fill="none", stroke=None, sw=0, cap=None, join=None, opacity=None):
        self.shape("path", [("d", d)], fill, stroke, sw, opacity, cap=cap, join=join)

    def text(self, x, y, size, content, fill, weight="bold", anchor="start", italic=False):
        style = ' font-style="italic"' if italic else ""
        self.add(f'<text x="{num(x)}" y="{num(y)}" font-family="{FONT}" font-size="{num(size)}" '
                 f'font-weight="{weight}"{style} text-anchor="{anchor}" fill="{fill}">{html.escape(content, quote=False)}</text>')

    def group(self, transform, draw):
        """Shapes drawn by draw(self) under a transform."""
        self.add(f'<g transform="{transform}">')
        draw(self)
        self.add("</g>")

    def render(self):
        vw, vh = self.view
        out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{num(self.width)}" height="{num(self.height)}" '
               f'viewBox="0 0 {num(vw)} {num(vh)}">']
        if self.defs:
            out.append("  <defs>" + "".join(self.defs) + "</defs>")
        out += ["  " + e for e in self.body]
        out.append("</svg>")
        return "\n".join(out) + "\n"


PICTURES = {}


def picture(name):
    def register(draw):
        PICTURES[name] = draw
        return draw
    return register


# ---- pieces of the machines ---------------------------------------------------

def stripe(s, x, y, band, length, slant=1.0):
    """The four coloured bands, side by side, slanting up to the right."""
    for i, colour in enumerate(STRIPE):
        x0 = x + i * band
        s.polygon([(x0, y), (x0 + band, y), (x0 + band + length * slant, y - length),
                   (x0 + length * slant, y - length)], colour)


def case(s, x, y, w, h, top, bottom, edge, rx=12):
    """A case seen from above and a little in front: shadow, front edge, top."""
    s.ellipse(x + w / 2, y + h + 14, w * 0.52, 10, "#000000", opacity=0.25)
    s.rect(x, y + 10, w, h, edge, rx=rx)
    s.rect(x, y, w, h, s.gradient(top, bottom), rx=rx, stroke="#000000", sw=1.5)


def key(s, x, y, w, h, face, side, legend=None):
    """A key: its side, its face, and a light mark for the legend."""
    s.rect(x, y + 2.5, w, h, side, rx=3)
    s.rect(x, y, w, h, face, rx=3)
    if legend:
        s.rect(x + w * 0.3, y + h * 0.35, w * 0.4, max(2.0, h * 0.12), legend, rx=1)


RED_LEGEND = "#ff4a3d"
GREEN_LEGEND = "#5fe07a"


def fit(text, size, room, bold=False):
    """A font size no larger than size at which text fits room (DejaVu Sans
    averages about 0.6 em a character, its bold capitals 0.8)."""
    return min(size, room / max(1, len(text)) / (0.8 if bold else 0.62))


def legend_text(s, x, y, size, text, fill, room, anchor="middle", weight="normal"):
    if text:
        s.text(x, y, fit(text, size, room, weight == "bold"), text, fill, weight=weight, anchor=anchor)


def block_graphic(s, x, y, size, bits):
    """A number key's block graphic: a square outline, quadrants filled."""
    s.rect(x, y, size, size, "none", stroke="#ffffff", sw=0.4)
    half = size / 2
    for bit, (qx, qy) in enumerate(((half, 0), (0, 0), (half, half), (0, half))):
        if bits & (1 << bit):
            s.rect(x + qx, y + qy, half, half, "#ffffff")


def key_rows(rows, offsets=None):
    """Each key of a keyboard's rows: (row, x, width, legend name), x and
    width in key units."""
    for r, row in enumerate(rows):
        x = offsets[r] if offsets else 0
        for name, width in row:
            yield r, x, width, name
            x += width


def rubber_keyboard(s, x, y, legends=None):
    """The 48K's 40 rubber keys in four staggered rows; with legends, the
    letter, keyword and red symbol on each key, the green extended-mode
    function over it and the red one under it."""
    pitch, kw, kh, rowpitch = 29, 24, 19, 38
    table, rows = KEYBOARDS["48k"]
    for r, kx, width, name in key_rows(rows, OFFSETS_48K):
        x0, y0 = x + kx * pitch, y + r * rowpitch
        w = width * pitch - (pitch - kw)
        key(s, x0, y0, w, kh, s.gradient("#9aa0a8", "#6a6f77"), "#3c3f45")
        if not legends:
            s.rect(x0 - 1, y0 - 7, w + 2, 3, "#e04040" if r else "#e8e8e8", rx=1)
            continue
        l = table[name]
        if len(l.main) > 1:  # the named keys: their names across the key
            words = l.main.split(" ")
            lines = [l.keyword] + words if l.keyword else words
            for i, line in enumerate(lines):
                colour = RED_LEGEND if name == "SYMBOL SHIFT" else "#ffffff"
                legend_text(s, x0 + w / 2, y0 + kh / 2 + (i - (len(lines) - 1) / 2) * 5 + 1.6, 4.4, line,
                            colour, w - 3, weight="bold")
            continue
        s.text(x0 + 2.5, y0 + 8.5, 7.5, l.main, "#ffffff", anchor="start")
        legend_text(s, x0 + w - 2, y0 + 7, 4.8, l.symbol, RED_LEGEND, w - 11, anchor="end", weight="bold")
        legend_text(s, x0 + w / 2, y0 + kh - 3, 3.8, l.keyword, "#ffffff", w - 2)
        if l.graphic is not None:
            block_graphic(s, x0 + w - 7, y0 + kh - 8.5, 5, l.graphic)
        # Over the key: the extended-mode function (the number keys: their
        # colour, and the CAPS SHIFT control above it); under it, in red.
        if l.colour:
            legend_text(s, x0 + w / 2, y0 - 2.2, 3.8, l.colour, COLOURS[l.colour] if l.colour != "BLACK" else "#9aa0a8",
                        pitch - 2, weight="bold")
        digit = l.main.isdigit()
        legend_text(s, x0 + w / 2, y0 - 7.4 if digit else y0 - 2.2, 3.8, l.above,
                    "#ffffff" if digit else GREEN_LEGEND, pitch - 2)
        legend_text(s, x0 + w / 2, y0 + kh + 5.2, 3.8, l.below, RED_LEGEND, pitch - 2)


def plastic_keyboard(s, x, y, unit, face, side, legend, kind=None):
    """The hard keyboards of the + and the 128K family: five rows, the ENTER
    an L over two; with a kind, each key carries that keyboard's legends."""
    gap = unit * 0.14
    table, rows = KEYBOARDS[kind or "128k"]
    enter = None
    for r, kx, width, name in key_rows(rows):
        x0, y0 = x + kx * unit, y + r * unit
        w, h = width * unit - gap, unit - gap - 2
        if name == "ENTER":
            enter = (x0, y0, w, h)
            continue
        key(s, x0, y0, w, h, face, side, None if kind else legend)
        if kind:
            plastic_legends(s, x0, y0, w, h, table[name], kind)
    # The ENTER's L: its lower arm in its own row, the upper arm over it
    # right of P.
    x0, y0, w, h = enter
    upper = unit - gap
    arm = x0 + unit
    points = [(arm, y0 - unit), (x0 + w, y0 - unit), (x0 + w, y0 + h), (x0, y0 + h), (x0, y0), (arm, y0)]
    s.polygon([(px, py + 2.5) for px, py in points], side)
    s.polygon(points, face)
    if kind:
        legend_text(s, x0 + w / 2 + unit / 2, y0 + h / 2 - upper / 4, unit * 0.16, "ENTER", "#ffffff", w - unit,
                    weight="bold")
    elif legend:
        s.rect(x0 + w * 0.55, y0 + h * 0.35, w * 0.3, max(2.0, h * 0.12), legend, rx=1)


def plastic_legends(s, x0, y0, w, h, l, kind):
    """One hard key's legends: a named key's name; a letter or digit key's
    character and red symbol, and on the Sinclair keys the keyword and the
    extended-mode functions in green (top) and red (bottom)."""
    sinclair = kind in ("+", "128k")
    if len(l.main) > 1:
        words = l.main.split(" ") if w < h * 1.6 else [l.main]
        for i, line in enumerate(words):
            colour = RED_LEGEND if l.main == "SYMBOL SHIFT" and sinclair else "#ffffff"
            legend_text(s, x0 + w / 2, y0 + h / 2 + (i - (len(words) - 1) / 2) * h * 0.2 + h * 0.06, h * 0.17,
                        line, colour, w - 3, weight="bold")
        return
    size = h * 0.36
    s.text(x0 + w * 0.12, y0 + h * 0.56, size, l.main, "#ffffff", anchor="start")
    room = w * 0.8 - size * 0.85 - 2  # right of the character
    legend_text(s, x0 + w * 0.92, y0 + h * 0.5, h * 0.2, l.symbol, RED_LEGEND, room, anchor="end", weight="bold")
    legend_text(s, x0 + w / 2, y0 + h * 0.78, h * 0.15, l.keyword, "#ffffff", w - 3)
    if sinclair and l.colour:  # a number key's colour where a letter key has its keyword
        legend_text(s, x0 + w / 2, y0 + h * 0.78, h * 0.14, l.colour,
                    COLOURS[l.colour] if l.colour != "BLACK" else "#9aa0a8", w - 3, weight="bold")
    if sinclair:
        legend_text(s, x0 + w / 2, y0 + h * 0.2, h * 0.14, l.above, "#ffffff" if l.main.isdigit() else GREEN_LEGEND,
                    w - 3)
        legend_text(s, x0 + w / 2, y0 + h * 0.95, h * 0.13, l.below, RED_LEGEND, w - 3)


def label(s, x, y, text, size=30):
    """A variant's label: cream, rounded, dark bold text, its right edge at x."""
    w = size * (0.64 * len(text) + 0.7)
    h = size * 1.45
    s.rect(x - w, y, w, h, CREAM, rx=h / 3, stroke=INK, sw=2)
    s.text(x - w / 2, y + h * 0.72, size, text, INK, anchor="middle")


def brand(s, x, y, accent=None, size=18, colour="#ffffff"):
    """The model's name on the case, an accent part in red."""
    s.text(x, y, size, "ZX Spectrum", colour, weight="bold", italic=True)
    if accent:
        s.text(x + size * 7.3, y, size, accent, "#ff3b30", weight="bold", italic=True)


def datacorder(s, x, y, w, h, body):
    """The built-in cassette recorder: window with the spools, six keys."""
    s.rect(x, y, w, h, s.gradient(body, "#000000"), rx=6, stroke="#000000", sw=1.5)
    s.rect(x + 10, y + 10, w - 20, h * 0.5, s.gradient("#3c424c", "#1b1e24"), rx=4, stroke=OUTLINE, sw=1.5)
    cy = y + 10 + h * 0.25
    s.rect(x + w * 0.26, cy - 9, w * 0.48, 18, "#2a2d33", rx=9)
    for cx in (x + w * 0.34, x + w * 0.66):
        s.circle(cx, cy, 7, CREAM)
    kw = (w - 20) / 6
    for i in range(6):
        key(s, x + 10 + i * kw + 1, y + h * 0.5 + 22, kw - 3, h * 0.28, s.gradient("#5b6069", "#33363c"),
            "#111214", OUTLINE if i == 0 else None)


def disk_drive(s, x, y, w, h, body):
    """The built-in 3-inch drive: its face, a disk going into the slot, the
    eject button and the light."""
    s.rect(x, y, w, h, s.gradient(body, "#000000"), rx=6, stroke="#000000", sw=1.5)
    s.rect(x + 10, y + 10, w - 20, h - 20, s.gradient("#3c424c", "#1b1e24"), rx=4)
    slot_y = y + h * 0.7
    # The disk, half in: its case, the metal shutter and the label.
    dw, dh = w * 0.62, h * 0.42
    dx = x + (w - dw) / 2
    s.rect(dx, slot_y - dh, dw, dh + 6, s.gradient("#2e3f66", "#1a2440"), rx=3, stroke=OUTLINE, sw=1.5)
    s.rect(dx + dw * 0.28, slot_y - dh, dw * 0.44, dh * 0.45, s.gradient("#d9dde3", "#9aa0a8"))
    s.rect(dx + dw * 0.48, slot_y - dh + dh * 0.08, dw * 0.1, dh * 0.3, "#1a2440")
    s.rect(dx + dw * 0.12, slot_y - dh * 0.45, dw * 0.76, dh * 0.38, CREAM, rx=2)
    s.text(dx + dw / 2, slot_y - dh * 0.16, dh * 0.26, '3"', INK, anchor="middle")
    s.rect(x + 14, slot_y, w - 28, 9, "#050506", rx=3)
    s.rect(x + w - 40, y + h - 34, 24, 16, s.gradient("#6b7079", "#33363c"), rx=3)
    s.circle(x + 24, y + h - 26, 4, "#4cd964")


# ---- the machines, on a 480 x 300 canvas ---------------------------------------

def draw_48k(s, legends=False):
    case(s, 40, 24, 400, 236, "#2b2c30", "#141518", "#050506", rx=14)
    brand(s, 62, 58, size=18)
    s.text(418, 56, 15, "sinclair", "#ffffff", weight="normal", anchor="end")
    s.rect(56, 74, 368, 170, s.gradient("#1f2024", "#0c0c0e"), rx=6)
    rubber_keyboard(s, 70, 96, legends)
    stripe(s, 384, 244, 7, 34, 0.75)


def draw_plus(s, legends=False):
    case(s, 20, 40, 440, 206, "#2b2c30", "#111214", "#050506", rx=10)
    brand(s, 40, 66, accent="+", size=17)
    stripe(s, 392, 70, 8, 20, 1.0)
    plastic_keyboard(s, 38, 82, 28.8, s.gradient("#3a3b3f", "#1c1d20"), "#000000", "#9a9ea6",
                     "+" if legends else None)


def draw_128k(s, legends=False):
    case(s, 14, 40, 452, 206, "#2b2c30", "#111214", "#050506", rx=10)
    # The heatsink along the right side.
    s.rect(412, 40, 54, 206, s.gradient("#34363b", "#16171a", 1, 0), rx=10)
    for i in range(11):
        s.rect(420 + i * 4.2, 52, 2, 182, "#060607")
    brand(s, 32, 66, accent="128", size=17)
    stripe(s, 352, 70, 8, 20, 1.0)
    plastic_keyboard(s, 28, 82, 27.2, s.gradient("#3a3b3f", "#1c1d20"), "#000000", "#9a9ea6",
                     "128k" if legends else None)


def amstrad(s, top, bottom, edge, keys, name, colour, right, legends):
    """The wide cases of the +2 family: keyboard at the left, a drive or a
    recorder at the right."""
    case(s, 8, 44, 464, 206, top, bottom, edge, rx=10)
    brand(s, 24, 68, accent=name, size=16, colour=colour)
    stripe(s, 250, 72, 7, 18, 1.0)
    plastic_keyboard(s, 22, 84, 22.4, keys, "#000000", "#9a9ea6", name if legends else None)
    right(s, 340, 58, 122, 182)


def draw_plus2(s, legends=False):
    amstrad(s, "#b4b7bc", "#8b8e93", "#55585d", s.gradient("#5b5e64", "#3a3c41"), "+2", "#1b1e24",
            lambda s, x, y, w, h: datacorder(s, x, y, w, h, "#6b6e73"), legends)


def draw_plus2a(s, legends=False):
    amstrad(s, "#2b2c30", "#111214", "#050506", s.gradient("#3a3b3f", "#1c1d20"), "+2A", "#ffffff",
            lambda s, x, y, w, h: datacorder(s, x, y, w, h, "#303136"), legends)


def draw_plus3(s, legends=False):
    amstrad(s, "#2b2c30", "#111214", "#050506", s.gradient("#3a3b3f", "#1c1d20"), "+3", "#ffffff",
            lambda s, x, y, w, h: disk_drive(s, x, y, w, h, "#303136"), legends)


MACHINES = {
    "48k": draw_48k, "+": draw_plus, "128k": draw_128k,
    "+2": draw_plus2, "+2A": draw_plus2a, "+3": draw_plus3,
}


def machine(kind, badge, width, legends=False):
    """A machine picture width wide (the canvas is 480 x 300), with an
    optional label in its top right corner; the larger ones carry the key
    legends of the model's keyboard."""
    s = Svg(width, width * 300 / 480, (480, 300))
    MACHINES[kind](s, legends)
    if badge:
        label(s, 474, 2, badge)
    return s


# The library's pictures of the twenty models: the drawing and the label.
CATALOGUE = {
    "speccy 16k": ("48k", "16K"),
    "speccy 48k": ("48k", "48K"),
    "speccy +": ("+", None),
    "speccy 16k i2": ("48k", "16K i2"),
    "speccy 48k i2": ("48k", "48K i2"),
    "speccy 128k": ("128k", None),
    "speccy 128k spa": ("128k", "spa"),
    "speccy +2": ("+2", None),
    "speccy +2 spa": ("+2", "spa"),
    "speccy +2 fr": ("+2", "fr"),
    "speccy +2A v4.0": ("+2A", "v4.0"),
    "speccy +2A v4.0 spa": ("+2A", "v4.0 spa"),
    "speccy +2E": ("+2A", "+2E"),
    "speccy +2A v4.1": ("+2A", "v4.1"),
    "speccy +2A v4.1 spa": ("+2A", "v4.1 spa"),
    "speccy +3 v4.0": ("+3", "v4.0"),
    "speccy +3 v4.0 spa": ("+3", "v4.0 spa"),
    "speccy +3 v4.1": ("+3", "v4.1"),
    "speccy +3 v4.1 spa": ("+3", "v4.1 spa"),
    "speccy +3E": ("+3", "+3E"),
}

# The larger pictures of the new-machine sheet and the configuration panel.
STATIC = {
    "staticSpectrum48k": ("48k", None),
    "staticSpectrum+": ("+", None),
    "staticSpectrum128k": ("128k", None),
    "staticSpectrum128kSpa": ("128k", "spa"),
    "staticSpectrum+2": ("+2", None),
    "staticSpectrum+2A": ("+2A", None),
    "staticSpectrum+3": ("+3", None),
}

for _name, (_kind, _badge) in CATALOGUE.items():
    PICTURES[_name] = (lambda k, b: lambda: machine(k, b, 240))(_kind, _badge)
for _name, (_kind, _badge) in STATIC.items():
    PICTURES[_name] = (lambda k, b: lambda: machine(k, b, 480, legends=True))(_kind, _badge)


# ---- the program's own marks ----------------------------------------------------

def emblem(s, x, y, size):
    """A dark rounded square with a Z whose diagonal is the stripe, and a
    breath of wind over it."""
    k = size / 100
    s.rect(x + 2 * k, y + 4 * k, 96 * k, 96 * k, "#000000", rx=20 * k, opacity=0.3)
    s.rect(x, y, 96 * k, 96 * k, s.gradient("#3a3f48", "#15171b"), rx=20 * k, stroke=OUTLINE, sw=2.5 * k)
    # The Z: top bar, bottom bar, and the four bands as its diagonal.
    s.rect(x + 22 * k, y + 24 * k, 52 * k, 10 * k, "#ffffff", rx=2 * k)
    s.rect(x + 22 * k, y + 64 * k, 52 * k, 10 * k, "#ffffff", rx=2 * k)
    band = 5.5 * k
    for i, colour in enumerate(STRIPE):
        x0 = x + 22 * k + i * band
        s.polygon([(x0, y + 64 * k), (x0 + band, y + 64 * k), (x0 + band + 29 * k, y + 34 * k),
                   (x0 + 29 * k, y + 34 * k)], colour)
    s.path(f"M {num(x + 14 * k)} {num(y + 16 * k)} C {num(x + 30 * k)} {num(y + 8 * k)} "
           f"{num(x + 48 * k)} {num(y + 20 * k)} {num(x + 64 * k)} {num(y + 13 * k)}",
           stroke="#5ac8fa", sw=2.5 * k, cap="round", opacity=0.8)
    s.path(f"M {num(x + 40 * k)} {num(y + 86 * k)} C {num(x + 56 * k)} {num(y + 80 * k)} "
           f"{num(x + 70 * k)} {num(y + 90 * k)} {num(x + 84 * k)} {num(y + 83 * k)}",
           stroke="#5ac8fa", sw=2.5 * k, cap="round", opacity=0.6)


@picture("zephyrine")
def application_icon():
    s = Svg(256, 256)
    emblem(s, 12, 8, 240)
    return s


@picture("mainLogo")
def main_logo():
    s = Svg(553, 532)
    emblem(s, 96, 16, 380)
    s.text(276.5, 486, 72, "Zephyrine", "#ffffff", anchor="middle")
    s.rect(140, 504, 273, 6, s.gradient(STRIPE[0], STRIPE[3], 1, 0), rx=3)
    return s


@picture("machines")
def machines_icon():
    """The navigation picture of the machines library: a small machine drawn
    boldly enough for a toolbar."""
    s = Svg(48, 48)
    s.rect(3, 10, 42, 28, s.gradient("#3a3f48", "#15171b"), rx=4, stroke=OUTLINE, sw=2)
    for row in range(3):
        for col in range(6):
            s.rect(8 + col * 5.6 + (row % 2) * 1.5, 15 + row * 6, 3.6, 3.6, "#d4d7dc", rx=0.8)
    stripe(s, 31, 36, 2, 7, 0.6)
    return s


def wordmark(dark):
    s = Svg(240, 40)
    stripe(s, 4, 34, 5, 28, 0.7)
    s.text(50, 30, 28, "Zephyrine", INK if dark else "#ffffff", anchor="start")
    return s


@picture("zephyrineTitle")
def title():
    return wordmark(False)


@picture("zephyrineTitle2")
def title_dark():
    return wordmark(True)


@picture("libraryDecoration")
def library_decoration():
    """The machines of the family side by side."""
    kinds = list(MACHINES)
    s = Svg(720, 90, (480 * len(kinds), 300))
    for i, kind in enumerate(kinds):
        s.group(f"translate({i * 480}, 0)", MACHINES[kind])
    return s


# ---- the tape deck, the cassettes and the +3 drives --------------------------
# Frames in these pictures follow the deck and drive views' geometry: a
# cassette is 313 x 198 with its reel windows around (91.5, 87.5) and
# (220.5, 87.5); a deck body holds its door at the view's door frame.

def media_picture(name, width, height, body):
    def draw():
        s = Svg(width, height)
        s.add(body)
        return s
    PICTURES[name] = draw


MEDIA_GRAD='<defs><linearGradient id="s" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#454b57"/><stop offset="1" stop-color="#1b1e24"/></linearGradient>' \
     '<linearGradient id="k" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#5b616c"/><stop offset="1" stop-color="#2c3036"/></linearGradient>' \
     '<linearGradient id="g" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#3a3f48" stop-opacity="0.35"/><stop offset="1" stop-color="#0d0e11" stop-opacity="0.15"/></linearGradient></defs>'
media_stripes=lambda x,y,wd,h: ''.join(f'<rect x="{x}" y="{y+i*h}" width="{wd}" height="{h}" fill="{c}"/>' for i,c in enumerate(['#ff3b30','#ffcc00','#4cd964','#5ac8fa']))

# Decks: body W x H, door rect (top-left coords) from the bottom-left frames.
def deck_body(name, W, H, door, kind):
    dx, dy, dw, dh = door; ty = H-dy-dh
    b = MEDIA_GRAD
    b += f'<rect x="2" y="2" width="{W-4}" height="{H-4}" rx="14" fill="url(#s)" stroke="#9aa0aa" stroke-width="2"/>'
    b += f'<rect x="{dx-8}" y="{ty-8}" width="{dw+16}" height="{dh+16}" rx="8" fill="#0d0e11"/>'
    if kind == 'recorder':
        b += f'<rect x="24" y="24" width="{W-48}" height="{ty-60}" rx="10" fill="#2a2d33" stroke="#5b616c"/>'
        for i in range(9):
            b += f'<rect x="{60+i*34}" y="60" width="18" height="{ty-140}" rx="9" fill="#14161a"/>'
        b += f'<text x="{W/2}" y="{H-40}" text-anchor="middle" font-family="DejaVu Sans" font-size="22" fill="#e8e8e8">DATA RECORDER</text>'
        b += media_stripes(40, H-110, W-80, 5)
    elif kind == 'plus2':
        b += f'<rect x="20" y="20" width="{dx-60}" height="{H-40}" rx="8" fill="#23262c"/>'
        for r in range(5):
            for c in range(max(1,int((dx-80)/60))):
                b += f'<rect x="{34+c*60}" y="{40+r*84}" width="48" height="60" rx="6" fill="#33373f" stroke="#4a4f59"/>'
        b += f'<text x="{dx+dw/2}" y="{ty-24}" text-anchor="middle" font-family="DejaVu Sans" font-size="20" fill="#e8e8e8">DATACORDER</text>'
        b += media_stripes(dx, H-60, dw, 5)
    else:
        b += f'<rect x="20" y="20" width="{dx-60}" height="{H-40}" rx="8" fill="#101114"/>'
        for r in range(5):
            for c in range(max(1,int((dx-80)/60))):
                b += f'<rect x="{34+c*60}" y="{40+r*84}" width="48" height="60" rx="6" fill="#1d1f24" stroke="#3a3e46"/>'
        b += f'<text x="{dx+dw/2}" y="{ty-24}" text-anchor="middle" font-family="DejaVu Sans" font-size="20" fill="#e8e8e8">{"+2A " if "2A" in name else ""}DATACORDER</text>'
        b += media_stripes(dx, H-60, dw, 5)
    media_picture(name, W, H, b)
def deck_door(name, dw, dh):
    b = MEDIA_GRAD + f'<rect x="3" y="3" width="{dw-6}" height="{dh-6}" rx="8" fill="url(#g)" stroke="#c8ccd2" stroke-width="5"/>'
    b += f'<path d="M 12 12 L {dw*0.35} 12 L {dw*0.2} {dh-12} L 12 {dh-12} Z" fill="#ffffff" fill-opacity="0.07"/>'
    media_picture(name, dw, dh, b)
deck_body('chasis+2', 456, 481, (89,167,321,200), 'plus2'); deck_door('chasisDoor+2', 321, 200)
deck_body('chasisRecorder', 431, 730, (48,183,321,194), 'recorder'); deck_door('chasisDoorRecorder', 321, 194)
deck_body('chasis+2.2', 1238, 493, (845.8,187.7,333.1,195.8), 'plus2'); deck_door('chasisDoor+2.2', 333.1, 195.8)
deck_body('chasis+2A.2', 1238, 493, (845.8,187.7,333.1,195.8), 'plus2A'); deck_door('chasisDoor+2A.2', 333.1, 195.8)

# Wheel: the spindle, 86 x 86 around its centre.
teeth = ''.join(f'<rect x="40" y="16" width="6" height="10" fill="#2a2d33" transform="rotate({a} 43 43)"/>' for a in range(0,360,60))
media_picture('cassetteWheel', 86, 86, f'<circle cx="43" cy="43" r="35" fill="#f2efe6" stroke="#9aa0aa" stroke-width="2"/><circle cx="43" cy="43" r="18" fill="#2a2d33"/>{teeth}<circle cx="43" cy="43" r="8" fill="#f2efe6"/>')

# Cassettes 313 x 198, transparent windows around the reels.
def cassette_shell(name, body, label, tag):
    hole = 'M 84 44 L 229 44 A 44 44 0 0 1 229 132 L 84 132 A 44 44 0 0 1 84 44 Z'
    b = f'<path fill-rule="evenodd" d="M 12 1.5 L 301 1.5 Q 311.5 1.5 311.5 12 L 311.5 186 Q 311.5 196.5 301 196.5 L 12 196.5 Q 1.5 196.5 1.5 186 L 1.5 12 Q 1.5 1.5 12 1.5 Z {hole}" fill="{body}" stroke="#111" stroke-width="3"/>'
    b += f'<path fill-rule="evenodd" d="M 16 8 L 297 8 L 297 150 L 16 150 Z M 78 38 L 235 38 A 50 50 0 0 1 235 138 L 78 138 A 50 50 0 0 1 78 38 Z" fill="{label}"/>'
    b += media_stripes(16, 138, 281, 3)
    b += f'<path fill-rule="evenodd" d="M 78 38 L 235 38 A 50 50 0 0 1 235 138 L 78 138 A 50 50 0 0 1 78 38 Z {hole}" fill="#1b1e24"/>'
    b += f'<path d="M 60 198 L 76 162 L 237 162 L 253 198" fill="{body}" stroke="#111" stroke-width="3"/>'
    b += f'<circle cx="110" cy="182" r="5" fill="#111"/><circle cx="203" cy="182" r="5" fill="#111"/>'
    b += f'<text x="290" y="162" text-anchor="end" font-family="DejaVu Sans" font-weight="bold" font-size="13" fill="#1b1e24">{tag}</text>'
    media_picture(name, 313, 198, b)
cassette_shell('TZXCassette', '#2a2d33', '#f2efe6', 'TZX')
cassette_shell('TAPCassette', '#8b1a1a', '#f5f0dc', 'TAP')
cassette_shell('PZXCassette', '#1d3f6e', '#eef3f8', 'PZX')
cassette_shell('CSWCassette1', '#3c5a2a', '#f2efe6', 'CSW')
cassette_shell('CSWCassette2', '#5a4a2a', '#f2efe6', 'CSW')
media_picture('NoTape', 198, 198, '<rect x="14" y="44" width="170" height="110" rx="10" fill="none" stroke="#9aa0aa" stroke-width="6" stroke-dasharray="14 8"/><circle cx="62" cy="99" r="20" fill="none" stroke="#9aa0aa" stroke-width="6"/><circle cx="136" cy="99" r="20" fill="none" stroke="#9aa0aa" stroke-width="6"/><path d="M 30 170 L 168 28" stroke="#ff3b30" stroke-width="8" stroke-linecap="round"/>')

# Keys, 64 x 48: the +2's own set with symbols; the plain +2A and recorder keys.
def media_key(name, face, symbol, edge='#9aa0aa', bottom='#0d0e11'):
    for suffix, dy, f in (('', 0, face), (' on', 3, '#ff9f0a'), (' over', 0, face)):
        st = '#ffffff' if suffix == ' over' else edge
        b = (f'<defs><linearGradient id="k" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="{f[0]}"/><stop offset="1" stop-color="{f[1]}"/></linearGradient></defs>'
             f'<rect x="2" y="6" width="60" height="40" rx="5" fill="{bottom}"/>'
             f'<rect x="2" y="{2+dy}" width="60" height="40" rx="5" fill="url(#k)" stroke="{st}" stroke-width="1.5"/>')
        if symbol: b += f'<g transform="translate(0 {dy})" fill="#f2f2f2">{symbol}</g>'
        media_picture(name+suffix, 64, 48, b)
KEY_DARK = ('#5b616c', '#2c3036')
media_key('recB', KEY_DARK, '<circle cx="32" cy="22" r="8" fill="#ff3b30"/>')
media_key('rewB', KEY_DARK, '<path d="M 32 13 L 18 22 L 32 31 Z M 46 13 L 32 22 L 46 31 Z"/>')
media_key('fwdB', KEY_DARK, '<path d="M 18 13 L 32 22 L 18 31 Z M 32 13 L 46 22 L 32 31 Z"/>')
media_key('ejectB', KEY_DARK, '<path d="M 20 24 L 32 12 L 44 24 Z"/><rect x="20" y="27" width="24" height="5"/>')
media_key('pauseB', KEY_DARK, '<rect x="24" y="14" width="16" height="16"/>')
media_key('button2A.2', ('#3a3f48', '#15171b'), '')
media_key('recorder', ('#c8ccd2', '#7d828b'), '', edge='#e8e8e8', bottom='#3a3e46')

# +3 drives.
def drive_body(name, W, H, slot, ledy, external):
    sx, sy, sw, sh = slot; ty = H-sy-sh
    b = MEDIA_GRAD + f'<rect x="2" y="2" width="{W-4}" height="{H-4}" rx="10" fill="url(#s)" stroke="#9aa0aa" stroke-width="2"/>'
    b += f'<rect x="{sx-8}" y="{ty-10}" width="{sw+16}" height="{sh+20}" rx="6" fill="#0d0e11"/>'
    b += f'<rect x="{sx}" y="{ty+sh/2-2}" width="{sw}" height="4" fill="#000"/>'
    b += f'<rect x="{sx+sw-50}" y="{ty+sh+14}" width="44" height="16" rx="3" fill="url(#k)" stroke="#9aa0aa"/>'
    b += f'<text x="{sx+sw-28}" y="{ty+sh+26}" text-anchor="middle" font-family="DejaVu Sans" font-size="9" fill="#e8e8e8">EJECT</text>'
    b += f'<rect x="83" y="{ledy-2}" width="19" height="9" rx="2" fill="#000"/>'
    if external:
        b += f'<rect x="28" y="{H-30-5-2}" width="19" height="9" rx="2" fill="#000"/>'
        b += f'<text x="20" y="36" font-family="DejaVu Sans" font-size="16" fill="#e8e8e8">DRIVE B</text>'
    else:
        b += f'<text x="20" y="36" font-family="DejaVu Sans" font-weight="bold" font-size="18" fill="#e8e8e8">+3</text>'
        b += f'<text x="60" y="36" font-family="DejaVu Sans" font-size="14" fill="#e8e8e8">DRIVE A</text>'
        b += media_stripes(W-120, 20, 100, 4)
    media_picture(name, W, H, b)
drive_body('Plus3Fdd', 379, 210, (79,57,275,18), 210-34-5, False)
drive_body('FddDrive', 379, 215, (75,61,275,18), 215-40-5, True)
media_picture('DiskLome', 275, 18, '<rect x="0" y="1" width="275" height="16" rx="2" fill="#f2efe6" stroke="#6a6f78"/><rect x="40" y="3" width="195" height="12" fill="#ffffff"/>')
def disk_picture(name, W, H, three, label, color):
    lx, ly, lw, lh = label; ty = H-ly-lh
    b = f'<rect x="2" y="2" width="{W-4}" height="{H-4}" rx="{12 if three else 8}" fill="{color}" stroke="#111" stroke-width="3"/>'
    if three:
        b += f'<rect x="{W/2-45}" y="12" width="90" height="70" rx="6" fill="#9aa0aa" stroke="#555"/><rect x="{W/2-15}" y="22" width="30" height="50" fill="#2a2d33"/>'
    else:
        b += f'<rect x="{W/2-60}" y="2" width="120" height="90" fill="#c8ccd2" stroke="#555"/><rect x="{W/2+10}" y="12" width="24" height="64" fill="#2a2d33"/>'
    b += f'<rect x="{lx-4}" y="{ty-4}" width="{lw+8}" height="{lh+8}" rx="4" fill="#f5f0dc"/>'
    b += media_stripes(lx-4, ty+lh+4, lw+8, 2)
    media_picture(name, W, H, b)
disk_picture('DiskDsk40', 260, 300, True, (20,35,220,40), '#2a2d33')
disk_picture('DiskEDsk40', 260, 300, True, (20,35,220,40), '#1d3f6e')
disk_picture('DiskDsk80', 255, 260, False, (35,120,185,40), '#2a2d33')
disk_picture('DiskEDsk80', 255, 260, False, (35,120,185,40), '#1d3f6e')
media_picture('NoDisk', 260, 300, '<rect x="10" y="10" width="240" height="280" rx="12" fill="none" stroke="#9aa0aa" stroke-width="6" stroke-dasharray="14 8"/><path d="M 40 260 L 220 40" stroke="#ff3b30" stroke-width="8" stroke-linecap="round"/>')


# ---- game pads and keyboards ----------------------------------------------------

def pad(s, body, edge, grips):
    """A pad seen from above: two grips under a bar, a cross on the left,
    four buttons on the right and two sticks between."""
    for cx in (24, 76):
        s.ellipse(cx, 38, 22, 20, grips)
    s.rect(10, 10, 80, 30, body, rx=15, stroke=edge, sw=1.5)
    s.rect(18, 22, 16, 5, "#d4d7dc", rx=1.5)
    s.rect(23.5, 16.5, 5, 16, "#d4d7dc", rx=1.5)
    for cx, cy in ((38, 38), (62, 38)):
        s.circle(cx, cy, 6.5, "#15171b", stroke=edge, sw=1)


@picture("x360")
def x360_pad():
    """The pad of on-screen messages: a dark pad with coloured buttons."""
    s = Svg(100, 60)
    pad(s, s.gradient("#4a4f58", "#22252b"), OUTLINE, "#2b2e34")
    for (cx, cy), colour in zip(((76, 17), (82, 23), (70, 23), (76, 29)), ("#ffcc00", "#ff3b30", "#5ac8fa", "#4cd964")):
        s.circle(cx, cy, 3.6, colour)
    return s


@picture("ps3")
def ps3_pad():
    s = Svg(100, 60)
    pad(s, s.gradient("#2a2c31", "#0d0e10"), OUTLINE, "#17181b")
    for (cx, cy), colour in zip(((76, 17), (82, 23), (70, 23), (76, 29)), ("#4cd964", "#ff3b30", "#e678c8", "#5ac8fa")):
        s.circle(cx, cy, 3.6, "#3a3d44", stroke=colour, sw=1.3)
    s.circle(50, 30, 3.5, "#d4d7dc")
    return s


@picture("configKeyboard")
def config_keyboard():
    """The configuration panel's button for the key map: a host keyboard."""
    s = Svg(160, 80)
    s.rect(4, 8, 152, 64, s.gradient("#f4f4f5", "#c9cacd"), rx=8, stroke="#8a8d93", sw=2)
    for row in range(4):
        for col in range(12 - (row == 3) * 9):
            s.rect(12 + col * 11.4 + row * 3, 15 + row * 13, 9, 10, "#ffffff", rx=2, stroke="#9a9ca1", sw=1)
    s.rect(12 + 3 * 11.4 + 9, 54, 62, 10, "#ffffff", rx=2, stroke="#9a9ca1", sw=1)
    stripe(s, 118, 66, 4, 10, 0.8)
    return s


@picture("configGamepad")
def config_gamepad():
    """The configuration panel's button for the pad wizard."""
    s = Svg(160, 96, (100, 60))
    pad(s, s.gradient("#4a4f58", "#22252b"), OUTLINE, "#2b2e34")
    for (cx, cy), colour in zip(((76, 17), (82, 23), (70, 23), (76, 29)), STRIPE):
        s.circle(cx, cy, 3.6, colour)
    return s


# ---- writing and checking --------------------------------------------------------

def outputs():
    return {f"{name}.svg": draw().render() for name, draw in sorted(PICTURES.items())}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", metavar="DIR", help="compare DIR with the output instead of writing")
    parser.add_argument("--list", action="store_true", help="print the picture names")
    parser.add_argument("--out", metavar="DIR", help="where to write (default: resources/images)")
    args = parser.parse_args()
    if args.list:
        print("\n".join(sorted(PICTURES)))
        return 0
    files = outputs()
    if args.check:
        folder = pathlib.Path(args.check)
        stale = [n for n, text in files.items()
                 if not (folder / n).is_file() or (folder / n).read_text(encoding="utf-8") != text]
        for name in stale:
            print(f"{folder / name}: differs from tools/make-pictures.py; run it and commit the result")
        return 1 if stale else 0
    folder = pathlib.Path(args.out) if args.out else pathlib.Path(__file__).resolve().parent.parent / "resources/images"
    folder.mkdir(parents=True, exist_ok=True)
    for name, text in files.items():
        (folder / name).write_text(text, encoding="utf-8")
    print(f"{len(files)} pictures in {folder}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
