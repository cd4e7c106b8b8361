#!/usr/bin/env python3
"""The Vamp plugin under hosts, against the tool on sounds made here.

  simple_host   vamp-simple-host lists the plugin, and every output at the
                default settings gives the frames and values of `morvik
                pitch`, `morvik spectrum` and `morvik notes`
  block_sizes   a table of host step and block sizes, parameters and
                channel folds (the test's own host): every block size gives
                the same features, equal to the tool's with the same
                settings; steps the plugin cannot take are refused
  descriptor    the identifier, outputs and parameters (units, ranges,
                defaults) against the tables of docs/vamp.md, and the .n3
                description against the plugin
"""
import argparse
import csv
import io
import math
import os
import re
import struct
import subprocess
import sys
import wave

RATE = 44100


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def run(cmd, env=None):
    done = subprocess.run(cmd, capture_output=True, text=True, env=env)
    if done.returncode != 0:
        fail("%s exited with %d: %s" % (" ".join(cmd), done.returncode, done.stderr[-2000:]))
    return done.stdout


# ---- sounds --------------------------------------------------------------

def write_wav(path, channels):
    """Harmonic tones with a glide, digital silence inside and a second of
    it at the very end (where the host pads), channel 2 an octave lower and
    quieter, so that each channel fold gives another signal."""
    frames = []
    parts = [(220.0, 0.6), (None, 0.4), (330.0, 0.5), (262.0, 0.7), (None, 1.0)]
    for hz, seconds in parts:
        n = int(seconds * RATE)
        for i in range(n):
            if hz is None:
                frames.append((0,) * channels)
                continue
            t = i / RATE
            f = hz * (1.0 + 0.01 * t)
            env = min(1.0, i / 400.0, (n - i) / 400.0)
            left = sum(math.sin(2 * math.pi * f * k * t) / k for k in range(1, 6))
            right = sum(math.sin(2 * math.pi * f * 0.5 * k * t) / k for k in range(1, 6))
            values = (left, 0.6 * right)[:channels]
            frames.append(tuple(int(round(8000 * env * v)) for v in values))
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<%dh" % channels, *f) for f in frames))


# ---- the tool's rows as (output, sample) -> (duration, values, label) -----

def seconds_to_sample(text):
    return round(float(text) * RATE)


def tool_features(args, sound, options):
    rows = {}
    pitch = csv.DictReader(io.StringIO(run([args.tool, "pitch", sound, "-q"] + options)))
    for r in pitch:
        s = seconds_to_sample(r["time_s"])
        hz = float(r["freq_hz"])
        if r["voiced"] == "1":
            rows[("pitch", s)] = (None, [hz], "")
        rows[("pitch-all", s)] = (None, [hz], "")
        rows[("confidence", s)] = (None, [float(r["confidence"])], "")
        rows[("voiced", s)] = (None, [float(r["voiced"])], "")
        rows[("level", s)] = (None, [float(r["level"])], "")
        rows[("harmonic", s)] = (None, [float(r["harmonic"])], "")
    grid = list(options)  # the spectrum takes no voicing threshold
    if "--voicing-threshold" in grid:
        at = grid.index("--voicing-threshold")
        del grid[at:at + 2]
    spectrum = csv.reader(io.StringIO(run([args.tool, "spectrum", sound, "-q"] + grid)))
    next(spectrum)
    for r in spectrum:
        rows[("spectrum", seconds_to_sample(r[0]))] = (None, [float(v) for v in r[1:]], "")
    ref = 440.0
    if "--ref" in options:
        ref = float(options[options.index("--ref") + 1])
    notes = csv.DictReader(io.StringIO(run([args.tool, "notes", sound, "-q"] + options)))
    for r in notes:
        onset = seconds_to_sample(r["onset_s"])
        duration = seconds_to_sample(r["offset_s"]) - onset
        hz = ref * 2.0 ** ((int(r["cent"]) - 6900) / 1200.0)
        rows[("notes", onset)] = (duration, [hz, float(r["velocity"])], r["name"])
    return rows


def printed_tolerance(output, value, digits):
    """How far two printings of the same value may be apart: the tool's
    decimals (4 for Hz, 3 for the confidence, whole numbers else; a note's
    Hz is computed here from its cent), the host's significant digits, and
    the float a feature holds."""
    tool = {"pitch": 0.5e-4, "pitch-all": 0.5e-4, "confidence": 0.5e-3, "notes": 1e-9 * abs(value)}.get(output, 0.0)
    host = 0.5 * 10.0 ** (math.floor(math.log10(abs(value))) - digits + 1) if value else 0.0
    return tool + host + 1e-7 * abs(value)


def compare(name, plugin, tool, digits):
    """plugin and tool map (output, sample) to (duration, values, label)."""
    outputs = sorted({o for o, _ in tool} | {o for o, _ in plugin})
    for output in outputs:
        p = {s: v for (o, s), v in plugin.items() if o == output}
        t = {s: v for (o, s), v in tool.items() if o == output}
        if len(p) != len(t):
            fail("%s: %s has %d features, the tool %d" % (name, output, len(p), len(t)))
        for (ps, pv), (ts, tv) in zip(sorted(p.items()), sorted(t.items())):
            where = "%s: %s at sample %d" % (name, output, ts)
            if abs(ps - ts) > 1:
                fail("%s: the plugin's feature is at sample %d" % (where, ps))
            if (pv[0] is None) != (tv[0] is None) or (tv[0] is not None and abs(pv[0] - tv[0]) > 1):
                fail("%s: duration %s, the tool %s" % (where, pv[0], tv[0]))
            if len(pv[1]) != len(tv[1]):
                fail("%s: %d values, the tool %d" % (where, len(pv[1]), len(tv[1])))
            for a, b in zip(pv[1], tv[1]):
                if abs(a - b) > printed_tolerance(output, b, digits):
                    fail("%s: value %r, the tool %r" % (where, a, b))
            if pv[2] != tv[2]:
                fail("%s: label %r, the tool %r" % (where, pv[2], tv[2]))
    if not any(o == "notes" for o, _ in tool) or not any(o == "pitch" for o, _ in tool):
        fail("%s: the sound gives no notes or no voiced frames: it shows nothing" % name)


# ---- hosts ----------------------------------------------------------------

def simple_host_features(args, sound, env):
    """Every output through vamp-simple-host -s (sample frames as times)."""
    rows = {}
    for output in ["pitch", "pitch-all", "confidence", "voiced", "notes", "spectrum", "level", "harmonic"]:
        text = run([args.simple_host, "-s", "morvik-vamp:morvik:" + output, sound], env)
        for line in text.splitlines():
            m = re.match(r"^\s*(\d+)(?:,\s*(\d+))?: (.*)$", line)
            if not m:
                continue
            words = m.group(3).split()
            values = [float(w) for w in words if re.match(r"^-?[\d.]+(e[-+]?\d+)?$", w)]
            label = " ".join(w for w in words if not re.match(r"^-?[\d.]+(e[-+]?\d+)?$", w))
            duration = int(m.group(2)) if m.group(2) else None
            rows[(output, int(m.group(1)))] = (duration, values, label)
    return rows


def test_host_features(args, sound, step, block, params, env):
    text = run([args.host, "run", sound, str(step), str(block)] + params, env)
    rows = {}
    for line in text.splitlines():
        output, sample, duration, values, label = line.split("\t")
        key = (output, int(sample))
        if key in rows:
            fail("%s given twice" % (key,))
        rows[key] = (None if duration == "-" else int(duration), [float(v) for v in values.split()], label)
    return rows


def check_simple_host(args, env):
    ids = run([args.simple_host, "--list-ids"], env)
    if "vamp:morvik-vamp:morvik" not in ids.split():
        fail("vamp-simple-host does not list vamp:morvik-vamp:morvik: " + ids)
    sounds = []
    for channels in (1, 2):
        sounds.append(os.path.join(args.work, "melody%d.wav" % channels))
        write_wav(sounds[-1], channels)
    for sound in args.sound or sounds:
        compare("vamp-simple-host, " + os.path.basename(sound), simple_host_features(args, sound, env),
                tool_features(args, sound, []), 6)
    print("vamp-simple-host: every output as the tool's rows")


# step, blocks, plugin parameters, the tool's options, channels
BLOCK_CASES = [
    (441, [441, 512, 1024, 4096], [], [], 1),
    (220, [220, 1024], [], ["--hop", "220samples"], 1),
    (882, [882, 4096], ["lowest=48", "notes=24", "bins=3", "ref=432", "threshold=0.3"],
     ["--hop", "882samples", "--lowest", "48", "--notes", "24", "--bins", "3", "--ref", "432",
      "--voicing-threshold", "0.3"], 1),
    (441, [512, 4096], ["channel=1"], ["--channel", "side"], 2),
    (441, [1024], ["channel=2"], ["--channel", "left"], 2),
    # reset() halfway through a first run, then the whole file
    (441, [441, 4096], ["reset"], [], 1),
]

# step, block, parameters the plugin refuses: a step below 1 ms, a block
# that would skip samples, a grid past note 127
REFUSED = [(40, 1024, []), (441, 256, []), (441, 441, ["lowest=100", "notes=60"])]


def check_block_sizes(args, env):
    for step, blocks, params, options, channels in BLOCK_CASES:
        sound = os.path.join(args.work, "melody%d.wav" % channels)
        write_wav(sound, channels)
        tool = tool_features(args, sound, options)
        first = None
        for block in blocks:
            name = "step %d, block %d, %s" % (step, block, " ".join(params) or "defaults")
            plugin = test_host_features(args, sound, step, block, params, env)
            if first is not None and plugin != first:
                fail("%s: other features than with block %d" % (name, blocks[0]))
            first = plugin
            compare(name, plugin, tool, 9)
    sound = os.path.join(args.work, "melody1.wav")
    for step, block, params in REFUSED:
        done = subprocess.run([args.host, "run", sound, str(step), str(block)] + params, capture_output=True,
                              text=True, env=env)
        if done.returncode != 3 or done.stdout.strip() != "refused":
            fail("step %d, block %d: not refused (exit %d)" % (step, block, done.returncode))
    print("block sizes: the same features, the tool's")


# ---- the descriptor --------------------------------------------------------

def doc_table(text, heading):
    """The rows of the first table after a heading, as lists of cells."""
    at = text.index(heading)
    rows = []
    for line in text[at:].splitlines()[1:]:
        if line.startswith("#"):
            break
        if line.startswith("|") and not re.match(r"^\|[-| ]+\|$", line):
            rows.append([c.strip() for c in line.strip().strip("|").split("|")])
    return rows[1:]


def code(cell):
    m = re.search(r"`([^`]*)`", cell)
    return m.group(1) if m else ""


def check_descriptor(args, env):
    described = run([args.host, "describe"], env).splitlines()
    fields = [line.split("\t") for line in described]
    if fields[0] != ["identifier", "morvik"]:
        fail("identifier: %s" % fields[0])
    text = open(args.docs, encoding="utf-8").read()
    # | Parameter | Identifier | Unit | Range | Default | ... ; ranges "0 to 127", whole numbers say so
    documented = []
    for row in doc_table(text, "## Parameters"):
        low, high = re.findall(r"-?[\d.]+", row[3])[:2]
        whole = "whole" if "whole" in row[3] else "real"
        default = re.findall(r"-?[\d.]+", row[4])[0]
        documented.append([code(row[1]), code(row[2]), float(low), float(high), float(default), whole])
    plugin = [[f[1], f[2], float(f[3]), float(f[4]), float(f[5]), f[6]] for f in fields if f[0] == "parameter"]
    if plugin != documented:
        fail("parameters: the plugin has\n  %s\ndocs/vamp.md says\n  %s" % (plugin, documented))
    # | Output | Identifier | Unit | Values | Sample type | ...
    documented = []
    for row in doc_table(text, "## Outputs"):
        documented.append([code(row[1]), code(row[2]), row[3], code(row[4])])
    plugin = []
    for f in fields:
        if f[0] == "output":
            values = "notes x bins" if f[1] == "spectrum" else f[3]
            plugin.append([f[1], f[2], values, f[4] + (" with duration" if f[5] == "duration" else "")])
    if plugin != documented:
        fail("outputs: the plugin has\n  %s\ndocs/vamp.md says\n  %s" % (plugin, documented))
    # The RDF description (as built beside the plugin) names the plugin's
    # parameters and outputs in order, and its version.
    n3 = open(os.path.join(args.plugins, "morvik-vamp.n3"), encoding="utf-8").read()
    named = re.findall(r'vamp:identifier\s+"([^"]+)"', n3)
    wanted = ["morvik-vamp", "morvik"] + [f[1] for f in fields if f[0] in ("parameter", "output")]
    if named != wanted:
        fail("morvik-vamp.n3 names %s, the plugin %s" % (named, wanted))
    versions = re.findall(r'owl:versionInfo\s+"([^"]+)"', n3)
    plugin_version = [f[1] for f in fields if f[0] == "version"]
    if versions != plugin_version:
        fail("morvik-vamp.n3 gives the version %s, the plugin %s" % (versions, plugin_version))
    print("descriptor: as documented")


def main():
    parser = argparse.ArgumentParser()
    for option in ("--tool", "--host", "--simple-host", "--plugins", "--docs", "--work"):
        parser.add_argument(option, required=True)
    parser.add_argument("--sound", action="append", help="simple_host: these files instead of the test's own "
                        "(a data set's recordings, for the benchmarks)")
    parser.add_argument("check", choices=["simple_host", "block_sizes", "descriptor"])
    args = parser.parse_args()
    args.work = os.path.join(args.work, args.check)
    os.makedirs(args.work, exist_ok=True)
    env = dict(os.environ, VAMP_PATH=args.plugins)
    {"simple_host": check_simple_host, "block_sizes": check_block_sizes, "descriptor": check_descriptor}[args.check](
        args, env)


if __name__ == "__main__":
    main()
