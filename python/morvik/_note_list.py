"""notes() and notes_file(): the companion library's note tracker over the
frames of analyze() or analyze_file(), one record of arrays per call, equal
to what `morvik notes` writes with the same settings.
"""
from __future__ import annotations

import ctypes
import dataclasses
import os
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, Optional, TextIO, Union

import numpy as np

from . import _library
from ._analyze import analyze, settings
from ._arguments import rate_argument
from ._files import PathLike, analyze_file
from ._notes import FrequencyLike, NoteLike, note_name
from ._writers import write_text

if TYPE_CHECKING:  # pragma: no cover
    import pandas

#: The columns of the tool's notes table, in its order.
NOTE_COLUMNS = ("onset_s", "offset_s", "note", "name", "cent", "velocity")

_RESULT_MEMORY = 1

# MKT_Note: two doubles, two int64 frame numbers, four int32 (48 bytes).
NOTE_DTYPE = np.dtype([("onsetSeconds", "<f8"), ("offsetSeconds", "<f8"), ("onsetFrame", "<i8"),
                       ("offsetFrame", "<i8"), ("note", "<i4"), ("cent", "<i4"), ("velocity", "<i4"),
                       ("reserved", "<i4")])
assert NOTE_DTYPE.itemsize == 48

_PIECE = 1 << 16  # frames per push, so that the room for notes stays small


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
    path: Optional[str] = None  #: the sound file they come from (notes_file), else None

    def __len__(self) -> int:
        return len(self.onset_s)

    def to_pandas(self) -> "pandas.DataFrame":
        """The notes as a DataFrame with the tool's columns (onset_s,
        offset_s, note, name, cent, velocity), one row per note, plus
        onset_frame and offset_frame."""
        import pandas

        columns = {name: getattr(self, name) for name in NOTE_COLUMNS + ("onset_frame", "offset_frame")}
        return pandas.DataFrame(columns, columns=list(columns))

    def to_csv(self, path: Union[str, "os.PathLike[str]", TextIO]) -> None:
        """Writes the notes as `morvik notes` does, byte for byte: a header,
        then onset_s and offset_s (6 decimals), note, name, cent and
        velocity per note. path is a file name or an open text file; a name
        with a sound file's extension or the input's own name is refused
        (ValueError), and the file is written atomically, as the tool
        writes its outputs."""
        lines = ["%.6f,%.6f,%d,%s,%d,%d\n" % row for row in zip(
            self.onset_s.tolist(), self.offset_s.tolist(), self.note.tolist(), self.name.tolist(),
            self.cent.tolist(), self.velocity.tolist())]
        write_text(path, ",".join(NOTE_COLUMNS) + "\n" + "".join(lines), "to_csv", self.path)


def _refuse_short_hop(sample_rate=None, **grid):
    """The companion's settings check for the note tracker (a hop of at
    least 1 ms) before any analysis: a hop in seconds at once, a hop in
    samples at sample_rate when it is known."""
    chosen = settings(for_notes=True, **grid)
    if sample_rate is not None:
        chosen.check_rate(sample_rate)


def notes(samples: Any, sample_rate: Optional[int] = None, *, sr: Optional[int] = None,
          fmin: Optional[FrequencyLike] = None, fmax: Optional[FrequencyLike] = None,
          lowest: Optional[NoteLike] = None, notes: Optional[int] = None, bins: Optional[int] = None,
          ref: Optional[float] = None, hop: Optional[float] = None, hop_length: Optional[int] = None,
          channel: Optional[str] = None, channel_axis: Optional[int] = None, level_window: Optional[int] = None,
          voicing_threshold: Optional[float] = None, center: bool = True,
          frame_length: Optional[int] = None) -> Notes:
    """The notes of samples: analyze() with these options (the tool's
    defaults for what is left out) over the whole signal, then the note
    tracker over all its frames. Equal to `morvik notes` with the same
    settings."""
    _refuse_short_hop(rate_argument(sample_rate, sr), fmin=fmin, fmax=fmax, lowest=lowest, notes=notes, bins=bins,
                      ref=ref, hop=hop, hop_length=hop_length, channel=channel, level_window=level_window,
                      voicing_threshold=voicing_threshold)
    return notes_of(analyze(samples, sample_rate, sr=sr, fmin=fmin, fmax=fmax, lowest=lowest, notes=notes, bins=bins,
                            ref=ref, hop=hop, hop_length=hop_length, channel=channel, channel_axis=channel_axis,
                            level_window=level_window, voicing_threshold=voicing_threshold, center=center,
                            frame_length=frame_length))


def notes_file(path: PathLike, *, fmin: Optional[FrequencyLike] = None, fmax: Optional[FrequencyLike] = None,
               lowest: Optional[NoteLike] = None, notes: Optional[int] = None, bins: Optional[int] = None,
               ref: Optional[float] = None, hop: Optional[float] = None, hop_length: Optional[int] = None,
               channel: Optional[str] = None, level_window: Optional[int] = None,
               voicing_threshold: Optional[float] = None, start: Optional[float] = None,
               end: Optional[float] = None, threads: Optional[int] = 1, chunk_frames: Optional[int] = None,
               center: bool = True, frame_length: Optional[int] = None) -> Notes:
    """The notes of a sound file: analyze_file() with these options (and
    its spectrum, which the onsets at pitch changes read), then the note
    tracker. Equal to `morvik notes` on the file with the same settings."""
    _refuse_short_hop(None, fmin=fmin, fmax=fmax, lowest=lowest, notes=notes, bins=bins, ref=ref, hop=hop,
                      hop_length=hop_length, channel=channel, level_window=level_window,
                      voicing_threshold=voicing_threshold)
    result = analyze_file(path, fmin=fmin, fmax=fmax, lowest=lowest, notes=notes, bins=bins, ref=ref, hop=hop,
                          hop_length=hop_length, channel=channel, level_window=level_window,
                          voicing_threshold=voicing_threshold, start=start, end=end, spectrum=True, threads=threads,
                          chunk_frames=chunk_frames, center=center, frame_length=frame_length)
    return dataclasses.replace(notes_of(result), path=result.path)


def _grid_of(result):
    """lowest, notes and bins of the grid an Analysis was made on."""
    bin_notes = result.bin_notes
    columns = len(bin_notes)
    bins = 1 if columns < 2 else int(round(1.0 / (bin_notes[1] - bin_notes[0])))
    if columns > 1 and bins > columns:
        bins = columns  # a single note of several bins
    return int(round(bin_notes[bins // 2])), columns // bins, bins


def notes_of(result) -> Notes:
    """The notes of the frames of an Analysis (of analyze() or
    analyze_file(), with its spectrum)."""
    lowest, note_count, bins = _grid_of(result)
    first = float(result.times[0]) if len(result) else 0.0
    settings(hop_length=int(result.hop_length), lowest=lowest, notes=note_count, bins=bins, ref=float(result.ref),
             for_notes=True).check_rate(int(result.sample_rate))
    param = _library.NoteParam(int(result.sample_rate), int(result.hop_length), lowest, note_count, bins, 0, first)
    handle = ctypes.c_void_p()
    code = _library.companion.MKT_CreateNoteTracker(ctypes.byref(param), ctypes.byref(handle))
    if code == _RESULT_MEMORY:
        raise MemoryError("morvik_track could not allocate the note tracker")
    if code != 0:
        raise ValueError("morvik_track rejected the note settings (result %d)" % code)
    voiced = np.ascontiguousarray(result.voiced, dtype=np.uint8)
    pitch = np.ascontiguousarray(result.pitch_cents, dtype=np.int32)
    level = np.ascontiguousarray(result.level, dtype=np.int32)
    spectrum = np.ascontiguousarray(result.spectrum, dtype=np.uint16)
    if spectrum.shape != (len(pitch), note_count * bins):
        raise ValueError("the analysis has no spectrum; the note tracker needs it")
    found = []
    written = ctypes.c_int32()
    track = _library.companion
    try:
        room = np.zeros(min(len(pitch), _PIECE) + 2, dtype=NOTE_DTYPE)
        for start in range(0, len(pitch), _PIECE):
            count = min(_PIECE, len(pitch) - start)
            code = track.MKT_PushNoteFrames(handle, voiced[start:].ctypes.data, pitch[start:].ctypes.data,
                                            level[start:].ctypes.data, spectrum[start:].ctypes.data, count,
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
    records = np.concatenate(found)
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
