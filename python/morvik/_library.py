"""Finds and loads the morvik shared library and declares its seven functions.

Search order: the file named by the environment variable MORVIK_LIBRARY (when
set, nothing else is tried), the library next to this module (where
``pip install`` puts it), the build tree ``build/`` of the source checkout
this module sits in, and last the system's library path.
"""
import ctypes
import ctypes.util
import os
import sys
from typing import NamedTuple
from pathlib import Path

if sys.platform == "win32":
    _FILE_NAMES = ("morvik.dll",)
elif sys.platform == "darwin":
    _FILE_NAMES = ("libmorvik.dylib", "libmorvik.1.dylib")
else:
    _FILE_NAMES = ("libmorvik.so", "libmorvik.so.1")

# The shipped file name: what setup.py copies next to the module.
SHIPPED_NAME = _FILE_NAMES[0]


class WaveParamEx(ctypes.Structure):
    """MK_WaveParamEx: twelve packed signed 32-bit fields (48 bytes)."""

    _fields_ = [(name, ctypes.c_int32) for name in (
        "sampleCount", "sampleRate", "bitsPerSample", "channels", "lowestNote", "noteCount",
        "binsPerNote", "levelWindow", "channelMode", "frameStart", "frameStep", "frameCount")]


assert ctypes.sizeof(WaveParamEx) == 48


def candidate_paths():
    """The places searched for the library, in order."""
    explicit = os.environ.get("MORVIK_LIBRARY")
    if explicit:
        return [Path(explicit).absolute()]
    here = Path(__file__).resolve().parent
    paths = [here / name for name in _FILE_NAMES]
    checkout = here.parent.parent
    paths += [checkout / "build" / name for name in _FILE_NAMES]
    return paths


def _load():
    tried = []
    for path in candidate_paths():
        if path.is_file():
            return ctypes.CDLL(str(path)), path
        tried.append(str(path))
    if os.environ.get("MORVIK_LIBRARY"):
        raise ImportError("MORVIK_LIBRARY names %s, which is not a file" % tried[0])
    found = ctypes.util.find_library("morvik")
    if found:
        return ctypes.CDLL(found), Path(found)
    raise ImportError("cannot find the morvik shared library; looked at %s and the system's "
                      "library path. Build it (cmake --build build) or set MORVIK_LIBRARY "
                      "to its path." % ", ".join(tried))


def _declare(lib):
    i32, dbl, ptr = ctypes.c_int32, ctypes.c_double, ctypes.c_void_p
    signatures = {
        "MK_AnalyzeWaveDataEx": (i32, [ptr, ptr, ptr, ptr, ptr, ctypes.POINTER(WaveParamEx), dbl]),
        "MK_GetDllVer": (i32, []),
        "MK_Cent2Freq": (dbl, [i32, dbl]),
        "MK_Freq2Cent": (i32, [dbl, dbl]),
        "MK_Nnum2Freq": (dbl, [i32, dbl]),
        "MK_Freq2Nnum": (i32, [dbl, dbl]),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes


lib, path = _load()
_declare(lib)

# The calls the module makes, one name each, so that tests can watch them.
analyze_ex = lib.MK_AnalyzeWaveDataEx
get_version = lib.MK_GetDllVer
cent2freq = lib.MK_Cent2Freq
freq2cent = lib.MK_Freq2Cent
nnum2freq = lib.MK_Nnum2Freq
freq2nnum = lib.MK_Freq2Nnum


def defaults():
    """The shared analysis defaults from the companion library, or None."""
    return None


def float_to_int16(values):
    """Float samples (+-1.0 full scale) as int16 (see _samples)."""
    from ._samples import float_to_int16_numpy

    return float_to_int16_numpy(values)


class Chunk(NamedTuple):
    """Frames [first_frame, first_frame + frame_count) of a run, read from
    sample frames [buffer_start, buffer_end) of the sound; frame 0 of the
    call is centred on centre_in_buffer of that buffer."""

    first_frame: int
    frame_count: int
    buffer_start: int
    buffer_end: int
    centre_in_buffer: int


_ALIGNMENT = 128


def read_margin(sample_rate, lowest, level_window, ref):
    import math

    period = sample_rate / (ref * math.pow(2.0, (lowest - 1 - 69) / 12.0))
    window = math.ceil(sample_rate / level_window) if level_window > 0 else -float(level_window)
    window = max(window, 2.0 * period + 1.0)
    reach = max(23.76 * period + 2.0 * _ALIGNMENT, 5.1 * period + 2.0, window + 2.0)
    margin = math.ceil(reach * 1.01) + _ALIGNMENT
    return int(margin) if margin < 4e18 else 4000000000000000000


def plan_chunk(first_centre, step, frame_count, total, margin, first_frame, count):
    first = first_centre + first_frame * step
    last = first + (count - 1) * step
    low, high = min(first, last), max(first, last)
    start = low - margin
    start = 0 if start <= 0 else start - start % _ALIGNMENT
    end = high + margin + 1
    if end >= total:
        end = total
    return Chunk(first_frame, count, start, end, first - start)
