#!/usr/bin/python3
"""Note benchmark: `morvik notes` and, beside it, `aubionotes` on four sets of a data set.

  notes_bench.py DATADIR [--morvik PATH] [--baseline PATH] [--live] [--work DIR] [--no-aubio]

DATADIR is a data set made by make_dataset.sh (../shared/data/). The voicing benchmark's copies
(clean, noisy, quieter, bursts: bench/voicing/make_copies.py) are made under WORK/copies; the note
lists go to WORK/<tool>/<copy>/.
Each set is scored with `score.py notes` (mir_eval: onsets within 50 ms, pitch within 50 cents,
without and with offsets). --baseline scores a second build of the tool beside the first (an
older rule, say), on the same copies in the same run. --live scores `morvik notes --live` (the live voicing
rule) beside the file rule, in the same run. aubionotes (Debian's aubio-tools) gets its best constant time shift per
set, searched from -150 to +50 ms in 5 ms steps on the onset-only figure.
MORVIK_BENCH_JOBS=N limits the tool to N threads. Needs python3-mir-eval; the score script is found in $MORVIK_DATA_TOOLS (default /work/shared/data).
"""
import argparse
import contextlib
import csv
import importlib.util
import io
import os
import subprocess
import sys

SETS = ("clean", "noisy", "quieter", "bursts")
HERE = os.path.dirname(os.path.abspath(__file__))
# The grid reaches below the tool's default C2: the data set's bass goes down to G1.
GRID = ["--lowest", "E1", "--notes", "72"]


def load_scorer():
    path = os.path.join(os.environ.get("MORVIK_DATA_TOOLS", "/work/shared/data"), "score.py")
    spec = importlib.util.spec_from_file_location("score", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def score(scorer, data, notedir):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        scorer.notes(data, notedir)
    words = out.getvalue().replace(",", " ").split()
    return float(words[words.index("onset-only") + 1]), float(words[words.index("offsets") + 1])


def names(data):
    with open(os.path.join(data, "files.tsv")) as f:
        return [line.split("\t")[0] for line in f.read().splitlines()[1:]]


def run_morvik(morvik, setdir, outdir, extra=()):
    os.makedirs(outdir, exist_ok=True)
    wavs = [os.path.join(setdir, n + ".wav") for n in names(setdir)]
    threads = ["--threads", os.environ["MORVIK_BENCH_JOBS"]] if "MORVIK_BENCH_JOBS" in os.environ else []
    subprocess.run([morvik, "notes", *wavs, "-o", outdir + "/", "--quiet", *GRID, *threads, *extra], check=True)


def aubio_notes(wav):
    text = subprocess.run(["aubionotes", "-i", wav], check=True, capture_output=True, text=True).stdout
    rows = []
    for line in text.splitlines():
        parts = line.split()
        if len(parts) == 3:
            rows.append((float(parts[0]), float(parts[1]), float(parts[2])))
    return rows


def write_shifted(rows_by_name, outdir, shift):
    os.makedirs(outdir, exist_ok=True)
    for name, rows in rows_by_name.items():
        with open(os.path.join(outdir, name + ".csv"), "w", newline="") as f:
            w = csv.writer(f)
            w.writerow(["onset_s", "offset_s", "note"])
            for note, on, off in rows:
                w.writerow(["%.6f" % max(0.0, on + shift), "%.6f" % max(0.001, off + shift), "%d" % round(note)])


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("data")
    ap.add_argument("--morvik", default=os.path.join(HERE, "..", "build", "tools", "morvik", "morvik"))
    ap.add_argument("--baseline", default=None, help="another morvik, scored beside the first")
    ap.add_argument("--live", action="store_true", help="score morvik notes --live beside it")
    ap.add_argument("--work", default=None)
    ap.add_argument("--no-aubio", action="store_true")
    a = ap.parse_args()
    work = a.work or os.path.join("/tmp", "morvik-notes-bench", os.path.basename(os.path.normpath(a.data)))
    sets = os.path.join(work, "copies")
    subprocess.run([sys.executable, os.path.join(HERE, "voicing", "make_copies.py"), a.data, sets], check=True)
    scorer = load_scorer()
    head = "%-7s  %-22s  " % ("copy", "morvik notes F1 / +off")
    if a.baseline:
        head += "%-22s  " % "baseline F1 / +off"
    if a.live:
        head += "%-22s  " % "--live F1 / +off"
    print(head + "aubionotes F1 / +off (best shift)")
    for s in SETS:
        setdir = os.path.join(sets, s)
        mdir = os.path.join(work, "morvik", s)
        run_morvik(a.morvik, setdir, mdir)
        m = score(scorer, setdir, mdir)
        line = "%-7s  %.3f / %.3f           " % (s, m[0], m[1])
        if a.baseline:
            bdir = os.path.join(work, "baseline", s)
            run_morvik(a.baseline, setdir, bdir)
            b = score(scorer, setdir, bdir)
            line += "  %.3f / %.3f         " % (b[0], b[1])
        if a.live:
            ldir = os.path.join(work, "live", s)
            run_morvik(a.morvik, setdir, ldir, ["--live"])
            v = score(scorer, setdir, ldir)
            line += "  %.3f / %.3f         " % (v[0], v[1])
        if not a.no_aubio:
            rows = {n: aubio_notes(os.path.join(setdir, n + ".wav")) for n in names(setdir)}
            best = None
            for shift_ms in range(-150, 51, 5):
                adir = os.path.join(work, "aubio", s)
                write_shifted(rows, adir, shift_ms / 1000.0)
                f = score(scorer, setdir, adir)
                if best is None or f[0] > best[0][0]:
                    best = (f, shift_ms)
            write_shifted(rows, os.path.join(work, "aubio", s), best[1] / 1000.0)
            line += "  %.3f / %.3f (%+d ms)" % (best[0][0], best[0][1], best[1])
        print(line, flush=True)


if __name__ == "__main__":
    main()
