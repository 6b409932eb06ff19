#!/usr/bin/env python3
"""Writes the seed wave files of the wav_reader fuzzer into fuzz/corpus/wav_reader."""
import math
import os
import struct

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "wav_reader")
os.makedirs(out, exist_ok=True)


def wav(name, channels=2, rate=44100, bits=16, frames=64, tag=1, extra=b"", fmt_extra=b""):
    samples = []
    for i in range(frames):
        v = int(12000 * math.sin(i / 5.0))
        for _ in range(channels):
            samples.append(struct.pack("<h", v) if bits == 16 else bytes([(v >> 8) + 128]))
    data = b"".join(samples)
    align = channels * bits // 8
    fmt = struct.pack("<HHIIHH", tag, channels, rate, rate * align, align, bits) + fmt_extra
    body = b"WAVEfmt " + struct.pack("<I", len(fmt)) + fmt + extra + b"data" + struct.pack("<I", len(data)) + data
    with open(os.path.join(out, name), "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


wav("stereo16.wav")
wav("mono8.wav", channels=1, bits=8)
wav("rate22050.wav", rate=22050)
wav("list_chunk.wav", extra=b"LIST" + struct.pack("<I", 4) + b"INFO")
wav("extensible.wav", tag=0xFFFE, fmt_extra=struct.pack("<HHI", 22, 16, 3) + bytes(16))
wav("float32.wav", tag=3, bits=32)
