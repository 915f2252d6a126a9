#!/usr/bin/python3
"""Runs the device test of the class driver in the running test session: the
prefix's scanner file gets a scanner on the ISA card, the kernel stand-ins and
the card's miniport are started as the system starts them (kernel-standins
up), the test program opens "\\\\.\\KEMRANT", and everything is put back.

    run_device_test.py WINE_RUN KERNEL_STANDINS BUILD_DIR TEST_PROGRAM
"""
import os
import subprocess
import sys

wine_run, standins, build, program = sys.argv[1:5]
MINIPORT = "VESKZR27"
# The prefix and display of the test's slot, the ones wine-run runs the
# test program in.
slot = subprocess.run(["bash", "-c", 'source "$0" && echo "$WINEPREFIX" && echo "${DISPLAY:-}"',
                       os.path.join(os.path.dirname(os.path.abspath(wine_run)), "slot.sh")],
                      capture_output=True, text=True, check=True).stdout.split("\n")
os.environ["WINEPREFIX"] = slot[0]
if len(slot) > 1 and slot[1]:
    os.environ["DISPLAY"] = slot[1]
os.environ["WINEARCH"] = "win32"

ini = subprocess.run(["winepath", "-u", "C:\\windows\\vesksim.ini"], capture_output=True, text=True).stdout.strip()
saved = None
if os.path.isfile(ini):
    with open(ini, "rb") as f:
        saved = f.read()
with open(ini, "w", newline="") as f:
    f.write("[Card]\r\nTransport=isa\r\nProduct=Dorvan D-52\r\n")
try:
    up = subprocess.run([standins, "up", build, MINIPORT], capture_output=True, text=True, timeout=300)
    if up.returncode != 0:
        print("the drivers did not start:", up.stderr)
        result = 1
    else:
        result = subprocess.run([wine_run, program], timeout=300).returncode
finally:
    subprocess.run([standins, "down", MINIPORT], capture_output=True, timeout=300)
    if saved is None:
        os.remove(ini)
    else:
        with open(ini, "wb") as f:
            f.write(saved)
sys.exit(result)
