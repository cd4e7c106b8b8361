"""Note names as the morvik tool reads and writes them (note 60 is C4,
69 is A4), both ways through the companion library (MKT_ParseNoteName,
MKT_FormatNoteName).

A note name is a letter A..G, any number of '#' (up) or 'b' (down), and an
octave number: "C2", "F#3", "Db-1", "a4". A plain number ("60", "-3") is a
note number.
"""
from __future__ import annotations

import functools
from typing import Optional, Union

from . import _library
from ._arguments import INT32_MAX, INT32_MIN

NoteLike = Union[int, str]
FrequencyLike = Union[float, int, str]


def parse_note(text: str) -> Optional[int]:
    """The note number of a name like "C2" or "F#3", or of a number written
    out ("60"); None when text is neither or the number does not fit 32 bits."""
    if not isinstance(text, str):
        raise TypeError("a note name is a str, not %r" % (text,))
    return _library.parse_note_name(text)


def _fits(value: int) -> int:
    if not INT32_MIN <= value <= INT32_MAX:
        raise ValueError("%d does not fit a signed 32-bit note number" % value)
    return value


@functools.lru_cache(maxsize=4096)
def note_name(note: int) -> str:
    """"C4", "F#2", "C-1": sharps, the octave after the letter."""
    return _library.format_note_name(_fits(int(note)))


@functools.lru_cache(maxsize=65536)
def note_with_cents(cent: int) -> str:
    """A cent value as the nearest note and the offset from it, -50..+49:
    6903 is "A4+03", 6897 "A4-03", 6950 "A#4-50" (the tool's note column)."""
    return _library.format_note_name(_fits(int(cent)), cents=True)
