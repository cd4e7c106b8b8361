#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the notes fuzz target into corpus/notes/.

The choices follow the encoding of tests/fuzz/fuzz_bytes.h (a selector byte
below 160 takes the next 4 bytes as an offset from the field's lowest typical
value, 160 + i picks edge value i) in the order notes_fuzzer.cpp reads them:
the settings, a flags byte, the frame count, runs of frames (length, voicing,
pitch, jitter, level, slope), then four push sizes. Each seed is a small
melody: detached notes, a legato step, a repeated note with a dip, vibrato, an
octave slip. Inputs found by fuzzing are kept beside these as they were found.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def typical(value, lo):
    return bytes([0]) + struct.pack("<I", value - lo)


def real_typical(x, lo, hi):
    return bytes([0]) + struct.pack("<I", round((x - lo) / (hi - lo) * 4294967295))


def settings(rate=44100, step=441, lowest=36, count=60, bins=1, first=0.0, flags=0):
    return (typical(rate, 8000) + typical(step, 40) + typical(lowest, -256) + typical(count, 1) +
            typical(bins, 1) + real_typical(first, 0.0, 100.0) + bytes([flags]))


def run(frames, voiced, cent, level, jitter=0, slope=128):
    """frames 1..64; slope 128 keeps the level, less falls, more rises (x64 per frame)."""
    return bytes([frames - 1, 1 if voiced else 0]) + typical(cent, 2800) + bytes([jitter]) + \
        typical(level, 0) + bytes([slope])


def frames(n):
    return bytes([n // 8, n % 8])


def seed(head, runs, pieces=(1, 7, 64, 13)):
    total = sum(r[0] + 1 for r in runs)
    return head + frames(total) + b"".join(runs) + bytes(p - 1 for p in pieces)


SEEDS = {
    # Two notes with a rest: onsets after silence, a release into silence.
    "detached": seed(settings(), [run(5, False, 6900, 0), run(40, True, 6900, 20000, 3), run(20, False, 6900, 30),
                                  run(40, True, 7100, 18000, 3, 126), run(10, False, 7100, 0)]),
    # A legato step of a semitone and of an octave.
    "legato": seed(settings(), [run(4, False, 6000, 0), run(30, True, 6000, 15000, 2), run(30, True, 6100, 15000, 2),
                                run(30, True, 7300, 15000, 2), run(6, False, 7300, 0)]),
    # A repeated note: a dip of the level, then a rise that holds.
    "repeat": seed(settings(), [run(3, False, 6400, 0), run(30, True, 6400, 20000, 1), run(4, True, 6400, 1500, 1),
                                run(30, True, 6400, 22000, 1), run(4, True, 6400, 1000, 1),
                                run(30, True, 6400, 25000, 1, 127), run(5, False, 6400, 0)]),
    # Vibrato of +-30 cents and a two-frame octave slip inside one note.
    "vibrato": seed(settings(), [run(40, True, 6700, 12000, 30), run(2, True, 7900, 12000), run(40, True, 6700, 12000, 30),
                                 run(8, False, 6700, 0)]),
    # Another grid and hop (48 kHz, 5 ms, two bins a note), no spectrum rows.
    "grid": seed(settings(48000, 240, 28, 72, 2, 12.5, flags=1),
                 [run(40, True, 4500, 30000, 4), run(40, True, 4700, 30000, 4), run(10, False, 4700, 0),
                  run(30, True, 3000, 500), run(5, False, 3000, 0)], pieces=(3, 1, 50, 2)),
    # The fastest frame rate the target keeps (400 a second).
    "fast": seed(settings(96000, 40, 36, 60, 1, 0.0), [run(64, True, 6900, 20000), run(64, True, 7000, 20000)]),
    # The tracker's first allocation fails.
    "nomem": settings(flags=2),
}


def main():
    out = os.path.join(HERE, "corpus", "notes")
    os.makedirs(out, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(out, "seed-" + name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
