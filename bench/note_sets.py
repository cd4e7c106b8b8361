#!/usr/bin/python3
"""Makes the four benchmark sets of a data set built by make_dataset.sh.

  note_sets.py DATADIR OUTDIR

OUTDIR/clean, noisy, quiet and burst each hold every NAME.wav of DATADIR (16-bit mono) with the
truth files linked beside it:
  clean  the render as it is;
  noisy  pink noise mixed in, its RMS 40 dB below the file's peak;
  quiet  24 dB quieter;
  burst  the render with one burst of unpitched (white) noise in each rest of at least 0.4 s:
         80..250 ms long, peak -30..-15 dBFS, with 5 ms ramps.
The noise is seeded from the file name, so a set is the same every time it is made.
"""
import os
import sys
import wave
import zlib

import numpy as np


def read_wav(path):
    with wave.open(path, "rb") as w:
        assert w.getsampwidth() == 2 and w.getnchannels() == 1, path
        rate = w.getframerate()
        x = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)
    return x, rate


def write_wav(path, x, rate):
    y = np.clip(np.round(x), -32768, 32767).astype("<i2")
    tmp = path + ".part"
    with wave.open(tmp, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(y.tobytes())
    os.replace(tmp, path)


def pink(n, rng):
    spec = np.fft.rfft(rng.standard_normal(n))
    f = np.arange(len(spec), dtype=np.float64)
    f[0] = 1.0
    spec /= np.sqrt(f)
    spec[0] = 0.0
    y = np.fft.irfft(spec, n)
    return y / np.sqrt(np.mean(y * y))


def rests(notes_path, duration):
    with open(notes_path) as f:
        rows = [line.split("\t") for line in f.read().splitlines()[1:]]
    spans = sorted((float(r[0]), float(r[1])) for r in rows)
    out, end = [], 0.0
    for on, off in spans:
        if on - end > 0:
            out.append((end, on))
        end = max(end, off)
    if duration - end > 0:
        out.append((end, duration))
    return out


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    data, outdir = sys.argv[1], sys.argv[2]
    with open(os.path.join(data, "files.tsv")) as f:
        names = [line.split("\t")[0] for line in f.read().splitlines()[1:]]
    for kind in ("clean", "noisy", "quiet", "burst"):
        d = os.path.join(outdir, kind)
        os.makedirs(d, exist_ok=True)
        for extra in ["files.tsv"] + [n + s for n in names for s in (".notes.tsv", ".truth.tsv")]:
            link = os.path.join(d, extra)
            if not os.path.lexists(link):
                os.symlink(os.path.abspath(os.path.join(data, extra)), link)
    for name in names:
        x, rate = read_wav(os.path.join(data, name + ".wav"))
        rng = np.random.default_rng(zlib.crc32(name.encode()))
        peak = np.max(np.abs(x))
        write_wav(os.path.join(outdir, "clean", name + ".wav"), x, rate)
        write_wav(os.path.join(outdir, "noisy", name + ".wav"),
                  x + pink(len(x), rng) * peak * 10 ** (-40 / 20), rate)
        write_wav(os.path.join(outdir, "quiet", name + ".wav"), x * 10 ** (-24 / 20), rate)
        y = x.copy()
        for start, end in rests(os.path.join(data, name + ".notes.tsv"), len(x) / rate):
            if end - start < 0.4:
                continue
            length = rng.uniform(0.08, min(0.25, end - start - 0.2))
            at = rng.uniform(start + 0.1, end - 0.1 - length)
            a, n = int(at * rate), int(length * rate)
            ramp = min(int(0.005 * rate), n // 2)
            env = np.ones(n)
            env[:ramp] = np.linspace(0, 1, ramp)
            env[n - ramp:] = np.linspace(1, 0, ramp)
            burst = rng.uniform(-1, 1, n) * env * 32768 * 10 ** (rng.uniform(-30, -15) / 20)
            y[a:a + n] += burst[:max(0, min(n, len(y) - a))]
        write_wav(os.path.join(outdir, "burst", name + ".wav"), y, rate)


if __name__ == "__main__":
    main()
