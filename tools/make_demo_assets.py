#!/usr/bin/env python3
"""Draws the demo game's pictures and the engine's icon (our own, from simple shapes) as small PNG files.

make_demo_assets.py [FOLDER]      the demo's pictures (default: examples/demo)
make_demo_assets.py --icon FILE   the icon (data/velmor.png)
"""
import math
import os
import struct
import sys
import zlib

W, H = 640, 480


def write_png(path, width, height, pixel, alpha=False):
    """pixel(x, y) -> (r, g, b), or (r, g, b, a) with alpha; written with 8 bits a channel."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    with open(path, "wb") as f:
        f.write(data + chunk(b"IEND", b""))


def mix(a, b, t):
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


def sky(x, y):
    """Evening sky over a calm sea, with a low sun."""
    horizon = 300
    if y < horizon:
        c = mix((40, 60, 140), (250, 170, 110), y / horizon)
        d = math.hypot(x - 430, y - 270)
        if d < 40:
            return (255, 230, 170)
        if d < 90:
            return mix((255, 210, 150), c, (d - 40) / 50)
        return c
    depth = (y - horizon) / (H - horizon)
    c = mix((70, 80, 150), (20, 30, 70), depth)
    if abs(x - 430) < 60 * (1 - depth) + 8 and (y // 6) % 2 == 0:
        return mix(c, (250, 200, 140), 0.6)
    return c


def room(x, y):
    """A plain room: wall, window, floor."""
    if y > 360:
        return (120, 80, 50) if (x // 80 + y // 40) % 2 else (110, 72, 45)
    if 380 < x < 560 and 60 < y < 260:
        if abs(x - 470) < 4 or abs(y - 160) < 4:
            return (230, 230, 220)
        return mix((150, 200, 250), (220, 240, 255), (y - 60) / 200)
    return mix((235, 225, 200), (210, 195, 170), y / 360)


def night_sky(y):
    return mix((5, 10, 35), (30, 35, 80), y / 330)


def night(x, y):
    """Night street: dark sky with stars and a lamp."""
    h = (x * 7919 + y * 104729) % 997
    d = math.hypot(x - 305, y - 115)
    if d < 14:
        return (255, 240, 180)
    if d < 60:
        glow = (60 - d) / 46
        base = night_sky(y) if y < 330 else (50, 50, 60)
        return mix(base, (255, 230, 160), glow * 0.5)
    if y < 330:
        if h < 2:
            return (255, 255, 230)
        return night_sky(y)
    if 300 < x < 310 and 120 < y < 420:
        return (60, 60, 70)
    return mix((50, 50, 60), (25, 25, 30), (y - 330) / 150)


def figure(colour):
    """A standing figure with a soft edge, its transparency in the alpha channel."""
    fw, fh = 200, 400

    def coverage(x, y):
        head = 50 - math.hypot(x - 100, y - 80)
        body = min(30 + (y - 130) * 0.35 - abs(x - 100), y - 130, 399 - y)
        return max(0.0, min(1.0, max(head, body) / 2 + 0.5))

    def pixel(x, y):
        a = coverage(x, y)
        shade = 0.75 + 0.25 * math.cos((x - 100) / 60)
        return tuple(min(255, int(c * shade)) for c in colour) + (int(255 * a),)

    return fw, fh, pixel


def cursor(kind):
    """A three-cell click cursor; the top-left pixel's colour (magenta) is transparent."""
    cw, ch = 24, 24

    def pixel(x, y):
        cell, cx = divmod(x, cw)
        cy = y
        size = 6 + cell * 3
        if kind == 0:
            hit = abs(cx - 12) + abs(cy - 12) < size
        else:
            hit = abs(cx - 12) < size and abs(cy - 12) < size
        if (x, y) == (0, 0) or not hit:
            return (255, 0, 255)
        return (255, 255, 255) if kind == 0 else (255, 220, 120)

    return 3 * cw, ch, pixel


def gull():
    """A seagull in three cells (wings down, up, level: one beat, then it glides), alpha in the channel."""
    cw, ch = 48, 32

    def segment_distance(px, py, ax, ay, bx, by):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
        return math.hypot(px - (ax + t * dx), py - (ay + t * dy))

    def pixel(x, y):
        cell, cx = divmod(x, cw)
        lift = (-6, 10, 2)[cell]
        d = min(segment_distance(cx, y, 24, 18, 13, 16 - lift), segment_distance(cx, y, 13, 16 - lift, 3, 20 - lift),
                segment_distance(cx, y, 24, 18, 35, 16 - lift), segment_distance(cx, y, 35, 16 - lift, 45, 20 - lift))
        a = max(0.0, min(1.0, 2.2 - d))
        return (250, 248, 240, int(255 * a))

    return 3 * cw, ch, pixel


def icon():
    """The engine's icon: a low sun over the sea in a rounded square, a speech bubble in the sky."""
    size = 128

    def pixel(x, y):
        # Rounded corners, softened over one pixel.
        r = 22
        cx, cy = min(max(x, r), size - 1 - r), min(max(y, r), size - 1 - r)
        edge = max(0.0, min(1.0, r + 0.5 - math.hypot(x - cx, y - cy)))
        if edge <= 0:
            return (0, 0, 0, 0)
        sx, sy = x * W / size, 120 + y * (H - 120) / size
        c = sky(sx, sy)
        # The bubble: an ellipse with a small tail, white with a dark rim.
        ex, ey = (x - 50) / 34, (y - 40) / 22
        d = math.hypot(ex, ey)
        tail = 40 <= x <= 52 and 58 <= y <= 74 and (x - 40) > (y - 58) * 0.75
        if d < 0.86 or (tail and d >= 0.86):
            c = (252, 250, 244)
        elif d < 1.0:
            c = (50, 50, 80)
        # Three dots of text in the bubble.
        for dx in (-14, 0, 14):
            if math.hypot(x - 50 - dx, y - 40) < 4.2:
                c = (60, 70, 130)
        return c + (int(255 * edge),)

    return size, size, pixel


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--icon":
        write_png(sys.argv[2], *icon(), alpha=True)
        return
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "examples", "demo")
    os.makedirs(out, exist_ok=True)
    write_png(os.path.join(out, "sea.png"), W, H, sky)
    write_png(os.path.join(out, "room.png"), W, H, room)
    write_png(os.path.join(out, "night.png"), W, H, night)
    for name, colour in (("aoi", (90, 140, 230)), ("akane", (230, 100, 90))):
        write_png(os.path.join(out, name + ".png"), *figure(colour), alpha=True)
    write_png(os.path.join(out, "gull.png"), *gull(), alpha=True)
    for kind in (0, 1):
        write_png(os.path.join(out, "cursor%d.png" % kind), *cursor(kind))


if __name__ == "__main__":
    main()
