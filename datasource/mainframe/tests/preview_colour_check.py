#!/usr/bin/python3
"""Runs the preview screenshot program through Wine in OUTDIR, turns its BMP
captures into PNG pictures, and compares the colour-matched preview it wrote
(matched.bin) with LittleCMS's transicc converting the plain preview
(preview.bin, after the scanner's default gamma step) from the input profile
(sRGB) to the monitor profile (AdobeRGB).

    preview_colour_check.py WINE_RUN PROGRAM OUTDIR NAME...

Tolerance: 1 level of 255 against transicc's unrounded value, 2 when a gamma
step (rounded to whole levels first) comes before the transform.
"""
import glob
import os
import subprocess
import sys

ICC = "/usr/share/color/icc/"
ADOBE = ICC + "colord/AdobeRGB1998.icc"
SRGB = ICC + "sRGB.icc"


def transicc(values):
    text = "\n".join(" ".join("%d" % v for v in row) for row in values) + "\n"
    out = subprocess.run(["transicc", "-i" + SRGB, "-o" + ADOBE, "-t0", "-n"],
                         input=text, capture_output=True, text=True, check=True).stdout
    rows = [[float(v) for v in line.split()] for line in out.splitlines() if line.strip()]
    return [r for r in rows if r]


def run_program(wine_run, program, outdir, names):
    """Runs the program in an emptied OUTDIR and turns its BMP captures into
    PNG pictures; false when it failed or a capture is missing."""
    os.makedirs(outdir, exist_ok=True)
    for old in glob.glob(os.path.join(outdir, "*")):
        os.remove(old)
    run = subprocess.run([wine_run, program], cwd=outdir, capture_output=True, text=True, timeout=280)
    print(run.stdout, end="")
    ok = run.returncode == 0
    for name in names:
        bmp = os.path.join(outdir, name + ".bmp")
        png = os.path.join(outdir, name + ".png")
        if not os.path.exists(bmp) or subprocess.run(["convert", bmp, png]).returncode != 0:
            print("missing capture", name)
            ok = False
            continue
        os.remove(bmp)
        print("wrote", png)
    return ok


def compare_with_transicc(plain, matched, gamma, label):
    """Compares matched RGB bytes with transicc converting the plain bytes
    after the gamma step."""
    if len(plain) != len(matched) or len(plain) % 3:
        print("sizes differ: %d %d" % (len(plain), len(matched)))
        return False
    if gamma != 1.0:
        plain = bytes(int(255 * (v / 255) ** (1 / gamma) + 0.5) for v in plain)
    # Each distinct input colour once.
    colours = sorted(set(tuple(plain[i:i + 3]) for i in range(0, len(plain), 3)))
    expected = dict(zip(colours, transicc(colours)))
    tolerance = 1 if gamma == 1.0 else 2
    worst, where = 0.0, None
    for i in range(0, len(plain), 3):
        want = expected[tuple(plain[i:i + 3])]
        for got, e in zip(matched[i:i + 3], want):
            d = abs(got - min(max(e, 0), 255))
            if d > worst:
                worst, where = d, i // 3
    ok = worst <= tolerance
    print("%s: %d pixels, worst %.2f at pixel %s, tolerance %d %s"
          % (label, len(plain) // 3, worst, where, tolerance, "ok" if ok else "FAIL"))
    return ok


def main():
    wine_run, program, outdir = sys.argv[1:4]
    names = sys.argv[4:]
    if not os.environ.get("DISPLAY"):
        print("no display")
        return 77
    failed = not run_program(wine_run, program, outdir, names)
    if not os.path.exists(os.path.join(outdir, "matched.bin")):
        print("no matched preview written")
        return 1
    plain = open(os.path.join(outdir, "preview.bin"), "rb").read()
    matched = open(os.path.join(outdir, "matched.bin"), "rb").read()
    gamma = float(open(os.path.join(outdir, "gamma.txt")).read())
    ok = compare_with_transicc(plain, matched, gamma, "matched preview")
    return 1 if failed or not ok else 0


if __name__ == "__main__":
    sys.exit(main())
