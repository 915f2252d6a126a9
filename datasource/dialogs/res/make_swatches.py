#!/usr/bin/env python3
"""Writes the monitor gamma dialog's swatch patterns: make_swatches.py OUTDIR.

gamma_red.bmp, gamma_green.bmp, gamma_blue.bmp, gamma_white.bmp:
    16 x 32 pixels, 16 colours, a one-pixel checkerboard of black and full
    red, green, blue or white (black where x + y is even).
"""
import os
import struct
import sys

WIDTH, HEIGHT = 16, 32
COLOURS = {"red": (255, 0, 0), "green": (0, 255, 0), "blue": (0, 0, 255), "white": (255, 255, 255)}


def pattern(colour):
    # Palette entry 0 black, 1 the colour, the other 14 black.
    palette = bytes([0, 0, 0, 0])
    r, g, b = colour
    palette += bytes([b, g, r, 0]) + bytes(4 * 14)
    row_bytes = WIDTH // 2
    rows = b""
    for y in reversed(range(HEIGHT)):
        row = bytearray()
        for x in range(0, WIDTH, 2):
            hi = (x + y) % 2
            lo = (x + 1 + y) % 2
            row.append(hi << 4 | lo)
        rows += bytes(row)
    header = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 4, 0, row_bytes * HEIGHT, 2835, 2835, 16, 0)
    offset = 14 + len(header) + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset) + header + palette + rows


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, colour in COLOURS.items():
        with open(os.path.join(out, "gamma_%s.bmp" % name), "wb") as f:
            f.write(pattern(colour))


if __name__ == "__main__":
    main()
