#!/usr/bin/env python3
"""Adds rows of one contact sheet under another, for the demo: the sheet of the main run gains a
row of the validation run's sheet, so that one picture shows both.

Usage: sheet_rows.py MAIN.png OTHER.png ROW [ROW...] --out OUT.png

ROW counts from 0 in OTHER's rows. Both sheets are the stand-in runtime's (8-bit RGB or RGBA,
cells of one size in rows of three with a gap of 8 pixels around each); OTHER's rows are cut at
the gaps and laid under MAIN, scaled to nothing: the two runs must have drawn frames of one size.
Standard library only.
"""

import argparse
import struct
import sys
import zlib

GAP = 8


def read_png(path):
    """(width, height, channels, rows of bytes) of a non-interlaced 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("%s: not a PNG" % path)
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise SystemExit("%s: only 8-bit RGB or RGBA PNGs without interlacing" % path)
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[x] = (line[x] + predictor) & 0xFF
        rows.append(line)
        previous = line
    return width, height, channels, rows


def rgba(rows, channels):
    if channels == 4:
        return rows
    out = []
    for row in rows:
        line = bytearray()
        for x in range(0, len(row), 3):
            line += row[x:x + 3] + b"\xff"
        out.append(line)
    return out


def write_png(path, width, rows):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, len(rows), 8, 6, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        out.write(chunk(b"IEND", b""))


def cell_height(width, height, rows_of_cells):
    """The height of a cell, from the sheet's size and its number of rows."""
    return (height - GAP * (rows_of_cells + 1)) // rows_of_cells


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("main")
    parser.add_argument("other")
    parser.add_argument("rows", type=int, nargs="+")
    parser.add_argument("--other-rows", type=int, default=4,
                        help="how many rows the other sheet has (default 4: 12 frames)")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    width, _, channels, main_rows = read_png(args.main)
    other_width, other_height, other_channels, other_rows = read_png(args.other)
    if other_width != width:
        raise SystemExit("the sheets are %d and %d pixels wide: the runs drew frames of other "
                         "sizes" % (width, other_width))
    cell = cell_height(other_width, other_height, args.other_rows)
    out = rgba(main_rows, channels)
    other = rgba(other_rows, other_channels)
    for row in args.rows:
        if not 0 <= row < args.other_rows:
            raise SystemExit("row %d: the other sheet has rows 0 to %d" % (row, args.other_rows - 1))
        top = GAP + row * (cell + GAP)
        out += other[top:top + cell + GAP]  # the row and the gap under it
    write_png(args.out, width, out)


if __name__ == "__main__":
    sys.exit(main())
