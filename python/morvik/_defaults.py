"""The analysis defaults and the ranges of the settings, the same as the
morvik tool's: both read them from the companion library (MKT_GetDefaults,
MKT_GetLimits, MKT_GetGridLimits, MKT_GetRunLimits), and the channel words
(MKT_ChannelName)."""
from __future__ import annotations

from typing import NamedTuple

from . import _library


class Defaults(NamedTuple):
    """What an argument left out comes to."""

    hop_seconds: float  #: seconds between frame centres
    lowest: int         #: note number of the lowest grid note
    notes: int          #: semitones in the grid
    bins: int           #: spectrum bins per semitone
    ref: float          #: Hz of note 69
    channel: str        #: stereo fold
    level_window: int   #: the record's levelWindow (> 0 windows per second)
    voicing_threshold: float  #: confidence at or above which a frame is voiced


class Limits(NamedTuple):
    """The ranges the analysis settings must keep."""

    ref_min: float  #: lowest Hz of note 69
    ref_max: float  #: highest Hz of note 69
    level_window_max_seconds: float  #: the longest level window
    hop_max_seconds: float  #: the longest hop in seconds
    hop_length_max: int     #: the longest hop_length in samples
    lowest_min: int         #: the lowest note of the grid, from ...
    lowest_max: int         #: ... to
    notes_min: int          #: notes in the grid, from ...
    notes_max: int          #: ... to
    time_max_seconds: float  #: the latest start or end of analyze_file
    threads_max: int        #: the most threads (threads=, workers=)
    batch_frames_max: int   #: the largest batch_frames of a Stream
    block_channels_max: int  #: the most channels of a Stream's blocks


DEFAULTS = Defaults(**_library.defaults())
LIMITS = Limits(**_library.limits())
#: channel= names and the channelMode each one selects for stereo input.
CHANNELS = _library.channel_names()
