"""Public-domain tunes as note lists, and how one is played: tempo, articulation, ornaments, range.

A tune is a key (tonic pitch class, major or minor), a bar length in beats and a text of tokens
NOTE:BEATS (C4:1, F#4:0.5, r:2 for a rest), written in C major or A minor. `arrange` turns it into
the notes one performance plays, with millisecond times, and `accompany` into a soft accompaniment
(chords or a bass line) on the same time line. Both take a numpy Generator, so a seed fixes them.
"""
import numpy as np

TUNES = {
    "ode": ("major", 4, """
        E4:1 E4:1 F4:1 G4:1 G4:1 F4:1 E4:1 D4:1 C4:1 C4:1 D4:1 E4:1 E4:1.5 D4:0.5 D4:2
        E4:1 E4:1 F4:1 G4:1 G4:1 F4:1 E4:1 D4:1 C4:1 C4:1 D4:1 E4:1 D4:1.5 C4:0.5 C4:2"""),
    "twinkle": ("major", 4, """
        C4:1 C4:1 G4:1 G4:1 A4:1 A4:1 G4:2 F4:1 F4:1 E4:1 E4:1 D4:1 D4:1 C4:2
        G4:1 G4:1 F4:1 F4:1 E4:1 E4:1 D4:2 G4:1 G4:1 F4:1 F4:1 E4:1 E4:1 D4:2
        C4:1 C4:1 G4:1 G4:1 A4:1 A4:1 G4:2 F4:1 F4:1 E4:1 E4:1 D4:1 D4:1 C4:2"""),
    "jacques": ("major", 4, """
        C4:1 D4:1 E4:1 C4:1 C4:1 D4:1 E4:1 C4:1 E4:1 F4:1 G4:2 E4:1 F4:1 G4:2
        G4:0.5 A4:0.5 G4:0.5 F4:0.5 E4:1 C4:1 G4:0.5 A4:0.5 G4:0.5 F4:0.5 E4:1 C4:1
        C4:1 G3:1 C4:2 C4:1 G3:1 C4:2"""),
    "grace": ("major", 3, """
        r:2 G3:1 C4:2 E4:0.5 C4:0.5 E4:2 D4:1 C4:2 A3:1 G3:2 G3:1 C4:2 E4:0.5 C4:0.5 E4:2 D4:1
        G4:3 G4:2 E4:0.5 G4:0.5 E4:2 D4:1 C4:2 A3:1 G3:2 G3:1 C4:2 E4:0.5 C4:0.5 E4:2 D4:1 C4:3"""),
    "greensleeves": ("minor", 3, """
        r:2 A4:1 C5:2 D5:1 E5:1.5 F5:0.5 E5:1 D5:2 B4:1 G4:1.5 A4:0.5 B4:1 C5:2 A4:1
        A4:1.5 G#4:0.5 A4:1 B4:2 G#4:1 E4:2 A4:1 C5:2 D5:1 E5:1.5 F5:0.5 E5:1 D5:2 B4:1
        G4:1.5 A4:0.5 B4:1 C5:1.5 B4:0.5 A4:1 G#4:1.5 F#4:0.5 G#4:1 A4:3"""),
    "saints": ("major", 4, """
        r:1 C4:1 E4:1 F4:1 G4:4 r:1 C4:1 E4:1 F4:1 G4:4 r:1 C4:1 E4:1 F4:1 G4:2 E4:2 C4:2 E4:2
        D4:4 r:1 E4:1 E4:1 D4:1 C4:3 C4:1 E4:2 G4:2 G4:1 F4:3 r:1 E4:1 F4:1 G4:1 E4:2 C4:2
        D4:2 D4:2 C4:4"""),
    "jingle": ("major", 4, """
        E4:1 E4:1 E4:2 E4:1 E4:1 E4:2 E4:1 G4:1 C4:1.5 D4:0.5 E4:4 F4:1 F4:1 F4:1.5 F4:0.5
        F4:1 E4:1 E4:1 E4:0.5 E4:0.5 E4:1 D4:1 D4:1 E4:1 D4:2 G4:2 E4:1 E4:1 E4:2 E4:1 E4:1 E4:2
        E4:1 G4:1 C4:1.5 D4:0.5 E4:4 F4:1 F4:1 F4:1.5 F4:0.5 F4:1 E4:1 E4:1 E4:0.5 E4:0.5
        G4:1 G4:1 F4:1 D4:1 C4:4"""),
    "auld": ("major", 4, """
        r:3 G3:1 C4:1.5 C4:0.5 C4:1 E4:1 D4:1.5 C4:0.5 D4:1 E4:0.5 D4:0.5 C4:1.5 C4:0.5 E4:1 G4:1
        A4:3 A4:1 G4:1.5 E4:0.5 E4:1 C4:1 D4:1.5 C4:0.5 D4:1 E4:0.5 D4:0.5 C4:1.5 A3:0.5 A3:1 G3:1
        C4:3"""),
    "yankee": ("major", 4, """
        C4:0.5 C4:0.5 D4:0.5 E4:0.5 C4:0.5 E4:0.5 D4:1 C4:0.5 C4:0.5 D4:0.5 E4:0.5 C4:1 B3:1
        C4:0.5 C4:0.5 D4:0.5 E4:0.5 F4:0.5 E4:0.5 D4:0.5 C4:0.5 B3:0.5 G3:0.5 A3:0.5 B3:0.5 C4:1 C4:1"""),
    "london": ("major", 4, """
        G4:1.5 A4:0.5 G4:1 F4:1 E4:1 F4:1 G4:2 D4:1 E4:1 F4:2 E4:1 F4:1 G4:2
        G4:1.5 A4:0.5 G4:1 F4:1 E4:1 F4:1 G4:2 D4:2 G4:2 E4:1 C4:3"""),
    "mary": ("major", 4, """
        E4:1 D4:1 C4:1 D4:1 E4:1 E4:1 E4:2 D4:1 D4:1 D4:2 E4:1 G4:1 G4:2
        E4:1 D4:1 C4:1 D4:1 E4:1 E4:1 E4:1 E4:1 D4:1 D4:1 E4:1 D4:1 C4:4"""),
}

_NAMES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def parse(text):
    """Tokens to [(start_beat, beats, midi or None)]."""
    out, beat = [], 0.0
    for tok in text.split():
        name, beats = tok.split(":")
        beats = float(beats)
        if name == "r":
            note = None
        else:
            pc = _NAMES[name[0]] + name[1:-1].count("#") - name[1:-1].count("b")
            note = 12 * (int(name[-1]) + 1) + pc
        out.append((beat, beats, note))
        beat += beats
    return out


def arrange(tune, rng, lo, hi, style):
    """One performance of a tune on an instrument of range lo..hi.

    style: "sustained", "slow" (slow attacks: slower tempo) or "decaying" (every note of two beats
    or more is held 2-4 s, so its decay is heard). Returns (notes, timeline, transpose): notes are
    (onset_ms, offset_ms, midi, velocity) in time order; timeline maps beats to ms for `accompany`.
    Articulation, all from rng: a repeated pitch is parted by a gap of 20-80 ms or re-struck with no
    gap; runs of two bars are slurred (no gaps) or detached (gaps of 30-120 ms); one note in eight
    gets a grace note of 40-80 ms a step above or below, slurred into it; where the range allows, the
    second half of the tune moves an octave up or down (a wide range).
    """
    mode, bar, text = TUNES[tune]
    events = parse(text)
    pitches = [n for _, _, n in events if n is not None]
    mn, mx = min(pitches), max(pitches)
    t_lo, t_hi = lo - mn, hi - mx
    shift = int(rng.integers(t_lo, t_hi + 1)) if t_hi >= t_lo else (lo + hi - mn - mx) // 2
    half = events[len(events) // 2][0]
    octave = 0
    for cand in rng.permutation([12, -12]):
        if lo <= mn + shift + cand and mx + shift + cand <= hi and rng.random() < 0.6:
            octave = int(cand)
            break
    bpm = {"sustained": rng.uniform(90, 140), "slow": rng.uniform(66, 96),
           "decaying": rng.uniform(72, 110)}[style]
    beat_ms = 60000.0 / bpm

    # time line: the length of each event in ms (decaying notes stretched), then beat -> ms
    lengths = []
    for _, beats, note in events:
        ms = beats * beat_ms
        if style == "decaying" and note is not None and beats >= 2:
            ms = rng.uniform(2000, 4000)
        lengths.append(ms)
    starts = 300.0 + np.concatenate([[0.0], np.cumsum(lengths)])
    beats_at = np.array([b for b, _, _ in events] + [events[-1][0] + events[-1][1]])
    timeline = (beats_at, starts)

    notes = []
    slurred = False
    for i, (beat, beats, note) in enumerate(events):
        if note is None:
            continue
        if int(beat // (2 * bar)) != int(events[i - 1][0] // (2 * bar)) or i == 0:
            slurred = rng.random() < 0.4
        midi = note + shift + (octave if beat >= half else 0)
        on, end = starts[i], starts[i + 1]
        nxt = events[i + 1][2] if i + 1 < len(events) else None
        if nxt is None:
            gap = 0.0 if i + 1 < len(events) else rng.uniform(30, 120)   # a rest or the end follows
        elif nxt == note:
            gap = 0.0 if rng.random() < 0.35 else rng.uniform(20, 80)    # a repeated note
        else:
            gap = 0.0 if slurred else rng.uniform(30, 120)
        vel = int(np.clip(rng.normal(92, 12), 60, 120))
        notes.append([on, end - gap, midi, vel])
    # grace notes, slurred into their main note; the note before makes room
    out = []
    for k, (on, off, midi, vel) in enumerate(notes):
        if k > 0 and rng.random() < 0.125:
            g = rng.uniform(40, 80)
            prev = out[-1]
            if on - g - prev[0] >= 150:
                step = int(rng.choice([1, 2, 2, -1, -2]))
                gm = midi + step if lo <= midi + step <= hi else midi - step
                prev[1] = min(prev[1], on - g)
                out.append([on - g, on, gm, max(50, vel - 15)])
        out.append([on, off, midi, vel])
    notes = [(int(round(a)), int(round(b)), int(m), int(v)) for a, b, m, v in out]
    return notes, timeline, shift


_CHORDS = {"major": [(0, 4, 7), (7, 11, 2), (5, 9, 0), (9, 0, 4), (2, 5, 9)],
           "minor": [(9, 0, 4), (4, 8, 11), (2, 5, 9), (0, 4, 7), (5, 9, 0), (7, 11, 2)]}


def accompany(tune, notes, timeline, shift, rng, kind, lo, hi):
    """A soft accompaniment under a performance: per bar the triad of the key that holds most of
    the bar's melody (the first listed wins ties: tonic, dominant, ...).

    kind "chords": the triad held over the bar (a short gap before the next), voiced in lo..hi
    with its top at least 8 semitones below the bar's lowest melody note where it fits; "bass":
    the root on every beat and the fifth on the third, detached, in lo..hi. A bar without melody
    is left out and a bar starts with its first melody note, so the accompaniment sounds alone
    only in the melody's short rests and releases. Returns (onset_ms, offset_ms, midi, velocity) rows.
    """
    mode, bar, text = TUNES[tune]
    beats_at, starts = timeline
    total = beats_at[-1]
    ms_of = lambda b: float(np.interp(b, beats_at, starts))
    out = []
    b = 0.0
    while b < total - 1e-9:
        a_ms, z_ms = ms_of(b), ms_of(min(total, b + bar))
        inside = [(min(off, z_ms) - max(on, a_ms), m) for on, off, m, _ in notes if on < z_ms and off > a_ms]
        if not inside:                     # the accompaniment plays only with the melody's bars
            b += bar
            continue
        first = max(a_ms, min(on for on, off, _, _ in notes if on < z_ms and off > a_ms))
        best, best_w = _CHORDS[mode][0], -1.0
        for chord in _CHORDS[mode]:
            pcs = {(c + shift) % 12 for c in chord}
            w = sum(d for d, m in inside if m % 12 in pcs)
            if w > best_w + 1e-9:
                best, best_w = chord, w
        root = (best[0] + shift) % 12
        vel = int(rng.integers(55, 80))
        if kind == "chords":
            top = min([m for _, m in inside], default=hi) - 8
            base = lo + (root - lo) % 12
            while base + 12 + 7 <= min(top, hi):
                base += 12
            tones = [base + (c - best[0]) % 12 for c in best]
            for m in tones:
                if lo <= m <= hi:
                    out.append((int(first), int(z_ms - 40), m, vel))
        else:
            r = lo + (root - lo) % 12
            fifth = r + 7 if r + 7 <= hi else r - 5
            for k in range(int(bar)):
                on, off = max(first, ms_of(b + k)), ms_of(min(total, b + k + 1))
                if off - on < 160:
                    continue
                out.append((int(on), int(off - rng.uniform(40, 120)), fifth if k == 2 else r, vel))
        b += bar
    return sorted(out)
