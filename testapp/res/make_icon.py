#!/usr/bin/python3
"""Draws the test program's icon (resource 100): a scanner lid over a blue
light bar, 32 x 32 and 16 x 16.

    make_icon.py OUTDIR
"""
import os
import sys

from PIL import Image, ImageDraw

outdir = sys.argv[1]
os.makedirs(outdir, exist_ok=True)
picture = Image.new("RGBA", (32, 32), (0, 0, 0, 0))
draw = ImageDraw.Draw(picture)
draw.rectangle([2, 10, 29, 25], fill=(192, 192, 192, 255), outline=(0, 0, 0, 255))
draw.rectangle([2, 6, 29, 10], fill=(128, 128, 128, 255), outline=(0, 0, 0, 255))
draw.rectangle([5, 15, 26, 18], fill=(0, 0, 255, 255))
draw.rectangle([22, 21, 26, 23], fill=(0, 160, 0, 255))
picture.save(os.path.join(outdir, "mardo32.ico"), sizes=[(32, 32), (16, 16)])
