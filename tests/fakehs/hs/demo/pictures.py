"""Small PNG pictures drawn in code: avatars (a shape on a coloured ground) and one
landscape photo with its thumbnail. Standard library only; results are memoised, since every
seed asks for the same ones."""

import functools
import math
import struct
import zlib


def encode_png(width, height, rows):
    """rows: `height` byte strings of width * 3 RGB bytes."""
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))
    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)  # 8-bit RGB
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) \
        + chunk(b"IEND", b"")


def _hex(colour):
    return tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5))


def _mix(a, b, t):
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


def _inside(shape, x, y):
    """Whether the point (-1..1, -1..1) lies in the shape."""
    if shape == "circle":
        return x * x + y * y < 0.36
    if shape == "diamond":
        return abs(x) + abs(y) < 0.62
    if shape == "triangle":
        return y < 0.45 and abs(x) < (y + 0.55) * 0.6
    if shape == "ring":
        return 0.16 < x * x + y * y < 0.42
    if shape == "square":
        return abs(x) < 0.42 and abs(y) < 0.42
    if shape == "stripes":
        return int((x + y + 2) * 4) % 2 == 0
    if shape == "leaf":
        return (x - 0.25) ** 2 + y * y < 0.3 and (x + 0.25) ** 2 + y * y < 0.3
    if shape == "waves":
        return y > 0.25 * math.sin(x * 5)
    return False


@functools.lru_cache(maxsize=None)
def avatar(colour, shape, size=96):
    """A square picture: a soft diagonal gradient of `colour` with a lighter shape on it."""
    base = _hex(colour)
    dark = _mix(base, (0, 0, 0), 0.25)
    light = _mix(base, (255, 255, 255), 0.55)
    light = bytes(light)
    # The gradient runs along the diagonal: one colour per value of px + py.
    ground = [bytes(_mix(base, dark, d / (2 * size - 2))) for d in range(2 * size - 1)]
    coords = [i / (size - 1) * 2 - 1 for i in range(size)]
    rows = []
    for py, y in enumerate(coords):
        rows.append(b"".join(light if _inside(shape, x, y) else ground[px + py] for px, x in enumerate(coords)))
    return encode_png(size, size, rows)


@functools.lru_cache(maxsize=None)
def landscape(width, height):
    """Hills under an evening sky with a low sun: the photo of the image message."""
    sky_top, sky_low, sun = (46, 58, 110), (247, 160, 96), (255, 226, 150)
    hills = [((52, 86, 64), 0.62, 2.1, 0.05), ((34, 62, 48), 0.74, 3.3, 0.04), ((22, 40, 33), 0.86, 5.0, 0.03)]
    # Per column, the row where each hill begins; the nearest hill is drawn last.
    tops = [[int((level + amp * math.sin(px / (width - 1) * freq * math.pi + level * 7)) * (height - 1))
             for px in range(width)] for _tone, level, freq, amp in hills]
    tones = [bytes(h[0]) for h in hills]
    lows, highs = [min(t) for t in tops], [max(t) for t in tops]
    sun_x, sun_y, sun_r = 0.68 * width, 0.5 * height, 0.08 * width
    rows = []
    for py in range(height):
        sky = bytes(_mix(sky_top, sky_low, min(1.0, py / (height - 1) * 1.4)))
        row = bytearray(sky * width)
        dy = py - sun_y
        if abs(dy) < sun_r:
            half = int(math.sqrt(sun_r * sun_r - dy * dy))
            lo, hi = max(0, int(sun_x) - half), min(width, int(sun_x) + half)
            row[lo * 3:hi * 3] = bytes(sun) * (hi - lo)
        for top, tone, low, high in zip(tops, tones, lows, highs):
            if py > high:
                row[:] = tone * width
            elif py > low:  # the hill's ridge crosses this row
                for px in range(width):
                    if py > top[px]:
                        row[px * 3:px * 3 + 3] = tone
        rows.append(row)
    return encode_png(width, height, rows)
