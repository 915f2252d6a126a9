#!/usr/bin/env python3
"""Writes the progress box's cursors: make_cursors.py OUTDIR.

busy0.cur .. busy5.cur: 32 x 32 monochrome busy frames, a ring of six
                        segments with the segment of the frame's number
                        filled; hot spot in the centre.
abort.cur:              a plain arrow with a white outline, hot spot at its tip.
"""
import math
import os
import struct
import sys

SIZE = 32


def cursor(pixels, hot_x, hot_y):
    """pixels[y][x]: 'b' black, 'w' white, ' ' transparent (top row first)."""
    stride = SIZE // 8
    xor_rows, and_rows = b"", b""
    for y in reversed(range(SIZE)):  # bottom-up
        xor_row, and_row = bytearray(stride), bytearray(stride)
        for x in range(SIZE):
            p = pixels[y][x]
            bit = 0x80 >> (x % 8)
            if p == " ":
                and_row[x // 8] |= bit
            elif p == "w":
                xor_row[x // 8] |= bit
        xor_rows += bytes(xor_row)
        and_rows += bytes(and_row)
    palette = bytes([0, 0, 0, 0, 255, 255, 255, 0])
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 1, 0, len(xor_rows) + len(and_rows),
                       0, 0, 2, 0)
    data = info + palette + xor_rows + and_rows
    head = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 2, 0, hot_x, hot_y, len(data), 6 + 16)
    return head + entry + data


def busy_frame(index):
    rows = []
    c = (SIZE - 1) / 2
    for y in range(SIZE):
        row = ""
        for x in range(SIZE):
            dx, dy = x - c, y - c
            r = math.hypot(dx, dy)
            if r > 14.5:
                row += " "
            elif r > 13.5 or r < 6.5:
                row += "b" if r > 5.5 else " "
            else:
                # Segment 0 starts at twelve o'clock and the frames turn clockwise.
                angle = (math.degrees(math.atan2(dx, -dy)) + 360) % 360
                segment = int(angle // 60)
                row += "b" if segment == index else "w"
        rows.append(row)
    return rows


def arrow():
    rows = [[" "] * SIZE for _ in range(SIZE)]
    for y in range(18):
        for x in range(y + 1):
            if x < 12:
                rows[y][x] = "b"
    for y in range(1, 17):
        for x in range(1, y):
            if x < 11:
                rows[y][x] = "w"
    # The stem.
    for y in range(16, 26):
        for x in range(5, 9):
            rows[y][x] = "b"
        for x in range(6, 8):
            if y < 25:
                rows[y][x] = "w"
    return ["".join(r) for r in rows]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for i in range(6):
        with open(os.path.join(out, "busy%d.cur" % i), "wb") as f:
            f.write(cursor(busy_frame(i), SIZE // 2, SIZE // 2))
    with open(os.path.join(out, "abort.cur"), "wb") as f:
        f.write(cursor(arrow(), 0, 0))


if __name__ == "__main__":
    main()
