"""analyze(): a NumPy array of PCM samples in, one frame-by-frame result out.

Frames are centred on samples 0, step, 2 * step, ... where step is the hop
in samples; the checks of the C record are made here first, so that each
failure is a ValueError that names the argument.
"""
import math
from dataclasses import dataclass

import numpy as np

from . import _library
from ._arguments import INT32_MAX, positive_finite, whole_number

#: channel= names and the channelMode each one selects for stereo input.
CHANNELS = {"mix": 0, "side": 1, "left": 2, "right": 3}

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

    def __len__(self):
        return len(self.times)


def samples_for_library(samples):
    """The array handed to the library with its bitsPerSample and channels.

    An int16 (or uint8) array that is C-contiguous and little-endian comes
    back as it is, so its memory is read in place; anything else is copied.
    """
    array = np.asarray(samples)
    if array.dtype.kind == "i" and array.dtype.itemsize == 2:
        bits, wanted = 16, np.dtype("<i2")
    elif array.dtype.kind == "u" and array.dtype.itemsize == 1:
        bits, wanted = 8, np.dtype("u1")
    else:
        raise ValueError("samples must have dtype int16 or uint8, not %s" % array.dtype)
    if array.ndim == 1:
        channels = 1
    elif array.ndim == 2 and array.shape[1] == 2:
        channels = 2
    else:
        raise ValueError("samples must have shape (n,) or (n, 2), not %s" % (array.shape,))
    if array.shape[0] == 0:
        raise ValueError("samples is empty")
    if array.shape[0] > INT32_MAX:
        raise ValueError("samples has %d frames, more than a signed 32-bit count" % array.shape[0])
    return np.ascontiguousarray(array, dtype=wanted), bits, channels


def _frame_step(hop, sample_rate):
    if isinstance(hop, bool) or not isinstance(hop, (int, float, np.integer, np.floating)):
        raise TypeError("hop must be a number of seconds, not %r" % (hop,))
    if not (math.isfinite(hop) and hop > 0):
        raise ValueError("hop must be a finite number of seconds > 0, not %r" % (hop,))
    samples = float(hop) * sample_rate
    if samples >= INT32_MAX:
        raise ValueError("hop is longer than a signed 32-bit count of samples")
    step = math.floor(samples + 0.5)  # half up, whatever round() would do
    if step < 1:
        raise ValueError("hop is shorter than one sample at sample_rate %d" % sample_rate)
    return step


def analyze(samples, sample_rate, *, hop=0.01, lowest=28, notes=72, bins=1, ref=440.0,
            channel="mix", level_window=0, frames=None, voicing_threshold=None):
    """Analyses samples frame by frame and returns an Analysis.

    samples      int16 (signed) or uint8 (unsigned, 128 is silence) array of
                 shape (n,) for mono or (n, 2) for stereo, left first
    sample_rate  Hz, > 0
    hop          seconds between frame centres (rounded to whole samples);
                 frames are centred on samples 0, step, 2 * step, ...
    lowest       note number of the lowest grid note (28 is E1, 41.2 Hz)
    notes        semitones in the grid, > 0 (72: six octaves up to D#7)
    bins         spectrum bins per semitone, 1..20
    ref          Hz of note 69, finite and > 0
    channel      stereo fold-down: "mix" (average), "side" (half of left
                 minus right), "left" or "right"; ignored for mono
    level_window peak-level window: > 0 windows per second, <= 0 minus the
                 window in samples (0: the shortest, two periods of the pitch)
    frames       number of frames; None covers the whole signal with the
                 hop; 0 is the library's default of one frame at the middle
    voicing_threshold
                 confidence (0..1) from which a frame counts as voiced, before
                 short gaps and very short voiced runs are smoothed over; None
                 is the shared default (0.5, as the morvik tool's)
    """
    wave, bits, channels = samples_for_library(samples)
    count = wave.shape[0]
    sample_rate = whole_number("sample_rate", sample_rate, minimum=1, what="> 0")
    ref = positive_finite("ref", ref)
    lowest = whole_number("lowest", lowest)
    notes = whole_number("notes", notes, minimum=1, what="> 0")
    bins = whole_number("bins", bins, minimum=1, maximum=20)
    level_window = whole_number("level_window", level_window)
    if not isinstance(channel, str) or channel not in CHANNELS:
        raise ValueError("channel must be one of %s, not %r" % (", ".join(CHANNELS), channel))
    step = _frame_step(hop, sample_rate)
    threshold = _voicing_threshold(voicing_threshold)
    if frames is None:
        frames = (count - 1) // step + 1
    frames = whole_number("frames", frames, minimum=0, what=">= 0")
    columns = notes * bins
    if max(frames, 1) * columns > INT32_MAX:
        raise ValueError("frames x notes x bins = %d exceeds the library's limit of %d spectrum values"
                         % (max(frames, 1) * columns, INT32_MAX))

    param = _library.WaveParamEx(count, sample_rate, bits, channels, lowest, notes, bins,
                                 level_window, CHANNELS[channel], 0, step, frames)
    # frames == 0 leaves the library to pick one frame at the middle: it
    # writes that choice into the record before doing anything else.
    rows = max(frames, 1)
    spectrum = np.zeros((rows, columns), dtype=np.uint16)
    pitch = np.zeros(rows, dtype=np.int32)
    level = np.zeros(rows, dtype=np.int32)
    harmonic = np.zeros(rows, dtype=np.int32)
    result = _library.analyze_ex(wave.ctypes.data, spectrum.ctypes.data, pitch.ctypes.data,
                                 level.ctypes.data, harmonic.ctypes.data, param, ref)
    if result == _RESULT_MEMORY:
        raise MemoryError("morvik could not allocate its working buffers")
    if result != 0:
        raise ValueError("morvik rejected the arguments (result %d)" % result)

    # Centre k is frameStart + k * frameStep in wrapping signed 32-bit
    # arithmetic, as the library computes it.
    k = np.arange(param.frameCount, dtype=np.int64)
    centres = (param.frameStart + k * param.frameStep + 2 ** 31) % 2 ** 32 - 2 ** 31
    voiced, confidence = _voicing(pitch, level, harmonic, sample_rate, step, threshold)
    freq_hz = _cents_to_hz(pitch, ref)
    return Analysis(
        pitch_cents=pitch,
        freq_hz=freq_hz,
        level=level,
        harmonic=harmonic,
        spectrum=spectrum,
        times=centres / float(sample_rate),
        centres=centres,
        # Bin i sits at lowest + (i - bins // 2) / bins semitones.
        bin_notes=lowest + (np.arange(columns) - bins // 2) / bins,
        voiced=voiced,
        confidence=confidence,
        f0_hz=np.where(voiced, freq_hz, np.nan),
    )


def _voicing_threshold(value):
    if value is None:
        return _library.defaults()["voicingThreshold"]
    if isinstance(value, bool) or not isinstance(value, (int, float, np.integer, np.floating)):
        raise TypeError("voicing_threshold must be a number between 0 and 1, not %r" % (value,))
    if not 0.0 <= float(value) <= 1.0:  # also refuses NaN
        raise ValueError("voicing_threshold must be between 0 and 1, not %r" % (value,))
    return float(value)


def _voicing(pitch, level, harmonic, sample_rate, step, threshold):
    """The companion library's voicing of the whole run of frames at once."""
    count = len(pitch)
    confidence = np.zeros(count, dtype=np.float64)
    voiced = np.zeros(count, dtype=np.uint8)
    param = _library.VoicingParam(sample_rate, step, threshold)
    result = _library.track().MKT_ComputeVoicing(level.ctypes.data, harmonic.ctypes.data, pitch.ctypes.data,
                                                 count, 0, count, param, confidence.ctypes.data,
                                                 voiced.ctypes.data)
    if result == _RESULT_MEMORY:
        raise MemoryError("morvik_track could not allocate its working buffers")
    if result != 0:
        raise ValueError("morvik_track rejected the voicing arguments (result %d)" % result)
    return voiced.astype(bool), confidence


def _cents_to_hz(pitch, ref):
    # A pitch track holds few distinct values: convert each once, through
    # the library, so freq_hz equals cent2freq() exactly.
    distinct, inverse = np.unique(pitch, return_inverse=True)
    hz = np.array([_library.cent2freq(int(c), ref) for c in distinct.tolist()], dtype=np.float64)
    return hz[inverse].reshape(pitch.shape)
