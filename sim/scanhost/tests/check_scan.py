#!/usr/bin/python3
"""make scan as a user runs it, inside the running test session: once with
the pattern, once with a picture on the glass, once with the data source's
windows and its Scan button pressed (UI=1 without a display of the user's),
once with its Exit button pressed instead. Pillow reads the BMP and TIFF
files, whose names must say the mode and resolution of the image in them. The
picture scan covers the whole picture from the bed's top-left corner and is
compared with the picture averaged over 2 x 2 pixels (300 dpi picture, 150
dpi scan, the scanner's rounded mean) through the default colour job's tone:
master gamma 1.5, then each channel's highlight 210 (the data source's
levels). The tables are built at the scanner's depth in single precision, so
a level or two apart from this 8-bit double-precision model is allowed.

    check_scan.py SCAN_SH BUILD_DIR OUTDIR
"""
import os
import shutil
import subprocess
import sys

from PIL import Image, ImageDraw, ImageFilter

from slot_prefix import use_slot_prefix

scan_sh, build, outdir = sys.argv[1:4]
failures = []

# The frame veskscan sets: 0.5 to 4.5 inches across, 0.5 to 3.5 down.
FRAME = (0.5, 0.5, 4.5, 3.5)
PICTURE_DPI = 300
SCAN_DPI = 150


MODE_NAMES = {'RGB': 'color', 'L': 'gray', '1': 'lineart'}


def scan(folder, *options):
    shutil.rmtree(folder, ignore_errors=True)
    run = subprocess.run(['bash', scan_sh, build, '--in-session', '--dpi', str(SCAN_DPI), '--out', folder] +
                         list(options), capture_output=True, text=True, timeout=240)
    if run.returncode != 0:
        failures.append('scan %s failed: %s %s' % (options, run.stdout, run.stderr))
        return []
    if any(not line.strip() for line in run.stdout.splitlines()):
        failures.append('scan %s printed an empty line: %r' % (options, run.stdout))
    paths = [line.strip() for line in run.stdout.splitlines() if line.startswith('  /')]
    for path in paths:
        if not os.path.isfile(path):
            failures.append('%s was announced but not written' % path)
        elif not path.endswith('.png'):
            # Named by what is in it: scan-MODE-DPI.
            image = Image.open(path)
            dpi = round(image.info.get('dpi', (0, 0))[0])
            want = 'scan-%s-%d' % (MODE_NAMES.get(image.mode, image.mode), dpi)
            if os.path.splitext(os.path.basename(path))[0] != want:
                failures.append('%s holds a %s image at %d dpi' % (path, image.mode, dpi))
    return paths


def default_tone():
    """The default colour job's table: master gamma 1.5 (entries
    trunc(256 (i / 255)^(1 / 1.5))), then the channel's highlight 210
    (trunc(256 i / 210)), both 255 at the top."""
    def curve(i, gamma, highlight):
        if i <= 0:
            return 0
        if i >= highlight:
            return 255
        return min(255, int(256 * (i / highlight) ** (1 / gamma)))
    return [curve(curve(i, 1.5, 255), 1.0, 210) for i in range(256)]


def glass_view(picture, factor):
    """The scanner's view of the picture: the rounded mean of each factor x
    factor block, per channel."""
    w, h = picture.size[0] // factor, picture.size[1] // factor
    src = picture.load()
    out = Image.new('RGB', (w, h))
    px = out.load()
    n = factor * factor
    for y in range(h):
        for x in range(w):
            sums = [0, 0, 0]
            for j in range(factor):
                for i in range(factor):
                    p = src[x * factor + i, y * factor + j]
                    for c in range(3):
                        sums[c] += p[c]
            px[x, y] = tuple((v + n // 2) // n for v in sums)
    return out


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

# The data source starts from the default job: the prefix's settings file is
# put aside for the test and back afterwards. The prefix is the test slot's.
settings = os.path.join(use_slot_prefix(scan_sh), 'drive_c', 'windows', 'velora32.ini')
kept = settings + '.check_scan'
if os.path.exists(settings):
    shutil.move(settings, kept)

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
tone = default_tone()
expected = glass_view(source, PICTURE_DPI // SCAN_DPI).point(tone * 3)
for path in files:
    scanned = Image.open(path).convert('RGB')
    if scanned.size != expected.size:
        failures.append('%s: size %s, want %s' % (path, scanned.size, expected.size))
        continue
    d = differences(scanned, expected)
    mean = sum(d) / len(d)
    p99 = d[int(len(d) * 0.99)]
    print('%s: mean difference %.2f, 99th percentile %d, largest %d' % (path, mean, p99, d[-1]))
    if mean > 0.5 or p99 > 2:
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

# UI=1 and Exit: no file, no failure.
exit_files = scan(os.path.join(outdir, 'exit'), '--ui', '--press-exit')
if [f for f in exit_files if not f.endswith('.png')]:
    failures.append('Exit saved %s' % exit_files)
if os.path.isdir(os.path.join(outdir, 'exit')):
    left = [f for f in os.listdir(os.path.join(outdir, 'exit')) if f.startswith('scan-')]
    if left:
        failures.append('Exit left %s' % left)

if os.path.exists(settings):
    os.remove(settings)
if os.path.exists(kept):
    shutil.move(kept, settings)

for f in failures:
    print('FAIL:', f)
print('%d failures' % len(failures))
sys.exit(1 if failures else 0)
