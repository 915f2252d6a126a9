#!/usr/bin/env python3
"""Writes the enhancement dialog's pictures: make_enhance_pictures.py OUTDIR.

Tab pictures, 33 x 24 pixels, 24 bits, light grey (192, 192, 192) where
nothing is drawn: tab_levels (histogram and markers), tab_curves (a curve),
tab_balance, tab_adjust, tab_neutralize (colour wheels), and greyed copies
tab_balance_grey, tab_adjust_grey, tab_neutralize_grey.
Level markers, 10 x 10 pixels, 24 bits, light grey background: triangles
pointing up, marker_white, marker_grey, marker_black, outlined in black.
"""
import math
import os
import struct
import sys

GREY = (192, 192, 192)


def bmp24(width, height, pixel):
    row_bytes = (width * 3 + 3) & ~3
    rows = b""
    for y in reversed(range(height)):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes([b, g, r])
        row += bytes(row_bytes - len(row))
        rows += bytes(row)
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    offset = 14 + len(header)
    return b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset) + header + rows


def levels(x, y):
    # Histogram columns over a baseline, three markers under it.
    if 3 <= x <= 29 and 3 <= y <= 16:
        height = int(10 * math.exp(-((x - 14) / 7.0) ** 2)) + 1
        return (0, 0, 0) if y >= 16 - height else GREY
    if y >= 18:
        for cx, colour in ((5, (0, 0, 0)), (16, (128, 128, 128)), (27, (255, 255, 255))):
            if abs(x - cx) <= y - 18:
                return colour
    return GREY


def curves(x, y):
    if x in (3, 29) and 2 <= y <= 21 or y in (2, 21) and 3 <= x <= 29:
        return (0, 0, 0)
    t = max(0.0, (x - 3) / 26.0)
    cy = 21 - int(19 * t ** 0.6)
    return (0, 0, 255) if 3 < x < 29 and abs(y - cy) <= 0 else GREY


def wheel(kind):
    def pixel(x, y):
        dx, dy = x - 16, y - 12
        r = math.hypot(dx, dy)
        if r > 10:
            return GREY
        if kind == "neutralize" and r < 3:
            return (128, 128, 128)
        hue = (math.degrees(math.atan2(dy, dx)) + 360) % 360
        sector = [(255, 0, 0), (255, 255, 0), (0, 255, 0), (0, 255, 255), (0, 0, 255), (255, 0, 255)]
        colour = sector[int(hue // 60) % 6]
        if kind == "balance":
            colour = tuple(min(255, c + 60) for c in colour)
        return colour
    return pixel


def greyed(pixel):
    def grey(x, y):
        r, g, b = pixel(x, y)
        if (r, g, b) == GREY:
            return GREY
        v = (r * 38 + g * 76 + b * 14) >> 7
        return (160 + v // 4,) * 3
    return grey


def marker(colour):
    def pixel(x, y):
        half = y / 2.0
        if 4.5 - half <= x <= 4.5 + half and y >= 1:
            edge = y == 9 or abs(x - 4.5) >= half - 1
            return (0, 0, 0) if edge else colour
        return GREY
    return pixel


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    pictures = {
        "tab_levels": (33, 24, levels),
        "tab_curves": (33, 24, curves),
        "tab_balance": (33, 24, wheel("balance")),
        "tab_adjust": (33, 24, wheel("adjust")),
        "tab_neutralize": (33, 24, wheel("neutralize")),
        "tab_balance_grey": (33, 24, greyed(wheel("balance"))),
        "tab_adjust_grey": (33, 24, greyed(wheel("adjust"))),
        "tab_neutralize_grey": (33, 24, greyed(wheel("neutralize"))),
        "marker_white": (10, 10, marker((255, 255, 255))),
        "marker_grey": (10, 10, marker((128, 128, 128))),
        "marker_black": (10, 10, marker((0, 0, 0))),
    }
    for name, (w, h, pixel) in pictures.items():
        with open(os.path.join(out, name + ".bmp"), "wb") as f:
            f.write(bmp24(w, h, pixel))


if __name__ == "__main__":
    main()
