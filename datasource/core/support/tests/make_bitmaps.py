#!/usr/bin/env python3
"""Writes the test bitmaps: make_bitmaps.py OUTDIR.

tile24.bmp: 24 bits, 5 x 4; pixel (x, y) from the top is
            (40 x + 10, 50 y + 20, 77).
dib8.bmp:   8 bits, 4 x 3, 16 colours; pixel (x, y) from the top has index
            4 y + x; colour k is (10 k + 5, 200 - 10 k, 3 k), except colour 5,
            which is (255, 0, 255).
short.bmp:  tile24.bmp's header with a height of 400 rows over its 4 rows of
            pixels: a damaged resource.
The same rules are written out in drawing_test.cpp.
"""
import struct
import sys


def bmp(width, height, bits, palette, pixel):
    stride = (bits // 8 * width + 3) & ~3
    rows = b""
    for y in reversed(range(height)):  # bottom-up
        row = b""
        for x in range(width):
            p = pixel(x, y)
            row += bytes([p[2], p[1], p[0]]) if bits == 24 else bytes([p])
        rows += row + b"\0" * (stride - len(row))
    table = b"".join(bytes([b, g, r, 0]) for r, g, b in palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(rows), 2835, 2835,
                       len(palette), 0)
    offset = 14 + len(info) + len(table)
    header = struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset)
    return header + info + table + rows


def palette8(k):
    return (255, 0, 255) if k == 5 else (10 * k + 5, 200 - 10 * k, 3 * k)


out = sys.argv[1]
with open(f"{out}/tile24.bmp", "wb") as f:
    f.write(bmp(5, 4, 24, [], lambda x, y: (40 * x + 10, 50 * y + 20, 77)))
with open(f"{out}/short.bmp", "wb") as f:
    data = bytearray(bmp(5, 4, 24, [], lambda x, y: (40 * x + 10, 50 * y + 20, 77)))
    struct.pack_into("<i", data, 14 + 8, 400)
    f.write(data)
with open(f"{out}/dib8.bmp", "wb") as f:
    f.write(bmp(4, 3, 8, [palette8(k) for k in range(16)], lambda x, y: 4 * y + x))
