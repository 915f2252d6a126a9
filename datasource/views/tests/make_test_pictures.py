#!/usr/bin/env python3
"""Writes the button pictures of the controls' tests: make_test_pictures.py OUTDIR.

normal.bmp (101), pressed.bmp (102), hover.bmp (103), disabled.bmp (104):
16 x 16, 24 bits, filled with (200, 0, 0), (0, 150, 0), (0, 0, 220) and
(120, 120, 120), with a hole of the transparent colour 0xC0C0C0 at
columns and rows 6 to 9. The same rules are written out in skin_test.h.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "res"))
from make_pictures import KEY, bmp  # noqa: E402


def picture(colour):
    return bmp(16, 16, lambda x, y: KEY if 6 <= x <= 9 and 6 <= y <= 9 else colour)


out = sys.argv[1]
os.makedirs(out, exist_ok=True)
for name, colour in (("normal", (200, 0, 0)), ("pressed", (0, 150, 0)), ("hover", (0, 0, 220)),
                     ("disabled", (120, 120, 120))):
    with open(os.path.join(out, name + ".bmp"), "wb") as f:
        f.write(picture(colour))
