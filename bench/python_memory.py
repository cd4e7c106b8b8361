"""Peak memory of analyze_file on a long file against reading the whole
file and calling analyze(): the chunks keep the samples held bounded.

    /usr/bin/python3 bench/python_memory.py [--minutes 60] [--rate 16000]

Writes a WAV of a repeated glide into a temporary directory, then runs each
way in a fresh interpreter and prints its peak resident size (ru_maxrss),
with a bare interpreter that has imported morvik as the baseline.
"""
import argparse
import os
import subprocess
import sys
import tempfile
from pathlib import Path

PYTHON_DIR = Path(__file__).resolve().parent.parent / "python"

RUNS = {
    "import only": "pass",
    "analyze_file, spectrum=False": "morvik.analyze_file(path, spectrum=False)",
    "analyze_file": "morvik.analyze_file(path)",
    "read all + analyze": "import soundfile; s, r = soundfile.read(path, dtype='int16'); morvik.analyze(s, r)",
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--minutes", type=float, default=60.0)
    parser.add_argument("--rate", type=int, default=16000)
    args = parser.parse_args()

    import numpy as np
    import soundfile

    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "long.wav")
        t = np.arange(20 * args.rate) / args.rate
        phase = 2 * np.pi * (110 * t + 10 * t * t)
        piece = np.round((0.4 * np.sin(phase) + 0.2 * np.sin(2 * phase)) * 32767).astype(np.int16)
        repeats = int(args.minutes * 3)
        with soundfile.SoundFile(path, "w", args.rate, 1, "PCM_16") as out:
            for _ in range(repeats):
                out.write(piece)
        size = os.path.getsize(path)
        print("%.0f minutes at %d Hz: %.0f MiB of samples" % (args.minutes, args.rate, size / 2 ** 20))
        for name, code in RUNS.items():
            script = ("import resource, sys, morvik; path = sys.argv[1]; %s; "
                      "print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)" % code)
            env = dict(os.environ, PYTHONPATH=str(PYTHON_DIR))
            done = subprocess.run([sys.executable, "-c", script, path], capture_output=True, text=True, env=env)
            if done.returncode != 0:
                sys.exit(done.stderr)
            print("  %-30s peak %7.0f MiB" % (name, int(done.stdout.split()[-1]) / 1024))


if __name__ == "__main__":
    main()
