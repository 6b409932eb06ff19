#!/usr/bin/env python3
# Writes the seed inputs of fuzz_images into fuzz/corpus/images: small BMP, DIB, PNG, JPEG, SPB
# and GIF files of every layout the decoders read. Each seed starts with the harness's mode byte
# (see fuzz_images.cpp), so a mutation of it stays with its decoder.
import glob
import os
import struct
import subprocess
import tempfile
import zlib

from make_archive_corpus import spb_2x2, Bits

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "images")
os.makedirs(here, exist_ok=True)
for old in glob.glob(os.path.join(here, "*")):
    os.remove(old)

BMP, DIB, PNG, PNG_ALPHA, JPEG, SPB, GIF, ALL = range(8)


def write(name, mode, data):
    with open(os.path.join(here, name), "wb") as f:
        f.write(bytes([mode]) + data)


def info40(w, h, bits, compression=0, used=0, size=40):
    return struct.pack("<IiiHHIIiiII", size, w, h, 1, bits, compression, 0, 2835, 2835, used, 0) + bytes(size - 40)


def bmp_file(head, rows, offset=None):
    start = 14 + len(head) if offset is None else offset
    gap = bytes(max(0, start - 14 - len(head)))
    return b"BM" + struct.pack("<IHHI", start + len(rows), 0, 0, start) + head + gap + rows


def rows_of(w, h, bits, fill=0x5a):
    stride = (w * bits + 31) // 32 * 4
    return bytes((fill + i * 37) & 0xff for i in range(stride * h))


def pal(n, size=4):
    return b"".join(bytes([i * 40 & 255, i * 90 & 255, i * 20 & 255] + [0] * (size - 3)) for i in range(n))


# BMP: every depth, both row orders, bit fields in and after the header, OS/2 core headers,
# a short colour table, a gap before the bits.
write("bmp1.bmp", BMP, bmp_file(info40(9, 2, 1) + pal(2), rows_of(9, 2, 1)))
write("bmp4.bmp", BMP, bmp_file(info40(3, 2, 4) + pal(16), rows_of(3, 2, 4)))
write("bmp4_used3.bmp", BMP, bmp_file(info40(5, 2, 4, used=3) + pal(3), rows_of(5, 2, 4)))
write("bmp8.bmp", BMP, bmp_file(info40(3, 2, 8, used=4) + pal(4), rows_of(3, 2, 8)))
write("bmp8_short_table.bmp", BMP, bmp_file(info40(3, 2, 8) + pal(5), rows_of(3, 2, 8), offset=14 + 40 + 20))
write("bmp24.bmp", BMP, bmp_file(info40(3, 2, 24), rows_of(3, 2, 24)))
write("bmp24_topdown.bmp", BMP, bmp_file(info40(3, -2, 24), rows_of(3, 2, 24)))
write("bmp24_gap.bmp", BMP, bmp_file(info40(2, 2, 24), rows_of(2, 2, 24), offset=14 + 40 + 10))
write("bmp16.bmp", BMP, bmp_file(info40(2, 2, 16), rows_of(2, 2, 16)))
write("bmp16_565.bmp", BMP, bmp_file(info40(3, 2, 16, 3) + struct.pack("<III", 0xf800, 0x07e0, 0x001f),
                                     rows_of(3, 2, 16)))
write("bmp32.bmp", BMP, bmp_file(info40(2, 2, 32), rows_of(2, 2, 32)))
write("bmp32_fields.bmp", BMP, bmp_file(info40(2, 1, 32, 3) + struct.pack("<III", 0xff, 0xff00, 0xff0000),
                                        rows_of(2, 1, 32)))
v4 = bytearray(info40(2, 2, 32, 6, size=108))
v4[40:56] = struct.pack("<IIII", 0xff0000, 0xff00, 0xff, 0xff000000)
write("bmp32_v4_alpha.bmp", BMP, bmp_file(bytes(v4), rows_of(2, 2, 32)))
write("bmp24_v5.bmp", BMP, bmp_file(info40(2, -2, 24, size=124), rows_of(2, 2, 24)))
write("bmp8_os2.bmp", BMP, bmp_file(struct.pack("<IHHHH", 12, 3, 2, 1, 8) + pal(256, 3), rows_of(3, 2, 8)))
write("bmp24_os2.bmp", BMP, bmp_file(struct.pack("<IHHHH", 12, 2, 2, 1, 24), rows_of(2, 2, 24)))

# Packed DIBs as image plug-ins return them: info block (with its table) apart from the bits.
def dib(info, bits):
    return struct.pack("<H", len(info)) + info + bits


write("dib8.dib", DIB, dib(info40(3, 2, 8, used=2) + pal(2), rows_of(3, 2, 8)))
write("dib16_fields.dib", DIB, dib(info40(2, 2, 16, 3) + struct.pack("<III", 0xf800, 0x07e0, 0x001f),
                                   rows_of(2, 2, 16)))
write("dib4_os2.dib", DIB, dib(struct.pack("<IHHHH", 12, 3, 2, 1, 4) + pal(16, 3), rows_of(3, 2, 4)))
write("dib24.dib", DIB, dib(info40(2, -2, 24), rows_of(2, 2, 24)))


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


ADAM7 = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))


def png(w, h, colour_type, depth, pixel, extra=b"", interlace=0):
    """pixel(x, y) gives the bytes (or, below 8 bits, the sample) of one pixel."""

    def scan(xs, y):
        if depth >= 8:
            return b"\0" + b"".join(pixel(x, y) for x in xs)
        acc, n, out = 0, 0, bytearray(b"\0")
        for x in xs:
            acc = acc << depth | pixel(x, y)
            n += depth
            if n == 8:
                out.append(acc)
                acc, n = 0, 0
        if n:
            out.append(acc << (8 - n))
        return bytes(out)

    if interlace:
        raw = b""
        for x0, y0, dx, dy in ADAM7:
            xs = range(x0, w, dx)
            if len(xs):
                raw += b"".join(scan(xs, y) for y in range(y0, h, dy))
    else:
        raw = b"".join(scan(range(w), y) for y in range(h))
    ihdr = struct.pack(">IIBBBBB", w, h, depth, colour_type, 0, 0, interlace)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra + chunk(b"IDAT", zlib.compress(raw)) + \
        chunk(b"IEND", b"")


def rgba(x, y):
    return bytes([x * 60 & 255, y * 90 & 255, 200, 255 - x * 70 & 255])


plte = chunk(b"PLTE", bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9]))
pngs = {
    "grey1.png": png(9, 2, 0, 1, lambda x, y: (x + y) & 1),
    "grey4_trns.png": png(3, 2, 0, 4, lambda x, y: x * 5, chunk(b"tRNS", b"\0\x05")),
    "grey8.png": png(3, 1, 0, 8, lambda x, y: bytes([x * 100])),
    "grey16.png": png(2, 2, 0, 16, lambda x, y: struct.pack(">H", x * 30000 + y)),
    "greyalpha8.png": png(2, 2, 4, 8, lambda x, y: bytes([x * 200, 255 - y * 100])),
    "rgb8.png": png(2, 2, 2, 8, lambda x, y: bytes([x * 100, y * 100, 50]),
                    chunk(b"gAMA", struct.pack(">I", 45455)) + chunk(b"tRNS", b"\0\x00\0\x00\0\x32")),
    "rgb16.png": png(2, 1, 2, 16, lambda x, y: struct.pack(">HHH", x * 40000, 1, 65535)),
    "palette2_trns.png": png(5, 2, 3, 2, lambda x, y: (x + y) % 4, plte + chunk(b"tRNS", b"\xff\x80")),
    "palette8.png": png(3, 2, 3, 8, lambda x, y: bytes([(x + y) % 4]), plte),
    "rgba8.png": png(4, 2, 6, 8, rgba),
    "rgba16.png": png(2, 2, 6, 16, lambda x, y: struct.pack(">HHHH", x * 9000, y * 9000, 7, 30000 + x)),
    "rgba8_interlaced.png": png(5, 5, 6, 8, rgba, interlace=1),
    "grey1_interlaced.png": png(9, 3, 0, 1, lambda x, y: x & 1, interlace=1),
}
for name, data in pngs.items():
    write(name, PNG, data)
# The alpha layout, cut into 1 to 4 cells (a width not divisible by the count leaves a rest).
write("alpha_1cell.png", PNG_ALPHA, pngs["rgba8.png"])
write("alpha_2cells.png", PNG_ALPHA | 1 << 3, pngs["rgba8.png"])
write("alpha_3cells.png", PNG_ALPHA | 2 << 3, png(7, 2, 6, 8, rgba))
write("alpha_4cells_palette.png", PNG_ALPHA | 3 << 3, pngs["palette2_trns.png"])
# 44 bytes whose text chunk claims 2 GiB: must be refused before anything that size is allocated.
huge = pngs["rgb8.png"][:33] + struct.pack(">I", 0x7ffffff0) + b"tEXtabc"
write("huge_text_chunk.png", PNG, huge)
write("huge_text_chunk_raw.png", ALL, huge)

with tempfile.TemporaryDirectory() as tmp:
    ppm = os.path.join(tmp, "seed.ppm")
    with open(ppm, "wb") as f:
        f.write(b"P6 8 8 255\n" + bytes(range(192)))

    def converted(out, *options):
        path = os.path.join(tmp, out)
        subprocess.run(["convert", ppm, *options, path], check=True)
        with open(path, "rb") as f:
            return f.read()

    for name, options in (("colour.jpg", ["-quality", "90"]),
                          ("subsampled.jpg", ["-sampling-factor", "2x2", "-quality", "50"]),
                          ("progressive.jpg", ["-interlace", "JPEG", "-quality", "90"]),
                          ("grey.jpg", ["-colorspace", "Gray", "-quality", "90"]),
                          ("cmyk.jpg", ["-colorspace", "CMYK", "-quality", "90"])):
        write(name, JPEG, converted(name, *options))
    write("colour_raw.jpg", ALL, converted("c.jpg", "-quality", "90"))
    write("colours.gif", GIF, converted("c.gif", "-colors", "4"))
    write("interlaced.gif", GIF, converted("i.gif", "-colors", "16", "-interlace", "GIF"))
    write("offset_frame.gif", GIF, converted("o.gif", "-colors", "2", "-page", "12x10+3+1"))
# A 51-byte GIF whose frame claims 40605 x 8607 pixels: refused before they are allocated.
write("huge_frame.gif", GIF, b"GIF89a\x0c\0\x0a\0\xf0\0\0>?@\x9d\x9e\x9f!\xf9\x04\0\0\0\0\0,\x13\0\x01@"
      b"\x9d\x9e\x9f!\xf9\x04\0\0\0\0\0,\x01\xa3\x9ct\x16\0;")


def spb(w, h, seed):
    bits = Bits()
    bits.put(w, 16)
    bits.put(h, 16)
    groups, x, y, d = 0, 1, 0, 1  # the decoder's serpentine walk, four values a group
    while y < h:
        groups += 1
        for _ in range(4):
            x += d
            if x < 0:
                x, y, d = 0, y + 1, 1
            elif x >= w:
                x, y, d = w - 1, y + 1, -1
    for plane in range(3):
        bits.put(seed + plane, 8)
        for g in range(groups):
            n = (g + plane + seed) % 8  # every code: 0 (repeat), 1-6 (deltas), 7 (1- or 2-bit deltas)
            bits.put(n, 3)
            m = n + 2 if 1 <= n <= 6 else 0
            if n == 7:
                bits.put(g & 1, 1)
                m = (g & 1) + 1
            for i in range(4):
                if m:
                    bits.put((g * 5 + i) & ((1 << m) - 1), m)
    return bits.bytes()


write("spb_2x2.spb", SPB, spb_2x2())
write("spb_5x3.spb", SPB, spb(5, 3, 1))
write("spb_1x4.spb", SPB, spb(1, 4, 2))
