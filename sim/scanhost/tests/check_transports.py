#!/usr/bin/python3
"""make scan TRANSPORT=... inside the running test session: a picture on the
glass scanned through each transport must give the same image files as the
scan over the Still Image stand-in (the BMP byte for byte, the TIFF pixel for
pixel), and the prefix must be left as it was: its scanner file, win.ini and
the program's Wine settings.

    check_transports.py SCAN_SH BUILD_DIR OUTDIR
"""
import os
import shutil
import subprocess
import sys

from PIL import Image

from slot_prefix import use_slot_prefix

scan_sh, build, outdir = sys.argv[1:4]
failures = []
use_slot_prefix(scan_sh)
TRANSPORTS = ['aspi', 'network']


def windows_file(name):
    run = subprocess.run(['winepath', '-u', 'C:\\windows\\' + name], capture_output=True, text=True)
    return run.stdout.strip()


def contents(path):
    if not os.path.isfile(path):
        return None
    with open(path, 'rb') as f:
        return f.read()


def app_defaults():
    run = subprocess.run(['wine', 'reg', 'query', 'HKCU\\Software\\Wine\\AppDefaults\\veskscan.exe', '/s'],
                         capture_output=True, text=True, env=dict(os.environ, WINEDEBUG='-all'))
    return run.stdout if run.returncode == 0 else ''


def prefix_state():
    return {name: contents(windows_file(name)) for name in ('vesksim.ini', 'win.ini', 'system32\\wnaspi32.dll')}


def scan(transport, glass):
    folder = os.path.join(outdir, transport)
    shutil.rmtree(folder, ignore_errors=True)
    run = subprocess.run(['bash', scan_sh, build, '--in-session', '--transport', transport, '--dpi', '100',
                          '--mode', 'color', '--glass', glass, '--out', folder],
                         capture_output=True, text=True, timeout=240)
    if run.returncode != 0:
        failures.append('TRANSPORT=%s failed: %s %s' % (transport, run.stdout, run.stderr))
        return None
    if 'Scanned through %s ' % transport not in run.stdout:
        failures.append('TRANSPORT=%s does not say its transport: %s' % (transport, run.stdout))
    return folder


os.makedirs(outdir, exist_ok=True)
# A picture with detail in every pixel, so that any transport that loses or
# moves a byte shows.
glass = os.path.join(outdir, 'glass.bmp')
picture = Image.effect_noise((700, 500), 90).convert('RGB')
picture = Image.merge('RGB', (picture.getchannel(0), picture.getchannel(1).rotate(90, expand=False),
                              picture.getchannel(2).transpose(Image.FLIP_LEFT_RIGHT)))
picture.save(glass)

before = prefix_state()
defaults_before = app_defaults()
reference = scan('sti', glass)
for transport in TRANSPORTS:
    folder = scan(transport, glass)
    if folder is None or reference is None:
        continue
    bmp = 'scan-color-100.bmp'
    if contents(os.path.join(folder, bmp)) != contents(os.path.join(reference, bmp)):
        failures.append('TRANSPORT=%s: %s differs from the Still Image scan' % (transport, bmp))
    tif = [Image.open(os.path.join(f, 'scan-color-100.tif')).convert('RGB') for f in (folder, reference)]
    if tif[0].size != tif[1].size or tif[0].tobytes() != tif[1].tobytes():
        failures.append('TRANSPORT=%s: the TIFF differs from the Still Image scan' % transport)
    after = prefix_state()
    for name in before:
        if after[name] != before[name]:
            failures.append('TRANSPORT=%s left C:\\windows\\%s changed' % (transport, name))
    if app_defaults() != defaults_before:
        failures.append('TRANSPORT=%s left the program\'s Wine settings changed' % transport)

bad = subprocess.run(['bash', scan_sh, build, '--in-session', '--transport', 'floppy'], capture_output=True, text=True)
if bad.returncode != 2 or 'TRANSPORT is' not in bad.stderr:
    failures.append('an unknown TRANSPORT is not refused: %d %s' % (bad.returncode, bad.stderr))

for f in failures:
    print('FAIL:', f)
print('%d failures' % len(failures))
sys.exit(1 if failures else 0)
