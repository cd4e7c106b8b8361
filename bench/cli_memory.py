#!/usr/bin/env python3
"""Peak memory and time of the morvik tool for settings that read far around
each frame, against a normal run, side by side on one machine.

    python3 bench/cli_memory.py build/tools/morvik/morvik [MINUTES] [WORKDIR]

Makes a mono 44.1 kHz WAV of MINUTES (default 10) of a gliding tone with
noise in WORKDIR (default a temporary directory), then runs each setting
once and prints wall time and peak resident memory (the child's maxrss).
"""

import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import time
import wave


def make_wav(path, minutes, rate=44100):
    rng = random.Random(7)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        block = rate
        for second in range(int(minutes * 60)):
            freq = 220.0 * 2 ** ((second % 24) / 12)
            w.writeframes(struct.pack("<%dh" % block, *(
                int(8000 * math.sin(2 * math.pi * freq * (second * block + i) / rate) + rng.randint(-500, 500))
                for i in range(block))))


def measure(argv):
    start = time.time()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    err = proc.stderr.read().decode(errors="replace").strip()
    proc.stderr.close()
    return time.time() - start, usage.ru_maxrss / 1024.0, os.waitstatus_to_exitcode(status), err


def main():
    tool = os.path.abspath(sys.argv[1])
    minutes = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    work = sys.argv[3] if len(sys.argv) > 3 else tempfile.mkdtemp(prefix="morvik-cli-memory-")
    song = os.path.join(work, "long.wav")
    if not os.path.exists(song):
        make_wav(song, minutes)
    inputs = []
    for i in range(64):
        name = os.path.join(work, "copy%02d.wav" % i)
        if not os.path.exists(name):
            os.symlink(song, name)
        inputs.append(name)
    out = os.path.join(work, "out")
    cases = [
        ("default (level window 100/s)", ["pitch", song, "-o", os.path.join(work, "a.csv")]),
        ("--level-window 1 (a 1 s window)", ["pitch", song, "--level-window", "1", "-o", os.path.join(work, "b.csv")]),
        ("--level-window 44100samples", ["pitch", song, "--level-window", "44100samples",
                                          "-o", os.path.join(work, "c.csv")]),
        ("--lowest 0 --ref 200 (widest probe)", ["pitch", song, "--lowest", "0", "--ref", "200",
                                                 "-o", os.path.join(work, "d.csv")]),
        ("spectrum --bins 20 --notes 128", ["spectrum", song, "--bins", "20", "--notes", "128", "--lowest", "0",
                                            "-o", os.path.join(work, "e.npy")]),
        ("64 inputs at once, --threads 64", ["pitch", *inputs, "-o", out, "--threads", "64"]),
    ]
    print("%s: %.0f minutes at 44100 Hz, %d cores" % (os.path.basename(tool), minutes, os.cpu_count()))
    print("%-40s %9s %12s" % ("setting", "time (s)", "peak (MiB)"))
    for label, args in cases:
        seconds, peak, code, err = measure([tool, *args])
        print("%-40s %9.1f %12.0f%s" % (label, seconds, peak, "" if code == 0 else "  exit %d: %s" % (code, err)))


if __name__ == "__main__":
    main()
