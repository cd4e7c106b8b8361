"""analyze(): a NumPy array of samples in, one frame-by-frame result out.

Frames are centred on samples 0, step, 2 * step, ... where step is the hop
in samples; the checks of the C record are made here first, so that each
failure is a ValueError (or TypeError) that names the argument.
"""
from __future__ import annotations

import ctypes
import math
import numbers
import os
from dataclasses import dataclass, field
from typing import TYPE_CHECKING, Any, Optional, TextIO, Union

import numpy as np

from . import _library
from ._arguments import INT32_MAX, rate_argument, refuse_framing, whole_number
from ._defaults import CHANNELS, DEFAULTS
from ._notes import FrequencyLike, NoteLike, note_name, note_with_cents, parse_note
from ._samples import samples_for_library
from ._writers import write_text

if TYPE_CHECKING:  # pragma: no cover
    import pandas


#: The columns of the tool's pitch table, in its order.
PITCH_COLUMNS = ("time_s", "cent", "freq_hz", "note", "level", "harmonic", "voiced", "confidence")

_RESULT_MEMORY = 1


@dataclass(frozen=True)
class Analysis:
    """Per-frame results of analyze(); every array has one row per frame."""

    pitch_cents: np.ndarray  #: int32, pitch of the dominant tone (6900 sounds at ref): the melody's, as the
    #: tool's cent column (core_cents moved up by an octave, a twelfth or two octaves where a louder
    #: accompaniment below took the core's pitch; morvik_track's melody rule)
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
    path: Optional[str] = None  #: the sound file analysed (analyze_file), else None
    core_cents: Optional[np.ndarray] = None  #: int32, the core's own pitch of every frame (MK_AnalyzeWaveDataEx's)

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
        name or an open text file. As the tool, a name with a sound file's
        extension or the analysed file's own name is refused (ValueError),
        and the file is written atomically: a temporary file beside it,
        renamed over the name once complete."""
        if unvoiced not in ("keep", "zero", "empty"):
            raise ValueError("unvoiced must be 'keep', 'zero' or 'empty', not %r" % (unvoiced,))
        blank = {"keep": None, "zero": "0", "empty": ""}[unvoiced]
        voiced = self.voiced.tolist()
        freqs = ["%.4f" % f if v or blank is None else blank for f, v in zip(self.freq_hz.tolist(), voiced)]
        lines = ["%.6f,%d,%s,%s,%d,%d,%d,%.3f\n" % row for row in zip(
            self.times.tolist(), self.pitch_cents.tolist(), freqs, self._columns()["note"], self.level.tolist(),
            self.harmonic.tolist(), voiced, self.confidence.tolist())]
        text = ",".join(PITCH_COLUMNS) + "\n" + "".join(lines)
        write_text(path, text, "to_csv", self.path)


class SettingsError(ValueError):
    """A setting the companion library's settings check refused; field is
    the refused field's name in its record (sampleRate, hop, ...)."""

    def __init__(self, message: str, field: str):
        super().__init__(message)
        self.field = field


# How the module words each refusal of the companion's settings check (the
# tool uses the same words).
_RULES = {
    "NOT_A_NUMBER": "not a number", "NOT_WHOLE": "not a whole number", "TOO_SMALL": "too small",
    "TOO_LARGE": "too large", "ABOVE_NOTE_127": "the grid passes note 127 (G9)",
    "BELOW_LOWEST": "below the lowest note of the grid", "ABOVE_NYQUIST": "the grid's top bin lies above half the "
    "sample rate", "UNDER_ONE_SAMPLE": "comes to less than one sample", "HOP_UNDER_1MS": "notes need a hop of at "
    "least 1 ms",
}


def _g(value: float) -> str:
    return "%d" % value if float(value).is_integer() and abs(value) < 1e16 else repr(float(value))


def _note(value: float) -> str:
    return "%d (%s)" % (value, note_name(int(value)))


def _range(field: str, names: dict, request, resolved) -> str:
    least, most = resolved.least, resolved.most
    if field == "sampleRate":
        return "sample rates are whole numbers from %s to %s Hz" % (_g(least), _g(most))
    if field == "hop":
        if names["hop"] == "hop_length":
            return "a whole number of samples from %s to %s" % (_g(least), _g(most))
        return "the hop must be above 0 and at most %s s" % _g(most)
    if field == "lowest":
        return "the grid's lowest note must be from %s to %s" % (_note(least), _note(most))
    if field == "highest":
        if names["highest"] == "notes":
            return "the grid has %s to %s notes" % (_g(least), _g(most))
        return "the grid's top note must be from %s to %s" % (_note(least), _note(most))
    if field == "binsPerNote":
        return "%s to %s bins per note" % (_g(least), _g(most))
    if field == "refFreq":
        return "the frequency of A4 must be from %s to %s Hz" % (_g(least), _g(most))
    if field == "levelWindow":
        return ("windows per second (> 0, at most 2147483647) or minus a window of at most 1 s in samples "
                "(%s..0 at this sample_rate)" % _g(least))
    if field == "voicingThreshold":
        return "a confidence from %s to %s" % (_g(least), _g(most))
    return "from %s to %s" % (_g(least), _g(most))


def _refusal(rule: str, field: str, names: dict, given: dict, request, resolved) -> SettingsError:
    """The refusal of MKT_ResolveSettings in the module's words: the argument
    as given, the rule it broke and the range, with the same limits as the
    tool."""
    name = names.get(field, field)
    head = "%s=%r: %s" % (name, given.get(name), _RULES[rule])
    rate = int(request.sampleRate) if request.flags & _library.SETTINGS_WITHOUT_RATE == 0 else 0
    if rule in ("NOT_A_NUMBER", "NOT_WHOLE", "TOO_SMALL", "TOO_LARGE"):
        text = "%s: %s" % (head, _range(field, names, request, resolved))
    elif rule == "ABOVE_NOTE_127":
        text = head + (": at most %d notes from %s" % (resolved.most, note_name(128 - int(resolved.most)))
                       if names["highest"] == "notes" else "")
    elif rule == "BELOW_LOWEST":
        text = "%s, %s" % (head, _note(resolved.least))
    elif rule == "ABOVE_NYQUIST":
        text = "%s (%s Hz at sample_rate %d)" % (head, _g(rate / 2.0), rate)
        if names["highest"] == "notes" and resolved.most >= 1:
            text += "; at most %d notes from %s" % (resolved.most, note_name(int(request.lowest)
                                                                              if request.lowestUnit == _library.UNIT_NOTE
                                                                              else int(resolved.least)))
        elif names["highest"] != "notes" and resolved.most >= resolved.least:
            text += "; the top note at most %s" % _note(resolved.most)
    elif rule == "UNDER_ONE_SAMPLE":
        text = "%s at sample_rate %d" % (head, rate)
    else:  # HOP_UNDER_1MS
        text = head + (", %d samples at sample_rate %d" % (resolved.least, rate)
                       if names["hop"] == "hop_length" else " (0.001 s)")
    return SettingsError(text, field)


def _real(name: str, value) -> float:
    """A number as the double the settings check reads: infinite where a
    Python int passes every double."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError("%s must be a number, not %r" % (name, value))
    try:
        return float(value)
    except OverflowError:
        return math.inf if value > 0 else -math.inf


def _note_or_number(name: str, value, unit_of_number: int):
    """(value, unit) of a grid bound: a note name, or a number (a note number
    for lowest, Hz for fmin and fmax)."""
    if isinstance(value, str):
        note = parse_note(value)
        if note is None:
            raise ValueError("%s=%r: not a note name (like C2 or F#3) or a note number" % (name, value))
        return float(note), _library.UNIT_NOTE
    return _real(name, value), unit_of_number


@dataclass(frozen=True)
class Settings:
    """Checked analysis settings that do not depend on the samples, and the
    request they come from (resolved again at each sample rate)."""

    lowest: int
    notes: int
    bins: int
    ref: float
    channel: Optional[str]   # None: not given (mix for mono and stereo)
    level_window: int
    hop: Optional[float]     # seconds, or None when hop_length is given
    hop_length: Optional[int]
    voicing_threshold: float
    request: Any = field(default=None, repr=False, compare=False)
    names: Any = field(default=None, repr=False, compare=False)   # field -> the argument's name
    given: Any = field(default=None, repr=False, compare=False)   # the argument's name -> its value

    @property
    def channel_mode(self) -> int:
        return CHANNELS[self.channel or DEFAULTS.channel]

    def at_rate(self, sample_rate: Any):
        """The companion's settings at sample_rate (MKT_Settings), or a
        SettingsError naming the argument and the rule it broke."""
        request = _library.SettingsRequest.from_buffer_copy(self.request)
        request.sampleRate = _real("sample_rate", sample_rate)
        request.flags &= ~_library.SETTINGS_WITHOUT_RATE
        rule, field_name, resolved = _library.resolve_settings(request)
        if rule:
            raise _refusal(rule, field_name, self.names, dict(self.given, sample_rate=sample_rate), request,
                           resolved)
        return resolved

    def check_rate(self, sample_rate: Any) -> None:
        """Refuses what does not hold at sample_rate (the rate itself, a
        level window longer than 1 s, bins above half the rate, ...)."""
        self.at_rate(sample_rate)

    def step(self, sample_rate: int) -> int:
        """The hop in whole sample frames at sample_rate, rounded half up
        from a hop in seconds (the companion's rounding, as the tool's)."""
        return self.at_rate(sample_rate).frameStep


def settings(*, fmin: Optional[FrequencyLike] = None, fmax: Optional[FrequencyLike] = None,
             lowest: Optional[NoteLike] = None, notes: Optional[int] = None, bins: Optional[int] = None,
             ref: Optional[float] = None, hop: Optional[float] = None, hop_length: Optional[int] = None,
             channel: Optional[str] = None, level_window: Optional[int] = None,
             voicing_threshold: Optional[float] = None, for_notes: bool = False) -> Settings:
    """Checks the keyword arguments shared by analyze() and analyze_file()
    with the companion library's settings check (MKT_ResolveSettings);
    for_notes adds the note tracker's shortest hop (1 ms)."""
    if fmin is not None and lowest is not None:
        raise TypeError("give fmin or lowest, not both")
    if fmax is not None and notes is not None:
        raise TypeError("give fmax or notes, not both")
    if hop is not None and hop_length is not None:
        raise TypeError("give hop (seconds) or hop_length (samples), not both")
    if channel is not None and (not isinstance(channel, str) or channel not in CHANNELS):
        raise ValueError("channel must be one of %s, not %r" % (", ".join(CHANNELS), channel))
    q = _library.default_request()
    names = {"lowest": "fmin" if fmin is not None else "lowest", "highest": "fmax" if fmax is not None else "notes",
             "hop": "hop_length" if hop_length is not None else "hop", "binsPerNote": "bins", "refFreq": "ref",
             "levelWindow": "level_window", "voicingThreshold": "voicing_threshold", "sampleRate": "sample_rate",
             "channelMode": "channel"}
    given = {"fmin": fmin, "fmax": fmax, "lowest": lowest, "notes": notes, "bins": bins, "ref": ref, "hop": hop,
             "hop_length": hop_length, "level_window": level_window, "voicing_threshold": voicing_threshold,
             "channel": channel}
    if ref is not None:
        q.refFreq = _real("ref", ref)
    if fmin is not None:
        q.lowest, q.lowestUnit = _note_or_number("fmin", fmin, _library.UNIT_HZ)
    elif lowest is not None:
        q.lowest, q.lowestUnit = _note_or_number("lowest", lowest, _library.UNIT_NOTE)
    if fmax is not None:
        q.highest, q.highestUnit = _note_or_number("fmax", fmax, _library.UNIT_HZ)
    elif notes is not None:
        q.highest, q.highestUnit = _real("notes", notes), _library.UNIT_COUNT
    if bins is not None:
        q.binsPerNote = _real("bins", bins)
    if hop_length is not None:
        q.hop, q.hopUnit = _real("hop_length", hop_length), _library.UNIT_SAMPLES
    elif hop is not None:
        q.hop, q.hopUnit = _real("hop", hop), _library.UNIT_SECONDS
    if level_window is not None:
        q.levelWindow, q.levelWindowUnit = _real("level_window", level_window), _library.UNIT_RECORD
    if voicing_threshold is not None:
        q.voicingThreshold = _real("voicing_threshold", voicing_threshold)
    q.channelMode = CHANNELS[channel or DEFAULTS.channel]
    q.flags = _library.SETTINGS_WITHOUT_RATE | (_library.SETTINGS_FOR_NOTES if for_notes else 0)
    rule, field_name, resolved = _library.resolve_settings(q)
    if rule:
        raise _refusal(rule, field_name, names, given, q, resolved)
    return Settings(resolved.lowestNote, resolved.noteCount, resolved.binsPerNote, resolved.refFreq, channel,
                    int(q.levelWindow) if q.levelWindowUnit == _library.UNIT_RECORD else resolved.levelWindow,
                    None if hop_length is not None else q.hop, int(q.hop) if hop_length is not None else None,
                    resolved.voicingThreshold, q, names, given)


def analyze(samples: Any, sample_rate: Optional[int] = None, *, sr: Optional[int] = None, fmin: Optional[FrequencyLike] = None,
            fmax: Optional[FrequencyLike] = None, lowest: Optional[NoteLike] = None, notes: Optional[int] = None,
            bins: Optional[int] = None, ref: Optional[float] = None, hop: Optional[float] = None,
            hop_length: Optional[int] = None, channel: Optional[str] = None, channel_axis: Optional[int] = None,
            level_window: Optional[int] = None, frames: Optional[int] = None,
            voicing_threshold: Optional[float] = None, center: bool = True,
            frame_length: Optional[int] = None, live: bool = False) -> Analysis:
    """Analyses samples frame by frame and returns an Analysis.

    Every option left out takes the morvik tool's default (morvik.DEFAULTS).

    samples      float32 or float64 (full scale +-1.0, converted to 16-bit
                 as the tool converts float files), int16, or uint8 (128 is
                 silence); shape (n,) mono, or 2-D with channels on the
                 shorter axis ((n, 2) or (2, n)) or on channel_axis
    sample_rate  Hz, > 0 (or sr, librosa's name for it)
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

    center       True only: frames are centred on their samples (False and
                 frame_length are refused with what the analysis does instead)

    The result's voiced, confidence and f0_hz come from the companion
    library's voicing rule over all the frames, and pitch_cents from its
    melody rule (core_cents: the core's own), as in `morvik pitch`.
    """
    refuse_framing(center, frame_length)
    chosen = settings(fmin=fmin, fmax=fmax, lowest=lowest, notes=notes, bins=bins, ref=ref, hop=hop,
                      hop_length=hop_length, channel=channel, level_window=level_window,
                      voicing_threshold=voicing_threshold)
    resolved = chosen.at_rate(rate_argument(sample_rate, sr))
    sample_rate = resolved.sampleRate
    # The library reads the samples only during the call: float samples
    # may go through the thread's kept buffer.
    wave, bits, channels = samples_for_library(samples, chosen.channel, channel_axis, scratch=True)
    count = wave.shape[0]
    step = resolved.frameStep
    if frames is None:
        frames = whole_frames(count, resolved)
    frames = whole_number("frames", frames, minimum=0)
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


def whole_frames(count: int, resolved) -> int:
    """The frames of count samples (every centre before their end): the
    companion's excerpt plan of the whole sound (MKT_PlanExcerpt), with the
    resolved settings (MKT_Settings) at their rate."""
    _, _, excerpt = _library.plan_excerpt(0.0, None, (count, resolved.sampleRate, resolved.frameStep,
                                                      resolved.lowestNote, resolved.levelWindow, resolved.refFreq))
    return excerpt.frameCount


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
    # The melody's pitch first (given by a caller that found it chunk by
    # chunk): the voicing reads it.
    melody = outputs.get("melody")
    if melody is None:
        melody = melody_pitch(outputs["pitch"], outputs["spectrum"], sample_rate, step, chosen.lowest, chosen.notes,
                              chosen.bins)
    voiced, confidence = voicing(melody, outputs["level"], outputs["harmonic"], sample_rate, step,
                                 chosen.voicing_threshold, live)
    voiced, confidence = voiced[keep], confidence[keep]
    pitch = melody[keep]
    outputs = {name: outputs[name][keep] for name in ("pitch", "level", "harmonic", "spectrum")}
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
        bin_notes=notes_of_bins(chosen.lowest, chosen.bins, columns),
        voiced=voiced,
        confidence=confidence,
        f0_hz=np.where(voiced, freq_hz, np.nan),
        core_cents=outputs["pitch"],
        sample_rate=sample_rate,
        hop_length=step,
        ref=chosen.ref,
    )


def notes_of_bins(lowest: int, bins: int, columns: int) -> np.ndarray:
    """The pitch of each bin of a spectrum row in notes, the companion's
    (MKT_GetBinNotes): the middle bin of each note on it."""
    notes = np.empty(columns, dtype=np.float64)
    if _library.companion.MKT_GetBinNotes(lowest, bins, 0, columns, notes.ctypes.data) != 0:
        raise ValueError("morvik_track refused the grid's bins (%d bins per note, %d columns)" % (bins, columns))
    return notes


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


def melody_pitch(pitch: np.ndarray, spectrum: np.ndarray, sample_rate: int, step: int, lowest: int,
                 notes: int, bins: int, first: int = 0) -> np.ndarray:
    """The companion library's melody pitch (MKT_ComputeMelodyPitch) of the
    frames of pitch and spectrum from first on: the core's pitch, moved back
    up by the octave, twelfth or double octave where a louder accompaniment
    took it. The frames before first are the context the rule reads
    (melody_context; all of them from the run's start)."""
    total = len(pitch)
    if total > INT32_MAX:
        raise ValueError("%d frames are more than the melody rule takes in one run" % total)
    count = total - first
    out = np.zeros(count, dtype=np.int32)
    pitch = np.ascontiguousarray(pitch, dtype=np.int32)
    rows = np.ascontiguousarray(spectrum, dtype=np.uint16)
    if rows.size != total * notes * bins:
        raise ValueError("the spectrum holds %d values, not %d rows of %d" % (rows.size, total, notes * bins))
    param = _library.NoteParam(sample_rate, step, lowest, notes, bins, 0, 0.0)
    result = _library.compute_melody_pitch(pitch.ctypes.data, rows.ctypes.data, total, first, count, param,
                                           out.ctypes.data)
    if result == _RESULT_MEMORY:
        raise MemoryError("morvik_track could not allocate its working buffers")
    if result != 0:
        raise ValueError("morvik_track rejected the melody arguments (result %d)" % result)
    return out


def melody_context(sample_rate: int, step: int, lowest: int, notes: int, bins: int) -> int:
    """Frames before a frame that the melody rule reads (MKT_GetMelodyContext)."""
    param = _library.NoteParam(sample_rate, step, lowest, notes, bins, 0, 0.0)
    before = ctypes.c_int32(0)
    if _library.companion.MKT_GetMelodyContext(ctypes.byref(param), ctypes.byref(before), None) != 0:
        raise ValueError("morvik_track rejected the melody's grid")
    return before.value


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
