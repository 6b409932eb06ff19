#!/usr/bin/env python3
# Writes the seed inputs of fuzz_images into fuzz/corpus/images: small BMP, PNG, JPEG and SPB files.
import os
import struct
import subprocess
import zlib

from make_archive_corpus import spb_2x2

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "images")
os.makedirs(here, exist_ok=True)


def bmp(w, h, bits, rows, palette=b"", height_sign=1, compression=0, masks=b""):
    info = struct.pack("<IiiHHIIiiII", 40, w, h * height_sign, 1, bits, compression, len(rows), 2835, 2835,
                       len(palette) // 4, 0)
    head = info + masks + palette
    return b"BM" + struct.pack("<IHHI", 14 + len(head) + len(rows), 0, 0, 14 + len(head)) + head + rows


def png(w, h, colour_type, raw):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    ihdr = struct.pack(">IIBBBBB", w, h, 8, colour_type, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def write(name, data):
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)


row24 = bytes([0, 0, 255, 0, 255, 0, 255, 0, 0]) + b"\0\0\0"
write("bmp24.bmp", bmp(3, 2, 24, row24 * 2))
write("bmp24_topdown.bmp", bmp(3, 2, 24, row24 * 2, height_sign=-1))
write("bmp8.bmp", bmp(3, 2, 8, bytes([0, 1, 2, 0]) * 2, palette=bytes([0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0])))
write("bmp4.bmp", bmp(3, 2, 4, bytes([0x01, 0x20, 0, 0]) * 2, palette=bytes(4 * 16)))
write("bmp1.bmp", bmp(9, 2, 1, bytes([0xaa, 0x80, 0, 0]) * 2, palette=bytes([0, 0, 0, 0, 255, 255, 255, 0])))
write("bmp16.bmp", bmp(2, 2, 16, struct.pack("<HH", 0x7c00, 0x001f) * 2))
write("bmp32_fields.bmp", bmp(2, 1, 32, struct.pack("<II", 0xff, 0xff00), compression=3,
                              masks=struct.pack("<III", 0xff, 0xff00, 0xff0000)))
write("spb_2x2.spb", spb_2x2())
write("rgba.png", png(4, 2, 6, (b"\0" + bytes([255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 9, 9, 9, 64])) * 2))
write("rgb.png", png(2, 2, 2, (b"\0" + bytes([1, 2, 3, 4, 5, 6])) * 2))
write("grey.png", png(3, 1, 0, b"\0" + bytes([0, 128, 255])))
# 44 bytes whose text chunk claims 2 GiB: must be refused before anything that size is allocated.
write("huge_text_chunk.png", png(1, 1, 2, b"\0\0\0\0")[:33] + struct.pack(">I", 0x7ffffff0) + b"tEXtabc")
ppm = os.path.join(here, "seed.ppm")
with open(ppm, "wb") as f:
    f.write(b"P6 8 8 255\n" + bytes(range(192)))
for name, extra in (("colour.jpg", []), ("progressive.jpg", ["-interlace", "JPEG"]), ("grey.jpg", ["-colorspace", "Gray"])):
    subprocess.run(["convert", ppm] + extra + ["-quality", "90", os.path.join(here, name)], check=True)
os.remove(ppm)
