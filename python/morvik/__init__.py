"""morvik: pitch analysis of sound on a semitone grid, for NumPy arrays and
sound files.

    import morvik
    result = morvik.analyze(samples, 44100)      # or sr=44100; float, int16 or uint8; mono or 2-D
    result = morvik.analyze_file("song.flac", fmin="C2", fmax="C6")
    result.times, result.pitch_cents, result.freq_hz, result.spectrum
    result.to_csv("song.pitch.csv")              # as `morvik pitch` writes it
    f0, voiced_flag, voiced_prob = morvik.pyin(y, sr=sr, fmin=65.0, fmax=1000.0)   # librosa.pyin's shape
    found = morvik.notes_file("song.flac")       # or morvik.notes(samples, 44100)
    found.onset_s, found.offset_s, found.note, found.name, found.cent, found.velocity
    stream = morvik.Stream(44100)                # blocks as they come: stream.feed(block), stream.finish()

The C library is loaded with ctypes from MORVIK_LIBRARY, from next to this
module, from the source checkout's build/ directory, or from the system;
library_path is the file loaded and library_version its version number.
`python -m morvik ...` runs the morvik tool.
"""
try:
    import numpy as _numpy  # noqa: F401
except ImportError as _missing:  # pragma: no cover - depends on the interpreter
    import sys as _sys

    raise ImportError(
        "morvik needs NumPy, which this Python (%s) cannot import (%s). Install it for this interpreter "
        "(Debian: apt install python3-numpy, then run /usr/bin/python3; elsewhere: python -m pip install numpy), "
        "or run the interpreter that has it." % (_sys.executable, _missing)) from None
del _numpy

from . import _library
from ._analyze import CHANNELS, PITCH_COLUMNS, Analysis, analyze
from ._convert import UNDEFINED, cent2freq, freq2cent, freq2nnum, nnum2freq
from ._defaults import DEFAULTS, LIMITS, Defaults, Limits
from ._files import SoundFileError, analyze_file, analyze_files, dask_config
from ._note_list import NOTE_COLUMNS, Notes, notes, notes_file
from ._notes import note_name, parse_note
from ._pyin import pyin
from ._stream import Stream, StreamFrames

#: The version, as the loaded library reports it (major * 100 + minor * 10 + patch).
__version__ = "%d.%d.%d" % (_library.get_version() // 100, _library.get_version() // 10 % 10,
                            _library.get_version() % 10)
__all__ = ["Analysis", "CHANNELS", "DEFAULTS", "Defaults", "LIMITS", "Limits", "NOTE_COLUMNS", "Notes",
           "PITCH_COLUMNS", "SoundFileError", "Stream", "StreamFrames", "UNDEFINED", "analyze", "analyze_file",
           "analyze_files", "dask_config", "notes", "notes_file", "pyin",
           "cent2freq", "freq2cent", "freq2nnum", "library_path", "library_version", "nnum2freq",
           "note_name", "parse_note"]

#: The file the core library was loaded from (a pathlib.Path).
library_path = _library.path
#: The version number of that library, as MK_GetDllVer() returns it
#: (major * 100 + minor * 10 + patch).
library_version = int(_library.get_version())
