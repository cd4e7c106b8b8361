"""The analysis defaults, the same as the morvik tool's.

They are read from the companion library when it provides them, so the
tool and this module take them from one place.
"""
from __future__ import annotations

from typing import NamedTuple


class Defaults(NamedTuple):
    """What an argument left out comes to."""

    hop_ms: float       #: milliseconds between frame centres
    lowest: int         #: note number of the lowest grid note
    notes: int          #: semitones in the grid
    bins: int           #: spectrum bins per semitone
    ref: float          #: Hz of note 69
    channel: str        #: stereo fold
    level_window: int   #: the record's levelWindow (> 0 windows per second)


def _read() -> Defaults:
    from . import _library

    provided = _library.defaults()
    if provided is not None:
        return provided
    return Defaults(hop_ms=10.0, lowest=36, notes=60, bins=1, ref=440.0, channel="mix", level_window=100)


DEFAULTS = _read()
