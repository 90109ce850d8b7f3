#!/usr/bin/env python3
"""Draws the two bitmaps of the quote window's calendar icon into resources/:

cal.bmp  16 x 16, 8 bits per pixel: the empty calendar leaf (red header with two binding
         rings, a dark red band, a light page in a brown frame, a dark bottom edge).
num.bmp  50 x 8, 4 bits per pixel: the digits 0 to 9 in cells of 5 x 8 pixels; in each cell
         column 0 and rows 0 and 7 are the key colour magenta (palette entry 8), the glyph
         lies in columns 1 to 4 and rows 1 to 6, in greys on the key colour.

Run it from anywhere; it writes both files next to resources/brimlore.rc.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "resources")

# The leaf, by rows from the top; each letter is a colour of LEAF_COLORS.
LEAF = [
    "RRRgGgRRRRgGgRRR",
    "RRRGKGRRRRGKGRRR",
    "RRRGKGRRRRGKGRRR",
    "RRRgGgRRRRgGgRRR",
    "rrrrrrrrrrrrrrrr",
    "BEWWWWWWWWWWLMEB",
    "BEWWWWWWWWWWLMEB",
    "BEWWWWWWWWWWLMEB",
    "BEWWWWWWWWWWLMEB",
    "BEWWWWWWWWWWLMEB",
    "BEWWWWWWWWWWLMEB",
    "BEWWWWWWWWWWLMEB",
    "BELLLLLLLLLLLMEB",
    "BEMMMMMMMMMMMMEB",
    "DDDDDDDDDDDDDDDD",
    "dddddddddddddddd",
]

LEAF_COLORS = {  # red, green, blue
    "R": (208, 40, 40),    # header
    "r": (140, 20, 20),    # band under the header
    "G": (160, 160, 160),  # binding ring
    "g": (200, 200, 200),  # ring highlight
    "K": (64, 64, 64),     # ring hole
    "B": (80, 50, 20),     # frame
    "E": (144, 144, 144),  # inner edge of the frame
    "W": (250, 250, 245),  # page
    "L": (232, 232, 228),  # page shading
    "M": (215, 215, 212),  # deeper page shading
    "D": (60, 40, 20),     # bottom edge
    "d": (40, 26, 10),     # bottom edge, lowest row
}

# Glyphs of 4 x 6 pixels: "#" stroke, "o" a lighter stroke, "." key colour.
GLYPHS = {
    0: [".##.", "#..#", "#..#", "#..#", "#..#", ".##."],
    1: ["..#.", ".##.", "..#.", "..#.", "..#.", ".###"],
    2: [".##.", "#..#", "...#", "..#.", ".#..", "####"],
    3: ["###.", "...#", ".##.", "...#", "...#", "###."],
    4: ["#..#", "#..#", "####", "...#", "...#", "...#"],
    5: ["####", "#...", "###.", "...#", "...#", "###."],
    6: [".##.", "#...", "###.", "#..#", "#..#", ".##."],
    7: ["####", "...#", "..#.", "..#.", ".#..", ".#.."],
    8: [".##.", "#..#", ".##.", "#..#", "#..#", ".##."],
    9: [".##.", "#..#", "#..#", ".###", "...#", ".##."],
}

# The strip's palette: greys from near black to near white, magenta at 8, the rest unused.
NUM_PALETTE = [(16, 16, 16), (48, 48, 48), (80, 80, 80), (112, 112, 112), (144, 144, 144),
               (176, 176, 176), (208, 208, 208), (240, 240, 240), (255, 0, 255)] + \
              [(0, 0, 0)] * 7
KEY = 8
STROKE = {"#": 1, "o": 4}


def bitmap_file(width, height, bits, palette, rows):
    """A bottom-up, uncompressed BMP file; `rows` are palette indices from the top."""
    stride = (width * bits + 31) // 32 * 4
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for x, index in enumerate(row):
            if bits == 8:
                line[x] = index
            else:
                line[x // 2] |= index << (4 if x % 2 == 0 else 0)
        pixels += line
    colors = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    offset = 14 + 40 + len(colors)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(pixels), 2835, 2835,
                       len(palette), 0)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return header + info + colors + bytes(pixels)


def calendar():
    assert len(LEAF) == 16 and all(len(r) == 16 for r in LEAF), "the leaf is 16 x 16"
    letters = sorted(set("".join(LEAF)))
    palette = [LEAF_COLORS[c] for c in letters]
    assert (255, 0, 255) not in palette, "the leaf holds no key colour"
    palette += [(0, 0, 0)] * (256 - len(palette))
    rows = [[letters.index(c) for c in r] for r in LEAF]
    return bitmap_file(16, 16, 8, palette, rows)


def digits():
    rows = [[KEY] * 50 for _ in range(8)]
    for d, glyph in GLYPHS.items():
        assert len(glyph) == 6 and all(len(r) == 4 for r in glyph)
        for y, line in enumerate(glyph):
            for x, c in enumerate(line):
                if c != ".":
                    rows[1 + y][5 * d + 1 + x] = STROKE[c]
    return bitmap_file(50, 8, 4, NUM_PALETTE, rows)


def main():
    for name, data, size in (("cal.bmp", calendar(), 1334), ("num.bmp", digits(), 342)):
        assert len(data) == size, f"{name} must be {size} bytes, not {len(data)}"
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
