#!/usr/bin/python3
"""Draws the test program's icon (resource 100): a scanner lid over a blue
light bar, 32 x 32 and 16 x 16.

    make_icon.py OUTDIR

Besides the .ico it writes mardo32_icon.rc, the icon as its image and group
resources. The resource compiler numbers an ICON statement's images from 1
in every script, and the data source's scripts linked into the program have
icons of their own: the program's images take numbers of their own instead.
"""
import os
import struct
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

FIRST_IMAGE_ID = 1001
ico = open(os.path.join(outdir, "mardo32.ico"), "rb").read()
count = struct.unpack_from("<HHH", ico, 0)[2]
group = struct.pack("<HHH", 0, 1, count)
lines = ["// Written by make_icon.py."]
for i in range(count):
    width, height, colours, pad, planes, bits, size, offset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * i)
    name = "mardo32_image%d.bin" % i
    with open(os.path.join(outdir, name), "wb") as f:
        f.write(ico[offset:offset + size])
    group += struct.pack("<BBBBHHIH", width, height, colours, pad, planes or 1, bits, size, FIRST_IMAGE_ID + i)
    lines.append('%d 3 "%s"' % (FIRST_IMAGE_ID + i, name))
with open(os.path.join(outdir, "mardo32_group.bin"), "wb") as f:
    f.write(group)
lines.append('100 14 "mardo32_group.bin"')
with open(os.path.join(outdir, "mardo32_icon.rc"), "w") as f:
    f.write("\n".join(lines) + "\n")
