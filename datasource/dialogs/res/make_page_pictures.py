#!/usr/bin/env python3
"""Writes the pictures of the enhancement dialog's pages: make_page_pictures.py OUTDIR.

hue_hexagon.bmp (730): 111 x 111, 24 bits. A hexagon with its corners on a
    circle of radius 43 around the centre pixel (55, 55), red at the right
    corner and yellow, green, cyan, blue and magenta at the following corners
    counter-clockwise; inside, the hue is the angle and the saturation the
    distance from the centre in parts of that radius, at half lightness, so
    the centre is mid grey (127, 127, 127). Light grey outside.
hue_mask.bmp (731): 111 x 111, 1 bit, 1 exactly inside the hexagon.
balance_thumb.bmp (732): 10 x 15, 16 colours, an upward-pointing wedge in
    light grey (192, 192, 192) on black.
"""
import math
import os
import struct
import sys

SIZE = 111
CENTRE = 55
RADIUS = 43
LIGHT_GREY = (192, 192, 192)


def bmp(width, height, bits, palette, rows):
    """rows: top row first, each already packed and padded."""
    data = b"".join(reversed(rows))
    colours = len(palette) // 4
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(data), 2835, 2835, colours, 0)
    offset = 14 + len(header) + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + header + palette + data


def pad(row):
    return bytes(row) + bytes((-len(row)) % 4)


def inside(x, y):
    dx, dy = x - CENTRE, CENTRE - y
    s3 = math.sqrt(3.0)
    return abs(dy) <= s3 / 2 * RADIUS and s3 * abs(dx) + abs(dy) <= s3 * RADIUS


def hue_to_value(m1, m2, h):
    h %= 360.0
    if h < 60:
        return m1 + (m2 - m1) * h / 60
    if h < 180:
        return m2
    if h < 240:
        return m1 + (m2 - m1) * (240 - h) / 60
    return m1


def hsl_to_rgb(h, s, l):
    m2 = l * (1 + s) if l <= 0.5 else l + s - l * s
    m1 = 2 * l - m2
    if s == 0:
        v = int(l * 255)
        return v, v, v
    return tuple(int(hue_to_value(m1, m2, h + k) * 255 + 0.5) for k in (120, 0, -120))


def hexagon():
    rows = []
    for y in range(SIZE):
        row = bytearray()
        for x in range(SIZE):
            if inside(x, y):
                dx, dy = x - CENTRE, CENTRE - y
                hue = math.degrees(math.atan2(dy, dx)) % 360
                sat = min(math.hypot(dx, dy) / RADIUS, 1.0)
                r, g, b = hsl_to_rgb(hue, sat, 0.5)
            else:
                r, g, b = LIGHT_GREY
            row += bytes([b, g, r])
        rows.append(pad(row))
    return bmp(SIZE, SIZE, 24, b"", rows)


def mask():
    rows = []
    for y in range(SIZE):
        row = bytearray((SIZE + 7) // 8)
        for x in range(SIZE):
            if inside(x, y):
                row[x // 8] |= 0x80 >> (x % 8)
        rows.append(pad(row))
    return bmp(SIZE, SIZE, 1, bytes([0, 0, 0, 0, 255, 255, 255, 0]), rows)


def thumb():
    width, height = 10, 15
    palette = bytes([0, 0, 0, 0]) + bytes([192, 192, 192, 0]) + bytes(4 * 14)
    rows = []
    for y in range(height):
        half = (y + 1) * 5.0 / height
        pixels = [1 if abs(x + 0.5 - width / 2) <= half else 0 for x in range(width)]
        row = bytearray()
        for x in range(0, width, 2):
            row.append(pixels[x] << 4 | pixels[x + 1])
        rows.append(pad(row))
    return bmp(width, height, 4, palette, rows)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, picture in (("hue_hexagon.bmp", hexagon()), ("hue_mask.bmp", mask()), ("balance_thumb.bmp", thumb())):
        with open(os.path.join(out, name), "wb") as f:
            f.write(picture)


if __name__ == "__main__":
    main()
