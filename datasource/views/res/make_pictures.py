#!/usr/bin/env python3
"""Writes the pictures and cursors of the skinned controls: make_pictures.py OUTDIR.

texture.bmp (880):   100 x 100, 24 bits, the background texture: pixel (x, y)
                     from the top is (208 + h % 16, 214 + h % 12, 226 + h % 10)
                     with h = (x * 7 + y * 13 + (x * y) % 11) % 97.
check.bmp (803):     9 x 9, 24 bits, a black check mark on 0xC0C0C0.
arrow_hover.bmp (930), arrow.bmp (931):
                     9 x 6, 24 bits, a downward triangle on 0xC0C0C0, navy
                     (0, 0, 128) and dark gray (64, 64, 64).
slider pictures, 15 x 16 pixels, 24 bits, each a one-pixel black frame around
a plain face:
    thumb.bmp (720) face (70, 90, 160)      thumb_off.bmp (723) face (150, 150, 150)
    left.bmp (721)  face (40, 40, 40)       left_off.bmp (724)  face (110, 110, 110)
    right.bmp (722) face (235, 235, 235)    right_off.bmp (725) face (200, 200, 200)
lock_on.bmp (874), lock_off.bmp (875):
                     16 x 24, 24 bits, a padlock on 0xC0C0C0: a gold body
                     (200, 160, 40) in a black outline, its shackle closed
                     (874) or open to the upper right (875).
no_preview.bmp (876): 64 x 64, 24 bits, a black "F" on white in a gray
                     (128, 128, 128) border: it looks different under each
                     of the eight turns and mirrors.
slider.cursor/.group (206): a left-right double arrow, hot spot in the middle.
hand.cursor/.group (203):   a pointing hand, hot spot at the finger tip.
ruler.bmp (881):     64 x 64, 24 bits, the rulers' texture: pixel (x, y) from
                     the top is (236 + h % 8, 230 + h % 10, 206 + h % 12) with
                     h = (x * 5 + y * 11 + (x * y) % 7) % 89.
zoom_out, zoom_in (201, 202): a magnifier with a minus or a plus, hot spot
                     (12, 10) at the centre of the lens.
open_hand, closed_hand (230, 231): an open and a closed hand, hot spots
                     (10, 7) and (11, 12).
about.bmp (800):     400 x 300, 24 bits, the product picture: a dark blue
                     field, pixel (x, y) from the top (12 + x // 20, 18 + y // 15,
                     70 + (x + 2 * y) % 48), with a lighter band (48, 80, 150)
                     where 40 <= x + y // 2 - 60 < 56 above row 200, and
                     the product name "VeloraScan" in white block letters
                     (5 x 7 cells of 4 x 4 pixels, 24 pixels apart) from
                     (80, 70).
micro_frame.bmp (704): 8 x 8, 24 bits, the magnifier's frame, stretched:
                     a black outer ring, then gray (128, 128, 128), white inside.
picker_button.bmp (936), unit_button.bmp (937), frame_button.bmp (935):
                     14 x 20, 24 bits, a navy glyph on 0xC0C0C0: an eyedropper,
                     a ruler and a dashed frame.
info.ico (112):      32 x 32, 24 bits, the information window's icon: a white
                     "i" on a navy disc, transparent around it.
The preview window's pictures, 24 bits on 0xC0C0C0 (see preview_pictures):
tool_NNN.bmp:        36 x 36 button pictures: a 2-pixel key margin, a face
                     with a one-pixel black border and a glyph. Faces by
                     look: normal (200, 208, 224), pressed (90, 110, 170),
                     hover (225, 232, 255), disabled (176, 176, 176); glyphs
                     navy (0, 0, 128), white when pressed, gray (120, 120,
                     120) when disabled. Tools 520 frame, 525 new frame, 530
                     zoom, 540 hand, 545 highlight, 550 shadow, 560 rotate,
                     555 flip (an "F"), 590 enhance, each with its +1 pressed,
                     +2 hover and +3 disabled look; 960, 970 ... 1020 the "F"
                     in the seven other orientations (normal, pressed, hover);
                     invert 565 (left half black, right half white), 570
                     (swapped) and 568 (disabled).
size_w.bmp (807), size_h.bmp (808): 20 x 20, a navy double arrow, across and
                     up and down.
preview.ico (111):   32 x 32, the preview window's icon: a red frame on a
                     light blue picture, transparent around it.
thumb_frame.bmp (744): 95 x 80, 24 bits, a thumbnail's frame: a white inside
                     with a one-pixel gray (128, 128, 128) rim, its corners
                     rounded with a radius of 8 on 0xC0C0C0.
job_630.bmp ... job_645.bmp: 32 x 32, 24 bits, the job buttons on 0xC0C0C0, a
                     raised face (212, 208, 200) with a glyph: two sheets
                     (630 duplicate), a pen (634 file options), an "i" (638
                     information), a cross (642 delete); the disabled pictures
                     (633, 637, 641, 645) draw the glyph in gray (128, 128, 128).
panel_922.bmp (922): the Auto box's disabled picture, gray (128, 128, 128) rim
                     on light gray (212, 208, 200).
joblist.icon/.icongroup (113): 32 x 32, the job list window's icon: three
                     white sheets side by side on a navy square.
The same rules are written out in the controls' tests.
"""
import os
import struct
import sys

KEY = (192, 192, 192)


def bmp(width, height, pixel):
    """24-bit bottom-up BMP; pixel(x, y) -> (r, g, b), y from the top."""
    stride = (3 * width + 3) & ~3
    rows = b""
    for y in reversed(range(height)):
        row = b"".join(bytes([b, g, r]) for r, g, b in (pixel(x, y) for x in range(width)))
        rows += row + b"\0" * (stride - len(row))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    offset = 14 + len(info)
    return struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset) + info + rows


def texture(x, y):
    h = (x * 7 + y * 13 + (x * y) % 11) % 97
    return (208 + h % 16, 214 + h % 12, 226 + h % 10)


CHECK = [
    "         ",
    "       # ",
    "      ## ",
    " #   ### ",
    " ## ###  ",
    " #####   ",
    "  ###    ",
    "   #     ",
    "         ",
]


def check(x, y):
    return (0, 0, 0) if CHECK[y][x] == "#" else KEY


def arrow(colour):
    def pixel(x, y):
        # Rows 1-4 narrow from 7 to 1 pixels around column 4.
        half = 4 - y if 1 <= y <= 4 else -1
        return colour if half >= 0 and abs(x - 4) <= half else KEY
    return pixel


def framed(face):
    def pixel(x, y):
        return (0, 0, 0) if x in (0, 14) or y in (0, 15) else face
    return pixel


SIZE = 32


def cursor(pixels, hot_x, hot_y):
    """pixels[y][x]: 'b' black, 'w' white, anything else transparent (top row first)."""
    stride = SIZE // 8
    xor_rows, and_rows = b"", b""
    for y in reversed(range(SIZE)):  # bottom-up
        xor_row, and_row = bytearray(stride), bytearray(stride)
        for x in range(SIZE):
            p = pixels[y][x] if y < len(pixels) and x < len(pixels[y]) else " "
            bit = 0x80 >> (x % 8)
            if p not in "bw":
                and_row[x // 8] |= bit
            elif p == "w":
                xor_row[x // 8] |= bit
        xor_rows += bytes(xor_row)
        and_rows += bytes(and_row)
    palette = bytes([0, 0, 0, 0, 255, 255, 255, 0])
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 1, 0, len(xor_rows) + len(and_rows),
                       0, 0, 2, 0)
    data = info + palette + xor_rows + and_rows
    head = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 2, 0, hot_x, hot_y, len(data), 6 + 16)
    return head + entry + data


HAND = [
    "      bb",
    "     bwwb",
    "     bwwb",
    "     bwwb",
    "     bwwb",
    "     bwwbbb",
    "     bwwbwwbbb",
    "     bwwbwwbwwbb",
    " bbb bwwbwwbwwbwb",
    " bwwbbwwwwwwwwbwwb",
    " bwwwbwwwwwwwwwwwb",
    "  bwwbwwwwwwwwwwwb",
    "   bwwwwwwwwwwwwwb",
    "   bwwwwwwwwwwwwwb",
    "    bwwwwwwwwwwwb",
    "    bwwwwwwwwwwwb",
    "     bwwwwwwwwwb",
    "     bwwwwwwwwwb",
    "     bbbbbbbbbbb",
]

SLIDER = [
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "        b             b",
    "       bb             bb",
    "      bwb             bwb",
    "     bwwbbbbbbbbbbbbbbbwwb",
    "    bwwwwwwwwwwwwwwwwwwwwwb",
    "   bwwwwwwwwwwwwwwwwwwwwwwwb",
    "    bwwwwwwwwwwwwwwwwwwwwwb",
    "     bwwbbbbbbbbbbbbbbbwwb",
    "      bwb             bwb",
    "       bb             bb",
    "        b             b",
]


def ruler_texture(x, y):
    h = (x * 5 + y * 11 + (x * y) % 7) % 89
    return (236 + h % 8, 230 + h % 10, 206 + h % 12)


def magnifier(plus):
    """A lens of radius 7 around (12, 10), a handle toward the lower right."""
    rows = []
    for y in range(SIZE):
        row = ""
        for x in range(SIZE):
            d2 = (x - 12) ** 2 + (y - 10) ** 2
            p = " "
            if d2 < 36:
                p = "w"
            elif d2 <= 64:
                p = "b"
            # the sign across the lens
            if (y == 10 and 9 <= x <= 15) or (plus and x == 12 and 7 <= y <= 13):
                p = "b"
            # the handle
            if 17 <= x <= 25 and 15 <= y <= 23 and abs((x - 12) - (y - 10)) <= 1:
                p = "b"
            row += p
        rows.append(row)
    return rows


OPEN_HAND = [
    "       bb",
    "   bb bwwbbb",
    "  bwwbbwwbwwb",
    "  bwwbbwwbwwb bb",
    "   bwwbwwbwwbbwwb",
    "   bwwbwwbwwbbwwb",
    "    bwwwwwwwwbwwb",
    " bb bwwwwwwwwwwwb",
    "bwwbbwwwwwwwwwwwb",
    "bwwwbwwwwwwwwwwb",
    " bwwwwwwwwwwwwwb",
    "  bwwwwwwwwwwwwb",
    "  bwwwwwwwwwwwb",
    "   bwwwwwwwwwwb",
    "    bwwwwwwwwb",
    "     bwwwwwwwb",
    "     bwwwwwwwb",
    "     bbbbbbbbb",
]

CLOSED_HAND = [
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "    bb bb bb",
    "   bwwbwwbwwbb",
    "   bwwwwwwwwbwb",
    "    bwwwwwwwwwwb",
    "   bbwwwwwwwwwwb",
    "  bwwwwwwwwwwwwb",
    "  bwwwwwwwwwwwb",
    "   bwwwwwwwwwwb",
    "    bwwwwwwwwb",
    "     bwwwwwwwb",
    "     bwwwwwwwb",
    "     bbbbbbbbb",
]


def cursor_parts(cur, image_id):
    """A .cur file split into the resources the window system loads: the
    image (hot spot, then the DIB) and the group directory naming it by id.
    Written with fixed image ids, they never clash with the numbers a
    resource compiler gives the cursors of another script of the module."""
    hot_x, hot_y, size, offset = struct.unpack_from("<HHII", cur, 10)
    image = struct.pack("<HH", hot_x, hot_y) + cur[offset:offset + size]
    group = struct.pack("<HHH", 0, 2, 1) + struct.pack("<HHHHIH", SIZE, SIZE * 2, 1, 1, len(image), image_id)
    return image, group


# help_mark.bmp (806): 12 x 12, 24 bits, a white question mark on a navy
# disc, on 0xC0C0C0; 'n' navy, 'w' white, blank the key colour.
HELP_MARK = [
    "    nnnn    ",
    "  nnnnnnnn  ",
    " nnnwwwwnnn ",
    " nnwwnnwwnn ",
    "nnnnnnnwwnnn",
    "nnnnnnwwnnnn",
    "nnnnnwwnnnnn",
    "nnnnnwwnnnnn",
    " nnnnnnnnnn ",
    " nnnnwwnnnn ",
    "  nnnwwnnn  ",
    "    nnnn    ",
]


def help_mark(x, y):
    return {"n": (0, 0, 128), "w": (255, 255, 255)}.get(HELP_MARK[y][x], KEY)
def lock(closed):
    def pixel(x, y):
        if 11 <= y <= 23 and 1 <= x <= 14:
            edge = y in (11, 23) or x in (1, 14)
            return (0, 0, 0) if edge else (200, 160, 40)
        top, left, right = (1, 3, 12) if closed else (0, 7, 16)
        bottom = 11 if closed else 7
        if not closed and x >= 10 and 7 <= y <= 10:
            return KEY
        if top <= y <= bottom and left <= x <= right - 1:
            arc = y <= top + 1 or x <= left + 1 or x >= right - 2
            return (0, 0, 0) if arc else KEY
        return KEY
    return pixel


def no_preview(x, y):
    if x < 2 or y < 2 or x >= 62 or y >= 62:
        return (128, 128, 128)
    in_f = (12 <= x < 22 and 8 <= y < 56) or (12 <= x < 52 and 8 <= y < 18) or (12 <= x < 40 and 28 <= y < 36)
    return (0, 0, 0) if in_f else (255, 255, 255)


# The preview pane: the unit button (705-707, 12 x 12: a ruler's ticks on
# a face), the pickers' droppers (204 white tip, 205 black tip, hot spot at
# the tip 7, 24), the turning arrows (210) and the four-way arrow (211), both
# with the hot spot in the middle (15, 15).
def unit_button(face, tick):
    def pixel(x, y):
        if x in (0, 11) or y in (0, 11):
            return (64, 64, 64)
        if y >= 6 and x in (2, 5, 8) or (y >= 3 and x in (3, 4, 6, 7, 9) and y >= 8):
            return tick
        return face
    return pixel


def dropper(tip):
    rows = []
    for y in range(SIZE):
        row = ""
        for x in range(SIZE):
            p = " "
            # the bulb at the top right, the tube down to the tip at (7, 24)
            if (x - 20) ** 2 + (y - 4) ** 2 <= 9:
                p = "b"
            d = (x - 7) + (y - 24)
            if 7 <= x <= 18 and 6 <= y <= 24 and abs((x - 7) + (y - 24)) <= 1 and x + y >= 14:
                p = "b"
            if abs(d) <= 1 and 7 <= x <= 10 and 21 <= y <= 24:
                p = tip
            row += p
        rows.append(row)
    return rows


def turning_arrows():
    rows = []
    for y in range(SIZE):
        row = ""
        for x in range(SIZE):
            d2 = (x - 15) ** 2 + (y - 15) ** 2
            p = "b" if 64 <= d2 <= 100 and not (abs(x - 15) <= 2) else " "
            # arrow heads at the gaps
            if (y in (5, 6) and 17 <= x <= 20 - (y - 5)) or (y in (24, 25) and 10 + (y - 24) <= x <= 13):
                p = "b"
            row += p
        rows.append(row)
    return rows


def four_way():
    rows = []
    for y in range(SIZE):
        row = ""
        for x in range(SIZE):
            ax, ay = abs(x - 15), abs(y - 15)
            p = " "
            if (ax <= 1 and ay <= 12) or (ay <= 1 and ax <= 12):
                p = "b"
            if (ay >= 9 and ay <= 12 and ax <= 12 - ay + 1) or (ax >= 9 and ax <= 12 and ay <= 12 - ax + 1):
                p = "b"
            row += p
        rows.append(row)
    return rows


# The control panel's pictures, 24 bits on the key colour 0xC0C0C0:
# field icons 501-506 and tone icons 515-518 (highlight, shadow, gamma,
# brightness), 24 x 24, a disc of one colour with a black rim; the mode
# buttons' radio marks 913 (off) and 910 (on) and the Auto button's boxes
# 923 (off) and 920 (on), 14 x 14.
PANEL_ICON_COLOURS = {
    501: (200, 120, 40), 502: (40, 140, 60), 503: (60, 90, 200),
    504: (160, 60, 160), 505: (30, 150, 160), 506: (180, 40, 40),
    515: (255, 255, 255), 516: (0, 0, 0), 517: (128, 128, 128), 518: (250, 210, 0),
}


def panel_icon(face):
    def pixel(x, y):
        d = (x - 11.5) ** 2 + (y - 11.5) ** 2
        if d <= 8.5 ** 2:
            return face
        if d <= 10 ** 2:
            return (0, 0, 0)
        return KEY
    return pixel


def radio_mark(on):
    def pixel(x, y):
        d = (x - 6.5) ** 2 + (y - 6.5) ** 2
        if d <= 2.5 ** 2 and on:
            return (0, 0, 0)
        if d <= 5 ** 2:
            return (255, 255, 255)
        if d <= 6.5 ** 2:
            return (64, 64, 64)
        return KEY
    return pixel


def check_box(on):
    def pixel(x, y):
        if x in (0, 13) or y in (0, 13):
            return (64, 64, 64)
        if on and 3 <= x <= 10 and 3 <= y <= 10:
            return (0, 0, 0)
        return (255, 255, 255)
    return pixel


def panel_pictures():
    pictures = {"panel_%d.bmp" % n: bmp(24, 24, panel_icon(c)) for n, c in PANEL_ICON_COLOURS.items()}
    pictures["panel_913.bmp"] = bmp(14, 14, radio_mark(False))
    pictures["panel_910.bmp"] = bmp(14, 14, radio_mark(True))
    pictures["panel_923.bmp"] = bmp(14, 14, check_box(False))
    pictures["panel_920.bmp"] = bmp(14, 14, check_box(True))
    return pictures


def icon_parts(size, pixel, image_id):
    """An icon as its two resources: the image (a DIB of twice the height,
    colour then the AND mask) and the group directory naming it by id."""
    rows = bmp(size, size, pixel)[14 + 40:]
    mask_stride = ((size + 31) // 32) * 4
    mask = b""
    for y in reversed(range(size)):
        bits = 0
        for x in range(size):
            if pixel(x, y) == KEY:
                bits |= 1 << (mask_stride * 8 - 1 - x)
        mask += bits.to_bytes(mask_stride, "big")
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 24, 0, len(rows) + len(mask), 0, 0, 0, 0)
    image = header + rows + mask
    group = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHIH", size, size, 0, 0, 1, 24, len(image), image_id)
    return image, group


# The proof window's icon 101 (its enhancement button shares the preview
# window's pictures 590-593).
def proof_icon(x, y):
    if x < 3 or x > 28 or y < 5 or y > 26:
        return None
    if x in (3, 28) or y in (5, 26):
        return (0, 0, 0)
    return (230 - 4 * y, 120 + 3 * x, 90 + 5 * y)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    pictures = {
        "texture.bmp": bmp(100, 100, texture),
        "check.bmp": bmp(9, 9, check),
        "arrow_hover.bmp": bmp(9, 6, arrow((0, 0, 128))),
        "arrow.bmp": bmp(9, 6, arrow((64, 64, 64))),
        "thumb.bmp": bmp(15, 16, framed((70, 90, 160))),
        "left.bmp": bmp(15, 16, framed((40, 40, 40))),
        "right.bmp": bmp(15, 16, framed((235, 235, 235))),
        "thumb_off.bmp": bmp(15, 16, framed((150, 150, 150))),
        "left_off.bmp": bmp(15, 16, framed((110, 110, 110))),
        "right_off.bmp": bmp(15, 16, framed((200, 200, 200))),
        "help_mark.bmp": bmp(12, 12, help_mark),
        "lock_on.bmp": bmp(16, 24, lock(True)),
        "lock_off.bmp": bmp(16, 24, lock(False)),
        "no_preview.bmp": bmp(64, 64, no_preview),
    }
    pictures["ruler.bmp"] = bmp(64, 64, ruler_texture)
    pictures["about.bmp"] = bmp(400, 300, about)
    pictures["micro_frame.bmp"] = bmp(8, 8, micro_frame)
    pictures["info.ico"] = ico(32, info_icon)
    pictures["picker_button.bmp"] = bmp(14, 20, info_glyph("picker"))
    pictures["unit_button.bmp"] = bmp(14, 20, info_glyph("unit"))
    pictures["frame_button.bmp"] = bmp(14, 20, info_glyph("frame"))
    cursors = [("hand", HAND, (6, 0), 203), ("slider", SLIDER, (15, 14), 206),
               ("zoom_out", magnifier(False), (12, 10), 201), ("zoom_in", magnifier(True), (12, 10), 202),
               ("open_hand", OPEN_HAND, (10, 7), 230), ("closed_hand", CLOSED_HAND, (11, 12), 231)]
    pictures["unit.bmp"] = bmp(12, 12, unit_button((235, 235, 235), (0, 0, 0)))
    pictures["unit_pressed.bmp"] = bmp(12, 12, unit_button((160, 160, 160), (0, 0, 0)))
    pictures["unit_hover.bmp"] = bmp(12, 12, unit_button((235, 235, 235), (0, 0, 200)))
    cursors += [("highlight", dropper("w"), (7, 24), 204), ("shadow", dropper("b"), (7, 24), 205),
                ("rotate", turning_arrows(), (15, 15), 210), ("move", four_way(), (15, 15), 211)]
    for name, rows, hot, image_id in cursors:
        image, group = cursor_parts(cursor(rows, *hot), image_id)
        pictures[name + ".cursor"] = image
        pictures[name + ".group"] = group
    pictures.update(panel_pictures())
    pictures.update(preview_pictures())
    pictures["proof.ico"] = ico(32, proof_icon)
    pictures["panel.icon"], pictures["panel.icongroup"] = icon_parts(32, panel_icon((60, 90, 200)), 110)
    pictures.update(job_list_pictures())
    for name, data in pictures.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


# 5 x 7 block letters of the product name, rows top first.
NAME_GLYPHS = {
    "V": ["1...1", "1...1", "1...1", "1...1", "1...1", ".1.1.", "..1.."],
    "e": [".....", ".....", ".111.", "1...1", "11111", "1....", ".111."],
    "l": [".11..", "..1..", "..1..", "..1..", "..1..", "..1..", ".111."],
    "o": [".....", ".....", ".111.", "1...1", "1...1", "1...1", ".111."],
    "r": [".....", ".....", "1.11.", "11..1", "1....", "1....", "1...."],
    "a": [".....", ".....", ".111.", "....1", ".1111", "1...1", ".1111"],
    "S": [".1111", "1....", "1....", ".111.", "....1", "....1", "1111."],
    "c": [".....", ".....", ".111.", "1....", "1....", "1...1", ".111."],
    "n": [".....", ".....", "1.11.", "11..1", "1...1", "1...1", "1...1"],
}
PRODUCT_NAME = "VeloraScan"
NAME_X, NAME_Y, NAME_CELL, NAME_ADVANCE = 80, 70, 4, 24


def product_name(x, y):
    column, row = (x - NAME_X) // NAME_ADVANCE, (y - NAME_Y) // NAME_CELL
    if x < NAME_X or y < NAME_Y or column >= len(PRODUCT_NAME) or row >= 7:
        return False
    cell = (x - NAME_X - column * NAME_ADVANCE) // NAME_CELL
    return cell < 5 and NAME_GLYPHS[PRODUCT_NAME[column]][row][cell] == "1"


def about(x, y):
    if product_name(x, y):
        return (255, 255, 255)
    if y < 200 and 40 <= x + y // 2 - 60 < 56:
        return (48, 80, 150)
    return (12 + x // 20, 18 + y // 15, 70 + (x + 2 * y) % 48)


def micro_frame(x, y):
    ring = min(x, y, 7 - x, 7 - y)
    return [(0, 0, 0), (128, 128, 128)][ring] if ring < 2 else (255, 255, 255)


def info_glyph(kind):
    def pixel(x, y):
        if kind == "picker":
            on = abs((13 - x) - (y - 3)) <= 1 and 3 <= y <= 15 or (x >= 10 and y <= 6 and x - 10 + 6 - y <= 4)
        elif kind == "unit":
            on = 2 <= x <= 11 and (y in (6, 13) or (y > 6 and y < 13 and x in (2, 11)) or (y in (7, 8) and x % 3 == 2))
        else:
            on = (2 <= x <= 11 and y in (4, 15) or 4 <= y <= 15 and x in (2, 11)) and (x + y) % 3 != 0
        return (0, 0, 128) if on else KEY
    return pixel


def info_icon(x, y):
    """(r, g, b) or None for transparent."""
    dx, dy = x - 15.5, y - 15.5
    if dx * dx + dy * dy > 15 * 15:
        return None
    if 14 <= x <= 17 and (7 <= y <= 10 or 13 <= y <= 24):
        return (255, 255, 255)
    return (0, 0, 128)


def ico(size, pixel):
    """A one-image .ico file: 24-bit colour and the transparency mask."""
    stride = (3 * size + 3) & ~3
    mask_stride = ((size + 31) // 32) * 4
    rows, mask = b"", b""
    for y in reversed(range(size)):
        row, bits = b"", bytearray(mask_stride)
        for x in range(size):
            p = pixel(x, y)
            if p is None:
                bits[x // 8] |= 0x80 >> (x % 8)
                p = (0, 0, 0)
            row += bytes([p[2], p[1], p[0]])
        rows += row + b"\0" * (stride - len(row))
        mask += bytes(bits)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 24, 0, len(rows) + len(mask), 0, 0, 0, 0)
    data = info + rows + mask
    head = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 24, len(data), 6 + 16)
    return head + entry + data


# --- The preview window's pictures.
TOOL_FACES = [(200, 208, 224), (90, 110, 170), (225, 232, 255), (176, 176, 176)]
TOOL_GLYPHS = [(0, 0, 128), (255, 255, 255), (0, 0, 128), (120, 120, 120)]


def glyph_frame(x, y):
    return (x in (10, 25) and 10 <= y <= 25 or y in (10, 25) and 10 <= x <= 25) and (x + y) % 4 < 2


def glyph_new(x, y):
    return glyph_frame(x, y) or (x in (17, 18) and 13 <= y <= 22) or (y in (17, 18) and 13 <= x <= 22)


def glyph_zoom(x, y):
    d = (x - 15) ** 2 + (y - 15) ** 2
    return 25 <= d <= 49 or (20 <= x <= 27 and abs((x - 20) - (y - 20)) <= 1 and y >= 20)


def glyph_hand(x, y):
    return (12 <= x <= 24 and 17 <= y <= 27) or (y >= 9 and y <= 17 and x in (12, 13, 15, 16, 18, 19, 21, 22))


def glyph_dropper(x, y):
    return abs((26 - x) - (y - 9)) <= 1 and 9 <= y <= 24 or (x >= 22 and y <= 13 and (x - 22) + (13 - y) <= 5)


def glyph_rotate(x, y):
    d = (x - 17.5) ** 2 + (y - 17.5) ** 2
    return (36 <= d <= 64 and not (x > 18 and y < 17)) or (19 <= x <= 25 and y == 10) or (x == 25 and 10 <= y <= 16)


def glyph_enhance(x, y):
    return 9 <= x <= 26 and (y == 26 or x == 9 or abs(y - (26 - (x - 9) * (x - 9) // 18)) <= 1)


# The letter F in a 12 x 16 box; orientations turn or mirror it.
F_ROWS = ["############", "############", "##          ", "##          ", "##          ", "##          ",
          "#########   ", "#########   ", "##          ", "##          ", "##          ", "##          ",
          "##          ", "##          ", "##          ", "##          "]


def f_letter(turn):
    def pixel(x, y):
        u, v = x - 10, y - 10  # in a 16 x 16 box at (10, 10)
        if not (0 <= u < 16 and 0 <= v < 16):
            return False
        u, v = [(u, v), (v, 15 - u), (15 - u, 15 - v), (15 - v, u), (15 - u, v), (u, 15 - v), (v, u),
                (15 - v, 15 - u)][turn]
        return 2 <= u < 14 and F_ROWS[v][u - 2] == "#"
    return pixel


def button_face(inside):
    """36 x 36: a 2-pixel key margin, a black border, inside(x, y) within."""
    def pixel(x, y):
        if x < 2 or y < 2 or x > 33 or y > 33:
            return KEY
        if x in (2, 33) or y in (2, 33):
            return (0, 0, 0)
        return inside(x, y)
    return pixel


def tool_picture(glyph, look):
    return button_face(lambda x, y: TOOL_GLYPHS[look] if glyph(x, y) else TOOL_FACES[look])


def invert_picture(swapped, disabled):
    def inside(x, y):
        if disabled:
            return (120, 120, 120) if x < 18 else (176, 176, 176)
        return (0, 0, 0) if (x < 18) != swapped else (255, 255, 255)
    return button_face(inside)


def size_arrow(vertical):
    def pixel(x, y):
        u, v = (y, x) if vertical else (x, y)
        shaft = 3 <= u <= 16 and v in (9, 10)
        head = (u <= 5 and abs(v - 9.5) <= u - 0.5) or (u >= 14 and abs(v - 9.5) <= 19 - u - 0.5)
        return (0, 0, 128) if (shaft or head) and 0 <= u <= 19 else KEY
    return pixel


def preview_icon(x, y):
    if x < 2 or y < 4 or x > 29 or y > 27:
        return None
    if x < 4 or y < 6 or x > 27 or y > 25:
        return (200, 0, 0)
    return (170, 200, 240)


def preview_pictures():
    pictures = {}
    tools = {520: glyph_frame, 525: glyph_new, 530: glyph_zoom, 540: glyph_hand, 545: glyph_dropper,
             550: glyph_dropper, 560: glyph_rotate, 555: f_letter(0), 590: glyph_enhance}
    for base, glyph in tools.items():
        for look in range(4):
            pictures["tool_%d.bmp" % (base + look)] = bmp(36, 36, tool_picture(glyph, look))
    for turn, base in enumerate(range(960, 1021, 10), start=1):
        for look in range(3):
            pictures["tool_%d.bmp" % (base + look)] = bmp(36, 36, tool_picture(f_letter(turn), look))
    pictures["tool_565.bmp"] = bmp(36, 36, invert_picture(False, False))
    pictures["tool_570.bmp"] = bmp(36, 36, invert_picture(True, False))
    pictures["tool_568.bmp"] = bmp(36, 36, invert_picture(False, True))
    pictures["size_w.bmp"] = bmp(20, 20, size_arrow(False))
    pictures["size_h.bmp"] = bmp(20, 20, size_arrow(True))
    pictures["preview.ico"] = ico(32, preview_icon)
    return pictures


# The job list window's pictures.
JOB_FACE = (212, 208, 200)
JOB_GLYPH_OFF = (128, 128, 128)


def thumb_frame(x, y):
    w, h, r = 95, 80, 8
    cx = min(max(x, r), w - 1 - r)
    cy = min(max(y, r), h - 1 - r)
    d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
    if d > r:
        return KEY
    if d > r - 1 or (cx == x and x in (0, w - 1)) or (cy == y and y in (0, h - 1)):
        return (128, 128, 128)
    return (255, 255, 255)


def job_glyph(kind, x, y):
    if kind == "dup":
        return any(l <= x <= l + 13 and t <= y <= t + 16 and (x in (l, l + 13) or y in (t, t + 16))
                   for l, t in ((7, 6), (12, 11)))
    if kind == "rename":
        return abs((x - 8) - (23 - y)) <= 1 and 8 <= x <= 23 or (y == 25 and 6 <= x <= 25)
    if kind == "info":
        return 14 <= x <= 17 and (7 <= y <= 10 or 13 <= y <= 25)
    return 8 <= x <= 23 and 8 <= y <= 23 and (abs(x - y) <= 1 or abs(x + y - 31) <= 1)


def job_button(kind, enabled):
    def pixel(x, y):
        if x in (0, 31) or y in (0, 31):
            return KEY
        if job_glyph(kind, x, y):
            return (0, 0, 128) if enabled else JOB_GLYPH_OFF
        if x == 1 or y == 1:
            return (255, 255, 255)
        if x == 30 or y == 30:
            return (64, 64, 64)
        return JOB_FACE
    return pixel


def disabled_box(x, y):
    if x in (0, 13) or y in (0, 13):
        return JOB_GLYPH_OFF
    return JOB_FACE


def job_list_icon(x, y):
    if not (2 <= x <= 29 and 4 <= y <= 27):
        return KEY
    if 8 <= y <= 23 and any(l <= x <= l + 6 for l in (4, 13, 22)):
        return (255, 255, 255)
    return (0, 0, 128)


def job_list_pictures():
    pictures = {"thumb_frame.bmp": bmp(95, 80, thumb_frame), "panel_922.bmp": bmp(14, 14, disabled_box)}
    for normal, kind in ((630, "dup"), (634, "rename"), (638, "info"), (642, "delete")):
        pictures["job_%d.bmp" % normal] = bmp(32, 32, job_button(kind, True))
        pictures["job_%d.bmp" % (normal + 3)] = bmp(32, 32, job_button(kind, False))
    pictures["joblist.icon"], pictures["joblist.icongroup"] = icon_parts(32, job_list_icon, 113)
    return pictures


if __name__ == "__main__":
    main()
