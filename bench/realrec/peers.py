#!/usr/bin/python3
"""Other pitch trackers on one file, written as the frame tracks score.py reads.

  peers.py yinfft WAV OUT.csv       aubio's yinfft (aubiopitch -p yinfft, hop 441), with its own
                                    voicing: a frame is voiced where it gives a pitch (not 0) at its
                                    default tolerance and silence threshold
  peers.py swipe WAV OUT.csv        SWIPE' of SPTK (pitch -a 1, hop 441, 40-2500 Hz: the grid of
                                    the benchmark), voiced where it gives a pitch at its default
                                    threshold (0.3)
  peers.py aubionotes WAV OUT.tsv   aubionotes' rows as it prints them (note, onset, offset); the
                                    benchmark searches its best constant shift (table.py)

OUT.csv has one row per 10 ms frame k (centred at sample 441 k) with columns cent (100 per semitone,
6900 = A4 = 440 Hz; empty where no pitch) and voiced (0/1).
"""
import math
import os
import subprocess
import sys
import wave

HOP = 441
SPTK = "/usr/libexec/sptk/bin"


def frames_of(wav):
    with wave.open(wav) as w:
        return w.getnframes() // HOP + 1, w.getframerate()


def cent(hz):
    return 1200 * math.log2(hz / 440.0) + 6900


def write_track(path, hz):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write("cent,voiced\n")
        for h in hz:
            f.write("%.2f,1\n" % cent(h) if h > 0 else ",0\n")
    os.replace(tmp, path)


def yinfft(wav, out):
    n, rate = frames_of(wav)
    assert rate == 44100, wav
    text = subprocess.run(["aubiopitch", "-i", wav, "-p", "yinfft", "-H", str(HOP)],
                          check=True, capture_output=True, text=True).stdout
    hz = [0.0] * n
    for line in text.splitlines():
        t, f = map(float, line.split())
        k = int(round(t * rate / HOP))      # aubio's times are already those of the frame centres
        if 0 <= k < n:
            hz[k] = f
    write_track(out, hz)


def swipe(wav, out):
    n, rate = frames_of(wav)
    raw = subprocess.run(["sox", wav, "-t", "f32", "-"], check=True, capture_output=True).stdout
    f0 = subprocess.run([SPTK + "/pitch", "-a", "1", "-s", "%g" % (rate / 1000), "-p", str(HOP),
                         "-L", "40", "-H", "2500", "-o", "1"], input=raw, check=True, capture_output=True).stdout
    text = subprocess.run([SPTK + "/x2x", "+fa"], input=f0, check=True, capture_output=True).stdout.decode()
    hz = [float(v) for v in text.split()][:n]      # frame k of SPTK is centred at sample HOP k
    write_track(out, hz + [0.0] * (n - len(hz)))


def aubionotes(wav, out):
    text = subprocess.run(["aubionotes", "-i", wav], check=True, capture_output=True, text=True).stdout
    with open(out, "w") as f:
        f.write(text)


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] not in ("yinfft", "swipe", "aubionotes"):
        sys.exit(__doc__)
    {"yinfft": yinfft, "swipe": swipe, "aubionotes": aubionotes}[sys.argv[1]](sys.argv[2], sys.argv[3])
