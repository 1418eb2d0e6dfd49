#!/usr/bin/env python3
"""Draws Tavrin's pictures: the clock-face icon (16, 32, 48 px) and the OK glyph.

Plain Python, no imaging library: every pixel is computed with 4x4 supersampling and written
straight into the ICO and BMP formats. Run it after changing a picture and commit its output:
    resources/draw_pictures.py
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

DIAL = (0xCF, 0xE6, 0xFA)  # pale blue
RIM = (0x80, 0x84, 0x88)  # grey
HAND = (0x10, 0x10, 0x10)  # black


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def clock_sample(x, y):
    """Colour and coverage of the point (x, y) in a unit square, or None outside the face."""
    cx = cy = 0.5
    r = math.hypot(x - cx, y - cy)
    if r > 0.48:
        return None
    hands = [
        (math.radians(-60), 0.22, 0.055),  # hour hand towards ten o'clock
        (math.radians(60), 0.33, 0.04),  # minute hand towards two o'clock
    ]
    for angle, length, width in hands:
        ex = cx + math.sin(angle) * length
        ey = cy - math.cos(angle) * length
        if segment_distance(x, y, cx, cy, ex, ey) <= width / 2:
            return HAND
    if r <= 0.045:
        return HAND
    if r > 0.40:
        return RIM
    # hour marks at twelve, three, six and nine
    for k in range(4):
        a = k * math.pi / 2
        mx, my = cx + math.sin(a) * 0.34, cy - math.cos(a) * 0.34
        if math.hypot(x - mx, y - my) <= 0.03:
            return RIM
    return DIAL


def check_sample(x, y):
    """The OK glyph: a green tick."""
    if segment_distance(x, y, 0.15, 0.55, 0.40, 0.80) <= 0.09 or segment_distance(
        x, y, 0.40, 0.80, 0.88, 0.22
    ) <= 0.09:
        return (0x00, 0x80, 0x00)
    return None


def render(sample, size, ss=4):
    """Rows top to bottom of (r, g, b, a) pixels."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0]
            hits = 0
            for sy in range(ss):
                for sx in range(ss):
                    c = sample((px + (sx + 0.5) / ss) / size, (py + (sy + 0.5) / ss) / size)
                    if c is not None:
                        hits += 1
                        for i in range(3):
                            acc[i] += c[i]
            if hits:
                row.append(tuple(round(v / hits) for v in acc) + (round(255 * hits / ss / ss),))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def dib(rows, with_mask):
    """A 32-bit bottom-up DIB: header, BGRA pixels, and for icons the 1-bit AND mask."""
    size = len(rows)
    height = size * 2 if with_mask else size
    header = struct.pack("<IiiHHIIiiII", 40, size, height, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    if not with_mask:
        return header, pixels
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header, pixels + bytes(mask)


def write_ico(path, sizes):
    images = [b"".join(dib(render(clock_sample, s), True)) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, "wb") as f:
        f.write(out + b"".join(images))


def write_glyph(path, size):
    # A 24-bit bitmap on the button face's grey, so it looks right with or without alpha.
    rows = render(check_sample, size)
    face = (0xF0, 0xF0, 0xF0)
    stride = (size * 3 + 3) // 4 * 4
    body = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b, a in row:
            mix = [round((c * a + f * (255 - a)) / 255) for c, f in zip((r, g, b), face)]
            line += bytes((mix[2], mix[1], mix[0]))
        body += line + bytes(stride - len(line))
    info = struct.pack("<IiiHHIIiiII", 40, size, size, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(body), 0, 0, 14 + len(info))
    with open(path, "wb") as f:
        f.write(head + info + bytes(body))


if __name__ == "__main__":
    write_ico(os.path.join(HERE, "Tavrin.ico"), [16, 32, 48])
    write_glyph(os.path.join(HERE, "ok.bmp"), 16)
