#!/usr/bin/python3
"""Runs a test program under Wine on a private 8-bit palette display.

    palette_screen.py PREFIX PROGRAM.EXE [ARGS...]

The display and the Wine prefix (made on first use) are the run's own, so
the test session's Wine server and its true-colour display are not touched.
Exit code 77 (skipped) when Xvfb or Wine is missing.
"""
import os
import shutil
import subprocess
import sys

prefix, program = sys.argv[1:3]
arguments = sys.argv[3:]
if not shutil.which("Xvfb") or not shutil.which("wine"):
    print("no Xvfb or Wine")
    sys.exit(77)

# Xvfb picks a free display number and writes it to the pipe.
read_end, write_end = os.pipe()
xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", "1024x768x8"],
                        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
os.close(write_end)
status = 1
env = dict(os.environ)
try:
    with os.fdopen(read_end) as f:
        display = f.readline().strip()
    if not display:
        print("palette_screen: Xvfb did not start")
        sys.exit(1)
    env.update(DISPLAY=":" + display, WINEPREFIX=os.path.abspath(prefix), WINEARCH="win32",
               WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    ready = os.path.join(prefix, ".ready")
    if not os.path.exists(ready):
        shutil.rmtree(prefix, ignore_errors=True)
        quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        subprocess.run(["wineboot", "-i"], timeout=300, **quiet)
        # A colour map of Wine's own, so that realised palettes get all of
        # the display's 256 entries.
        for value, data in (("Managed", "N"), ("PrivateColorMap", "Y")):
            subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", value, "/d", data, "/f"],
                           timeout=120, **quiet)
        subprocess.run(["wineserver", "-w"], timeout=120, **quiet)
        open(ready, "w").close()
    run = subprocess.run(["wine", program] + arguments, env=env, capture_output=True, text=True, timeout=300)
    print(run.stdout, end="")
    print(run.stderr, end="", file=sys.stderr)
    status = run.returncode
    # Wine can crash in its own process exit after a full pass.
    if status >= 128 and "[  PASSED  ]" in run.stdout and "[  FAILED  ]" not in run.stdout:
        status = 0
    if "[  SKIPPED ]" in run.stdout and "[  PASSED  ] 0 tests" in run.stdout:
        print("palette_screen: every test skipped")
        status = 1
finally:
    subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    xvfb.kill()
    xvfb.wait()
sys.exit(status)
