#!/usr/bin/env python3
"""Writes the setup wizard's pictures: make_pictures.py OUTDIR.

wizard.bmp  96 x 192, 8 bits: the wizard's picture, a blue sky over a
            grey scanner lid, from a 64-entry colour table.
tile.bmp    32 x 32, 8 bits: the background tile, a dark blue square with a
            lighter diamond, so a repeat is seen at every 32 pixels.
check_on.bmp, check_off.bmp  13 x 13, 24 bits: a white box with a black
            border, with or without a black check mark.
setup.ico   32 x 32, 24 bits: the program's icon.
The tests compute the same colours from these rules.
"""
import os
import struct
import sys


def bmp8(width, height, table, index):
    """8-bit bottom-up BMP; index(x, y) -> table entry, y from the top."""
    stride = (width + 3) & ~3
    rows = b""
    for y in reversed(range(height)):
        row = bytes(index(x, y) for x in range(width))
        rows += row + b"\0" * (stride - len(row))
    colours = b"".join(bytes([b, g, r, 0]) for r, g, b in table)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(rows), 2835, 2835, len(table), 0)
    offset = 14 + len(info) + len(colours)
    return struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset) + info + colours + rows


def dib24(width, height, pixel):
    stride = (3 * width + 3) & ~3
    rows = b""
    for y in reversed(range(height)):
        row = b"".join(bytes([b, g, r]) for r, g, b in (pixel(x, y) for x in range(width)))
        rows += row + b"\0" * (stride - len(row))
    return rows


def bmp24(width, height, pixel):
    rows = dib24(width, height, pixel)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    offset = 14 + len(info)
    return struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset) + info + rows


# Wizard picture: entries 0..47 a sky from (0, 0, 96) to (96, 144, 240) by
# rows, 48..63 greys for the scanner from y 128 on.
SKY = [(2 * i, 3 * i, 96 + 3 * i) for i in range(48)]
GREYS = [(112 + 8 * i, 112 + 8 * i, 112 + 8 * i) for i in range(16)]
PICTURE_TABLE = SKY + GREYS


def picture_index(x, y):
    if y >= 128:
        return 48 + min(15, (x // 6))
    return min(47, y * 48 // 128)


# Tile: entry 0 dark blue, entry 1 light blue diamond around the centre.
TILE_TABLE = [(0, 32, 96), (64, 128, 192)]


def tile_index(x, y):
    return 1 if abs(x - 15.5) + abs(y - 15.5) < 10 else 0


CHECK = [
    "#############",
    "#...........#",
    "#.........X.#",
    "#........XX.#",
    "#.......XXX.#",
    "#.X....XXX..#",
    "#.XX..XXX...#",
    "#.XXXXXX....#",
    "#..XXXX.....#",
    "#...XX......#",
    "#...........#",
    "#...........#",
    "#############",
]


def check(marked):
    def pixel(x, y):
        c = CHECK[y][x]
        if c == "#" or (c == "X" and marked):
            return (0, 0, 0)
        return (255, 255, 255)
    return pixel


def icon():
    size = 32

    def pixel(x, y):
        if 4 <= y < 28 and 2 <= x < 30:
            return (160, 160, 160) if y >= 16 else (0, 64, 160)
        return (0, 0, 0)
    xor_rows = dib24(size, size, pixel)
    and_rows = b""
    for y in reversed(range(size)):
        row = bytearray(4)
        for x in range(size):
            if not (4 <= y < 28 and 2 <= x < 30):
                row[x // 8] |= 0x80 >> (x % 8)
        and_rows += bytes(row)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 24, 0, len(xor_rows) + len(and_rows), 0, 0, 0, 0)
    data = info + xor_rows + and_rows
    head = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 24, len(data), 6 + 16)
    return head + entry + data


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    files = {
        "wizard.bmp": bmp8(96, 192, PICTURE_TABLE, picture_index),
        "tile.bmp": bmp8(32, 32, TILE_TABLE, tile_index),
        "check_on.bmp": bmp24(13, 13, check(True)),
        "check_off.bmp": bmp24(13, 13, check(False)),
        "setup.ico": icon(),
    }
    for name, data in files.items():
        path = os.path.join(out, name)
        if not os.path.exists(path) or open(path, "rb").read() != data:
            with open(path, "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
