#!/usr/bin/env python3
"""Synthesises the snapshot panel's camera sound: a shutter opening and
closing, two short bursts of filtered noise over a low thump, 48 kHz mono
16-bit. Deterministic (fixed seed), so the committed file is its output:

    tools/artwork/camera_sound.py "resources/sounds/Camera sounds/snapshot.wav"
"""
import math
import random
import struct
import sys
import wave

RATE = 48000


def shutter(t0, length, gain, tone):
    """A click at t0 seconds: noise through a one-pole low-pass with a fast
    exponential decay, over a decaying sine of `tone` Hz."""
    rng = random.Random(int(t0 * 1000) + 7)
    out = {}
    low = 0.0
    for i in range(int(length * RATE)):
        t = i / RATE
        env = math.exp(-t * 60.0)
        low += 0.35 * (rng.uniform(-1, 1) - low)
        thump = math.sin(2 * math.pi * tone * t) * math.exp(-t * 35.0)
        out[int(t0 * RATE) + i] = gain * (0.8 * low * env + 0.5 * thump)
    return out


def main(path):
    total = int(0.30 * RATE)
    samples = [0.0] * total
    for burst in (shutter(0.0, 0.12, 0.9, 180.0), shutter(0.11, 0.15, 0.7, 120.0)):
        for i, v in burst.items():
            if i < total:
                samples[i] += v
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", max(-32767, min(32767, int(v * 32767)))) for v in samples))


if __name__ == "__main__":
    main(sys.argv[1])
