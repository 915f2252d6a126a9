#!/usr/bin/python3
"""Runs colour_strip.exe through Wine and compares its transforms of a
4096-colour strip with LittleCMS's transicc on the same profiles and intent.

    compare_transicc.py WINE_RUN COLOUR_STRIP_EXE OUTDIR

Tolerances (worst channel of any colour, against transicc's unrounded value):
  8-bit RGB and CMYK outputs: 1 level of 255;
  8-bit Lab output: 1 level (L in 255ths of 100, a and b in units);
  16-bit RGB output: 16 of 65535.
The engine rounds through 16-bit ICM colours and, for a three-profile chain,
a 16-bit CMYK intermediate; transicc computes in floating point.
"""
import os
import struct
import subprocess
import sys

ICC = "/usr/share/color/icc/"
SRGB = ICC + "sRGB.icc"
ADOBE = ICC + "colord/AdobeRGB1998.icc"
CMYK = ICC + "ghostscript/default_cmyk.icc"

TOL_8 = 1
TOL_16 = 16


def strip():
    """Colour i: red slowest, 16 levels per channel (as colour_strip.cpp)."""
    return [(17 * (i >> 8 & 15), 17 * (i >> 4 & 15), 17 * (i & 15)) for i in range(4096)]


def transicc(src, dst, intent, values):
    text = "\n".join(" ".join("%.6f" % v for v in row) for row in values) + "\n"
    out = subprocess.run(["transicc", "-i" + src, "-o" + dst, "-t%d" % intent, "-n"],
                         input=text, capture_output=True, text=True, check=True).stdout
    rows = [[float(v) for v in line.split()] for line in out.splitlines() if line.strip()]
    rows = [r for r in rows if r]
    if len(rows) != len(values):
        raise RuntimeError("transicc gave %d rows for %d" % (len(rows), len(values)))
    return rows


def read_samples(path, channels, sample):
    data = open(path, "rb").read()
    if sample == 1:
        flat = list(data)
    else:
        flat = list(struct.unpack("<%dH" % (len(data) // 2), data))
    if len(flat) != 4096 * channels:
        raise RuntimeError("%s: %d samples" % (path, len(flat)))
    return [flat[i * channels:(i + 1) * channels] for i in range(4096)]


def expected_cases():
    rgb = strip()
    cmyk_mid = transicc(ADOBE, CMYK, 1, rgb)
    return {
        # name: (channels, sample bytes, expected rows, tolerance)
        "kind0_srgb_to_adobe": (3, 1, [[v for v in r] for r in transicc(SRGB, ADOBE, 0, rgb)], TOL_8),
        "kind2_adobe_cmyk_srgb": (3, 1, transicc(CMYK, SRGB, 1, cmyk_mid), TOL_8),
        "kind4_srgb_to_lab": (3, 1, [[L * 255 / 100, a + 128, b + 128]
                                     for L, a, b in transicc(SRGB, "*Lab", 0, rgb)], TOL_8),
        # The library inverts CMYK so that 0 is full ink.
        "kind1_srgb_to_cmyk": (4, 1, [[255 - p * 255 / 100 for p in r]
                                      for r in transicc(SRGB, CMYK, 0, rgb)], TOL_8),
        "kind0_srgb_to_adobe_16": (3, 2, [[v * 257 for v in r] for r in transicc(SRGB, ADOBE, 0, rgb)], TOL_16),
    }


def main():
    wine_run, program, outdir = sys.argv[1:4]
    os.makedirs(outdir, exist_ok=True)
    for f in os.listdir(outdir):
        os.remove(os.path.join(outdir, f))
    win_outdir = "Z:" + os.path.abspath(outdir).replace("/", "\\")
    run = subprocess.run([wine_run, program, win_outdir], capture_output=True, text=True)
    if run.returncode != 0:
        print(run.stdout, run.stderr)
        print("colour_strip failed with %d" % run.returncode)
        return 1
    failed = False
    for name, (channels, sample, expected, tol) in expected_cases().items():
        got = read_samples(os.path.join(outdir, name + ".bin"), channels, sample)
        full = 255 if sample == 1 else 65535
        worst, where = 0.0, 0
        for i, (g, e) in enumerate(zip(got, expected)):
            for gv, ev in zip(g, e):
                d = abs(gv - min(max(ev, 0), full))
                if d > worst:
                    worst, where = d, i
        ok = worst <= tol
        failed |= not ok
        print("%-24s worst %.2f at colour %d (got %s, transicc %s) tolerance %d %s" % (
            name, worst, where, got[where], ["%.2f" % v for v in expected[where]], tol, "ok" if ok else "FAIL"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
