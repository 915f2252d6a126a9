#!/usr/bin/python3
"""Runs the real-path proof program through Wine in OUTDIR, turns its BMP
captures into PNG pictures, decodes the proof files it saved with Pillow and
tiffinfo and compares them with the image they must hold (expected.ppm), and
compares each colour-matched proof (proof_MODE.bin) with transicc converting
the plain frame (plain_MODE.bin), as preview_colour_check.py does for the
preview.

    proof_real_path_check.py WINE_RUN PROGRAM OUTDIR NAME...
"""
import os
import subprocess
import sys

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from preview_colour_check import compare_with_transicc, run_program  # noqa: E402


def check_saved(outdir):
    expected = Image.open(os.path.join(outdir, "expected.ppm")).convert("RGB")
    ok = True
    for name in ("proof_saved.bmp", "proof_saved.tif"):
        path = os.path.join(outdir, name)
        if not os.path.exists(path):
            print("missing", name)
            ok = False
            continue
        image = Image.open(path)
        print(name, image.format, image.mode, image.size)
        image = image.convert("RGB")
        if image.size != expected.size:
            print(name, "size", image.size, "expected", expected.size)
            ok = False
            continue
        wrong = sum(1 for a, b in zip(image.getdata(), expected.getdata()) if a != b)
        print(name, "differing pixels:", wrong)
        ok = ok and wrong == 0
        if name.endswith(".tif"):
            info = subprocess.run(["tiffinfo", path], capture_output=True, text=True)
            size = "Image Width: %d Image Length: %d" % expected.size
            if info.returncode != 0 or size not in info.stdout or "Samples/Pixel: 3" not in info.stdout:
                print(info.stdout, info.stderr)
                ok = False
    return ok


def check_matched(outdir, name):
    plain = open(os.path.join(outdir, "plain_%s.bin" % name), "rb").read()
    matched = open(os.path.join(outdir, "proof_%s.bin" % name), "rb").read()
    gamma = float(open(os.path.join(outdir, "gamma.txt")).read())
    return compare_with_transicc(plain, matched, gamma, "matched %s proof" % name)


def main():
    wine_run, program, outdir = sys.argv[1:4]
    names = sys.argv[4:]
    if not os.environ.get("DISPLAY"):
        print("no display")
        return 77
    ok = run_program(wine_run, program, outdir, names)
    checks = [lambda: check_saved(outdir)] + [lambda m=m: check_matched(outdir, m) for m in ("rgb", "cmyk")]
    for check in checks:
        try:
            ok = check() and ok
        except OSError as e:
            print(e)
            ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
