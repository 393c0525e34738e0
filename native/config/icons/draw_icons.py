#!/usr/bin/env python3
"""Draws the application icon (a white speech bubble on a blue-violet rounded square) and writes
the packaging files next to this script: PNGs, a Windows .ico and a macOS .icns, each holding
PNG images. Only the standard library is used; run it again after changing the drawing."""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SUPERSAMPLE = 4


def coverage(size, inside):
    """Anti-aliased coverage per pixel of the shape `inside(x, y)` on the unit square."""
    grid = []
    n = SUPERSAMPLE
    for py in range(size):
        row = []
        for px in range(size):
            hits = 0
            for sy in range(n):
                for sx in range(n):
                    x = (px + (sx + 0.5) / n) / size
                    y = (py + (sy + 0.5) / n) / size
                    hits += inside(x, y)
            row.append(hits / (n * n))
        grid.append(row)
    return grid


def rounded_square(x, y, radius=0.22, margin=0.04):
    lo, hi = margin + radius, 1 - margin - radius
    dx = max(lo - x, 0, x - hi)
    dy = max(lo - y, 0, y - hi)
    return dx * dx + dy * dy <= radius * radius and margin <= x <= 1 - margin and margin <= y <= 1 - margin


def bubble(x, y):
    # An ellipse with a small tail at its lower left.
    ex, ey = (x - 0.5) / 0.3, (y - 0.46) / 0.24
    if ex * ex + ey * ey <= 1:
        return True
    # Tail: the triangle (0.3, 0.6), (0.42, 0.66), (0.26, 0.8).
    ax, ay, bx, by, cx, cy = 0.30, 0.60, 0.44, 0.66, 0.25, 0.80
    d = (by - cy) * (ax - cx) + (cx - bx) * (ay - cy)
    l1 = ((by - cy) * (x - cx) + (cx - bx) * (y - cy)) / d
    l2 = ((cy - ay) * (x - cx) + (ax - cx) * (y - cy)) / d
    return l1 >= 0 and l2 >= 0 and 1 - l1 - l2 >= 0


def draw(size):
    back = coverage(size, rounded_square)
    front = coverage(size, bubble)
    pixels = bytearray()
    for py in range(size):
        for px in range(size):
            t = (px + py) / (2 * size)
            r, g, b = (int(58 + (124 - 58) * t), int(110 + (77 - 110) * t), int(240 + (235 - 240) * t))
            f = front[py][px]
            r, g, b = (round(r + (255 - r) * f), round(g + (255 - g) * f), round(b + (255 - b) * f))
            pixels += bytes((r, g, b, round(255 * back[py][px])))
    return pixels


def png(size, pixels):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\x00" + bytes(pixels[y * size * 4:(y + 1) * size * 4]) for y in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        side = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    return out + body


def icns(images):
    kinds = {16: b"icp4", 32: b"icp5", 64: b"icp6", 128: b"ic07", 256: b"ic08", 512: b"ic09"}
    body = b"".join(kinds[size] + struct.pack(">I", 8 + len(data)) + data for size, data in images)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main():
    pngs = {size: png(size, draw(size)) for size in (16, 32, 48, 64, 128, 256, 512)}
    files = {
        "32x32.png": pngs[32],
        "128x128.png": pngs[128],
        "128x128@2x.png": pngs[256],
        "icon.ico": ico([(s, pngs[s]) for s in (16, 32, 48, 256)]),
        "icon.icns": icns([(s, pngs[s]) for s in (16, 32, 64, 128, 256, 512)]),
    }
    for name, data in files.items():
        with open(os.path.join(HERE, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
