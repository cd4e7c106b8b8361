"""The synth set: instruments and voices made in numpy (no soundfont), over real drums, and drums alone.

Copies (each a data directory beside the gm set's):
  models       physical-model and synthetic instruments playing the tunes (tunes.py): flute-like
               (breath noise), clarinet-like (odd harmonics only: a square-ish tone), pulse wave
               (duty 15-35 %: every 1/duty-th harmonic missing), stopped-pipe organ (odd harmonics,
               a chiff), bowed string (sawtooth through body resonances, vibrato, bow noise),
               Karplus-Strong plucked string (notes of 2-4 s decaying), brass-like (brightness that
               opens with the level, a scoop at the attack)
  low          low sustained notes, C2 to D3 (bowed string, stopped pipe, clarinet, brass)
  voices       formant voices (harmonics weighted by the resonances of a vowel) in male and female
               ranges, vibrato of +-30-60 cents at 5-6 Hz, portamento between slurred notes of 60-150
               ms, jitter, shimmer and breath noise
  drums        the models' and voices' melodies over real drums (drums.py: a kit on a beat or a
               break), 6-12 dB below the melody (median over 100 ms blocks inside its notes)
  drums_alone  drums without melody: snares, hats, cymbals, whole kits and breaks; every frame is
               scored unvoiced
Every copy has the gm set's noise floor. Truth: as for the gm set, from the dry melody render
(melody/synth/), so frames of a deep vibrato more than 40 cents from the note are not scored.
"""
import os
import zlib

import numpy as np

import drums
import tunes
from audio import level_below, noise_floor, peak_normalise, write_notes, write_wav

RATE = 44100
TWO_PI = 2 * np.pi

# name: (kind for tunes.arrange, lowest, highest note)
MODELS = {"flute": ("sustained", 60, 93), "clarinet": ("sustained", 50, 82), "pulse": ("sustained", 45, 84),
          "stopped_pipe": ("slow", 48, 84), "bowed": ("sustained", 43, 84), "plucked": ("decaying", 40, 76),
          "brass": ("sustained", 48, 79)}
LOW = ["bowed", "stopped_pipe", "clarinet", "brass"]
VOICES = {"male": (45, 64), "female": (57, 79)}
# Vowel formants (Hz) and bandwidths, for male and female voices.
VOWELS = {"male": {"a": (730, 1090, 2440), "e": (530, 1840, 2480), "i": (270, 2290, 3010),
                   "o": (570, 840, 2410), "u": (300, 870, 2240)},
          "female": {"a": (850, 1220, 2810), "e": (610, 2330, 2990), "i": (310, 2790, 3310),
                     "o": (590, 920, 2710), "u": (370, 950, 2670)}}
BANDWIDTHS = (90.0, 110.0, 160.0)
ALONE_KINDS = ["snare", "hats", "cymbal", "kit", "loop"] * 4


def hz(midi):
    return 440.0 * 2 ** ((midi - 69) / 12)


# ---- building blocks ------------------------------------------------------------------------

def envelope(n, attack, release_at, release, curve="lin"):
    """Attack (s) to 1, held, then an exponential release (time constant `release` s) from sample
    `release_at`; n samples in all."""
    t = np.arange(n) / RATE
    env = np.minimum(1.0, t / max(attack, 1e-4))
    if curve == "sin":
        env = np.sin(0.5 * np.pi * env)
    tail = t >= release_at / RATE
    env[tail] *= np.exp(-(t[tail] - release_at / RATE) / release)
    return env


def additive(phase, amps):
    """sum_h amps[h-1](t) sin(h phase); amps: a list of scalars or arrays, zero above Nyquist is the
    caller's business."""
    out = np.zeros(len(phase))
    for h, a in enumerate(amps, start=1):
        if np.isscalar(a) and a == 0:
            continue
        out += a * np.sin(h * phase)
    return out


def nyquist_mask(f_inst, h):
    return (h * f_inst < 0.45 * RATE).astype(np.float64)


def vibrato(n, rng, cents, rate, delay):
    """A vibrato in cents: depth `cents`, rate (Hz) drifting by a few %, fading in after `delay` s."""
    t = np.arange(n) / RATE
    drift = 1 + 0.03 * np.sin(TWO_PI * rng.uniform(0.2, 0.5) * t + rng.uniform(0, TWO_PI))
    ph = TWO_PI * np.cumsum(rate * drift) / RATE + rng.uniform(0, TWO_PI)
    fade = np.clip((t - delay) / 0.25, 0, 1)
    return cents * fade * np.sin(ph)


def smooth_noise(rng, n, cutoff):
    """Gaussian noise low-passed at `cutoff` Hz (second order, in the frequency domain), unit RMS."""
    spec = np.fft.rfft(rng.standard_normal(n))
    spec /= 1 + (np.fft.rfftfreq(n, 1.0 / RATE) / cutoff) ** 2
    x = np.fft.irfft(spec, n)
    return x / (np.sqrt(np.mean(x * x)) or 1.0)


def band_noise(rng, n, lo, hi):
    """White noise band-passed to lo..hi Hz (FFT mask), unit RMS."""
    spec = np.fft.rfft(rng.standard_normal(n))
    f = np.fft.rfftfreq(n, 1.0 / RATE)
    spec[(f < lo) | (f > hi)] = 0
    x = np.fft.irfft(spec, n)
    return x / (np.sqrt(np.mean(x * x)) or 1.0)


# ---- instruments: one note each, (n samples of the note and its release) ------------------------

def note_flute(rng, f, n, off):
    fi = f * 2 ** (vibrato(n, rng, rng.uniform(8, 15), rng.uniform(4.5, 5.5), 0.3) / 1200)
    ph = TWO_PI * np.cumsum(fi) / RATE
    amps = [1.0, 0.35, 0.12, 0.06, 0.03, 0.015]
    x = additive(ph, [a * nyquist_mask(fi, h) for h, a in enumerate(amps, start=1)])
    env = envelope(n, rng.uniform(0.05, 0.09), off, 0.05, "sin")
    breath = band_noise(rng, n, 1500, 9000) * (0.04 + 0.10 * np.exp(-np.arange(n) / (0.06 * RATE)))
    return (x + breath) * env


def note_clarinet(rng, f, n, off):
    fi = f * np.ones(n)
    ph = TWO_PI * np.cumsum(fi) / RATE
    amps = []
    for h in range(1, 60):
        a = (1.0 / h) / (1 + (h * f / 1800.0) ** 2) if h % 2 else 0.0
        amps.append(a * nyquist_mask(fi, h) if a else 0)
    env = envelope(n, rng.uniform(0.02, 0.04), off, 0.04)
    return (additive(ph, amps) + 0.01 * band_noise(rng, n, 2000, 8000)) * env


def note_pulse(rng, f, n, off, duty):
    fi = f * np.ones(n)
    ph = TWO_PI * np.cumsum(fi) / RATE
    amps = [(2 / (h * np.pi)) * np.sin(np.pi * h * duty) * nyquist_mask(fi, h) for h in range(1, 80)]
    return additive(ph, amps) * envelope(n, 0.008, off, 0.03)


def note_stopped_pipe(rng, f, n, off):
    fi = f * np.ones(n)
    ph = TWO_PI * np.cumsum(fi) / RATE
    amps = [1.0, 0.03, 0.30, 0.0, 0.10, 0.0, 0.04, 0.0, 0.015]
    x = additive(ph, [a * nyquist_mask(fi, h) if a else 0 for h, a in enumerate(amps, start=1)])
    chiff = band_noise(rng, n, 2 * f, 6 * f + 2000) * 0.15 * np.exp(-np.arange(n) / (0.025 * RATE))
    return (x + chiff) * envelope(n, rng.uniform(0.03, 0.06), off, 0.08)


def body(freq):
    """A violin-family body: resonances at about 280, 460, 1000 and 2800 Hz over a gentle tilt."""
    g = np.zeros_like(freq)
    for fc, bw, a in ((280, 90, 1.0), (460, 120, 0.9), (1000, 300, 0.7), (2800, 900, 0.5)):
        g += a / np.sqrt(1 + ((freq - fc) / bw) ** 2)
    return g + 0.15


def note_bowed(rng, f, n, off):
    fi = f * 2 ** (vibrato(n, rng, rng.uniform(12, 25), rng.uniform(5, 6), 0.2) / 1200)
    ph = TWO_PI * np.cumsum(fi) / RATE
    amps = [(1.0 / h) * body(h * fi) * nyquist_mask(fi, h) for h in range(1, 40)]
    x = additive(ph, amps) / 2
    bow = band_noise(rng, n, 1000, 6000) * 0.02
    return (x + bow) * envelope(n, rng.uniform(0.06, 0.12), off, 0.08, "sin")


def note_plucked(rng, f, n, off):
    """Karplus-Strong: a noise burst circulating through a delay line and a two-point average.
    The loop (N samples plus the average's half sample) is run at a rate f (N + 1/2), where N is a
    whole number, block by block (each block of N samples needs only the one before), then
    resampled to 44.1 kHz, so the pitch is exactly f."""
    N = max(8, int(round(RATE / f)))
    rate = f * (N + 0.5)
    m = int(n * rate / RATE) + N + 2
    y = np.zeros(m)
    burst = rng.uniform(-1, 1, N)
    y[:N] = np.convolve(burst, [0.5, 0.5], "same")               # a slightly soft pluck
    loss = 0.996 ** (440.0 / f) ** 0.3                           # longer decay for low notes
    for s in range(N, m, N):
        e = min(s + N, m)
        prev = y[s - N:e - N]
        prev1 = y[s - N - 1:e - N - 1] if s - N - 1 >= 0 else np.concatenate([[0.0], y[s - N:e - N - 1]])
        y[s:e] = loss * 0.5 * (prev + prev1)
    x = np.interp(np.arange(n) * rate / RATE, np.arange(m), y)
    damp = envelope(n, 0.001, off, 0.05)                          # the finger stops the string
    return x * damp * 2.0


def note_brass(rng, f, n, off):
    t = np.arange(n) / RATE
    scoop = -rng.uniform(20, 40) * np.exp(-t / 0.025)            # the lips settle within 50 ms
    fi = f * 2 ** ((scoop + vibrato(n, rng, rng.uniform(5, 12), rng.uniform(5, 6), 0.4)) / 1200)
    ph = TWO_PI * np.cumsum(fi) / RATE
    env = envelope(n, rng.uniform(0.03, 0.06), off, 0.06)
    amps = [(1.0 / h) * env ** (0.25 * (h - 1)) * nyquist_mask(fi, h) for h in range(1, 40)]
    return additive(ph, amps) * env


NOTE = {"flute": note_flute, "clarinet": note_clarinet, "stopped_pipe": note_stopped_pipe,
        "bowed": note_bowed, "plucked": note_plucked, "brass": note_brass}


def play(notes, n, rng, instrument):
    """A melody on a model instrument: every note rendered on its own (with its release) and summed."""
    out = np.zeros(n)
    duty = rng.uniform(0.15, 0.35)
    for on, off, midi, vel in notes:
        a = int(on * RATE / 1000)
        length = int((off - on) * RATE / 1000)
        m = min(n - a, length + int(0.5 * RATE))
        f = hz(midi)
        if instrument == "pulse":
            x = note_pulse(rng, f, m, length, duty)
        else:
            x = NOTE[instrument](rng, f, m, length)
        out[a:a + m] += (vel / 127.0) ** 1.5 * x
    return out


# ---- voices ------------------------------------------------------------------------------

def sing(notes, n, rng, voice):
    """A formant voice: one continuous f0 line through the notes (a portamento of 60-150 ms centred
    on each slurred join), vibrato of +-30-60 cents at 5-6 Hz fading in after each attack, jitter
    (f0 noise below 40 Hz of 0.3-0.8 %), shimmer (5 % amplitude noise) and aspiration noise 18-26 dB
    below the voice; each note sings its own vowel, the formants gliding over 40 ms to the next.
    The harmonics (source falling as 1/h) are weighted by the three formant resonances at their
    momentary frequency."""
    cents = np.full(n, 100.0 * notes[0][2])
    amp = np.zeros(n)
    form = np.zeros((3, n))
    fade = np.zeros(n)
    depth = rng.uniform(30, 60)
    vib = vibrato(n, rng, 1.0, rng.uniform(5, 6), 0.0)
    prev = None
    for on, off, midi, vel in notes:
        a, b = int(on * RATE / 1000), min(n, int(off * RATE / 1000))
        vowel = VOWELS[voice][rng.choice(sorted(VOWELS[voice]))]
        cents[a:] = 100.0 * midi                        # held until the next note takes over
        form[:, a if prev else 0:] = np.array(vowel)[:, None]
        level = (vel / 127.0) ** 1.5
        t = np.arange(b - a) / RATE
        slurred = prev is not None and abs(on - prev[1]) < 1
        if slurred:
            g = int(rng.uniform(0.06, 0.15) * RATE)
            lo_i, hi_i = max(0, a - g // 2), min(n, a + g // 2)
            w = 0.5 - 0.5 * np.cos(np.pi * np.arange(hi_i - lo_i) / max(1, hi_i - lo_i))
            cents[lo_i:hi_i] = 100.0 * prev[2] + w * 100.0 * (midi - prev[2])
            env = np.full(b - a, level)
            fade[a:b] = 1.0
        else:
            env = level * np.sin(0.5 * np.pi * np.minimum(1.0, t / rng.uniform(0.04, 0.08)))
            fade[a:b] = np.clip((t - rng.uniform(0.12, 0.3)) / 0.2, 0, 1)
        amp[a:b] = np.maximum(amp[a:b], env)
        r = np.arange(min(int(0.08 * RATE), n - b))
        amp[b:b + len(r)] = np.maximum(amp[b:b + len(r)], level * np.exp(-r / (0.015 * RATE)))
        fade[b:b + len(r)] = fade[b - 1] if b > a else 0.0
        prev = (on, off, midi)
    k = int(0.04 * RATE)
    form = np.stack([np.convolve(np.pad(f, k // 2, mode="edge"), np.ones(k) / k, "valid")[:n] for f in form])
    jitter = smooth_noise(rng, n, 40.0) * rng.uniform(0.3, 0.8) * 17.3       # 1 % of f0 is 17.3 cents
    shimmer = 1 + 0.05 * smooth_noise(rng, n, 30.0)
    fi = 440.0 * 2 ** ((cents + depth * fade * vib + jitter - 6900) / 1200)
    ph = TWO_PI * np.cumsum(fi) / RATE
    x = np.zeros(n)
    for h in range(1, int(5000 / hz(min(m for _, _, m, _ in notes))) + 2):
        fh = h * fi
        g = (fh < 0.45 * RATE) / h
        for fc, bw in zip(form, BANDWIDTHS):
            g = g / np.sqrt((1 - (fh / fc) ** 2) ** 2 + (fh * bw / fc ** 2) ** 2)
        x += g * np.sin(h * ph)
    x *= amp * shimmer
    voiced_rms = np.sqrt(np.mean(x * x) / max(np.mean(amp * amp), 1e-12))
    x += band_noise(rng, n, 300, 7000) * amp * voiced_rms * 10 ** (-rng.uniform(18, 26) / 20)
    return x


# ---- the plan ----------------------------------------------------------------------------

def plan(seed):
    """The synth set's files. Each melody job names the copies it goes into (models, low or
    voices, and drums); drums_alone jobs make their own truth."""
    rng = np.random.default_rng([seed, 32])
    names = list(tunes.TUNES)
    order = list(rng.permutation(names))

    def next_tune(fits=None):
        nonlocal order
        for _ in range(2 * len(names)):
            if not order:
                order = list(rng.permutation(names))
            t = order.pop()
            if fits is None or fits(t):
                return t
        return t

    def job(name, instrument, group, lo, hi, kind, tune, copies, **extra):
        frng = np.random.default_rng([seed, zlib.crc32(name.encode())])
        notes, _, _ = tunes.arrange(tune, frng, lo, hi, kind)
        return dict(name=name, source="synth", instrument=instrument, program=-1, group=group, lo=lo, hi=hi,
                    notes=notes, copies=copies, render="synth", seed=[seed, zlib.crc32(name.encode()), 2],
                    drums_db=frng.uniform(6, 12), **extra)

    def span(t):
        p = [m for _, _, m in tunes.parse(tunes.TUNES[t][2]) if m is not None]
        return max(p) - min(p)

    jobs = []
    for inst, (kind, lo, hi) in MODELS.items():
        tune = next_tune()
        jobs.append(job("synth_%s_%s" % (inst, tune), inst, "model", lo, hi, kind, tune, ["models", "drums"]))
    for inst in LOW:
        tune = next_tune(lambda t: span(t) <= 14)
        jobs.append(job("synth_low_%s_%s" % (inst, tune), inst, "low", 36, 50, "slow", tune, ["low"]))
    for voice, (lo, hi) in VOICES.items():
        for k in range(2):
            tune = next_tune()
            jobs.append(job("synth_%s%d_%s" % (voice, k + 1, tune), voice, "voice", lo, hi,
                            "slow" if k else "sustained", tune, ["voices", "drums"]))
    for k, kind in enumerate(ALONE_KINDS):
        name = "drums_%s_%d" % (kind, k + 1)
        jobs.append(dict(name=name, source="drums", instrument=kind, program=-1, group="drums", lo=0, hi=0,
                         notes=[], copies=["drums_alone"], render="alone", truth="silent",
                         seed=[seed, zlib.crc32(name.encode()), 3]))
    return jobs


def render(job, root):
    """One file of the synth set: the dry melody (truth) and its copies; or a drums-alone file."""
    rng = np.random.default_rng(job["seed"])
    described = {}
    if job["render"] == "alone":
        n = int(rng.uniform(6, 10) * RATE)
        name, roles = drums.kit(rng)
        x, what = drums.track(rng, roles, n, job["instrument"], start=0.3)
        x = peak_normalise(x)
        noise, ndesc = noise_floor(rng, n)
        write_wav(os.path.join(root, "drums_alone", job["name"] + ".wav"), x + noise)
        base = os.path.join(root, "melody", "drums", job["name"])
        write_notes(base + ".notes.tsv", [])
        with open(base + ".truth.tsv", "w") as f:
            f.write("time_s\tnote\tscored\tref_dev\n")
            for k in range(n // 441 + 1):
                f.write("%.2f\t0\t1\tnan\n" % (k * 441 / RATE))
        described["drums_alone"] = "%s; %s" % (what if job["instrument"] == "loop" else "%s (%s)" % (what, name), ndesc)
        return job["name"], described
    notes = job["notes"]
    n = int((notes[-1][1] / 1000 + 1.2) * RATE)
    inst = job["instrument"]
    dry = sing(notes, n, rng, inst) if inst in VOICES else play(notes, n, rng, inst)
    dry = peak_normalise(dry)
    base = os.path.join(root, "melody", "synth", job["name"])
    write_wav(base + ".wav", dry)
    write_notes(base + ".notes.tsv", notes)
    for copy in job["copies"]:
        x, what = dry, "dry"
        if copy == "drums":
            name, roles = drums.kit(rng)
            kind = "loop" if rng.random() < 0.3 else "kit"
            d, what = drums.track(rng, roles, n, kind, start=notes[0][0] / 1000 - rng.uniform(0, 1.0))
            below = level_below(d, dry, notes)
            x = dry + (d * 10 ** ((below - job["drums_db"]) / 20) if below is not None else 0)
            what = "%s %.1f dB below" % (what if kind == "loop" else "%s (%s)" % (what, name), job["drums_db"])
        noise, ndesc = noise_floor(rng, n)
        write_wav(os.path.join(root, copy, job["name"] + ".wav"), peak_normalise(x) + noise)
        described[copy] = "%s; %s" % (what, ndesc)
    return job["name"], described
