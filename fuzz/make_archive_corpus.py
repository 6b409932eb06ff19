#!/usr/bin/env python3
# Writes the seed inputs of fuzz_archive into fuzz/corpus/archive: one small valid input per reader.
import os
import struct

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "archive")


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, value, n):
        self.bits += [(value >> i) & 1 for i in range(n - 1, -1, -1)]

    def bytes(self):
        b = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(int("".join(map(str, b[i:i + 8])), 2) for i in range(0, len(b), 8))


def lzss_literals(data):
    bits = Bits()
    for c in data:
        bits.put(1, 1)
        bits.put(c, 8)
    bits.put(0, 1)  # one copy from the window tail
    bits.put(239, 8)
    bits.put(3, 4)
    return bits.bytes()


def spb_2x2():
    bits = Bits()
    bits.put(2, 16)
    bits.put(2, 16)
    for plane in range(3):
        bits.put(10 * plane, 8)
        bits.put(6, 3)  # absolute values
        for v in (1, 2, 3, 4):
            bits.put(v + plane, 8)
    return bits.bytes()


def vla(files, prefix=0):
    entries, data, at = b"", b"", 0
    for name, kind, stored, unpacked in files:
        entries += name + b"\0" + bytes([kind]) + struct.pack(">III", at, len(stored), unpacked)
        data += stored
        at += len(stored)
    return b"\x7f" * prefix + struct.pack(">HI", len(files), 6 + len(entries)) + entries + data


def vl2(files):
    entries = b"".join(b'"' + n + b'"' + struct.pack("<I", len(d)) for n, d in files) + b"e"
    return struct.pack("<I", 4 + len(entries)) + entries + b"".join(d for _, d in files)


def simple(files):
    entries, at = b"", 0
    for n, d in files:
        entries += n + b"\0" + struct.pack(">II", at, len(d))
        at += len(d)
    return struct.pack(">HI", len(files), 6 + len(entries)) + entries + b"".join(d for _, d in files)


def main():
    os.makedirs(here, exist_ok=True)
    text = b"archived text"
    seeds = {
        "vla": bytes([0]) + vla([(b"a.txt", 0, text, len(text)), (b"bg\\b.bmp", 2, lzss_literals(text), 17),
                                (b"c.bmp", 1, spb_2x2(), 0)]),
        "vla_prefix3": bytes([12]) + vla([(b"a.txt", 0, text, len(text))], 3),
        "vl2": bytes([1]) + vl2([(b"a.txt", text), (b"b.txt", b"bb"), (b"a.txt", b"later")]),
        "simple": bytes([2]) + simple([(b"a.txt", text), (b"voice\\v.wav", b"RIFF")]),
        "lzss": bytes([3, 0, 17]) + lzss_literals(text),
    }
    for name, data in seeds.items():
        with open(os.path.join(here, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
