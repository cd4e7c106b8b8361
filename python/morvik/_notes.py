"""notes() and notes_file(): the companion library's note tracker over the
frames of analyze(), one record of arrays per call, as `morvik notes` writes.
"""
import ctypes
import os
import wave
from dataclasses import dataclass

import numpy as np

from . import _library
from ._analyze import analyze

_RESULT_MEMORY = 1
_SHARPS = ("C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B")

# MKT_Note: two doubles, two int64 frame numbers, four int32 (48 bytes).
NOTE_DTYPE = np.dtype([("onsetSeconds", "<f8"), ("offsetSeconds", "<f8"), ("onsetFrame", "<i8"),
                       ("offsetFrame", "<i8"), ("note", "<i4"), ("cent", "<i4"), ("velocity", "<i4"),
                       ("reserved", "<i4")])
assert NOTE_DTYPE.itemsize == 48

_PIECE = 1 << 16  # frames per push: its note room stays small


@dataclass(frozen=True)
class Notes:
    """The notes of a sound; every array has one entry per note, in time order."""

    onset_s: np.ndarray       #: float64, onset in seconds (a frame centre)
    offset_s: np.ndarray      #: float64, offset in seconds, after the onset
    note: np.ndarray          #: int32, MIDI note number (cent / 100 rounded, halves up)
    name: np.ndarray          #: str, the note's name, A4 for 69
    cent: np.ndarray          #: int32, the note's own pitch in cents (6900 = A4 at ref)
    velocity: np.ndarray      #: int32, 1..127 from the note's loudest level
    onset_frame: np.ndarray   #: int64, the analysis frame of the onset
    offset_frame: np.ndarray  #: int64, the frame after the note's last one

    def __len__(self):
        return len(self.onset_s)


def note_name(number):
    """C4 for 60, A4 for 69, C-1 for 0 (sharps, as the tool names them)."""
    octave = number // 12 - 1
    return "%s%d" % (_SHARPS[number - (octave + 1) * 12], octave)


def notes(samples, sample_rate, *, hop=0.01, lowest=28, notes=72, bins=1, ref=440.0, channel="mix",
          level_window=None, voicing_threshold=None):
    """The notes of samples: analyze() with these arguments (see its help),
    then the companion library's note tracker over all its frames.

    level_window None is the shared default, 100 windows per second (the
    tool's, which the note rule reads its levels from). Returns a Notes
    record, equal to `morvik notes` on the same samples with the same grid,
    hop, channel and voicing (the tool's grid default is C2 and 60 notes).
    """
    if level_window is None:
        level_window = _library.defaults()["levelWindow"]
    result = analyze(samples, sample_rate, hop=hop, lowest=lowest, notes=notes, bins=bins, ref=ref,
                     channel=channel, level_window=level_window, voicing_threshold=voicing_threshold)
    step = int(result.centres[1] - result.centres[0]) if len(result) > 1 else _step_of(hop, sample_rate)
    return _track_notes(result, int(sample_rate), step, int(lowest), int(notes), int(bins))


def _step_of(hop, sample_rate):
    import math
    return max(1, math.floor(float(hop) * sample_rate + 0.5))


def _track_notes(result, sample_rate, step, lowest, note_count, bins):
    track = _library.track()
    param = _library.NoteParam(sample_rate, step, lowest, note_count, bins, 0, 0.0)
    handle = ctypes.c_void_p()
    code = track.MKT_CreateNoteTracker(ctypes.byref(param), ctypes.byref(handle))
    if code == _RESULT_MEMORY:
        raise MemoryError("morvik_track could not allocate the note tracker")
    if code != 0:
        raise ValueError("morvik_track rejected the note settings (result %d)" % code)
    voiced = np.ascontiguousarray(result.voiced, dtype=np.uint8)
    pitch = np.ascontiguousarray(result.pitch_cents, dtype=np.int32)
    level = np.ascontiguousarray(result.level, dtype=np.int32)
    spectrum = np.ascontiguousarray(result.spectrum, dtype=np.uint16)
    found = []
    written = ctypes.c_int32()
    try:
        room = np.zeros(min(len(pitch), _PIECE) + 2, dtype=NOTE_DTYPE)
        for first in range(0, len(pitch), _PIECE):
            count = min(_PIECE, len(pitch) - first)
            code = track.MKT_PushNoteFrames(handle, voiced[first:].ctypes.data, pitch[first:].ctypes.data,
                                            level[first:].ctypes.data, spectrum[first:].ctypes.data, count,
                                            room.ctypes.data, len(room), ctypes.byref(written))
            if code != 0:
                raise ValueError("morvik_track refused the frames (result %d)" % code)
            found.append(room[:written.value].copy())
        code = track.MKT_FinishNotes(handle, room.ctypes.data, len(room), ctypes.byref(written))
        if code != 0:
            raise ValueError("morvik_track refused to finish (result %d)" % code)
        found.append(room[:written.value].copy())
    finally:
        track.MKT_DestroyNoteTracker(handle)
    records = np.concatenate(found) if found else np.zeros(0, dtype=NOTE_DTYPE)
    return Notes(
        onset_s=records["onsetSeconds"].copy(),
        offset_s=records["offsetSeconds"].copy(),
        note=records["note"].copy(),
        name=np.array([note_name(int(n)) for n in records["note"]], dtype=str),
        cent=records["cent"].copy(),
        velocity=records["velocity"].copy(),
        onset_frame=records["onsetFrame"].copy(),
        offset_frame=records["offsetFrame"].copy(),
    )


def notes_file(path, **options):
    """The notes of a WAV file of 8-bit or 16-bit PCM, mono or stereo, read
    with the standard library's wave module; options as for notes(). Other
    files: read them to an int16 array (for example with soundfile) and call
    notes().
    """
    with wave.open(os.fspath(path), "rb") as w:
        width, channels, rate = w.getsampwidth(), w.getnchannels(), w.getframerate()
        data = w.readframes(w.getnframes())
    if width not in (1, 2) or channels not in (1, 2):
        raise ValueError("%s: notes_file reads 8-bit or 16-bit PCM WAV files of one or two channels "
                         "(this one has %d-bit samples, %d channels); read it to an int16 array and "
                         "call notes()" % (path, 8 * width, channels))
    samples = np.frombuffer(data, dtype="<i2" if width == 2 else "u1")
    if channels == 2:
        samples = samples.reshape(-1, 2)
    return notes(samples, rate, **options)
