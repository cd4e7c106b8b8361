"""Real drum recordings sequenced on a beat: Debian's hydrogen-drumkits and sonic-pi-samples.

`kit(rng)` picks an acoustic kit (hydrogen's drumkit.xml names its instruments; one velocity layer
of each is taken) and `track(rng, kit, n, kind)` lays its hits on a 16-step grid at 85-130 bpm, or
tiles one of sonic-pi's drum breaks. Samples are read with sox as 44.1 kHz mono.
"""
import os
import re
import subprocess
import xml.etree.ElementTree as ET

import numpy as np

RATE = 44100
HYDROGEN = "/usr/share/hydrogen/data/drumkits"
SONIC_PI = "/usr/share/sonic-pi/samples"
# Acoustic kits (the electronic, 8-bit and hand-percussion kits hold pitched tones: zaps, djembe tones).
KITS = ["BJA_Pacific", "ColomboAcousticDrumkit", "ForzeeStereo", "Millo-Drums_v.1",
        "Millo_MultiLayered2", "The Black Pearl 1.0", "VariBreaks", "rumpf_kit_z01_h2"]
# sonic-pi's drum breaks and its kit hits
LOOPS = ["loop_amen", "loop_amen_full", "loop_breakbeat", "loop_compus"]
SONIC_KIT = {"kick": ["drum_bass_hard", "drum_heavy_kick"], "snare": ["drum_snare_hard", "drum_snare_soft"],
             "hat": ["drum_cymbal_closed", "drum_cymbal_pedal"], "open_hat": ["drum_cymbal_open"],
             "cymbal": ["drum_cymbal_hard", "drum_splash_hard"]}

_cache = {}


def read(path):
    """A sample file (flac, aiff, wav) as float samples in 16-bit units, mono, 44.1 kHz."""
    if path not in _cache:
        raw = subprocess.run(["sox", path, "-t", "f32", "-r", str(RATE), "-c", "1", "-"],
                             check=True, capture_output=True).stdout
        _cache[path] = np.frombuffer(raw, dtype=np.float32).astype(np.float64) * 32768
    return _cache[path]


def role(name):
    n = name.lower()
    if "pedal" in n or "roll" in n or "rim" in n or "stick" in n:
        return None
    if re.search(r"kick|bass ?drum|\bbd\b", n):
        return "kick"
    if "snare" in n:
        return "snare"
    if "hat" in n or "hh" in n:
        return "open_hat" if "open" in n else "hat"
    if re.search(r"crash|ride|cymbal|splash", n):
        return "cymbal"
    return None


def kit(rng):
    """{role: [sample path, ...]} of a kit: a hydrogen kit, or sonic-pi's own hits (one in five)."""
    if rng.random() < 0.2:
        return "sonic-pi", {r: [os.path.join(SONIC_PI, f + ".flac") for f in fs] for r, fs in SONIC_KIT.items()}
    for _ in range(len(KITS)):
        name = KITS[int(rng.integers(len(KITS)))]
        path = os.path.join(HYDROGEN, name, "drumkit.xml")
        if not os.path.exists(path):
            continue
        root = ET.parse(path).getroot()
        for el in root.iter():                 # newer kits put every tag in a namespace
            el.tag = el.tag.split("}")[-1]
        roles = {}
        for inst in root.iter("instrument"):
            files = [e.text for e in inst.iter("filename") if e.text]
            r = role(inst.findtext("name") or "")
            if r and files:
                roles.setdefault(r, []).append(os.path.join(HYDROGEN, name, files[int(rng.integers(len(files)))]))
        if {"kick", "snare", "hat"} <= set(roles):
            return name, roles
    return "sonic-pi", {r: [os.path.join(SONIC_PI, f + ".flac") for f in fs] for r, fs in SONIC_KIT.items()}


def place(out, x, at, gain):
    """Adds gain * x to out from sample `at` (which may lie before the start or past the end)."""
    if at < 0:
        x, at = x[-at:], 0
    m = min(len(x), len(out) - at)
    if m > 0:
        out[at:at + m] += gain * x[:m]


def track(rng, kit_roles, n, kind="kit", start=0.0):
    """n samples of drums from `start` s: kind "kit" (kick on 1 and 3, snare on 2 and 4, closed
    hats on the eighths, an open hat now and then, a cymbal every fourth bar), "snare", "hats",
    "cymbal" (one role on a beat or its eighths) or "loop" (a sonic-pi break tiled). Hits vary by
    +-3 dB and +-5 ms. Returns (samples, description)."""
    out = np.zeros(n)
    if kind == "loop":
        name = LOOPS[int(rng.integers(len(LOOPS)))]
        x = read(os.path.join(SONIC_PI, name + ".flac"))
        at = int(start * RATE)
        while at < n:
            place(out, x, at, 1.0)
            at += len(x)
        return out, name
    bpm = rng.uniform(85, 130)
    step = 60.0 / bpm / 4                     # a sixteenth
    pick = {r: fs[int(rng.integers(len(fs)))] for r, fs in kit_roles.items()}
    pattern = {"kit": {"kick": [0, 8, 10], "snare": [4, 12], "hat": [0, 2, 4, 6, 8, 10, 12], "open_hat": [14]},
               "snare": {"snare": [0, 4, 8, 12]},
               "hats": {"hat": [0, 2, 4, 6, 8, 10, 12], "open_hat": [14]},
               "cymbal": {"cymbal": [0, 8]}}[kind]
    t, bar = start, 0
    while t < n / RATE:
        for r, steps in pattern.items():
            if r not in pick:
                continue
            for s in steps:
                if r == "kick" and s == 10 and rng.random() < 0.5:
                    continue
                at = int((t + s * step + rng.uniform(-0.005, 0.005)) * RATE)
                place(out, read(pick[r]), at, 10 ** (rng.uniform(-3, 3) / 20))
        if kind == "kit" and bar % 4 == 0 and "cymbal" in pick:
            place(out, read(pick["cymbal"]), int(t * RATE), 0.7)
        t += 16 * step
        bar += 1
    return out, "%s %.0f bpm" % (kind, bpm)
