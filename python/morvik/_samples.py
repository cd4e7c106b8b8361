"""Sample arrays as the library takes them: 16-bit signed or 8-bit unsigned,
mono or interleaved stereo, C-contiguous and little-endian.

Float samples (full scale +-1.0) become 16-bit as the morvik tool converts
float files: s = floor(x * 32767 + 0.5) in double precision, clipped to
-32768..32767, NaN to -32768. So +1.0 is 32767, -1.0 is -32767, and only
values below -1.0000153 reach -32768.

Files with more than two channels, and arrays like them, reach the library
as mono: one channel picked ("left" is the first, "right" the second), or
the average of all ("mix") of the 16-bit samples, truncated toward zero.
"""
from __future__ import annotations

import os
import sys
import threading
import warnings
from typing import Optional, Tuple

import numpy as np

from ._arguments import INT32_MAX

FULL_SCALE = 32767.0


def float_to_int16(values: np.ndarray, out: Optional[np.ndarray] = None, warn: bool = True) -> np.ndarray:
    """Float samples (+-1.0 full scale) as int16, rounded half up and clipped
    (into out when given); warns (RuntimeWarning) when some are NaN or
    infinite, unless warn is False."""
    return float_to_int16_counted(values, out, "samples" if warn else None)[0]


def float_to_int16_counted(values: np.ndarray, out: Optional[np.ndarray] = None,
                           what: Optional[str] = None) -> Tuple[np.ndarray, int]:
    """float_to_int16, and how many of the values were NaN or infinite; with
    what (the name of the samples in the message), a warning when any were."""
    from . import _library  # the companion's conversion when it is there

    converted, bad = _library.float_to_int16(values, out)
    if bad and what is not None:
        warn_non_finite(what, bad, np.size(values))
    return converted, bad


def warn_non_finite(what: str, count: int, total: Optional[int] = None) -> None:
    """The warning for NaN or infinite float samples, which the analysis
    reads as full-scale samples."""
    of = "" if total is None else " of %d" % total
    warnings.warn("%s: %d%s float samples are NaN or infinite: NaN and -inf are read as -32768 (full scale), "
                  "+inf as 32767" % (what, count, of), RuntimeWarning, stacklevel=_outside_level())


def _outside_level() -> int:
    """The stacklevel of the first caller outside this package, to which the
    warning is attributed (warn_non_finite's caller is level 2)."""
    here = os.path.dirname(os.path.abspath(__file__))
    frame, level = sys._getframe(1), 1
    while frame is not None and os.path.dirname(os.path.abspath(frame.f_code.co_filename)) == here:
        frame, level = frame.f_back, level + 1
    return level


#: The largest 16-bit buffer (bytes) a thread keeps between analyze() calls
#: on float samples: 32 M samples, 12 minutes of mono sound at 44.1 kHz.
SCRATCH_KEPT_BYTES = 64 << 20

_scratch = threading.local()


def _scratch_int16(count: int) -> Optional[np.ndarray]:
    """count int16 values of this thread's conversion buffer, or None when
    that many are more than a thread keeps. Memory the process has just
    been given costs a page fault on its first write (about 2 ms for each
    million samples here, several times converting them); the buffer kept is
    written again at no such cost."""
    if 2 * count > SCRATCH_KEPT_BYTES:
        return None
    buffer = getattr(_scratch, "buffer", None)
    if buffer is None or buffer.size < count:
        buffer = _scratch.buffer = np.empty(count, dtype=np.int16)
    return buffer[:count]


def float_to_int16_numpy(values: np.ndarray) -> np.ndarray:
    """The same conversion in NumPy: multiply, add and floor are exact IEEE
    operations, so this equals the C one bit for bit."""
    scaled = np.floor(np.asarray(values, dtype=np.float64) * FULL_SCALE + 0.5)
    # NaN compares false: it lands on -32768 like the C conversion.
    out = np.where(scaled >= -32768.0, scaled, -32768.0)
    return np.minimum(out, 32767.0).astype(np.int16)


def _channel_axis(array: np.ndarray, channel_axis: Optional[int]) -> int:
    if channel_axis is not None:
        if isinstance(channel_axis, bool) or not isinstance(channel_axis, (int, np.integer)):
            raise TypeError("channel_axis must be 0, 1 or -1, not %r" % (channel_axis,))
        if array.ndim != 2:
            raise ValueError("channel_axis is for 2-D samples; these have shape %s" % (array.shape,))
        if not -2 <= channel_axis <= 1:
            raise ValueError("channel_axis must be 0, 1 or -1, not %d" % channel_axis)
        return int(channel_axis) % 2
    rows, columns = array.shape
    if rows == columns:
        raise ValueError("samples of shape %s could have channels on either axis: give channel_axis"
                         % (array.shape,))
    # Channels are the shorter axis: (n, 2) and (2, n) are both stereo.
    return 1 if columns < rows else 0


def samples_for_library(samples, channel: Optional[str] = None, channel_axis: Optional[int] = None,
                        scratch: bool = False) -> Tuple[np.ndarray, int, int]:
    """The array handed to the library, with its bitsPerSample and channels.

    An int16 (or uint8) array of frames by channels that is C-contiguous
    and little-endian comes back as it is, so its memory is read in place;
    anything else is converted or copied. channel matters only for more
    than two channels, where it picks or averages them (None there is an
    error naming the choices). scratch=True lets mono or stereo float
    samples be converted into this thread's kept buffer: the array returned
    is then valid only until the thread's next such call.
    """
    array = np.asarray(samples)
    kind, size = array.dtype.kind, array.dtype.itemsize
    if kind == "f" and size in (4, 8):
        source = "float"
    elif kind == "i" and size == 2:
        source = "int16"
    elif kind == "u" and size == 1:
        source = "uint8"
    else:
        raise ValueError("samples must have dtype float32, float64 (full scale +-1.0), int16 or uint8, not %s"
                         % array.dtype)
    if array.ndim == 1:
        array = array[:, np.newaxis]
        if channel_axis is not None:
            raise ValueError("channel_axis is for 2-D samples; these have shape %s" % (np.shape(samples),))
    elif array.ndim == 2:
        if _channel_axis(array, channel_axis) == 0:
            array = array.T
    else:
        raise ValueError("samples must have shape (n,), (n, channels) or (channels, n), not %s" % (array.shape,))
    frames, channels = array.shape
    if frames == 0 or channels == 0:
        raise ValueError("samples is empty (shape %s)" % (np.shape(samples),))
    if frames > INT32_MAX:
        raise ValueError("samples has %d frames, more than a signed 32-bit count" % frames)

    if channels > 2:
        return _fold_many_channels(array, source, channel)
    if channels == 1:
        array = array[:, 0]
    if source == "float":
        out = _scratch_int16(frames * channels) if scratch else None
        return float_to_int16(array, out), 16, channels
    wanted = np.dtype("<i2") if source == "int16" else np.dtype("u1")
    return np.ascontiguousarray(array, dtype=wanted), (16 if source == "int16" else 8), channels


def _fold_many_channels(array: np.ndarray, source: str, channel: Optional[str]) -> Tuple[np.ndarray, int, int]:
    """More than two channels to mono, as the tool folds such files: a
    picked channel keeps its sample format, the average is 16-bit."""
    count = array.shape[1]
    if channel is None:
        raise ValueError("samples have %d channels: choose channel='left', 'right' or 'mix'" % count)
    if channel == "side":
        raise ValueError("samples have %d channels: channel='side' needs exactly two" % count)
    # The companion folds (MKT_FoldChannels): floats are converted first
    # (every channel, as the tool reads a float file); a picked channel
    # keeps the format of the others, the mix is 16-bit.
    from . import _library
    from ._defaults import CHANNELS

    if source == "float":
        array, source = float_to_int16(array), "int16"
    wanted = np.dtype("<i2") if source == "int16" else np.dtype("u1")
    folded = _library.fold_channels(np.ascontiguousarray(array, dtype=wanted), CHANNELS[channel])
    return folded, (16 if folded.dtype.itemsize == 2 else 8), 1
