#!/usr/bin/python3
"""Runs the module's file tests through Wine in OUTDIR, then reads what they
left with Pillow: the shading dump must decode to the shading lines, and the
captured debug box becomes a PNG picture.

    check_files.py WINE_RUN TEST_EXE OUTDIR
"""
import os
import subprocess
import sys

from PIL import Image

wine_run, program, outdir = sys.argv[1:4]
os.makedirs(outdir, exist_ok=True)
for old in ("calibrate.bmp", "calibrate.lines", "debug_box.bmp", "debug_box.png"):
    if os.path.exists(os.path.join(outdir, old)):
        os.remove(os.path.join(outdir, old))

tests = ["Files.ShadingDumpIsABitmapOfTheLinesTheDataHolds"]
if os.environ.get("DISPLAY"):
    tests.append("Failures/DebugBoxes.ShowThePartsTexts/UnknownStatus")
run = subprocess.run([wine_run, program, "--gtest_filter=" + ":".join(tests)], cwd=outdir,
                     capture_output=True, text=True, timeout=240)
print(run.stdout[-2000:], end="")
failed = run.returncode != 0

lines = open(os.path.join(outdir, "calibrate.lines"), "rb").read()
image = Image.open(os.path.join(outdir, "calibrate.bmp"))
line_length, width, height = 15, 5, 3
if image.size != (width, height) or image.mode != "RGB":
    print("shading dump: size", image.size, "mode", image.mode)
    failed = True
else:
    for y in range(height):
        for x in range(width):
            at = y * line_length + 3 * x
            # The bytes go to the file as they come: blue, green, red.
            want = (lines[at + 2], lines[at + 1], lines[at])
            if image.getpixel((x, y)) != want:
                print("shading dump: pixel", (x, y), image.getpixel((x, y)), "want", want)
                failed = True
    if image.info.get("dpi") and round(image.info["dpi"][0]) != 600:
        print("shading dump: dpi", image.info["dpi"])
        failed = True

box = os.path.join(outdir, "debug_box.bmp")
if os.path.exists(box):
    Image.open(box).save(os.path.join(outdir, "debug_box.png"))
    print("wrote", os.path.join(outdir, "debug_box.png"))
elif os.environ.get("DISPLAY"):
    print("missing capture", box)
    failed = True
sys.exit(1 if failed else 0)
