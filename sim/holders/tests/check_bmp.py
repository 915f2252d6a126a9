#!/usr/bin/python3
"""Reads the glass picture with Pillow and checks it against the truth."""
import os
import subprocess
import sys

from PIL import Image

wine_run, writer, out_dir = sys.argv[1:4]
os.makedirs(out_dir, exist_ok=True)
win_dir = subprocess.run(["winepath", "-w", out_dir], capture_output=True, text=True).stdout.strip()
subprocess.run([wine_run, writer, win_dir], check=True)

truth = [line.split() for line in open(os.path.join(out_dir, "tray.txt"))]
_, width, height, dpi = truth[0]
width, height, dpi = int(width), int(height), int(dpi)
image = Image.open(os.path.join(out_dir, "tray.bmp"))
failures = []
if image.format != "BMP" or image.mode != "RGB" or image.size != (width, height):
    failures.append(f"picture {image.format} {image.mode} {image.size}, want {width}x{height}")
if abs(image.info.get("dpi", (0, 0))[0] - dpi) > 0.5:
    failures.append(f"resolution {image.info.get('dpi')}, want {dpi}")


def pixel(x, y):
    """The pixel at a point given in 1/1200 inch from the top-left."""
    return image.getpixel((x * dpi // 1200, y * dpi // 1200))


films = empties = 0
for kind, *edges in truth[1:]:
    left, top, right, bottom = map(int, edges)
    centre = pixel((left + right) // 2, (top + bottom) // 2)
    beside = pixel(left - 100, (top + bottom) // 2)
    if kind == "film":
        films += 1
        if not all(90 <= c <= 220 for c in centre) or beside != (0, 0, 0):
            failures.append(f"film {edges}: centre {centre}, mount {beside}")
    else:
        empties += 1
        if centre != (255, 255, 255):
            failures.append(f"empty slot {edges}: centre {centre}")
if (films, empties) != (11, 1):
    failures.append(f"{films} film windows and {empties} empty slots, want 11 and 1")

for name, w, h in (line.split() for line in open(os.path.join(out_dir, "others.txt"))):
    other = Image.open(os.path.join(out_dir, name))
    if other.size != (int(w), int(h)) or other.mode != "RGB":
        failures.append(f"{name}: {other.mode} {other.size}, want {w}x{h}")
# The negative strip holder is drawn inverted: a bright holder.
if Image.open(os.path.join(out_dir, "strip.bmp")).getpixel((5, 5)) != (255, 255, 255):
    failures.append("strip holder corner is not the bright inverted holder")

print("\n".join(failures) or f"{films} film windows and {empties} empty slot as drawn")
sys.exit(1 if failures else 0)
