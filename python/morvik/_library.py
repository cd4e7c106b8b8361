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
