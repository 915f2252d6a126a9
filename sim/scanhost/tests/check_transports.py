#!/usr/bin/python3
"""make scan TRANSPORT=... inside the running test session: a picture on the
glass scanned through each transport must give the same image files as the
scan over the Still Image stand-in (the BMP byte for byte, the TIFF pixel for
pixel), and the prefix must be left as it was: its scanner file, win.ini,
the system's port driver, the Wine settings of the program and of the
driver processes, the Still Image driver's files, device registration and
class driver service, the USB module and the driver's ini, with no driver
service of the NT device chain left behind.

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
TRANSPORTS = ['aspi', 'network', 'usd', 'isa', 'pci', 'usb']
USD_KEYS = ['HKLM\\System\\CurrentControlSet\\Services\\scsiscan',
            'HKLM\\System\\CurrentControlSet\\Control\\Class\\{6bdd1fc6-810f-11d0-bec7-08002be2092f}\\0000',
            'HKCR\\CLSID\\{C0E0CAD1-AEDD-11D3-A05F-0000E840B4B9}']


def wine(*args):
    """The output of a Wine program of the prefix."""
    run = subprocess.run(['wine'] + list(args), capture_output=True, text=True, errors='replace',
                         env=dict(os.environ, WINEDEBUG='-all'))
    return run.stdout


WINDOWS = subprocess.run(['winepath', '-u', 'C:\\windows'], capture_output=True, text=True).stdout.strip()


def contents(path):
    if not os.path.isfile(path):
        return None
    with open(path, 'rb') as f:
        return f.read()


def registry(key):
    run = subprocess.run(['wine', 'reg', 'query', key, '/s'],
                         capture_output=True, text=True, env=dict(os.environ, WINEDEBUG='-all'))
    return run.stdout if run.returncode == 0 else ''


def app_defaults():
    """The Wine settings of the program and of the prefix's driver processes
    (each look is one Wine program: they are slow in a loaded session)."""
    kept, keep = [], False
    for line in wine('reg', 'query', 'HKCU\\Software\\Wine\\AppDefaults', '/s').splitlines():
        if line.startswith('HKEY_'):
            keep = any('\\AppDefaults\\' + p in line for p in ('veskscan.exe', 'winedevice.exe'))
        if keep:
            kept.append(line)
    return kept


def prefix_state():
    files = ('vesksim.ini', 'win.ini', 'system32/wnaspi32.dll', 'system32/drivers/scsiport.sys',
             'system32/drivers/KEMRANT.SYS', 'system32/KEMRANT.DLL', 'system32/drivers/VESKZR27.SYS',
             'system32/drivers/dtc328x.SYS', 'system32/VESKUSD.DLL', 'inf/VESKUSD.INF',
             'system32/drivers/scsiscan.sys', 'veskdrv.ini', 'JW5000FU.DLL')
    state = {name: contents(os.path.join(WINDOWS, name)) for name in files}
    state.update({key: registry(key) for key in USD_KEYS})
    return state


def services():
    """The NT device chain's driver services the prefix knows."""
    text = wine('cmd', '/c', 'sc query KEMRANT & sc query VESKZR27 & sc query dtc328x')
    return sorted(line.split(':', 1)[1].strip() for line in text.splitlines() if line.startswith('SERVICE_NAME'))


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
services_before = services()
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
            failures.append('TRANSPORT=%s left %s changed' % (transport, name))
    if app_defaults() != defaults_before:
        failures.append('TRANSPORT=%s left the program\'s Wine settings changed' % transport)
    if services() != services_before:
        failures.append('TRANSPORT=%s left driver services %s (before: %s)' % (transport, services(), services_before))

bad = subprocess.run(['bash', scan_sh, build, '--in-session', '--transport', 'floppy'], capture_output=True, text=True)
if bad.returncode != 2 or 'TRANSPORT is' not in bad.stderr:
    failures.append('an unknown TRANSPORT is not refused: %d %s' % (bad.returncode, bad.stderr))

for f in failures:
    print('FAIL:', f)
print('%d failures' % len(failures))
sys.exit(1 if failures else 0)
