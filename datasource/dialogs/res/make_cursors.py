#!/usr/bin/env python3
"""Writes the progress box's busy cursors: make_cursors.py OUTDIR.

busy0.cur .. busy5.cur: 32 x 32 monochrome busy frames, a ring of six
                        segments with the segment of the frame's number
                        filled; hot spot in the centre.
"""
import math
import os
import sys

# The cursor writer is the skinned controls' one.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "views", "res"))
from make_pictures import SIZE, cursor  # noqa: E402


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


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for i in range(6):
        with open(os.path.join(out, "busy%d.cur" % i), "wb") as f:
            f.write(cursor(busy_frame(i), SIZE // 2, SIZE // 2))


if __name__ == "__main__":
    main()
