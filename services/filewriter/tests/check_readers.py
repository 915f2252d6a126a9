#!/usr/bin/python3
"""Runs the writer program through Wine, then decodes every file it wrote with
outside readers (libtiff's tiffinfo/tiffdump, libjpeg's djpeg, Pillow,
ImageMagick) and compares the pixels with the program's input.

    check_readers.py WINE_RUN WRITE_CASES_EXE OUTDIR
"""
import io
import math
import os
import re
import shutil
import subprocess
import sys

from PIL import Image

BMP, TIFF, PCX, PSD, TGA, JPEG = range(6)
BILEVEL, GRAY, INDEXED, RGB, CMYK, LAB = 0, 1, 2, 3, 4, 6
CHANNELS = {BILEVEL: 1, GRAY: 1, INDEXED: 1, RGB: 3, CMYK: 4, LAB: 3}

# Warnings the TIFF layout draws from libtiff; anything else fails the case.
EXPECTED_TIFF_WARNINGS = [
    r'Unknown field with tag 317 ',                      # Predictor without compression
    r'Unknown field with tag 3745[89] |Unknown field with tag 3746[01] ',   # private blocks
    r'ASCII value for tag "(ImageDescription|Model)" contains null byte',  # 48-byte texts
    r'ASCII value for tag "(ImageDescription|Model)" does not end in null byte',
    r'Incorrect count for "ColorMap"; tag ignored',      # 256-entry map beside 16-bit gray
    r'incorrect count for field "DotRange", expected 2, got 8',   # a pair per ink
]

# Lowest acceptable PSNR (dB) of a JPEG file of the smooth test image against
# its input, by quality (0 is the default, 3); quality 1 is the smallest file.
PSNR_BOUND = {
    GRAY: {0: 41.0, 1: 34.0, 2: 38.0, 3: 41.0, 4: 43.0, 5: 43.0},
    RGB: {0: 37.0, 1: 32.0, 2: 33.0, 3: 37.0, 4: 38.0, 5: 39.0},
}

failures = []


def fail(name, message):
    failures.append(f'{name}: {message}')


def windows_path(path):
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def high_bytes(data):
    return data[1::2]


def unpack_bits(data, width, height):
    row = (width + 7) // 8
    return bytes(255 if data[y * row + x // 8] & (0x80 >> (x % 8)) else 0
                 for y in range(height) for x in range(width))


def palette_rgb(pal):
    return [v for i in range(0, len(pal), 4) for v in (pal[i + 2], pal[i + 1], pal[i])]


def lab_tiff_stored8(data):
    out = bytearray(data)
    for i in range(0, len(out), 3):
        for c in (1, 2):
            out[i + c] = (min(out[i + c], 254) - 127) & 0xFF
    return bytes(out)


def image_magick(path, kind, depth=16, options=()):
    r = subprocess.run(['convert', path, *options, '-depth', str(depth), '-endian', 'LSB', kind + ':-'],
                       capture_output=True)
    return r.stdout if r.returncode == 0 else None


def check_tiff_tags(name, path, t, bps, w, h):
    r = subprocess.run(['tiffinfo', '-D', path], capture_output=True, text=True)
    if r.returncode != 0:
        fail(name, f'tiffinfo exit {r.returncode}: {r.stderr.strip()}')
    for line in r.stderr.splitlines():
        if not any(re.search(p, line) for p in EXPECTED_TIFF_WARNINGS):
            fail(name, f'unexpected libtiff message: {line}')

    dump = subprocess.run(['tiffdump', path], capture_output=True, text=True).stdout
    tags = {}
    for line in dump.splitlines():
        m = re.match(r'^(?:\w+ \((\d+)\)|(\d+) \(0x[0-9A-F]+\)) (\w+) \((\d)\) (\d+)<(.*)>$', line)
        if m:
            tags[int(m.group(1) or m.group(2))] = (int(m.group(4)), int(m.group(5)), m.group(6))
    spp = CHANNELS[t]
    photometric = {BILEVEL: 1, GRAY: 1, INDEXED: 3, RGB: 2, CMYK: 5, LAB: 8}[t]
    bpl = (w + 7) // 8 if bps == 1 else w * spp * bps // 8
    expected = {
        254: (4, 1, '0'), 256: (4, 1, str(w)), 257: (4, 1, str(h)),
        258: (3, spp, ' '.join([str(bps)] * spp)), 259: (3, 1, '1'), 262: (3, 1, str(photometric)),
        270: (2, 48, None), 272: (2, 48, None), 273: (4, 1, None), 277: (3, 1, str(spp)),
        278: (4, 1, str(h)), 279: (4, 1, str(bpl * h)), 282: (5, 1, '300'), 283: (5, 1, '200'),
        284: (3, 1, '1'), 296: (3, 1, '2'), 305: (2, 16, 'Vesk VeloraScan\\0'), 306: (2, 20, None),
        317: (3, 1, '1'),
        37458: (1, 300, None), 37459: (1, 3, '0xaa 0xbb 0xcc'), 37460: (1, 2, '00 00'), 37461: (1, 2, '00 00'),
    }
    if t in (BILEVEL, GRAY, INDEXED):
        expected[320] = (3, 3 * (2 if t == BILEVEL else 256), None)
    if t == CMYK:
        expected[336] = (3, 8, ' '.join([f'{(1 << bps) - 1} 0'] * 4))
    if sorted(tags) != sorted(expected):
        fail(name, f'tags {sorted(tags)} != {sorted(expected)}')
        return
    for tag, (ftype, count, value) in expected.items():
        got = tags[tag]
        if got[0] != ftype or got[1] != count or (value is not None and got[2] != value):
            fail(name, f'tag {tag}: {got} != {(ftype, count, value)}')
    if not re.match(r'^\d{4}:\d\d:\d\d \d\d:\d\d:\d\d\\0$', tags[306][2]):
        fail(name, f'DateTime {tags[306][2]}')
    if not tags[270][2].startswith('VESK-SCANNER-RECORD'):
        fail(name, f'ImageDescription {tags[270][2]}')


def decoded_pixels(name, path, fmt, t, bps, w, h):
    """The samples an outside reader gets, in the layout of the input."""
    if bps == 16 and fmt in (TIFF, PSD) and t != LAB:
        return image_magick(path, {GRAY: 'gray', RGB: 'rgb', CMYK: 'cmyk'}[t])
    if fmt == PSD and t == LAB:
        # Read as stored: no conversion out of Lab.
        return image_magick(path, 'rgb', bps, ('-set', 'colorspace', 'sRGB'))
    if fmt == PSD and t == BILEVEL:
        # Pillow reads PSD bitmaps with 1 as white; ImageMagick keeps the format's 1 as black.
        return image_magick(path, 'gray', 8)
    if fmt == TIFF and t == LAB and bps == 16:
        # libtiff's own strip dump.
        out = subprocess.run(['tiffinfo', '-d', path], capture_output=True, text=True).stdout
        hexdata = out.split('Strip 0:', 1)[1]
        return bytes(int(v, 16) for v in re.findall(r'\b[0-9a-f]{2}\b', hexdata))
    im = Image.open(path)
    im.load()
    if t == BILEVEL:
        return im.convert('L').tobytes()
    if t == INDEXED:
        if im.mode != 'P':
            fail(name, f'mode {im.mode}')
        return im.tobytes()
    if t == GRAY:
        return im.convert('L').tobytes()
    if t == RGB:
        return im.convert('RGB').tobytes()
    return im.tobytes()   # CMYK, LAB as stored by the reader


def expected_pixels(fmt, t, bps, w, h, src):
    if bps == 16 and fmt in (BMP, PCX, TGA, JPEG):
        src = high_bytes(src)   # 8-bit-only formats keep the high byte
    if t == BILEVEL:
        return unpack_bits(src, w, h)
    if t == CMYK and fmt == PSD:
        return bytes(255 - v for v in src) if bps == 8 else \
            b''.join((65535 - int.from_bytes(src[i:i + 2], 'little')).to_bytes(2, 'little')
                     for i in range(0, len(src), 2))
    if t == LAB and fmt == TIFF:
        if bps == 8:
            return lab_tiff_stored8(src)
        out = bytearray(src)
        for i in range(0, len(out), 6):
            for c in (2, 4):
                v = int.from_bytes(out[i + c:i + c + 2], 'little')
                out[i + c:i + c + 2] = ((min(v, 65534) - 32767) & 0xFFFF).to_bytes(2, 'little')
        return bytes(out)
    return src


def psnr(a, b):
    mse = sum((x - y) ** 2 for x, y in zip(a, b)) / len(a)
    return float('inf') if mse == 0 else 10 * math.log10(255 * 255 / mse)


def check_jpeg(name, path, t, bps, q, src):
    r = subprocess.run(['djpeg', '-pnm', path], capture_output=True)
    if r.returncode != 0 or r.stderr:
        fail(name, f'djpeg exit {r.returncode}: {r.stderr.decode(errors="replace").strip()}')
        return
    im = Image.open(io.BytesIO(r.stdout))
    got = im.tobytes()
    want = high_bytes(src) if bps == 16 else src
    if len(got) != len(want):
        fail(name, f'{len(got)} samples, expected {len(want)}')
        return
    value = psnr(got, want)
    print(f'{name}: PSNR {value:.1f} dB')
    if value < PSNR_BOUND[t][q]:
        fail(name, f'PSNR {value:.1f} dB below {PSNR_BOUND[t][q]}')


def main():
    wine_run, exe, outdir = sys.argv[1:4]
    shutil.rmtree(outdir, ignore_errors=True)
    os.makedirs(outdir)
    r = subprocess.run([wine_run, exe, windows_path(outdir)], cwd=os.path.dirname(exe))
    if r.returncode != 0:
        print(f'write_cases failed: {r.returncode}')
        return 1
    cases = [line.split() for line in open(os.path.join(outdir, 'manifest.txt')) if line.strip()]
    checked = 0
    for name, ext, fmt, t, bps, w, h, q in cases:
        fmt, t, bps, w, h, q = map(int, (fmt, t, bps, w, h, q))
        path = os.path.join(outdir, f'{name}.{ext}')
        src = open(os.path.join(outdir, name + '.src'), 'rb').read()
        pal = open(os.path.join(outdir, name + '.pal'), 'rb').read()
        try:
            if fmt == JPEG:
                check_jpeg(name, path, t, bps, q, src)
                checked += 1
                continue
            if fmt == TIFF:
                check_tiff_tags(name, path, t, bps, w, h)
            got = decoded_pixels(name, path, fmt, t, bps, w, h)
            want = expected_pixels(fmt, t, bps, w, h, src)
            if got != want:
                diff = next((i for i, (x, y) in enumerate(zip(got or b'', want)) if x != y), None)
                fail(name, f'pixels differ ({len(got or b"")} vs {len(want)} bytes, first at {diff})')
            if t == INDEXED and fmt != TIFF:
                im = Image.open(path)
                if im.getpalette()[:768] != palette_rgb(pal):
                    fail(name, 'palette differs')
            checked += 1
        except Exception as e:   # a reader that cannot open the file
            fail(name, f'{type(e).__name__}: {e}')
    print(f'{checked} files checked, {len(failures)} failures')
    for f in failures:
        print('FAIL', f)
    return 1 if failures or checked != len(cases) else 0


if __name__ == '__main__':
    sys.exit(main())
