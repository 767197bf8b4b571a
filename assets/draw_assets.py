#!/usr/bin/env python3
"""Draws the overlay pictures as RGBA PNGs: the gaze cursor and the target of gaze-overlay, and the
fixation target and countdown digits of gaze-validate.

Run from anywhere: python3 assets/draw_assets.py [FOLDER]. It writes into FOLDER, by default the
folder of this script. Uses only the standard library, and writes the same bytes every time, so the
committed files can be checked against a fresh run (scripts/lint does).
"""

import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write_png(path, width, height, pixels):
    """Writes 8-bit straight-alpha RGBA rows (a list of bytearrays) as a PNG."""

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in pixels)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


def render(size, samples, shade):
    """Averages `samples` x `samples` points per pixel of shade(x, y) -> (r, g, b, a), all in 0..1,
    with x and y in pixels from the centre. Colour is averaged premultiplied so edges do not go
    dark or light."""
    rows = []
    half = size / 2.0
    offsets = [(i + 0.5) / samples for i in range(samples)]
    count = samples * samples
    for py in range(size):
        row = bytearray()
        for px in range(size):
            r = g = b = a = 0.0
            for oy in offsets:
                for ox in offsets:
                    sr, sg, sb, sa = shade(px + ox - half, py + oy - half)
                    r += sr * sa
                    g += sg * sa
                    b += sb * sa
                    a += sa
            if a > 0.0:
                r, g, b = r / a, g / a, b / a
            a /= count
            row += bytes(int(round(255 * min(1.0, max(0.0, v)))) for v in (r, g, b, a))
        rows.append(row)
    return rows


def smoothstep(edge0, edge1, x):
    t = min(1.0, max(0.0, (x - edge0) / (edge1 - edge0)))
    return t * t * (3.0 - 2.0 * t)


WHITE = (1.0, 1.0, 1.0)
DARK = (0.06, 0.06, 0.08)
RED = (0.86, 0.10, 0.14)


def cursor_shade(x, y):
    """A white ring with a dark rim, so it reads on bright and dark scenes alike, fading out into
    a soft shadow; the centre is clear so the wearer sees what they look at."""
    ring_radius, core, rim, glow = 40.0, 5.0, 8.0, 16.0
    d = abs(math.hypot(x, y) - ring_radius)
    if d < core:
        return WHITE + (1.0,)
    if d < rim:
        return DARK + (0.85,)
    return DARK + (0.55 * (1.0 - smoothstep(rim, glow, d)),)


def target_shade(x, y):
    """A bullseye of alternating white and red rings inside a dark rim, with a dark cross and a
    dark centre dot; transparent outside the disc."""
    radius = 248.0
    t = math.hypot(x, y) / radius
    if t >= 1.0:
        return (0.0, 0.0, 0.0, 0.0)
    if t >= 0.965:
        return DARK + (1.0,)
    if t < 0.035:
        return DARK + (1.0,)
    if (abs(x) < 3.0 or abs(y) < 3.0) and t < 0.965:
        return DARK + (1.0,)
    band = int(t / 0.193)
    return (WHITE if band % 2 == 0 else RED) + (1.0,)


def fixation_shade(x, y):
    """gaze-validate's fixation target: a white ring inside dark rims, so it reads at 2 m on any
    scene, around a red centre dot with a dark edge that the eye settles on."""
    d = math.hypot(x, y)
    if d < 14.0:
        return RED + (1.0,)
    if d < 22.0:
        return DARK + (1.0,)
    ring = abs(d - 96.0)
    if ring < 14.0:
        return WHITE + (1.0,)
    if ring < 24.0:
        return DARK + (1.0,)
    return (0.0, 0.0, 0.0, 0.0)


# Seven segments, as (x0, y0, x1, y1) in a 100 x 180 box centred on the origin, and the digits
# that light them.
SEGMENTS = {
    "a": (-40, -90, 40, -70), "b": (30, -80, 50, 0), "c": (30, 0, 50, 80), "d": (-40, 70, 40, 90),
    "e": (-50, 0, -30, 80), "f": (-50, -80, -30, 0), "g": (-40, -10, 40, 10),
}
DIGITS = {1: "bc", 2: "abged", 3: "abgcd"}


def count_shade(digit):
    """A countdown picture for gaze-validate: a dark disc with a white rim and the digit."""

    def shade(x, y):
        d = math.hypot(x, y)
        if d >= 124.0:
            return (0.0, 0.0, 0.0, 0.0)
        if d >= 112.0:
            return WHITE + (1.0,)
        for name in DIGITS[digit]:
            x0, y0, x1, y1 = SEGMENTS[name]
            if x0 <= x <= x1 and y0 <= y <= y1:
                return WHITE + (1.0,)
        return DARK + (0.9,)

    return shade


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else HERE
    write_png(os.path.join(folder, "gaze_cursor.png"), 128, 128, render(128, 4, cursor_shade))
    write_png(os.path.join(folder, "gaze_target.png"), 512, 512, render(512, 3, target_shade))
    write_png(os.path.join(folder, "validate_target.png"), 256, 256, render(256, 3, fixation_shade))
    for digit in DIGITS:
        write_png(os.path.join(folder, "validate_count_%d.png" % digit), 256, 256,
                  render(256, 3, count_shade(digit)))


if __name__ == "__main__":
    main()
