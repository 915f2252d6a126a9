#!/usr/bin/python3
"""Runs the screenshot program through Wine in OUTDIR and turns the BMP
captures NAMES it writes into PNG pictures there.

    screenshots.py WINE_RUN SCREENSHOTS_EXE OUTDIR NAME...
Exit code 77 (skipped) without a display.
"""
import glob
import os
import subprocess
import sys

wine_run, program, outdir = sys.argv[1:4]
names = sys.argv[4:]
if not os.environ.get("DISPLAY"):
    print("no display")
    sys.exit(77)
os.makedirs(outdir, exist_ok=True)
for old in glob.glob(os.path.join(outdir, "*.bmp")) + glob.glob(os.path.join(outdir, "*.png")):
    os.remove(old)

run = subprocess.run([wine_run, program], cwd=outdir, capture_output=True, text=True, timeout=120)
print(run.stdout, end="")
failed = run.returncode != 0
for name in names:
    bmp = os.path.join(outdir, name + ".bmp")
    png = os.path.join(outdir, name + ".png")
    if not os.path.exists(bmp):
        print("missing capture", bmp)
        failed = True
        continue
    if subprocess.run(["convert", bmp, png]).returncode != 0 or not os.path.exists(png):
        print("could not convert", bmp)
        failed = True
        continue
    os.remove(bmp)
    print("wrote", png)
sys.exit(1 if failed else 0)
