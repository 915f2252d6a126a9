#!/usr/bin/python3
"""Runs the proof's save through Wine (the real engine and file writer), then
decodes the BMP and TIFF files with Pillow and tiffinfo and compares their
pixels with the proof the program shows.

    proof_readers.py WINE_RUN PROOF_ENGINE_TESTS_EXE OUTDIR
"""
import glob
import os
import subprocess
import sys

from PIL import Image

wine_run, program, outdir = sys.argv[1:4]
os.makedirs(outdir, exist_ok=True)
for old in glob.glob(os.path.join(outdir, "*")):
    os.remove(old)

env = dict(os.environ, PROOF_READER_FILES="1")
run = subprocess.run([wine_run, program, "--gtest_filter=ProofEngine.SavedFilesForOutsideReaders"],
                     cwd=outdir, env=env, capture_output=True, text=True, timeout=240)
print(run.stdout, end="")
if run.returncode != 0:
    print(run.stderr, end="")
    sys.exit(1)

failed = False
expected = Image.open(os.path.join(outdir, "expected.ppm")).convert("RGB")
for name in ("proof.bmp", "proof.tif"):
    path = os.path.join(outdir, name)
    if not os.path.exists(path):
        print("missing", path)
        failed = True
        continue
    image = Image.open(path).convert("RGB")
    if image.size != expected.size:
        print(name, "size", image.size, "expected", expected.size)
        failed = True
        continue
    wrong = sum(1 for a, b in zip(image.getdata(), expected.getdata()) if a != b)
    print(name, image.size, "differing pixels:", wrong)
    failed = failed or wrong != 0
    if name.endswith(".tif"):
        info = subprocess.run(["tiffinfo", path], capture_output=True, text=True)
        width = "Image Width: %d Image Length: %d" % expected.size
        if info.returncode != 0 or width not in info.stdout:
            print(info.stdout, info.stderr)
            failed = True
sys.exit(1 if failed else 0)
