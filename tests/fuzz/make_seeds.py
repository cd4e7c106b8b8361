#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the fuzz targets into corpus/.

Each seed spells out its choices in the encoding of fuzz_bytes.h: a selector
byte below 160 takes the next 4 bytes as an offset from the field's lowest
typical value, 160 + i picks edge value i, and 224 takes raw bits. Inputs
found by fuzzing are kept beside these seeds as they were found.
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
INT_EDGES = [0, 1, -1, 2, -2, 2**31 - 1, -2**31, 2**31 - 2, -2**31 + 1, 1 << 30, -(1 << 30), 1 << 16,
             -(1 << 16), 65535, 32768, 1 << 24]
REAL_EDGES = ["0", "-0", "1", "-1", "440", "-440", "nan", "inf", "-inf", "denorm", "min", "max", "1e-300",
              "1e300", "1e-30", "1e30", "-denorm", "0.5", "2^31", "-2^31-1"]


def raw_int(v):
    return bytes([224]) + struct.pack("<i", v)


def edge_int(v):
    return bytes([160 + INT_EDGES.index(v)])


def edge_real(name):
    return bytes([160 + REAL_EDGES.index(name)])


def raw_real(x):
    return bytes([224]) + struct.pack("<d", x)


def field(v):
    return edge_int(v) if v in INT_EDGES[5:] else raw_int(v)


def fmt(bits, channels):
    b = bytes([0]) if bits == 16 else bytes([130]) if bits == 8 else bytes([250]) + raw_int(bits)
    c = bytes([0]) if channels == 1 else bytes([130]) if channels == 2 else bytes([250]) + raw_int(channels)
    return b + c


def analyze(name, *, plain=False, outputs=0b11110, misalign=False, source=3, null_wave=False, fail_at=0,
            count=4096, rate=44100, bits=16, channels=1, lowest=36, notes=48, bins=1, window=0, mode=0,
            start=2048, step=0, frames=0, ref="440", tail=b""):
    flags = outputs | (1 if plain else 0) | (32 if misalign else 0)
    signal = source | (0x1c if null_wave else 0)
    fail = 0 if fail_at == 0 else 200 + (fail_at - 1 - (200 % 12)) % 12
    body = bytes([flags, signal, fail])
    body += field(count) + field(rate) + fmt(bits, channels)
    for key, v in [("lowestNote", lowest), ("noteCount", notes), ("binsPerNote", bins), ("levelWindow", window),
                   ("channelMode", mode), ("frameStart", start), ("frameStep", step), ("frameCount", frames)]:
        body += field(v)
    body += edge_real(ref) if isinstance(ref, str) else raw_real(ref)
    if source == 1:  # tone: frequency and amplitude
        body += raw_real(tail[0] if tail else 440.0) + bytes([80])
    else:
        body += tail
    write("analyze", name, body)


def convert(name, cent, nnum, freq, ref):
    body = raw_int(cent) + raw_int(nnum)
    for x in (freq, ref):
        body += edge_real(x) if isinstance(x, str) else raw_real(x)
    write("convert", name, body)


def write(target, name, body):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "seed-" + name), "wb") as f:
        f.write(body)


def noise(n):
    return bytes((i * 73 + (i * i) % 251) & 0xff for i in range(n))


def main():
    analyze("tone-16-mono", source=1, tail=[440.0])
    analyze("tone-8-stereo-frames", source=1, tail=[261.6], bits=8, channels=2, frames=3, start=500, step=1500,
            bins=3, notes=40, window=100)
    analyze("plain-16-mono", plain=True, source=1, tail=[1000.0])
    analyze("misaligned-16-stereo", misalign=True, channels=2, mode=1, tail=noise(64))
    analyze("wrapping-centres", start=2**31 - 1, step=2**31 - 1, frames=8, notes=12, tail=noise(32))
    analyze("centres-before-start", start=-2**31, step=1 << 30, frames=4, notes=12, source=1, tail=[100.0])
    analyze("ref-tiny", ref="1e-300", source=1, tail=[440.0])
    analyze("ref-huge", ref="1e300", source=1, tail=[440.0])
    analyze("ref-subnormal", ref="denorm", tail=noise(16))
    analyze("rate-one", rate=1, notes=24, tail=noise(8))
    analyze("rate-max", rate=2**31 - 1, notes=24, tail=noise(8))
    analyze("one-sample-many-frames", count=1, start=0, step=1, frames=8, notes=24, tail=b"\x7f\x80")
    analyze("spectrum-overflow", frames=2**31 - 1, notes=1 << 16, bins=20)
    analyze("negative-frames", frames=-2**31)
    analyze("grid-above-nyquist", rate=8000, lowest=100, notes=96, source=1, tail=[3000.0])
    analyze("extreme-unchecked", lowest=-2**31, window=-2**31, mode=2**31 - 1, notes=12, bits=8, channels=2,
            tail=noise(40))
    analyze("extreme-unchecked-max", lowest=2**31 - 1, window=2**31 - 1, mode=-2**31, notes=12, tail=noise(40))
    analyze("fail-third-request", fail_at=3, bits=8, channels=2, source=1, tail=[330.0])
    analyze("rejected-nan-ref", ref="nan")
    analyze("rejected-null-wave", null_wave=True)
    analyze("rejected-bits", bits=24)
    convert("a440", 6900, 69, "440", "0")
    convert("extremes", -2**31, 2**31 - 1, "denorm", "1e300")
    convert("nan-ref", 0, 0, "1", "nan")
    convert("negative-ref", 8100, 81, "-440", "-440")
    convert("beyond-int32", 2**31 - 1, -2**31, "max", "denorm")


if __name__ == "__main__":
    main()
