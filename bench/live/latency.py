#!/usr/bin/python3
"""Latency of live output: a WAV stream written to `morvik pitch -` (or `tune -`) through a pipe,
paced as a recorder would (blocks of 512 samples at 44.1 kHz, each written when its last sample
has been "recorded"), and for every row the time from the write of the block holding the frame's
centre sample to the moment the row came out on the tool's standard output.

  bench/live/latency.py [--morvik PATH] [--seconds S] [--block N]

Runs pitch --live at the default grid (C2) and from C3, tune (C2, always live), and pitch with
the file rule for comparison; prints the median, 95th percentile and largest latency of each
against the target (the grid's margin + 100 ms: 0.50 s at C2, 0.30 s at C3) and against
MKT_GetStreamLatency (what the stream documents, in seconds). The sound is synthetic: harmonic
tones of 0.3 to 1.2 s with rests, over a faint noise floor.
"""
import argparse
import os
import struct
import subprocess
import threading
import time

import numpy as np

RATE, HOP = 44100, 441
HERE = os.path.dirname(os.path.abspath(__file__))


def sound(seconds, seed=5):
    rng = np.random.default_rng(seed)
    n = int(seconds * RATE)
    x = rng.normal(0.0, 10 ** (-70 / 20), n)
    t = 0.2
    while t < seconds - 0.3:
        length = rng.uniform(0.3, 1.2)
        f0 = 440.0 * 2 ** ((rng.integers(40, 80) - 69) / 12)
        a, b = int(t * RATE), min(n, int((t + length) * RATE))
        k = np.arange(b - a) / RATE
        tone = sum(np.sin(2 * np.pi * f0 * h * k) / h for h in range(1, 5)) / 2.1
        env = np.minimum(1.0, np.minimum(k / 0.01, (k[-1] - k) / 0.02 + 1e-9))
        x[a:b] += 0.5 * tone * env
        t += length + (rng.uniform(0.1, 0.6) if rng.random() < 0.5 else 0.0)
    return np.clip(np.round(x * 32767), -32768, 32767).astype("<i2")


def header():
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE * 2, 2, 16)
    return (b"RIFF" + struct.pack("<I", 0xffffffff) + b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt +
            b"data" + struct.pack("<I", 0xffffffff))


def run(morvik, args, pcm, block):
    proc = subprocess.Popen([morvik, *args, "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, bufsize=0)
    arrivals = []  # (time, line)

    def reader():
        pending = b""
        while True:
            chunk = os.read(proc.stdout.fileno(), 65536)
            if not chunk:
                break
            now = time.monotonic()
            pending += chunk
            *lines, pending = pending.split(b"\n")
            arrivals.extend((now, line) for line in lines)

    thread = threading.Thread(target=reader)
    thread.start()
    proc.stdin.write(header())
    written = []  # write time of block i
    start = time.monotonic()
    for i in range(0, len(pcm), block):
        due = start + (i + block) / RATE
        wait = due - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        proc.stdin.write(pcm[i:i + block].tobytes())
        written.append(time.monotonic())
    proc.stdin.close()
    proc.wait()
    thread.join()
    late = []
    for now, line in arrivals:
        fields = line.split(b"\t" if b"\t" in line else b",")
        try:
            frame = round(float(fields[0]) / (HOP / RATE))
        except ValueError:
            continue  # the header
        block_index = frame * HOP // block
        # Rows still out after the input ended came from the finish, not the pace.
        if block_index < len(written) and now < written[-1]:
            late.append(now - written[block_index])
    return np.array(late)


def documented(lowest, live):
    """MKT_GetStreamLatency through the Python module's library, in seconds."""
    import ctypes
    import morvik._library as lib
    p = lib.StreamParam()
    p.refFreq, p.voicingThreshold = 440.0, 0.5
    p.sampleRate, p.bitsPerSample, p.channels = RATE, 16, 1
    p.lowestNote, p.noteCount, p.binsPerNote, p.levelWindow, p.frameStep = lowest, 60, 1, 100, HOP
    p.flags = lib.STREAM_LIVE if live else lib.STREAM_VOICING
    # The tool flushes its stream whenever the pipe has caught up: on a paced
    # pipe, the latency of no batch.
    p.batchFrames = 0
    out = ctypes.c_int64()
    lib.companion.MKT_GetStreamLatency(ctypes.byref(p), ctypes.byref(out))
    return out.value / RATE


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--morvik", default=os.path.join(HERE, "..", "..", "build", "tools", "morvik", "morvik"))
    ap.add_argument("--seconds", type=float, default=20.0)
    ap.add_argument("--block", type=int, default=512)
    a = ap.parse_args()
    pcm = sound(a.seconds)
    cases = [("pitch --live, C2 grid", ["pitch", "--live"], 36, True, 0.50),
             ("pitch --live, C3 grid", ["pitch", "--live", "--lowest", "C3"], 48, True, 0.30),
             ("tune, C2 grid", ["tune"], 36, True, 0.50),
             ("tune --range viola (A#2)", ["tune", "--range", "viola"], 46, True, None),
             ("pitch (file rule), C2 grid", ["pitch"], 36, False, None)]
    print("paced pipe, blocks of %d samples at %d Hz, %.0f s of sound; latency in seconds" % (a.block, RATE, a.seconds))
    print("%-28s %6s %6s %6s %6s  %10s  %s" % ("", "rows", "median", "p95", "max", "documented", "target"))
    for name, args, lowest, live, target in cases:
        late = run(a.morvik, args, pcm, a.block)
        doc = documented(lowest, live)
        verdict = "" if target is None else ("<= %.2f: %s" % (target, "met" if late.max() <= target else "NOT met"))
        print("%-28s %6d %6.3f %6.3f %6.3f  %10.3f  %s" % (name, len(late), np.median(late), np.percentile(late, 95),
                                                           late.max(), doc, verdict), flush=True)


if __name__ == "__main__":
    main()
