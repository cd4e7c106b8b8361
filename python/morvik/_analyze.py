"""analyze(): a NumPy array of samples in, one frame-by-frame result out.

Frames are centred on samples 0, step, 2 * step, ... where step is the hop
in samples; the checks of the C record are made here first, so that each
failure is a ValueError (or TypeError) that names the argument.
"""
from __future__ import annotations

import math
import os
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, Optional, TextIO, Union

import numpy as np

from . import _library
from ._arguments import INT32_MAX, positive_finite, whole_number
from ._defaults import DEFAULTS, LIMITS
from ._notes import FrequencyLike, NoteLike, grid_notes, note_with_cents
from ._samples import samples_for_library

if TYPE_CHECKING:  # pragma: no cover
    import pandas

#: channel= names and the channelMode each one selects for stereo input.
CHANNELS = {"mix": 0, "side": 1, "left": 2, "right": 3}

#: The columns of the tool's pitch table, in its order.
PITCH_COLUMNS = ("time_s", "cent", "freq_hz", "note", "level", "harmonic", "voiced", "confidence")

_RESULT_MEMORY = 1


@dataclass(frozen=True)
class Analysis:
    """Per-frame results of analyze(); every array has one row per frame."""

    pitch_cents: np.ndarray  #: int32, pitch of the dominant tone (6900 sounds at ref)
    freq_hz: np.ndarray      #: float64, that pitch in Hz
    level: np.ndarray        #: int32, peak level of the raw samples, 0..65535
    harmonic: np.ndarray     #: int32, summed amplitude of eight harmonics, 0..65535
    spectrum: np.ndarray     #: uint16, frames x (notes * bins) semitone spectrum
    times: np.ndarray        #: float64, frame centres in seconds
    centres: np.ndarray      #: int64, frame centres in sample frames
    bin_notes: np.ndarray    #: float64, the note number each spectrum column sits at
    voiced: np.ndarray       #: bool, the frame holds a pitched tone (morvik_track's voicing rule)
    confidence: np.ndarray   #: float64, 0..1, how sure the rule is that the frame is voiced
    f0_hz: np.ndarray        #: float64, freq_hz where voiced, NaN where not
    sample_rate: int = 0     #: Hz of the samples analysed
    hop_length: int = 0      #: sample frames between frame centres
    ref: float = 440.0       #: Hz of note 69

    def __len__(self) -> int:
        return len(self.times)

    def _columns(self) -> dict:
        return {
            "time_s": self.times,
            "cent": self.pitch_cents,
            "freq_hz": self.freq_hz,
            "note": [note_with_cents(c) for c in self.pitch_cents.tolist()],
            "level": self.level,
            "harmonic": self.harmonic,
            "voiced": self.voiced,
            "confidence": self.confidence,
        }

    def to_pandas(self) -> "pandas.DataFrame":
        """The pitch track as a DataFrame with the tool's columns (time_s,
        cent, freq_hz, note, level, harmonic, voiced, confidence), one row
        per frame, plus f0_hz (NaN where unvoiced)."""
        import pandas

        columns = dict(self._columns(), f0_hz=self.f0_hz)
        return pandas.DataFrame(columns, columns=list(PITCH_COLUMNS) + ["f0_hz"])

    def to_csv(self, path: Union[str, "os.PathLike[str]", TextIO], *, unvoiced: str = "keep") -> None:
        """Writes the pitch track as `morvik pitch` does, byte for byte:
        a header, then time_s (6 decimals), cent, freq_hz (4 decimals),
        note, level, harmonic, voiced (0/1) and confidence (3 decimals) per
        frame. unvoiced is the tool's --unvoiced: freq_hz of unvoiced frames
        "keep" (the pitch's frequency), "zero" or "empty". path is a file
        name or an open text file."""
        if unvoiced not in ("keep", "zero", "empty"):
            raise ValueError("unvoiced must be 'keep', 'zero' or 'empty', not %r" % (unvoiced,))
        blank = {"keep": None, "zero": "0", "empty": ""}[unvoiced]
        voiced = self.voiced.tolist()
        freqs = ["%.4f" % f if v or blank is None else blank for f, v in zip(self.freq_hz.tolist(), voiced)]
        lines = ["%.6f,%d,%s,%s,%d,%d,%d,%.3f\n" % row for row in zip(
            self.times.tolist(), self.pitch_cents.tolist(), freqs, self._columns()["note"], self.level.tolist(),
            self.harmonic.tolist(), voiced, self.confidence.tolist())]
        text = ",".join(PITCH_COLUMNS) + "\n" + "".join(lines)
        if hasattr(path, "write"):
            path.write(text)
        else:
            with open(path, "w", encoding="ascii", newline="\n") as out:
                out.write(text)


@dataclass(frozen=True)
class Settings:
    """Checked analysis settings that do not depend on the samples."""

    lowest: int
    notes: int
    bins: int
    ref: float
    channel: Optional[str]   # None: not given (mix for mono and stereo)
    level_window: int
    hop: Optional[float]     # seconds, or None when hop_length is given
    hop_length: Optional[int]
    voicing_threshold: float

    @property
    def channel_mode(self) -> int:
        return CHANNELS[self.channel or DEFAULTS.channel]

    def check_rate(self, sample_rate: int) -> None:
        """Refuses a level window longer than the shared limit at sample_rate
        (a count of windows per second from 1 up is always within it)."""
        most = math.floor(LIMITS.level_window_max_seconds * sample_rate)
        if -self.level_window > most:
            raise ValueError("level_window must be at most %g s, -%d..0 samples at sample_rate %d, not %d"
                             % (LIMITS.level_window_max_seconds, most, sample_rate, self.level_window))

    def step(self, sample_rate: int) -> int:
        """The hop in whole sample frames at sample_rate."""
        if self.hop_length is not None:
            return self.hop_length
        # As the tool's --hop in milliseconds: floor(ms * rate / 1000 + 0.5).
        samples = self.hop * 1000.0 * sample_rate / 1000.0
        if samples >= INT32_MAX:
            raise ValueError("hop is longer than a signed 32-bit count of samples")
        step = math.floor(samples + 0.5)  # half up, whatever round() would do
        if step < 1:
            raise ValueError("hop is shorter than one sample at sample_rate %d" % sample_rate)
        return step


def settings(*, fmin: Optional[FrequencyLike] = None, fmax: Optional[FrequencyLike] = None,
             lowest: Optional[NoteLike] = None, notes: Optional[int] = None, bins: Optional[int] = None,
             ref: Optional[float] = None, hop: Optional[float] = None, hop_length: Optional[int] = None,
             channel: Optional[str] = None, level_window: Optional[int] = None,
             voicing_threshold: Optional[float] = None) -> Settings:
    """Checks the keyword arguments shared by analyze() and analyze_file()."""
    ref = positive_finite("ref", DEFAULTS.ref if ref is None else ref)
    if not LIMITS.ref_min <= ref <= LIMITS.ref_max:
        raise ValueError("ref must be between %g and %g Hz, not %r" % (LIMITS.ref_min, LIMITS.ref_max, ref))
    low, count = grid_notes(lowest, notes, fmin, fmax, ref, DEFAULTS)
    if not LIMITS.lowest_min <= low <= LIMITS.lowest_max:
        raise ValueError("%s must be a note from %d to %d (the grid's lowest note), not %d"
                         % ("fmin" if fmin is not None else "lowest", LIMITS.lowest_min, LIMITS.lowest_max, low))
    if not LIMITS.notes_min <= count <= LIMITS.notes_max:
        raise ValueError("%s must give a grid of %d to %d notes, not %d"
                         % ("fmax" if fmax is not None else "notes", LIMITS.notes_min, LIMITS.notes_max, count))
    bins = whole_number("bins", DEFAULTS.bins if bins is None else bins, minimum=1, maximum=20)
    if low + count - 1 > INT32_MAX:
        raise ValueError("the grid's highest note does not fit a signed 32-bit number")
    window = whole_number("level_window", DEFAULTS.level_window if level_window is None else level_window)
    if channel is not None and (not isinstance(channel, str) or channel not in CHANNELS):
        raise ValueError("channel must be one of %s, not %r" % (", ".join(CHANNELS), channel))
    if hop is not None and hop_length is not None:
        raise TypeError("give hop (seconds) or hop_length (samples), not both")
    if hop_length is not None:
        hop_length = whole_number("hop_length", hop_length, minimum=1, what="at least one sample")
        if hop_length > LIMITS.hop_length_max:
            raise ValueError("hop_length must be at most %d samples, not %d" % (LIMITS.hop_length_max, hop_length))
    else:
        if hop is None:
            hop = DEFAULTS.hop_seconds
        if isinstance(hop, (bool, np.bool_)) or not isinstance(hop, (int, float, np.integer, np.floating)):
            raise TypeError("hop must be a number of seconds, not %r" % (hop,))
        hop = float(hop)
        if not (math.isfinite(hop) and hop > 0):
            raise ValueError("hop must be a finite number of seconds > 0, not %r" % (hop,))
        if hop > LIMITS.hop_max_seconds:
            raise ValueError("hop must be at most %g s, not %r" % (LIMITS.hop_max_seconds, hop))
    threshold = DEFAULTS.voicing_threshold if voicing_threshold is None else voicing_threshold
    if isinstance(threshold, (bool, np.bool_)) or not isinstance(threshold, (int, float, np.integer, np.floating)):
        raise TypeError("voicing_threshold must be a number between 0 and 1, not %r" % (threshold,))
    if not 0.0 <= float(threshold) <= 1.0:  # also refuses NaN
        raise ValueError("voicing_threshold must be between 0 and 1, not %r" % (threshold,))
    return Settings(low, count, bins, ref, channel, window, hop, hop_length, float(threshold))


def analyze(samples: Any, sample_rate: int, *, fmin: Optional[FrequencyLike] = None,
            fmax: Optional[FrequencyLike] = None, lowest: Optional[NoteLike] = None, notes: Optional[int] = None,
            bins: Optional[int] = None, ref: Optional[float] = None, hop: Optional[float] = None,
            hop_length: Optional[int] = None, channel: Optional[str] = None, channel_axis: Optional[int] = None,
            level_window: Optional[int] = None, frames: Optional[int] = None,
            voicing_threshold: Optional[float] = None, live: bool = False) -> Analysis:
    """Analyses samples frame by frame and returns an Analysis.

    Every option left out takes the morvik tool's default (morvik.DEFAULTS).

    samples      float32 or float64 (full scale +-1.0, converted to 16-bit
                 as the tool converts float files), int16, or uint8 (128 is
                 silence); shape (n,) mono, or 2-D with channels on the
                 shorter axis ((n, 2) or (2, n)) or on channel_axis
    sample_rate  Hz, > 0
    fmin, fmax   the grid's lowest and highest note: Hz (mapped to the
                 nearest note) or a note name like "C2"; in place of
                 lowest and notes
    lowest       note number or name of the lowest grid note
    notes        semitones in the grid, > 0
    bins         spectrum bins per semitone, 1..20
    ref          Hz of note 69, 200..1000 (morvik.LIMITS, as the tool's --ref)
    hop          seconds between frame centres, rounded half up to whole
                 samples as the tool's --hop in milliseconds; or
    hop_length   sample frames between frame centres
    channel      stereo fold: "mix" (average), "side" (half of left minus
                 right), "left" or "right"; for more than two channels one
                 of "mix", "left", "right" must be given; ignored for mono
    channel_axis the axis of 2-D samples that holds the channels
    level_window peak-level window: > 0 windows per second, <= 0 minus the
                 window in samples (0: the shortest, two periods of the pitch),
                 at most 1 s (morvik.LIMITS) as the tool's --level-window
    frames       number of frames; None covers the whole signal with the
                 hop; 0 is the library's default of one frame at the middle
    voicing_threshold
                 confidence (0..1) from which a frame counts as voiced, before
                 short gaps and very short voiced runs are smoothed over; None
                 is the shared default (as the morvik tool's)
    live         the companion's live voicing rule (each frame decided from
                 the frames up to 70 ms after it, as a live Stream(...,
                 live=True) and `morvik pitch --live` decide) instead of the
                 file rule (the 3 s around it)

    The result's voiced, confidence and f0_hz come from the companion
    library's voicing rule over all the frames, as in `morvik pitch`.
    """
    chosen = settings(fmin=fmin, fmax=fmax, lowest=lowest, notes=notes, bins=bins, ref=ref, hop=hop,
                      hop_length=hop_length, channel=channel, level_window=level_window,
                      voicing_threshold=voicing_threshold)
    sample_rate = whole_number("sample_rate", sample_rate, minimum=1, what="> 0")
    chosen.check_rate(sample_rate)
    # The library reads the samples only during the call: float samples
    # may go through the thread's kept buffer.
    wave, bits, channels = samples_for_library(samples, chosen.channel, channel_axis, scratch=True)
    count = wave.shape[0]
    step = chosen.step(sample_rate)
    if frames is None:
        frames = (count - 1) // step + 1
    frames = whole_number("frames", frames, minimum=0, what=">= 0")
    columns = chosen.notes * chosen.bins
    if max(frames, 1) * columns > INT32_MAX:
        raise ValueError("frames x notes x bins = %d exceeds the library's limit of %d spectrum values"
                         % (max(frames, 1) * columns, INT32_MAX))
    outputs = run_library(wave, bits, channels, sample_rate, chosen, 0, step, frames)
    # Centre k is frameStart + k * frameStep in wrapping signed 32-bit
    # arithmetic, as the library computes it.
    k = np.arange(outputs["frameCount"], dtype=np.int64)
    centres = (outputs["frameStart"] + k * outputs["frameStep"] + 2 ** 31) % 2 ** 32 - 2 ** 31
    return assemble(outputs, chosen, sample_rate, step, centres, live=bool(live))


def run_library(wave: np.ndarray, bits: int, channels: int, sample_rate: int, chosen: Settings,
                frame_start: int, step: int, frames: int, out: Optional[dict] = None, row: int = 0) -> dict:
    """One MK_AnalyzeWaveDataEx call. Writes into the arrays of out from
    row on when given (a chunk of a longer track), else into new ones.
    The result holds the arrays and the record's frame fields after the call."""
    columns = chosen.notes * chosen.bins
    param = _library.WaveParamEx(wave.shape[0], sample_rate, bits, channels, chosen.lowest, chosen.notes,
                                 chosen.bins, chosen.level_window, chosen.channel_mode, frame_start, step, frames)
    # frames == 0 leaves the library to pick one frame at the middle: it
    # writes that choice into the record before doing anything else.
    rows = max(frames, 1)
    if out is None:
        out = {"spectrum": np.zeros((rows, columns), dtype=np.uint16), "pitch": np.zeros(rows, dtype=np.int32),
               "level": np.zeros(rows, dtype=np.int32), "harmonic": np.zeros(rows, dtype=np.int32)}
    pointers = []
    for name in ("spectrum", "pitch", "level", "harmonic"):
        array = out[name]
        if array is None:
            pointers.append(None)
        else:
            assert array.flags.c_contiguous and array.shape[0] >= row + rows
            pointers.append(array.ctypes.data + row * array.strides[0] if array.size else None)
    result = _library.analyze_ex(wave.ctypes.data, pointers[0], pointers[1], pointers[2], pointers[3], param,
                                 chosen.ref)
    if result == _RESULT_MEMORY:
        raise MemoryError("morvik could not allocate its working buffers")
    if result != 0:
        raise ValueError("morvik rejected the arguments (result %d)" % result)
    out["frameStart"], out["frameStep"], out["frameCount"] = param.frameStart, param.frameStep, param.frameCount
    return out


def assemble(outputs: dict, chosen: Settings, sample_rate: int, step: int, centres: np.ndarray,
             keep: slice = slice(None), live: bool = False) -> Analysis:
    """The Analysis of the outputs of frames centred on centres: the
    voicing over all the frames of outputs, then the rows of keep (an
    excerpt, with the frames around it that its voicing reads)."""
    voiced, confidence = voicing(outputs["pitch"], outputs["level"], outputs["harmonic"], sample_rate, step,
                                 chosen.voicing_threshold, live)
    voiced, confidence = voiced[keep], confidence[keep]
    outputs = {name: outputs[name][keep] for name in ("pitch", "level", "harmonic", "spectrum")}
    pitch = outputs["pitch"]
    columns = chosen.notes * chosen.bins
    freq_hz = cents_to_hz(pitch, chosen.ref)
    return Analysis(
        pitch_cents=pitch,
        freq_hz=freq_hz,
        level=outputs["level"],
        harmonic=outputs["harmonic"],
        spectrum=outputs["spectrum"],
        times=centres / float(sample_rate),
        centres=centres,
        # Bin i sits at lowest + (i - bins // 2) / bins semitones.
        bin_notes=chosen.lowest + (np.arange(columns) - chosen.bins // 2) / chosen.bins,
        voiced=voiced,
        confidence=confidence,
        f0_hz=np.where(voiced, freq_hz, np.nan),
        sample_rate=sample_rate,
        hop_length=step,
        ref=chosen.ref,
    )


def voicing(pitch: np.ndarray, level: np.ndarray, harmonic: np.ndarray, sample_rate: int, step: int,
            threshold: float, live: bool = False):
    """The companion library's voicing of the whole run of frames at once
    (the file rule, or with live the live rule): (voiced as bool,
    confidence as float64)."""
    count = len(pitch)
    if count > INT32_MAX:
        raise ValueError("%d frames are more than the voicing rule takes in one run" % count)
    confidence = np.zeros(count, dtype=np.float64)
    voiced = np.zeros(count, dtype=np.uint8)
    param = _library.VoicingParam(sample_rate, step, threshold)
    arrays = [np.ascontiguousarray(a, dtype=np.int32) for a in (level, harmonic, pitch)]
    rule = _library.compute_live_voicing if live else _library.compute_voicing
    result = rule(arrays[0].ctypes.data, arrays[1].ctypes.data, arrays[2].ctypes.data,
                                      count, 0, count, param, confidence.ctypes.data, voiced.ctypes.data)
    if result == _RESULT_MEMORY:
        raise MemoryError("morvik_track could not allocate its working buffers")
    if result != 0:
        raise ValueError("morvik_track rejected the voicing arguments (result %d)" % result)
    return voiced.astype(bool), confidence


# Hz of the cent values -12800..25599 (ten octaves either side of note 0)
# at a few values of ref, each found through the library once and kept.
_TABLE_LOWEST, _TABLE_SIZE, _TABLES_KEPT = -12800, 38400, 8
_hz_tables: dict = {}


def cents_to_hz(pitch: np.ndarray, ref: float) -> np.ndarray:
    """cent2freq() of every value, exactly: each distinct value converted
    once through the library, and values within the table's range kept for
    later calls at the same ref."""
    index = pitch.astype(np.int64) - _TABLE_LOWEST
    if len(index) and not (index.min() >= 0 and index.max() < _TABLE_SIZE):
        distinct, inverse = np.unique(pitch, return_inverse=True)
        hz = np.array([_library.cent2freq(int(c), ref) for c in distinct.tolist()], dtype=np.float64)
        return hz[inverse].reshape(pitch.shape)
    table = _hz_tables.get(ref)
    if table is None:
        if len(_hz_tables) >= _TABLES_KEPT:
            _hz_tables.clear()
        table = _hz_tables.setdefault(ref, np.full(_TABLE_SIZE, np.nan))
    hz = table[index]
    missing = np.isnan(hz)
    if missing.any():
        for cent in np.unique(pitch[missing]).tolist():  # the same value whichever thread writes it
            table[cent - _TABLE_LOWEST] = _library.cent2freq(cent, ref)
        hz = table[index]
    return hz.reshape(pitch.shape)
