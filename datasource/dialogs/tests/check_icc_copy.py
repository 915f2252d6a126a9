#!/usr/bin/python3
"""Has the test program write a profile copy through UIccProfile::Write and
opens it with LittleCMS (PIL's ImageCms): description, manufacturer and model
must read as the profile the test built.

    check_icc_copy.py WINE_RUN TEST_EXE OUTDIR
"""
import os
import subprocess
import sys

from PIL import ImageCms

wine_run, program, outdir = sys.argv[1:4]
os.makedirs(outdir, exist_ok=True)
target = os.path.join(outdir, "copy.icm")
if os.path.exists(target):
    os.remove(target)
env = dict(os.environ, VESK_ICC_OUT="copy.icm")
run = subprocess.run([wine_run, program, "--gtest_filter=IccProfile.WriteCopyForOutsideReader"],
                     cwd=outdir, env=env, capture_output=True, text=True, timeout=120)
print(run.stdout[-2000:], end="")
if run.returncode != 0 or not os.path.exists(target):
    print("the test program wrote no copy")
    sys.exit(1)

profile = ImageCms.getOpenProfile(target)
found = {
    "description": ImageCms.getProfileDescription(profile).strip(),
    "manufacturer": ImageCms.getProfileManufacturer(profile).strip(),
    "model": ImageCms.getProfileModel(profile).strip(),
}
expected = {"description": "Glossy RGB", "manufacturer": "Inkmaker", "model": "Jet 100"}
print("read", found)
sys.exit(0 if found == expected else 1)
