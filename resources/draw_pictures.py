#!/usr/bin/env python3
"""Draws Tavrin's pictures: the clock-face icon and the OK glyph.

The icon comes in every size Windows asks for at 100 % to 200 % and for Explorer's large views
(16, 20, 24, 32, 40, 48, 64 and 256 px), each drawn for its size: strokes are whole pixels wide
where that keeps them sharp, and the hour marks appear only where there is room for them.

Plain Python, no imaging library: every pixel is computed with 4x4 supersampling and written
straight into the ICO (BMP images up to 24 px, PNG from 32 px up, which Windows reads since
Vista and which keeps the executable small) and BMP formats. Run it after changing a picture
and commit its output:
    resources/draw_pictures.py
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

DIAL = (0xCF, 0xE6, 0xFA)  # pale blue
RIM = (0x80, 0x84, 0x88)  # grey
HAND = (0x10, 0x10, 0x10)  # black


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


# Per size, in pixels: the rim's width, the hour and minute hands' widths, the centre dot's
# radius and the hour marks' radius, and how many marks (none where they would be a smudge).
DESIGNS = {
    16: dict(rim=1.5, hour=2.0, minute=1.5, dot=1.0, mark=0.0, marks=0),
    20: dict(rim=1.75, hour=2.0, minute=1.5, dot=1.25, mark=0.0, marks=0),
    24: dict(rim=2.0, hour=2.0, minute=1.5, dot=1.25, mark=0.75, marks=4),
    32: dict(rim=2.5, hour=2.0, minute=1.5, dot=1.5, mark=1.0, marks=4),
    40: dict(rim=3.0, hour=2.5, minute=2.0, dot=1.75, mark=1.25, marks=4),
    48: dict(rim=3.5, hour=3.0, minute=2.0, dot=2.0, mark=1.5, marks=4),
    64: dict(rim=4.0, hour=4.0, minute=3.0, dot=3.0, mark=1.5, marks=12),
    256: dict(rim=14.0, hour=14.0, minute=10.0, dot=11.0, mark=5.0, marks=12),
}


def clock_sampler(size):
    """The clock face drawn for one size: a function of (x, y) in a unit square giving the
    colour there, or None outside the face."""
    d = {k: v / size if k != "marks" else v for k, v in DESIGNS[size].items()}
    cx = cy = 0.5
    outer = 0.48
    hands = [
        (math.radians(-60), 0.22, d["hour"]),  # hour hand towards ten o'clock
        (math.radians(60), 0.33, d["minute"]),  # minute hand towards two o'clock
    ]
    hands = [(cx + math.sin(a) * length, cy - math.cos(a) * length, w) for a, length, w in hands]
    marks = []
    for k in range(d["marks"]):
        a = k * 2 * math.pi / d["marks"]
        # the quarter marks stay the larger ones
        r = d["mark"] * (1.0 if k % (d["marks"] // 4) == 0 else 0.6)
        marks.append((cx + math.sin(a) * 0.34, cy - math.cos(a) * 0.34, r))

    def sample(x, y):
        r = math.hypot(x - cx, y - cy)
        if r > outer:
            return None
        for ex, ey, width in hands:
            if segment_distance(x, y, cx, cy, ex, ey) <= width / 2:
                return HAND
        if r <= d["dot"]:
            return HAND
        if r > outer - d["rim"]:
            return RIM
        for mx, my, mr in marks:
            if math.hypot(x - mx, y - my) <= mr:
                return RIM
        return DIAL

    return sample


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


def png(rows):
    """A PNG of (r, g, b, a) rows: 8-bit RGBA, no filtering, deflated."""
    size = len(rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def write_ico(path, sizes):
    images = []
    for s in sizes:
        rows = render(clock_sampler(s), s)
        images.append(png(rows) if s >= 32 else b"".join(dib(rows, True)))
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
    write_ico(os.path.join(HERE, "Tavrin.ico"), sorted(DESIGNS))
    write_glyph(os.path.join(HERE, "ok.bmp"), 16)
