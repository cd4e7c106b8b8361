"""Argument checks shared by analyze() and the conversions: every failure
names the argument it is about."""
import math
import numbers

import numpy as np

INT32_MIN = -(2 ** 31)
INT32_MAX = 2 ** 31 - 1


def whole_number(name, value, minimum=INT32_MIN, maximum=INT32_MAX, what=None):
    """An int (or a float without a fraction) within minimum..maximum; the
    message names the rule broken (not a whole number, too small, too
    large) and the range (what, when given, says it in words)."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError("%s must be a whole number, not %r" % (name, value))
    if not isinstance(value, numbers.Integral):
        if math.isnan(value):
            raise ValueError("%s=%r: not a number: %s" % (name, value, what or _range_text(minimum, maximum)))
        if math.isfinite(value) and not float(value).is_integer():
            raise ValueError("%s=%r: not a whole number: %s" % (name, value, what or _range_text(minimum, maximum)))
    if value < minimum:
        raise ValueError("%s=%r: too small: %s" % (name, value, what or _range_text(minimum, maximum)))
    if value > maximum:
        raise ValueError("%s=%r: too large: %s" % (name, value, what or _range_text(minimum, maximum)))
    return int(value)


def _range_text(minimum, maximum):
    return "a whole number from %d to %d" % (minimum, maximum)


def positive_finite(name, value):
    """A real number > 0 that is neither infinite nor NaN."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError("%s must be a number, not %r" % (name, value))
    value = float(value)
    if not (math.isfinite(value) and value > 0.0):
        raise ValueError("%s must be a finite number > 0, not %r" % (name, value))
    return value


def int32_array(name, values):
    """An array of whole numbers that fit int32, as int32."""
    array = np.asarray(values)
    if array.dtype.kind in "iu":
        pass
    elif array.dtype.kind == "f":
        if not np.all(np.isfinite(array)) or not np.all(array == np.trunc(array)):
            raise ValueError("%s must hold whole numbers" % name)
    else:
        raise TypeError("%s must hold whole numbers, not %s" % (name, array.dtype))
    if array.size and (array.min() < INT32_MIN or array.max() > INT32_MAX):
        raise ValueError("%s must fit a signed 32-bit integer" % name)
    return array.astype(np.int32)


def float_array(name, values):
    array = np.asarray(values)
    if array.dtype.kind not in "iuf":
        raise TypeError("%s must hold numbers, not %s" % (name, array.dtype))
    return array.astype(np.float64)


def rate_argument(sample_rate, sr):
    """The sample rate given as sample_rate or as sr (librosa's name): one
    of the two, not both."""
    if sample_rate is not None and sr is not None:
        raise TypeError("give sample_rate or sr (the same thing), not both")
    if sample_rate is None and sr is None:
        raise TypeError("the sample rate is missing: give sample_rate (or sr, as librosa calls it)")
    return sr if sample_rate is None else sample_rate


def refuse_framing(center, frame_length, name="frame_length"):
    """librosa's center=False and frame_length have no counterpart here: a
    ValueError that says what the analysis does instead."""
    if frame_length is not None:
        raise ValueError(
            name + ": morvik has no fixed analysis frame. Each spectrum bin has its own window of 23.76 "
            "periods of its frequency (0.36 s at C2, 45 ms at C5), centred on the frame's centre, so low notes "
            "get long windows and high ones short; choose the notes with fmin/fmax and the spacing of frames "
            "with hop_length")
    if center is not True:
        raise ValueError(
            "center=%r: morvik's frames are always centred, frame k on sample k * hop_length, and a window "
            "that would reach past an end of the sound is kept inside it (no padding); to start later, cut "
            "the samples or give start= to analyze_file" % (center,))
