#!/usr/bin/env python3
"""Adds the validation run's row under the demo's contact sheet: a title that says it is the
validation run, then three of its frames, each while a target shows (after its settle time),
magnified around the view's centre so that the targets, 2 degrees wide, can be seen, and named
with the target's order, place and time.

Usage: validation_row.py MAIN.png --frames DIR --trace TRACE.jsonl --report REPORT.json
                         --out OUT.png [--targets N N N] [--zoom Z]

DIR holds the stand-in runtime's frames of the validation run (frame_<ms>.png, ms since the
runtime's start), TRACE its trace, REPORT gaze-validate's report. The frames must be twice the
size of MAIN's cells (the stand-in draws its sheet at half size). Standard library only.
"""

import argparse
import json
import os
import sys

from sheet_rows import GAP, read_png, rgba, write_png

# A 5x7 bitmap font for the few characters the row's words need; others are left blank.
GLYPHS = {
    "A": "01110 10001 10001 11111 10001 10001 10001",
    "B": "11110 10001 10001 11110 10001 10001 11110",
    "C": "01110 10001 10000 10000 10000 10001 01110",
    "D": "11110 10001 10001 10001 10001 10001 11110",
    "E": "11111 10000 10000 11110 10000 10000 11111",
    "F": "11111 10000 10000 11110 10000 10000 10000",
    "G": "01110 10001 10000 10111 10001 10001 01111",
    "H": "10001 10001 10001 11111 10001 10001 10001",
    "I": "01110 00100 00100 00100 00100 00100 01110",
    "K": "10001 10010 10100 11000 10100 10010 10001",
    "L": "10000 10000 10000 10000 10000 10000 11111",
    "M": "10001 11011 10101 10101 10001 10001 10001",
    "N": "10001 11001 10101 10011 10001 10001 10001",
    "O": "01110 10001 10001 10001 10001 10001 01110",
    "P": "11110 10001 10001 11110 10000 10000 10000",
    "R": "11110 10001 10001 11110 10100 10010 10001",
    "S": "01111 10000 10000 01110 00001 00001 11110",
    "T": "11111 00100 00100 00100 00100 00100 00100",
    "U": "10001 10001 10001 10001 10001 10001 01110",
    "V": "10001 10001 10001 10001 10001 01010 00100",
    "W": "10001 10001 10001 10101 10101 10101 01010",
    "X": "10001 10001 01010 00100 01010 10001 10001",
    "Y": "10001 10001 01010 00100 00100 00100 00100",
    "Z": "11111 00001 00010 00100 01000 10000 11111",
    "0": "01110 10001 10011 10101 11001 10001 01110",
    "1": "00100 01100 00100 00100 00100 00100 01110",
    "2": "01110 10001 00001 00010 00100 01000 11111",
    "3": "11110 00001 00001 01110 00001 00001 11110",
    "4": "00010 00110 01010 10010 11111 00010 00010",
    "5": "11111 10000 11110 00001 00001 10001 01110",
    "6": "00110 01000 10000 11110 10001 10001 01110",
    "7": "11111 00001 00010 00100 01000 01000 01000",
    "8": "01110 10001 10001 01110 10001 10001 01110",
    "9": "01110 10001 10001 01111 00001 00010 01100",
    "+": "00000 00100 00100 11111 00100 00100 00000",
    "-": "00000 00000 00000 11111 00000 00000 00000",
    ".": "00000 00000 00000 00000 00000 01100 01100",
    ",": "00000 00000 00000 00000 01100 00100 01000",
    ":": "00000 01100 01100 00000 01100 01100 00000",
    "(": "00010 00100 01000 01000 01000 00100 00010",
    ")": "01000 00100 00010 00010 00010 00100 01000",
}


def draw_text(rows, x, y, text, scale, colour):
    """Draws `text` in the bitmap font into RGBA `rows` with its top left at (x, y)."""
    for char in text.upper():
        glyph = GLYPHS.get(char)
        if glyph:
            for gy, line in enumerate(glyph.split()):
                for gx, bit in enumerate(line):
                    if bit != "1":
                        continue
                    for dy in range(scale):
                        row = rows[y + gy * scale + dy]
                        for dx in range(scale):
                            px = (x + gx * scale + dx) * 4
                            if 0 <= px < len(row) - 3:
                                row[px:px + 4] = colour
        x += 6 * scale


def zoomed_cell(frame_path, cell_width, cell_height, zoom):
    """The centre of the frame, cell_width / zoom by cell_height / zoom pixels of it, each pixel
    repeated zoom times in both directions."""
    width, height, channels, rows = read_png(frame_path)
    rows = rgba(rows, channels)
    crop_w, crop_h = cell_width // zoom, cell_height // zoom
    left, top = (width - crop_w) // 2, (height - crop_h) // 2
    if left < 0 or top < 0:
        raise SystemExit("%s: %dx%d is smaller than the cell" % (frame_path, width, height))
    out = []
    for y in range(top, top + crop_h):
        source = rows[y][left * 4:(left + crop_w) * 4]
        line = bytearray()
        for x in range(crop_w):
            line += source[x * 4:x * 4 + 4] * zoom
        line += b"\x00\x00\x00\xff" * (cell_width - len(line) // 4)
        for _ in range(zoom):
            out.append(bytearray(line))
    while len(out) < cell_height:
        out.append(bytearray(b"\x00\x00\x00\xff" * cell_width))
    return out


def target_times_ms(trace_path):
    """When each target was placed, in ms of the runtime's clock: every head-relative placement
    after the countdown's first."""
    with open(trace_path, encoding="utf-8") as f:
        calls = [json.loads(line) for line in f if line.strip()]
    placed = [c["t"] / 1e6 for c in calls
              if c["method"] == "SetOverlayTransformTrackedDeviceRelative"]
    return placed[1:]


def frame_after(folder, ms):
    """The first frame at or after `ms`."""
    frames = sorted((int(name[6:-4]), name) for name in os.listdir(folder)
                    if name.startswith("frame_") and name.endswith(".png"))
    for at, name in frames:
        if at >= ms:
            return at, os.path.join(folder, name)
    raise SystemExit("%s: no frame after %.0f ms" % (folder, ms))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("main")
    parser.add_argument("--frames", required=True)
    parser.add_argument("--trace", required=True)
    parser.add_argument("--report", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--targets", type=int, nargs=3, default=[1, 5, 9])
    parser.add_argument("--zoom", type=int, default=2)
    args = parser.parse_args()

    width, _, channels, main_rows = read_png(args.main)
    cell_width = (width - 4 * GAP) // 3
    cell_height = cell_width * 3 // 4
    with open(args.report, encoding="utf-8") as f:
        report = json.load(f)
    targets = report["targets"]
    placed = target_times_ms(args.trace)
    settle_ms = report["settings"]["settleSeconds"] * 1000.0

    out = rgba(main_rows, channels)
    gap = bytes(out[0][0:4])  # the sheet's own background, around and between its cells
    title_scale, label_scale = 3, 2
    title_height = 7 * title_scale + 2 * GAP
    band = [bytearray(gap * width) for _ in range(title_height)]
    draw_text(band, GAP, GAP, "Validation run (gaze-validate): targets magnified %dx around the centre of the view"
              % args.zoom, title_scale, b"\xff\xd0\x40\xff")
    out += band
    cells = []
    for order in args.targets:
        if not 1 <= order <= min(len(targets), len(placed)):
            raise SystemExit("target %d: the run showed %d" % (order, len(targets)))
        target = targets[order - 1]
        at, path = frame_after(args.frames, placed[order - 1] + settle_ms)
        cell = zoomed_cell(path, cell_width, cell_height, args.zoom)
        draw_text(cell, 8, cell_height - 7 * label_scale - 8,
                  "Target %d at %+g %+g, %.2f s" % (order, target["yawDeg"], target["pitchDeg"],
                                                   at / 1000.0),
                  label_scale, b"\xff\xff\xff\xff")
        cells.append(cell)
    for y in range(cell_height):
        line = bytearray(gap * GAP)
        for cell in cells:
            line += cell[y] + gap * GAP
        line += gap * (width - len(line) // 4)
        out.append(line)
    out += [bytearray(gap * width) for _ in range(GAP)]
    write_png(args.out, width, out)


if __name__ == "__main__":
    sys.exit(main())
