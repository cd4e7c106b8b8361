#!/usr/bin/python3
"""Renders the real-recordings sets: what a user's recordings hold, with a known truth.

  render.py OUTDIR [--seed N] [--jobs N] [--sets gm,synth] [--print-dir]

OUTDIR/vV/seed-N/ (V: the renderer's version; seed-N-gm or seed-N-synth for one set) gets one data
directory per copy, each read by ../shared/data/score.py like a data
set of make_dataset.sh (NAME.wav, NAME.notes.tsv, NAME.truth.tsv, files.tsv):

  gm set (soundfont and patch-set renders of well-known tunes, tunes.py), one melody per file
    dry       the melody over a pink or brown noise floor of -45 to -35 dBFS (RMS)
    reverb    the melody with fluidsynth's own reverb or sox `reverb` at 30-60 %, then the noise floor
    accomp    the melody over chords or a bass line on another instrument, 10-15 dB below it (the
              median over 100 ms blocks in the melody's notes), then the noise floor
  synth set (synth.py, drums.py): instruments made in numpy, no soundfont
    models, low, voices, drums, drums_alone (see synth.py)

The truth of a file comes from its dry melody-only render (OUTDIR/seed-N/melody/SOURCE/, with the
MIDI file, and tuning.md: how far each source's notes are from their nominal pitch), computed by the
shared data set's own `dataset.py truth` and `tuning`; then the frames of the 150 ms after each
release that lie in no note are marked unscored (a release tail or room sound is neither a note nor
a clean rest), and so are the note frames where the melody-only render (at -1 dBFS peak, as every
copy) holds less than the loudest noise floor any copy gets, -35 dBFS RMS over the 30 ms around the
frame: there a decaying note lies at or under the room noise and its pitch is no longer audible. Every random choice comes from the seed; a second seed gives other tunes, tempi,
instruments, articulations, levels and noise. A set is rendered into a temporary directory and moved
into place when complete, and an existing one is reused, so runs that share OUTDIR (or run at once)
never see a partial set. --print-dir prints the set's directory and exits.
"""
import argparse
import contextlib
import importlib.util
import io
import multiprocessing
import os
import shutil
import subprocess
import sys
import tempfile
import wave
import zlib

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
SHARED = os.environ.get("MORVIK_DATA_TOOLS", "/work/shared/data")
RATE = 44100
POST_RELEASE = 0.150        # s after each release left unscored where no note sounds
VERSION = 7                 # OUTDIR/vVERSION/: a change of what is rendered needs a new one


def load(path, name):
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


dataset = load(os.path.join(SHARED, "dataset.py"), "dataset")           # MIDI writer, truth, tuning
sys.path.insert(0, HERE)
from audio import NOISE_DB, fit, level_below, noise_floor, peak_normalise, read_wav, write_notes, write_wav  # noqa: E402
import synth  # noqa: E402
import tunes  # noqa: E402

# Sound sources: (renderer, soundfont or timidity configuration).
SOURCES = {
    "fluid": ("fluidsynth", "/usr/share/sounds/sf2/FluidR3_GM.sf2"),
    "musescore": ("fluidsynth", "/usr/share/sounds/sf3/MuseScore_General.sf3"),
    "timgm": ("fluidsynth", "/usr/share/sounds/sf2/TimGM6mb.sf2"),
    "freepats": ("timidity", "/etc/timidity/freepats.cfg"),
}
# Programs the freepats set has no patch for (timidity would fall back to another sound).
FREEPATS_MISSING = {11, 52, 89}

# Melody instruments by kind: (name, GM program, lowest, highest note).
MELODY = {
    "slow": [("choir_aahs", 52, 48, 76), ("voice_oohs", 53, 48, 76), ("strings", 48, 48, 84),
             ("warm_pad", 89, 48, 84), ("halo_pad", 94, 48, 84)],
    "decaying": [("piano", 0, 40, 88), ("nylon_guitar", 24, 40, 76), ("steel_guitar", 25, 40, 76),
                 ("harp", 46, 40, 88), ("vibraphone", 11, 53, 89)],
    "sustained": [("violin", 40, 55, 91), ("trumpet", 56, 55, 82), ("alto_sax", 65, 49, 80),
                  ("flute", 73, 60, 93), ("cello", 42, 36, 69), ("clarinet", 71, 50, 82),
                  ("oboe", 68, 58, 87)],
}
# Accompaniments: held chords under sustained and slow melodies, decaying ones under decaying
# melodies (a held chord would be louder than a piano's decay a second into each note).
CHORD_INSTRUMENTS = {"sustained": [("strings", 48), ("organ", 19), ("epiano", 4), ("nylon_guitar", 24)],
                     "decaying": [("epiano", 4), ("nylon_guitar", 24), ("piano", 0)]}
CHORD_INSTRUMENTS["slow"] = CHORD_INSTRUMENTS["sustained"]
BASS_INSTRUMENTS = [("acoustic_bass", 32), ("finger_bass", 33)]
FILES_PER_KIND = 2          # per source and kind


# ---- rendering MIDI -----------------------------------------------------------------------

def render_midi(source, mid, n, reverb=None):
    """The MIDI file rendered by a source, mono float in 16-bit units, n samples.

    fluidsynth writes 32-bit float (no dither), reverb and chorus off unless `reverb` gives
    (room size, level) for fluidsynth's own reverb; timidity keeps the leading silence so the
    notes stay on the MIDI's time line.
    """
    kind, bank = SOURCES[source]
    with tempfile.TemporaryDirectory() as tmp:
        if kind == "fluidsynth":
            out = os.path.join(tmp, "out.raw")
            rev = ["-R", "0", "-o", "synth.reverb.active=0"]
            if reverb:
                rev = ["-R", "1", "-o", "synth.reverb.active=1", "-o", "synth.reverb.room-size=%.2f" % reverb[0],
                       "-o", "synth.reverb.level=%.2f" % reverb[1], "-o", "synth.reverb.damp=0.3",
                       "-o", "synth.reverb.width=0.8"]
            subprocess.run(["fluidsynth", "-ni", "-q", "-C", "0", "-g", "0.5", "-r", str(RATE), *rev,
                            "-o", "synth.chorus.active=0", "-F", out, "-T", "raw", "-O", "float", bank, mid],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            x = np.fromfile(out, dtype=np.float32).astype(np.float64).reshape(-1, 2).mean(axis=1) * 32768
        else:
            out = os.path.join(tmp, "out.wav")
            subprocess.run(["timidity", "-c", bank, "--preserve-silence", "-Ow", "-o", out, "-s", str(RATE),
                            "--output-mono", "--output-16bit", "-EFreverb=0", "-EFchorus=0", mid],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            x = read_wav(out)
    return fit(x, n)


def sox_reverb(x, reverberance, room, predelay):
    """sox `reverb` (HF damping 50 %, stereo depth 100 %, wet gain 0 dB), fed 12 dB below full
    scale so its fixed-point stages never clip; the caller normalises the result."""
    with tempfile.TemporaryDirectory() as tmp:
        a, b = os.path.join(tmp, "a.f32"), os.path.join(tmp, "b.f32")
        (x / 32768 / 4).astype(np.float32).tofile(a)
        subprocess.run(["sox", "-t", "f32", "-r", str(RATE), "-c", "1", a, "-t", "f32", b, "reverb",
                        "%.0f" % reverberance, "50", "%.0f" % room, "100", "%.0f" % predelay, "0"], check=True)
        y = np.fromfile(b, dtype=np.float32).astype(np.float64) * 32768
    return fit(y, len(x))


def with_reverb_send(mid, send):
    """dataset.write_midi turns the reverb send (controller 91) off; this sets it to `send`."""
    with open(mid, "rb") as f:
        data = f.read()
    i = data.index(b"\xb0\x5b\x00")
    with open(mid, "wb") as f:
        f.write(data[:i] + bytes([0xB0, 0x5B, send]) + data[i + 3:])


# ---- the gm set ----------------------------------------------------------------------------

def plan_gm(seed):
    """Every file of the gm set: its source, instrument, tune, articulation and copies."""
    rng = np.random.default_rng([seed, 24])
    names = list(tunes.TUNES)
    order = list(rng.permutation(names))
    jobs = []
    for source in SOURCES:
        for kind in ("slow", "decaying", "sustained"):
            table = [m for m in MELODY[kind] if not (source == "freepats" and m[1] in FREEPATS_MISSING)]
            for k in rng.permutation(len(table))[:FILES_PER_KIND]:
                inst, program, lo, hi = table[k]
                if not order:
                    order = list(rng.permutation(names))
                tune = order.pop()
                name = "%s_%s_%s" % (source, inst, tune)
                frng = np.random.default_rng([seed, zlib.crc32(name.encode())])
                notes, timeline, shift = tunes.arrange(tune, frng, lo, hi, kind)
                acc_kind = "bass" if frng.random() < 0.5 else "chords"
                pool = (BASS_INSTRUMENTS if acc_kind == "bass"
                        else [c for c in CHORD_INSTRUMENTS[kind] if c[1] != program])
                acc_name, acc_prog = pool[int(frng.integers(len(pool)))]
                acc_lo, acc_hi = (28, 50) if acc_kind == "bass" else (43, 67)
                accomp = tunes.accompany(tune, notes, timeline, shift, frng, acc_kind, acc_lo, acc_hi)
                fluid_reverb = SOURCES[source][0] == "fluidsynth" and frng.random() < 0.5
                jobs.append(dict(
                    name=name, source=source, instrument=inst, program=program, group=kind, lo=lo, hi=hi,
                    notes=notes, accomp=accomp, accomp_program=acc_prog,
                    accomp_desc="%s %s" % (acc_kind, acc_name), accomp_db=frng.uniform(10, 15),
                    reverb=("fluid", frng.uniform(0.5, 0.85), frng.uniform(0.6, 1.0), int(frng.integers(90, 128)))
                    if fluid_reverb else ("sox", frng.uniform(30, 60), frng.uniform(60, 100), frng.uniform(0, 20)),
                    copies=["dry", "reverb", "accomp"], render="gm", seed=[seed, zlib.crc32(name.encode()), 1]))
    return jobs


def render_gm(job, root):
    """Renders one file of the gm set: the dry melody (truth) and its three copies."""
    mel_dir = os.path.join(root, "melody", job["source"])
    base = os.path.join(mel_dir, job["name"])
    rng = np.random.default_rng(job["seed"])
    notes = job["notes"]
    n = int((notes[-1][1] / 1000 + dataset.TAIL) * RATE)
    dataset.write_midi(base + ".mid", job["program"], notes)
    write_notes(base + ".notes.tsv", notes)
    dry = render_midi(job["source"], base + ".mid", n)
    gain = 32767 * 10 ** (-1 / 20) / np.max(np.abs(dry))
    dry *= gain
    write_wav(base + ".wav", dry)

    kind, a, b, c = job["reverb"]
    if kind == "fluid":
        with tempfile.TemporaryDirectory() as tmp:
            mid = os.path.join(tmp, "wet.mid")
            shutil.copy(base + ".mid", mid)
            with_reverb_send(mid, c)
            wet = render_midi(job["source"], mid, n, reverb=(a, b))
        rdesc = "fluidsynth reverb room %.2f level %.2f send %d" % (a, b, c)
    else:
        wet = sox_reverb(dry, a, b, c)
        rdesc = "sox reverb %.0f %% room %.0f %% pre-delay %.0f ms" % (a, b, c)

    with tempfile.TemporaryDirectory() as tmp:
        mid = os.path.join(tmp, "acc.mid")
        dataset.write_midi(mid, job["accomp_program"], job["accomp"])
        acc = render_midi(job["source"], mid, n)
    below = level_below(acc, dry, notes)
    acc *= 10 ** ((below - job["accomp_db"]) / 20) if below is not None else 0.0

    described = {}
    for copy, x, what in (("dry", dry, "dry"), ("reverb", wet, rdesc),
                          ("accomp", dry + acc, "%s %.1f dB below" % (job["accomp_desc"], job["accomp_db"]))):
        noise, ndesc = noise_floor(rng, n)
        write_wav(os.path.join(root, copy, job["name"] + ".wav"), peak_normalise(x) + noise)
        described[copy] = "%s; %s" % (what, ndesc)
    return job["name"], described


# ---- truth ---------------------------------------------------------------------------------

def unscore_after_releases(truth_path, notes_path):
    """Marks unscored the frames of the POST_RELEASE seconds after each release in no note."""
    with open(notes_path) as f:
        spans = [tuple(map(float, line.split()[:2])) for line in f.read().splitlines()[1:]]
    with open(truth_path) as f:
        lines = f.read().splitlines()
    out = [lines[0]]
    for line in lines[1:]:
        t, note, scored, dev = line.split("\t")
        if note == "0" and scored == "1" and any(off <= float(t) < off + POST_RELEASE for _, off in spans):
            scored = "0"
        out.append("\t".join((t, note, scored, dev)))
    with open(truth_path, "w") as f:
        f.write("\n".join(out) + "\n")


def unscore_below_noise(truth_path, wav_path):
    """Marks unscored the note frames whose melody level lies below the loudest noise floor."""
    x = read_wav(wav_path) / 32768.0
    half = int(dataset.SILENT_WIN * RATE / 2)
    with open(truth_path) as f:
        lines = f.read().splitlines()
    out = [lines[0]]
    for k, line in enumerate(lines[1:]):
        t, note, scored, dev = line.split("\t")
        if note != "0" and scored == "1":
            seg = x[max(0, k * dataset.HOP - half):k * dataset.HOP + half]
            rms = np.sqrt(np.mean(seg * seg)) if len(seg) else 0.0
            if 20 * np.log10(rms + 1e-12) < NOISE_DB[1]:
                scored = "0"
        out.append("\t".join((t, note, scored, dev)))
    with open(truth_path, "w") as f:
        f.write("\n".join(out) + "\n")


def truth_and_tuning(args):
    """The shared data set's frame truth and tuning report for one source's melody directory."""
    directory, instruments = args
    dataset.INSTRUMENTS = instruments            # the tuning report lists these, in this order
    dataset.cmd_truth(directory)
    with contextlib.redirect_stdout(io.StringIO()):
        dataset.cmd_tuning(directory, os.path.join(directory, "tuning.md"))
    for row in dataset.list_files(directory):
        base = os.path.join(directory, row[0])
        unscore_after_releases(base + ".truth.tsv", base + ".notes.tsv")
        unscore_below_noise(base + ".truth.tsv", base + ".wav")
    return directory


def write_files_tsv(path, jobs):
    with open(path, "w") as f:
        f.write("name\tinstrument\tgroup\tprogram\n")
        for j in jobs:
            f.write("%s\t%s\t%s\t%s\n" % (j["name"], j["instrument"], j["group"], j["program"]))


def link_truth(root, copy, jobs):
    """A copy's directory: files.tsv and relative links to each file's melody truth and notes."""
    d = os.path.join(root, copy)
    write_files_tsv(os.path.join(d, "files.tsv"), jobs)
    for j in jobs:
        for suffix in (".truth.tsv", ".notes.tsv"):
            dst = os.path.join(d, j["name"] + suffix)
            if os.path.lexists(dst):
                os.remove(dst)
            os.symlink(os.path.join("..", "melody", j["source"], j["name"] + suffix), dst)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("out")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=min(6, os.cpu_count() or 1))
    ap.add_argument("--sets", default="gm,synth")
    ap.add_argument("--print-dir", action="store_true")
    a = ap.parse_args()
    sets = sorted(a.sets.split(","))
    suffix = "" if sets == ["gm", "synth"] else "-" + "-".join(sets)
    final = os.path.join(a.out, "v%d" % VERSION, "seed-%d%s" % (a.seed, suffix))
    if a.print_dir:
        print(final)
        return
    if os.path.exists(os.path.join(final, "copies.tsv")):
        print("sets in %s (already rendered)" % final)
        return
    os.makedirs(os.path.dirname(final), exist_ok=True)
    root = tempfile.mkdtemp(prefix=os.path.basename(final) + ".tmp-", dir=os.path.dirname(final))
    jobs = []
    if "gm" in sets:
        jobs += plan_gm(a.seed)
    if "synth" in sets:
        jobs += synth.plan(a.seed)
    plans = {}                 # copy -> its jobs, in the order of the table
    melody_dirs = {}           # source -> jobs whose truth the shared data set's code makes
    for j in jobs:
        for copy in j["copies"]:
            plans.setdefault(copy, []).append(j)
        if j.get("truth", "dataset") == "dataset":
            melody_dirs.setdefault(j["source"], []).append(j)
    order = ["dry", "reverb", "accomp", "models", "low", "voices", "drums", "drums_alone"]
    plans = {c: plans[c] for c in sorted(plans, key=order.index)}
    for copy in plans:
        os.makedirs(os.path.join(root, copy), exist_ok=True)
    for j in jobs:
        os.makedirs(os.path.join(root, "melody", j["source"]), exist_ok=True)

    with multiprocessing.Pool(a.jobs) as pool:
        done = pool.starmap(render_job, [(j, root) for j in jobs])
        log = dict(done)
        tables = []
        for source, jobs in melody_dirs.items():
            d = os.path.join(root, "melody", source)
            write_files_tsv(os.path.join(d, "files.tsv"), jobs)
            seen, table = set(), []
            for j in jobs:
                if j["instrument"] not in seen:
                    seen.add(j["instrument"])
                    table.append((j["instrument"], j["program"], j["group"], j["lo"], j["hi"]))
            tables.append((d, table))
        pool.map(truth_and_tuning, tables)
    for copy, jobs in plans.items():
        link_truth(root, copy, jobs)
    with open(os.path.join(root, "copies.tsv"), "w") as f:
        f.write("copy\tname\tsource\tinstrument\twhat\n")
        for copy, jobs in plans.items():
            for j in jobs:
                f.write("%s\t%s\t%s\t%s\t%s\n" % (copy, j["name"], j["source"], j["instrument"],
                                                  log.get(j["name"], {}).get(copy, "")))
    secs = sum(wave.open(os.path.join(root, c, j["name"] + ".wav")).getnframes() / RATE
               for c, js in plans.items() for j in js)
    os.chmod(root, 0o755)
    try:
        os.rename(root, final)               # atomic; fails if another run got there first
    except OSError:
        shutil.rmtree(root)
    print("sets in %s: %s (%.0f s of audio)" % (final, ", ".join(plans), secs))


def render_job(job, root):
    return render_gm(job, root) if job["render"] == "gm" else synth.render(job, root)


if __name__ == "__main__":
    main()
