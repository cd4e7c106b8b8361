#!/usr/bin/env python3
"""Copies of a data set made by make_dataset.sh for measuring voicing rules.

  make_copies.py DATADIR OUTDIR

OUTDIR/clean, OUTDIR/noisy, OUTDIR/quieter and OUTDIR/bursts each become a data directory that
score.py reads like DATADIR: NAME.wav (the copy) beside links to DATADIR's files.tsv, NAME.truth.tsv
and NAME.notes.tsv (the frame truth stays that of the clean render).

  clean    the render itself (a link)
  noisy    over pink noise whose RMS is 40 dB below the RMS of the music inside its notes
  quieter  24 dB quieter (sox gain -24, with sox's default dither to 16 bits)
  bursts   with a burst of unpitched noise (breath, page turn, consonant: white, pink, high- or
           low-passed) of 80-250 ms and a peak of -30 to -15 dBFS in every rest of 400 ms or more,
           at least 100 ms away from the notes on either side

Every random choice comes from a generator seeded by the file's name, so a copy is the same on every
run. An existing copy is kept unless its source is newer.
"""
import os
import subprocess
import sys
import wave
import zlib

import numpy as np

RATE = 44100


def read_wav(path):
    with wave.open(path, "rb") as w:
        assert w.getsampwidth() == 2 and w.getnchannels() == 1, path
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64), w.getframerate()


def write_wav(path, x, rate):
    pcm = np.clip(np.round(x), -32768, 32767).astype("<i2")
    tmp = path + ".tmp"
    with wave.open(tmp, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())
    os.replace(tmp, path)


def notes_of(data, name):
    with open(os.path.join(data, name + ".notes.tsv")) as f:
        rows = [line.split("\t") for line in f.read().splitlines()[1:]]
    return [(float(r[0]), float(r[1])) for r in rows]


def shaped_noise(rng, n, slope):
    """Gaussian noise whose power falls as f^slope (0 white, -1 pink), unit RMS."""
    spectrum = np.fft.rfft(rng.standard_normal(n))
    f = np.arange(len(spectrum), dtype=np.float64)
    f[0] = 1.0
    spectrum *= f ** (slope / 2.0)
    spectrum[0] = 0.0
    x = np.fft.irfft(spectrum, n)
    return x / np.sqrt(np.mean(x * x))


def noisy_copy(x, notes, rng):
    inside = np.zeros(len(x), dtype=bool)
    for on, off in notes:
        inside[int(on * RATE):int(off * RATE)] = True
    music_rms = np.sqrt(np.mean(x[inside] ** 2)) if inside.any() else 1000.0
    return x + shaped_noise(rng, len(x), -1.0) * music_rms * 10 ** (-40 / 20)


def burst(rng, n):
    kind = rng.integers(4)
    if kind == 0:
        y = rng.standard_normal(n)                               # white: a page turn
    elif kind == 1:
        y = shaped_noise(rng, n, -1.0)                           # pink: breath
    elif kind == 2:
        y = np.diff(rng.standard_normal(n + 1))                  # high-passed: a consonant
    else:
        y = np.convolve(rng.standard_normal(n), np.ones(8) / 8, "same")  # low-passed: a thump
    ramp = min(n // 3, int(rng.uniform(0.010, 0.030) * RATE))
    env = np.ones(n)
    env[:ramp] = 0.5 - 0.5 * np.cos(np.pi * np.arange(ramp) / ramp)
    env[n - ramp:] = env[:ramp][::-1]
    y = y * env
    return y / np.max(np.abs(y))


def bursts_copy(x, notes, rng):
    out = x.copy()
    spans = sorted(notes)
    rests, t = [], 0.0
    for on, off in spans:
        if on > t:
            rests.append((t, on))
        t = max(t, off)
    rests.append((t, len(x) / RATE))
    placed = 0
    for a, b in rests:
        a, b = a + 0.1, b - 0.1
        seconds = rng.uniform(0.080, 0.250)
        if b - a < max(seconds, 0.2):
            continue
        start = rng.uniform(a, b - seconds)
        n = int(seconds * RATE)
        i = int(start * RATE)
        peak = 32767 * 10 ** (rng.uniform(-30, -15) / 20)
        out[i:i + n] += peak * burst(rng, n)[:len(out) - i]
        placed += 1
    return out, placed


def link(src, dst):
    if os.path.lexists(dst):
        os.remove(dst)
    os.symlink(os.path.abspath(src), dst)


def main():
    data, out = sys.argv[1], sys.argv[2]
    with open(os.path.join(data, "files.tsv")) as f:
        names = [line.split("\t")[0] for line in f.read().splitlines()[1:]]
    bursts_total = 0
    for copy in ("clean", "noisy", "quieter", "bursts"):
        d = os.path.join(out, copy)
        os.makedirs(d, exist_ok=True)
        link(os.path.join(data, "files.tsv"), os.path.join(d, "files.tsv"))
        for name in names:
            for suffix in (".truth.tsv", ".notes.tsv"):
                link(os.path.join(data, name + suffix), os.path.join(d, name + suffix))
            src = os.path.join(data, name + ".wav")
            dst = os.path.join(d, name + ".wav")
            if copy == "clean":
                link(src, dst)
                continue
            if os.path.exists(dst) and os.path.getmtime(dst) >= os.path.getmtime(src):
                continue
            rng = np.random.default_rng(zlib.crc32((copy + "/" + name).encode()))
            if copy == "quieter":
                subprocess.run(["sox", src, "-b", "16", dst, "gain", "-24"], check=True)
                continue
            x, rate = read_wav(src)
            assert rate == RATE, src
            if copy == "noisy":
                write_wav(dst, noisy_copy(x, notes_of(data, name), rng), rate)
            else:
                y, placed = bursts_copy(x, notes_of(data, name), rng)
                bursts_total += placed
                write_wav(dst, y, rate)
    print("copies in %s: clean, noisy, quieter, bursts (%d bursts)" % (out, bursts_total))


if __name__ == "__main__":
    main()
