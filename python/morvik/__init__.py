"""morvik: pitch analysis of PCM sound on a semitone grid, for NumPy arrays.

    import morvik
    result = morvik.analyze(samples, 44100)      # int16 or uint8, (n,) or (n, 2)
    result.times, result.pitch_cents, result.freq_hz, result.spectrum
    found = morvik.notes_file("melody.wav")      # or morvik.notes(samples, rate)
    found.onset_s, found.offset_s, found.note, found.name, found.cent, found.velocity

The C library is loaded with ctypes from MORVIK_LIBRARY, from next to this
module, from the source checkout's build/ directory, or from the system.
"""
from . import _library
from ._analyze import CHANNELS, Analysis, analyze
from ._convert import UNDEFINED, cent2freq, freq2cent, freq2nnum, nnum2freq
from ._notes import Notes, note_name, notes, notes_file

__version__ = "1.3.1"
__all__ = ["Analysis", "CHANNELS", "Notes", "UNDEFINED", "analyze", "cent2freq", "freq2cent", "freq2nnum",
           "nnum2freq", "library_path", "library_version", "note_name", "notes", "notes_file"]

#: The file the shared library was loaded from.
library_path = _library.path


def library_version():
    """The number MK_GetDllVer() returns (131 for 1.3.1)."""
    return _library.get_version()
