#!/usr/bin/env python3
"""Writes the picture, sound and snapshot panels' icons into
resources/images: the round dark badge with the gold rim of the on-screen
pictures, with a white line drawing in the middle.

    tools/artwork/panel_icons.py resources/images
"""
import os
import sys

BADGE = """<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" viewBox="0 0 64 64">
  <defs>
    <linearGradient id="face" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#3a4250"/>
      <stop offset="1" stop-color="#12151b"/>
    </linearGradient>
    <radialGradient id="glow" cx="0.5" cy="0.5" r="0.5">
      <stop offset="0.55" stop-color="#ffd60a" stop-opacity="0.0"/>
      <stop offset="1" stop-color="#ffd60a" stop-opacity="0.25"/>
    </radialGradient>
  </defs>
  <circle cx="32" cy="32" r="30" fill="url(#face)"/>
  <circle cx="32" cy="32" r="30" fill="url(#glow)"/>
  <circle cx="32" cy="32" r="29" fill="none" stroke="#ffd60a" stroke-width="2" stroke-opacity="0.9"/>
  <path d="M 12 22 A 22 22 0 0 1 52 22" fill="none" stroke="#ffffff" stroke-opacity="0.12" stroke-width="3" stroke-linecap="round"/>
  <g fill="none" stroke="#ffffff" stroke-width="3.5" stroke-linecap="round" stroke-linejoin="round">
{drawing}
  </g>
</svg>
"""

DRAWINGS = {
    # A television: the screen, its stand.
    "videoIcon": (64, """    <rect x="14" y="17" width="36" height="25" rx="4"/>
    <path d="M 26 48 L 38 48 M 32 42 L 32 48"/>
    <path d="M 19 22 Q 32 19 45 22" stroke-opacity="0.5" stroke-width="2"/>"""),
    # Three overlapping colour circles.
    "colorIcon": (64, """    <circle cx="26" cy="26" r="10" stroke="#ff5a5a"/>
    <circle cx="38" cy="26" r="10" stroke="#5aff7a"/>
    <circle cx="32" cy="37" r="10" stroke="#5a9cff"/>"""),
    # A circle half filled.
    "contrastIcon": (64, """    <circle cx="32" cy="32" r="14"/>
    <path d="M 32 18 A 14 14 0 0 1 32 46 Z" fill="#ffffff"/>"""),
    # A sun.
    "brightnessIcon": (64, """    <circle cx="32" cy="32" r="8"/>
    <path d="M 32 14 L 32 18 M 32 46 L 32 50 M 14 32 L 18 32 M 46 32 L 50 32 M 19 19 L 22 22 M 42 42 L 45 45 M 19 45 L 22 42 M 42 22 L 45 19"/>"""),
    # A loudspeaker and its waves.
    "soundImage": (64, """    <path d="M 14 27 L 22 27 L 31 19 L 31 45 L 22 37 L 14 37 Z"/>
    <path d="M 37 26 Q 41 32 37 38"/>
    <path d="M 42 21 Q 49 32 42 43"/>"""),
    # The camera, drawn larger for the panel's button.
    "snapshotButton": (128, """    <path d="M 14 24 L 22 24 L 26 18 L 38 18 L 42 24 L 50 24 L 50 45 L 14 45 Z"/>
    <circle cx="32" cy="34" r="7"/>
    <circle cx="45" cy="29" r="1" fill="#ffffff"/>"""),
    # A page with the format's name.
    "exportSna": (64, """    <path d="M 20 14 L 38 14 L 46 22 L 46 50 L 20 50 Z"/>
    <path d="M 38 14 L 38 22 L 46 22"/>
    <text x="33" y="41" font-family="DejaVu Sans" font-size="10" font-weight="bold" text-anchor="middle" fill="#ffd60a" stroke="none">SNA</text>"""),
    "exportZ80": (64, """    <path d="M 20 14 L 38 14 L 46 22 L 46 50 L 20 50 Z"/>
    <path d="M 38 14 L 38 22 L 46 22"/>
    <text x="33" y="41" font-family="DejaVu Sans" font-size="10" font-weight="bold" text-anchor="middle" fill="#ffd60a" stroke="none">Z80</text>"""),
}


def main(folder):
    for name, (size, drawing) in DRAWINGS.items():
        with open(os.path.join(folder, name + ".svg"), "w") as f:
            f.write(BADGE.format(size=size, drawing=drawing))


if __name__ == "__main__":
    main(sys.argv[1])
