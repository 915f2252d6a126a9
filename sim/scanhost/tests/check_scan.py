#!/usr/bin/python3
"""make scan as a user runs it, inside the running test session: once with
the pattern, once with a picture on the glass, once with the data source's
windows and its Scan button pressed (UI=1 without a display of the user's). Pillow reads the BMP and TIFF
files; the picture scan is compared with the picture cut to the scan frame and
averaged over 2 x 2 pixels (300 dpi picture, 150 dpi scan), allowing a few
levels for the data source's default processing.

    check_scan.py SCAN_SH BUILD_DIR OUTDIR
"""
import os
import shutil
import subprocess
import sys

from PIL import Image, ImageDraw, ImageFilter

scan_sh, build, outdir = sys.argv[1:4]
failures = []

# The frame veskscan sets: 0.5 to 4.5 inches across, 0.5 to 3.5 down.
FRAME = (0.5, 0.5, 4.5, 3.5)
PICTURE_DPI = 300
SCAN_DPI = 150


def scan(folder, *options):
    shutil.rmtree(folder, ignore_errors=True)
    run = subprocess.run(['bash', scan_sh, build, '--in-session', '--dpi', str(SCAN_DPI), '--out', folder] +
                         list(options), capture_output=True, text=True, timeout=240)
    if run.returncode != 0:
        failures.append('scan %s failed: %s %s' % (options, run.stdout, run.stderr))
        return []
    paths = [line.strip() for line in run.stdout.splitlines() if line.startswith('  /')]
    for path in paths:
        if not os.path.isfile(path):
            failures.append('%s was announced but not written' % path)
    return paths


def picture():
    """Smooth gradients with a soft disc: no edge that a sharpening or
    resampling step could turn into a large difference."""
    w, h = 1500, 1200
    base = Image.new('RGB', (w, h))
    px = base.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = (x * 255 // w, y * 255 // h, (x + y) * 255 // (w + h))
    disc = Image.new('L', (w, h), 0)
    ImageDraw.Draw(disc).ellipse((450, 300, 1050, 900), fill=255)
    disc = disc.filter(ImageFilter.GaussianBlur(40))
    return Image.composite(Image.new('RGB', (w, h), (230, 40, 60)), base, disc)


def differences(scanned, expected):
    return sorted(abs(a - b) for p, q in zip(scanned.getdata(), expected.getdata()) for a, b in zip(p, q))


os.makedirs(outdir, exist_ok=True)

# The pattern (no GLASS): both files, same pixels.
files = scan(os.path.join(outdir, 'pattern'))
if len(files) == 2:
    bmp, tif = (Image.open(f).convert('RGB') for f in files)
    width = int((FRAME[2] - FRAME[0]) * SCAN_DPI)
    height = int((FRAME[3] - FRAME[1]) * SCAN_DPI)
    if bmp.size != (width, height) or tif.size != (width, height):
        failures.append('pattern scan sizes %s %s, want %s' % (bmp.size, tif.size, (width, height)))
    if list(bmp.getdata()) != list(tif.getdata()):
        failures.append('the pattern BMP and TIFF differ')
elif not failures:
    failures.append('the pattern scan announced %s' % files)

# A picture on the glass.
source = picture()
glass = os.path.join(outdir, 'glass.bmp')
source.save(glass)
files = scan(os.path.join(outdir, 'picture'), '--glass', glass)
box = tuple(int(v * PICTURE_DPI) for v in FRAME)
expected = source.crop(box).reduce(PICTURE_DPI // SCAN_DPI)
for path in files:
    scanned = Image.open(path).convert('RGB')
    if scanned.size != expected.size:
        failures.append('%s: size %s, want %s' % (path, scanned.size, expected.size))
        continue
    d = differences(scanned, expected)
    mean = sum(d) / len(d)
    p99 = d[int(len(d) * 0.99)]
    print('%s: mean difference %.2f, 99th percentile %d, largest %d' % (path, mean, p99, d[-1]))
    if mean > 1.0 or p99 > 3:
        failures.append('%s: differs from the picture by %.2f on average, %d at the 99th percentile'
                        % (path, mean, p99))
if len(files) != 2 and not failures:
    failures.append('the picture scan announced %s' % files)

# UI=1: the Scan button's image in the BMP, the pattern as without the
# windows, and a picture of the screen with the data source's windows on it.
ui_files = scan(os.path.join(outdir, 'ui'), '--ui')
if len(ui_files) == 3 and ui_files[2].endswith('ui-screen.png'):
    plain = Image.open(os.path.join(outdir, 'pattern', 'scan-color-%d.bmp' % SCAN_DPI)).convert('RGB')
    for path in ui_files[:2]:
        if list(Image.open(path).convert('RGB').getdata()) != list(plain.getdata()):
            failures.append('%s differs from the scan without the windows' % path)
    screen = Image.open(ui_files[2]).convert('RGB')
    if len(set(screen.getdata())) < 50:
        failures.append('%s shows no windows' % ui_files[2])
elif not failures:
    failures.append('the scan with the windows announced %s' % ui_files)

for f in failures:
    print('FAIL:', f)
print('%d failures' % len(failures))
sys.exit(1 if failures else 0)
