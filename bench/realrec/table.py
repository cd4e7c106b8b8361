#!/usr/bin/python3
"""The real-recordings table: every method on every copy, scored by ../shared/data/score.py.

  table.py SEEDDIR METHOD... [--per-file]

SEEDDIR is a directory made by render.py (seed-N); the outputs are under SEEDDIR/out/METHOD/COPY/:
pitch/NAME.csv and notes/NAME.csv for a build of morvik, pitch/ for the frame peers (yinfft, swipe)
and raw/NAME.tsv for aubionotes, whose rows get the constant time shift (-150 to +50 ms in 5 ms
steps) that gives the best onset-only F1 on that copy, as bench/notes_bench.py does.
Prints a Markdown table: per copy and method RPA, V-recall, V-false, OA (score.py frames) and the
mean note F1 with onsets only and with offsets (score.py notes). A copy without notes (drums_alone)
gets instead, as "loud voiced", the share of its frames within 40 dB of each file's peak that are
voiced (the level of a frame: the peak of the 30 ms around its centre).
--per-file prints instead one row per file and builds of morvik (OA, V-false and note F1 of each),
to find the files a rule fails on.
"""
import contextlib
import importlib.util
import io
import os
import re
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
HOP = 441
LOUD_DB = -40.0


def load(path, name):
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


notes_bench = load(os.path.join(HERE, "..", "notes_bench.py"), "notes_bench")
scorer = notes_bench.load_scorer()
copies = load(os.path.join(HERE, "..", "voicing", "make_copies.py"), "make_copies")


def without_notes(data, name):
    with open(os.path.join(data, name + ".notes.tsv")) as f:
        return len(f.read().splitlines()) <= 1


def frame_scores(data, tracks):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        scorer.frames(data, tracks)
    v = dict(re.findall(r"(RPA|V-recall|V-false|OA) ([0-9.]+) %", out.getvalue()))
    return [float(v[k]) for k in ("RPA", "V-recall", "V-false", "OA")]


def loud_voiced(data, tracks):
    """Share (%) of the frames within 40 dB of their file's peak that the track calls voiced."""
    loud = voiced = 0
    for name in scorer.names(data):
        x, rate = copies.read_wav(os.path.join(data, name + ".wav"))
        half = int(0.015 * rate)
        peak = np.max(np.abs(x)) or 1.0
        with open(os.path.join(tracks, name + ".csv")) as f:
            head = f.readline().strip().split(",")
            col = head.index("voiced")
            flags = [line.rstrip("\n").split(",")[col].strip().lower() in ("1", "true") for line in f]
        for k in range(len(x) // HOP + 1):
            seg = np.abs(x[max(0, k * HOP - half):k * HOP + half])
            if len(seg) and 20 * np.log10(seg.max() / peak + 1e-12) >= LOUD_DB:
                loud += 1
                voiced += k < len(flags) and flags[k]
    return 100.0 * voiced / max(loud, 1)


def aubionotes_best(data, rawdir, outdir):
    rows = {}
    for name in scorer.names(data):
        with open(os.path.join(rawdir, name + ".tsv")) as f:
            rows[name] = [tuple(map(float, p)) for p in (line.split() for line in f) if len(p) == 3]
    best = None
    for shift_ms in range(-150, 51, 5):
        notes_bench.write_shifted(rows, outdir, shift_ms / 1000.0)
        f = notes_bench.score(scorer, data, outdir)
        if best is None or f[0] > best[0][0]:
            best = (f, shift_ms)
    notes_bench.write_shifted(rows, outdir, best[1] / 1000.0)
    return best


def one_file(data, name, tmp):
    """A data directory holding only `name` of `data` (links), for scoring one file."""
    d = os.path.join(tmp, name)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(data, "files.tsv")) as f:
        lines = f.read().splitlines()
    with open(os.path.join(d, "files.tsv"), "w") as f:
        f.write(lines[0] + "\n" + "".join(l + "\n" for l in lines[1:] if l.split("\t")[0] == name))
    for suffix in (".wav", ".truth.tsv", ".notes.tsv"):
        os.symlink(os.path.realpath(os.path.join(data, name + suffix)), os.path.join(d, name + suffix))
    return d


def per_file(root, order, methods):
    tools = [m for m in methods if m not in ("aubio", "swipe")]
    print("| copy | file | " + " | ".join("%s OA | V-false | F1 | with offsets" % m for m in tools) + " |")
    print("|---|---|" + "---|---|---|---|" * len(tools))
    with tempfile.TemporaryDirectory() as tmp:
        for copy in order:
            data = os.path.join(root, copy)
            for name in scorer.names(data):
                d = one_file(data, name, os.path.join(tmp, copy))
                alone = without_notes(d, name)
                cells = []
                for m in tools:
                    fr = frame_scores(d, os.path.join(root, "out", m, copy, "pitch"))
                    if alone:
                        lv = loud_voiced(d, os.path.join(root, "out", m, copy, "pitch"))
                        cells += ["%.1f" % fr[3], "%.1f" % fr[2], "loud voiced %.1f %%" % lv, ""]
                    else:
                        on, off = notes_bench.score(scorer, d, os.path.join(root, "out", m, copy, "notes"))
                        cells += ["%.1f" % fr[3], "%.1f" % fr[2], "%.3f" % on, "%.3f" % off]
                print("| %s | %s | %s |" % (copy, name, " | ".join(cells)), flush=True)


def main():
    args = [a for a in sys.argv[1:] if a != "--per-file"]
    root, methods = args[0], args[1:]
    order = []
    with open(os.path.join(root, "copies.tsv")) as f:
        for line in f.read().splitlines()[1:]:
            c = line.split("\t")[0]
            if c not in order:
                order.append(c)
    if "--per-file" in sys.argv:
        return per_file(root, order, methods)
    print("| copy | method | RPA | V-recall | V-false | OA | note F1 | with offsets |")
    print("|---|---|---|---|---|---|---|---|")
    for copy in order:
        data = os.path.join(root, copy)
        alone = all(without_notes(data, n) for n in scorer.names(data))
        for m in methods:
            base = os.path.join(root, "out", m, copy)
            if m == "aubio":
                fr = frame_scores(data, os.path.join(root, "out", "yinfft", copy, "pitch"))
                label = "aubio (yinfft, aubionotes)"
            else:
                fr = frame_scores(data, os.path.join(base, "pitch"))
                label = {"swipe": "SWIPE'"}.get(m, m)
            cells = ["%.1f" % v for v in fr]
            if alone:
                cells[0] = cells[1] = "-"
                track = os.path.join(root, "out", "yinfft" if m == "aubio" else m, copy, "pitch")
                notes = ["loud voiced %.1f %%" % loud_voiced(data, track), ""]
            elif m == "aubio":
                (on, off), shift = aubionotes_best(data, os.path.join(root, "out", "aubionotes", copy, "raw"),
                                                   os.path.join(root, "out", "aubionotes", copy, "notes"))
                notes = ["%.3f (%+d ms)" % (on, shift), "%.3f" % off]
            elif m == "swipe":
                notes = ["-", "-"]
            else:
                on, off = notes_bench.score(scorer, data, os.path.join(base, "notes"))
                notes = ["%.3f" % on, "%.3f" % off]
            print("| %s | %s | %s |" % (copy, label, " | ".join(cells + notes)), flush=True)


if __name__ == "__main__":
    main()
