#!/usr/bin/env python3
"""Writes resources/msdn.ico: the MSDN menu entry's built-in icon.

One 16 x 16 image with 8 bits per pixel (a 256-entry palette, of which a few are used) and its
transparency mask, 1406 bytes in all. The picture: a blue rounded tile with a white window of
four panes, drawn here pixel by pixel.
"""
import os
import struct
import sys

SIZE = 16

# Palette indexes of the picture; every other palette entry stays black.
CLEAR, BLUE, DARK, WHITE = 0, 1, 2, 3
PALETTE = {CLEAR: (0, 0, 0), BLUE: (0, 102, 204), DARK: (0, 51, 128), WHITE: (255, 255, 255)}

PICTURE = [
    "..DDDDDDDDDDDD..",
    ".DBBBBBBBBBBBBD.",
    "DBBBBBBBBBBBBBBD",
    "DBBWWWWWWWWWWBBD",
    "DBBWBBBWWBBBWBBD",
    "DBBWBBBWWBBBWBBD",
    "DBBWBBBWWBBBWBBD",
    "DBBWWWWWWWWWWBBD",
    "DBBWWWWWWWWWWBBD",
    "DBBWBBBWWBBBWBBD",
    "DBBWBBBWWBBBWBBD",
    "DBBWBBBWWBBBWBBD",
    "DBBWWWWWWWWWWBBD",
    "DBBBBBBBBBBBBBBD",
    ".DBBBBBBBBBBBBD.",
    "..DDDDDDDDDDDD..",
]
CODES = {".": CLEAR, "B": BLUE, "D": DARK, "W": WHITE}


def build():
    assert len(PICTURE) == SIZE and all(len(row) == SIZE for row in PICTURE)
    rows = [[CODES[c] for c in row] for row in PICTURE]
    palette = b"".join(
        struct.pack("<BBBB", *reversed(PALETTE.get(i, (0, 0, 0))), 0) for i in range(256)
    )
    # Both bitmaps run bottom-up; mask rows are padded to 32 bits, set bits are transparent.
    pixels = b"".join(bytes(row) for row in reversed(rows))
    mask = b""
    for row in reversed(rows):
        bits = 0
        for x, index in enumerate(row):
            if index == CLEAR:
                bits |= 0x8000 >> x
        mask += struct.pack(">H", bits) + b"\0\0"
    header = struct.pack(
        "<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 8, 0, len(pixels) + len(mask), 0, 0, 0, 0
    )
    image = header + palette + pixels + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 8, len(image), 6 + 16)
    data = directory + entry + image
    assert len(data) == 1406, len(data)
    return data


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources", "msdn.ico")
    with open(target, "wb") as out:
        out.write(build())


if __name__ == "__main__":
    main()
