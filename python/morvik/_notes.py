"""Note names as the morvik tool reads and writes them (note 60 is C4,
69 is A4), and the semitone grid from fmin/fmax.

A note name is a letter A..G, any number of '#' (up) or 'b' (down), and an
octave number: "C2", "F#3", "Db-1", "a4". A plain number ("60", "-3") is a
note number.
"""
from __future__ import annotations

import math
import numbers
import re
from typing import Optional, Tuple, Union

import numpy as np

from ._arguments import INT32_MAX, INT32_MIN

NoteLike = Union[int, str]
FrequencyLike = Union[float, int, str]

_SHARP_NAMES = ("C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B")
_LETTER_OFFSETS = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
_INTEGER = re.compile(r"[+-]?[0-9]+\Z")


def _integer(text: str) -> Optional[int]:
    # At most 12 characters, as the tool reads them.
    if len(text) > 12 or not _INTEGER.match(text):
        return None
    return int(text)


def parse_note(text: str) -> Optional[int]:
    """The note number of a name like "C2" or "F#3", or of a number written
    out ("60"); None when text is neither or the number does not fit 32 bits."""
    number = _integer(text)
    if number is not None:
        return number if INT32_MIN <= number <= INT32_MAX else None
    if not text or text[0].upper() not in _LETTER_OFFSETS:
        return None
    pitch_class = _LETTER_OFFSETS[text[0].upper()]
    i = 1
    while i < len(text) and text[i] in "#b":
        pitch_class += 1 if text[i] == "#" else -1
        i += 1
    octave = _integer(text[i:])
    if octave is None:
        return None
    note = (octave + 1) * 12 + pitch_class
    return note if INT32_MIN <= note <= INT32_MAX else None


def note_name(note: int) -> str:
    """"C4", "F#2", "C-1": sharps, the octave after the letter."""
    octave = note // 12 - 1
    return "%s%d" % (_SHARP_NAMES[note - (octave + 1) * 12], octave)


def note_with_cents(cent: int) -> str:
    """A cent value as the nearest note and the offset from it, -50..+49:
    6903 is "A4+03", 6897 "A4-03", 6950 "A#4-50" (the tool's note column)."""
    note = (cent + 50) // 100
    offset = cent - note * 100
    return "%s%s%02d" % (note_name(note), "-" if offset < 0 else "+", abs(offset))


def note_number(name: str, value) -> int:
    """A note given as a name or a whole number, as a note number."""
    from ._arguments import whole_number

    if isinstance(value, str):
        parsed = parse_note(value)
        if parsed is None:
            raise ValueError("%s must be a note name (like C2 or F#3) or a note number, not %r" % (name, value))
        return parsed
    return whole_number(name, value)


def frequency_note(name: str, value: FrequencyLike, ref: float) -> int:
    """fmin/fmax: a note name, or Hz mapped to the nearest note on the grid
    of ref (the note number MK_Freq2Nnum gives: half-way rounds up)."""
    from . import _library

    if isinstance(value, str):
        return note_number(name, value)
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError("%s must be a frequency in Hz or a note name, not %r" % (name, value))
    hz = float(value)
    if not (math.isfinite(hz) and hz > 0.0):
        raise ValueError("%s must be a finite frequency in Hz > 0, not %r" % (name, value))
    note = _library.freq2nnum(hz, ref)
    if note == INT32_MIN:
        raise ValueError("%s %r Hz is too far from ref %r Hz for a note number" % (name, value, ref))
    return note


def grid_notes(lowest, notes, fmin, fmax, ref: float, defaults) -> Tuple[int, int]:
    """lowest and notes from the arguments: fmin replaces lowest, fmax
    replaces notes (the grid then runs from the lowest note up to and
    including fmax's note)."""
    from ._arguments import whole_number

    if fmin is not None and lowest is not None:
        raise TypeError("give fmin or lowest, not both")
    if fmax is not None and notes is not None:
        raise TypeError("give fmax or notes, not both")
    if fmin is not None:
        low = frequency_note("fmin", fmin, ref)
    else:
        low = note_number("lowest", defaults.lowest if lowest is None else lowest)
    if fmax is not None:
        high = frequency_note("fmax", fmax, ref)
        if high < low:
            raise ValueError("fmax %r lies below the lowest note %s (%d)" % (fmax, note_name(low), low))
        count = high - low + 1
        if count > INT32_MAX:
            raise ValueError("fmax %r is too far above the lowest note" % (fmax,))
    else:
        count = whole_number("notes", defaults.notes if notes is None else notes, minimum=1, what="> 0")
    return low, count
