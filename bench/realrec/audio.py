"""Sample-level helpers shared by the renderers: WAV and note-list writing, levels, noise floors."""
import importlib.util
import os

import numpy as np

RATE = 44100
NOISE_DB = (-45.0, -35.0)     # the range of the noise floors (dBFS RMS) every copy gets
HERE = os.path.dirname(os.path.abspath(__file__))


def _load(path, name):
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


copies = _load(os.path.join(HERE, "..", "voicing", "make_copies.py"), "make_copies")  # shaped noise, WAV i/o


def read_wav(path):
    return copies.read_wav(path)[0]


def write_wav(path, x):
    """16-bit mono, rounded and clipped (no dither: a dry render's rests stay digital silence)."""
    copies.write_wav(path, x, RATE)


def write_notes(path, notes):
    """The data set's note list from (onset_ms, offset_ms, midi, velocity) rows."""
    with open(path, "w") as f:
        f.write("onset_s\toffset_s\tnote\tvelocity\n")
        for on, off, note, vel in notes:
            f.write("%.3f\t%.3f\t%d\t%d\n" % (on / 1000, off / 1000, note, vel))


def fit(x, n):
    return x[:n] if len(x) >= n else np.concatenate([x, np.zeros(n - len(x))])


def peak_normalise(x, dbfs=-1.0):
    p = np.max(np.abs(x))
    return x * (32767 * 10 ** (dbfs / 20) / p) if p > 0 else x


def level_below(acc, melody, notes):
    """How far (dB) `acc` lies below `melody`: the median over the 100 ms blocks whose centre is in
    a melody note of the blocks' RMS ratio, so a decaying note's tail counts as much as its attack."""
    block = RATE // 10
    d = []
    for on, off, _, _ in notes:
        for c in range(int(on * RATE / 1000) + block // 2, int(off * RATE / 1000), block):
            a, m = acc[c - block // 2:c + block // 2], melody[c - block // 2:c + block // 2]
            ra, rm = np.sqrt(np.mean(a * a)), np.sqrt(np.mean(m * m))
            if ra > 0 and rm > 0:
                d.append(20 * np.log10(rm / ra))
    return float(np.median(d)) if d else None


def noise_floor(rng, n):
    """Pink or brown noise at -45 to -35 dBFS RMS (a room, a preamp): (samples, description)."""
    slope = float(rng.choice([-1.0, -2.0]))
    level = rng.uniform(*NOISE_DB)
    noise = copies.shaped_noise(rng, n, slope) * 32767 * 10 ** (level / 20)
    return noise, "%s %.0f dBFS" % ("pink" if slope == -1 else "brown", level)
