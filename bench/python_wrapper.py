"""What the Python module costs over the bare library call, on a 3-minute
sound at 44.1 kHz with the default settings.

Side by side in one run, each repeated and the median taken (rounds
interleaved, so that a noisy machine slows all of them alike, and each
round in a new order, so that none always follows the same one):
  bare       MK_AnalyzeWaveDataEx through ctypes on an int16 array, the
             output arrays allocated once outside the timing
  bare+vo    the same plus MKT_ComputeVoicing over its frames (what
             analyze() also returns)
  int16      morvik.analyze(int16 array)
  float32    morvik.analyze(float32 array): with the conversion to 16-bit
  float64    morvik.analyze(float64 array): the same from doubles
  file       morvik.analyze_file(a WAV of the same samples), one thread
Run with the Python that has NumPy (on Debian /usr/bin/python3):

    /usr/bin/python3 bench/python_wrapper.py [--rounds 7] [--sound FILE]

MORVIK_LIBRARY selects the library (default: the checkout's build/). The
sound is real instruments from /work/data/ds1 when present (joined to three
minutes), else a synthetic glide with harmonics.
"""
import argparse
import ctypes
import glob
import os
import random
import statistics
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "python"))

import numpy as np  # noqa: E402

import morvik  # noqa: E402
from morvik import _library  # noqa: E402

RATE = 44100
SECONDS = 180


def three_minutes(sound):
    import soundfile

    paths = [sound] if sound else sorted(glob.glob("/work/data/ds1/*.wav"))
    parts, total = [], 0
    for path in paths:
        data, rate = soundfile.read(path, dtype="int16", always_2d=True)
        if rate != RATE:
            continue
        parts.append(data[:, 0])
        total += len(data)
        if total >= SECONDS * RATE:
            break
    if parts:
        joined = np.concatenate(parts)
        return np.resize(joined, SECONDS * RATE), "real instruments (%d files)" % len(parts)
    t = np.arange(SECONDS * RATE) / RATE
    phase = 2 * np.pi * 110 * (2 ** (t / 60) - 1) * 60 / np.log(2)
    glide = 0.4 * np.sin(phase) + 0.2 * np.sin(2 * phase) + 0.1 * np.sin(3 * phase)
    return np.round(glide * 32767).astype(np.int16), "a synthetic glide"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--sound", help="a 44.1 kHz file to repeat to three minutes")
    args = parser.parse_args()

    samples, what = three_minutes(args.sound)
    doubles = samples / 32767.0
    floats = doubles.astype(np.float32)
    d = morvik.DEFAULTS
    step = int(np.floor(d.hop_seconds * 1000.0 * RATE / 1000.0 + 0.5))
    frames = (len(samples) - 1) // step + 1
    columns = d.notes * d.bins
    outputs = [np.zeros((frames, columns), np.uint16)] + [np.zeros(frames, np.int32) for _ in range(3)]
    confidence, voiced = np.zeros(frames), np.zeros(frames, np.uint8)

    def bare():
        record = _library.WaveParamEx(len(samples), RATE, 16, 1, d.lowest, d.notes, d.bins, d.level_window,
                                      0, 0, step, frames)
        code = _library.analyze_ex(samples.ctypes.data, *[o.ctypes.data for o in outputs], record, d.ref)
        assert code == 0

    def bare_voicing():
        bare()
        param = _library.VoicingParam(RATE, step, d.voicing_threshold)
        code = _library.compute_voicing(outputs[2].ctypes.data, outputs[3].ctypes.data, outputs[1].ctypes.data,
                                        frames, 0, frames, param, confidence.ctypes.data, voiced.ctypes.data)
        assert code == 0

    with tempfile.TemporaryDirectory() as folder:
        import soundfile

        wav = os.path.join(folder, "three_minutes.wav")
        soundfile.write(wav, samples, RATE, subtype="PCM_16")
        runs = {
            "bare": bare,
            "bare+vo": bare_voicing,
            "int16": lambda: morvik.analyze(samples, RATE),
            "float32": lambda: morvik.analyze(floats, RATE),
            "float64": lambda: morvik.analyze(doubles, RATE),
            "file": lambda: morvik.analyze_file(wav),
        }
        reference = morvik.analyze(samples, RATE)
        bare()
        assert np.array_equal(reference.pitch_cents, outputs[1]) and np.array_equal(reference.spectrum, outputs[0])
        assert np.array_equal(morvik.analyze_file(wav).pitch_cents, reference.pitch_cents)
        for real in (floats, doubles):  # the floats convert back to the very samples
            assert np.array_equal(morvik.analyze(real, RATE).spectrum, reference.spectrum)
        times = {name: [] for name in runs}
        names = list(runs)
        order = random.Random(14)
        for _ in range(args.rounds):
            # Each round in a new order: what ran just before a call (what
            # it left in the caches and the allocator) varies alike for all.
            order.shuffle(names)
            for name in names:
                start = time.perf_counter()
                runs[name]()
                times[name].append(time.perf_counter() - start)

    print("3-minute sound at 44.1 kHz (%s), %d frames x %d bins, library %s, %d rounds"
          % (what, frames, columns, morvik.library_path, args.rounds))
    base = statistics.median(times["bare"])
    base_voicing = statistics.median(times["bare+vo"])
    print("%-8s %9s %12s %14s" % ("", "median s", "/ bare", "/ bare+vo"))
    for name, values in times.items():
        median = statistics.median(values)
        print("%-8s %9.3f %12.3f %14.3f" % (name, median, median / base, median / base_voicing))


if __name__ == "__main__":
    main()
