"""The four pitch-unit conversions over scalars and arrays.

Each value goes through the library's own function, so results equal the C
ones bit for bit. A ref of 0.0 stands for 440.0 as in C; no ref is rejected.
"""
from __future__ import annotations

from typing import Any, Union

import numpy as np

from . import _library
from ._arguments import float_array, int32_array

#: What freq2cent and freq2nnum return where the logarithm is undefined
#: (a frequency ratio <= 0, NaN) or the result does not fit 32 bits.
UNDEFINED = -(2 ** 31)

#: A scalar or anything NumPy makes an array of.
ArrayLike = Any


def _apply(function, value, ref, out_dtype):
    ref = float_array("ref", ref)
    value, ref = np.broadcast_arrays(value, ref)
    out = np.fromiter((function(v, r) for v, r in zip(value.ravel().tolist(), ref.ravel().tolist())),
                      dtype=out_dtype, count=value.size).reshape(value.shape)
    return out.item() if out.ndim == 0 else out


def cent2freq(cent: ArrayLike, ref: ArrayLike = 440.0) -> Union[float, np.ndarray]:
    """Hz of a cent value (6900 sounds at ref): ref * 2 ** ((cent - 6900) / 1200)."""
    return _apply(lambda c, r: _library.cent2freq(c, r), int32_array("cent", cent), ref, np.float64)


def nnum2freq(nnum: ArrayLike, ref: ArrayLike = 440.0) -> Union[float, np.ndarray]:
    """Hz of a note number (69 sounds at ref): ref * 2 ** ((nnum - 69) / 12)."""
    return _apply(lambda n, r: _library.nnum2freq(n, r), int32_array("nnum", nnum), ref, np.float64)


def freq2cent(freq: ArrayLike, ref: ArrayLike = 440.0) -> Union[int, np.ndarray]:
    """Cent value of a frequency in Hz, rounded by adding 0.5 and truncating
    toward zero; UNDEFINED where the logarithm is undefined."""
    return _apply(lambda f, r: _library.freq2cent(f, r), float_array("freq", freq), ref, np.int32)


def freq2nnum(freq: ArrayLike, ref: ArrayLike = 440.0) -> Union[int, np.ndarray]:
    """Note number of a frequency in Hz, rounded as freq2cent."""
    return _apply(lambda f, r: _library.freq2nnum(f, r), float_array("freq", freq), ref, np.int32)
