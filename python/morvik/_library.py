"""Finds and loads the morvik shared library and declares its seven functions;
the companion library morvik_track (voicing, shared defaults) is found beside it.

Search order: the file named by the environment variable MORVIK_LIBRARY (when
set, nothing else is tried), the library next to this module (where
``pip install`` puts it), the build tree ``build/`` of the source checkout
this module sits in, and last the system's library path. The companion is
loaded on first use from the directory of the core library that was loaded
(from the system's library path when the core came from there).
"""
import ctypes
import ctypes.util
import os
import sys
from pathlib import Path

if sys.platform == "win32":
    _FILE_NAMES = ("morvik.dll",)
    _TRACK_NAMES = ("morvik_track.dll",)
elif sys.platform == "darwin":
    _FILE_NAMES = ("libmorvik.dylib", "libmorvik.1.dylib")
    _TRACK_NAMES = ("libmorvik_track.dylib", "libmorvik_track.1.dylib")
else:
    _FILE_NAMES = ("libmorvik.so", "libmorvik.so.1")
    _TRACK_NAMES = ("libmorvik_track.so", "libmorvik_track.so.1")

# The shipped file names: what setup.py copies next to the module.
SHIPPED_NAME = _FILE_NAMES[0]
SHIPPED_TRACK_NAME = _TRACK_NAMES[0]


class WaveParamEx(ctypes.Structure):
    """MK_WaveParamEx: twelve packed signed 32-bit fields (48 bytes)."""

    _fields_ = [(name, ctypes.c_int32) for name in (
        "sampleCount", "sampleRate", "bitsPerSample", "channels", "lowestNote", "noteCount",
        "binsPerNote", "levelWindow", "channelMode", "frameStart", "frameStep", "frameCount")]


assert ctypes.sizeof(WaveParamEx) == 48


class Defaults(ctypes.Structure):
    """MKT_Defaults: three doubles, then six signed 32-bit fields (48 bytes)."""

    _fields_ = [("hopSeconds", ctypes.c_double), ("refFreq", ctypes.c_double),
                ("voicingThreshold", ctypes.c_double)] + [(name, ctypes.c_int32) for name in (
                    "lowestNote", "noteCount", "binsPerNote", "levelWindow", "channelMode", "reserved")]


class VoicingParam(ctypes.Structure):
    """MKT_VoicingParam: two signed 32-bit fields and a double (16 bytes)."""

    _fields_ = [("sampleRate", ctypes.c_int32), ("frameStep", ctypes.c_int32), ("threshold", ctypes.c_double)]


assert ctypes.sizeof(Defaults) == 48 and ctypes.sizeof(VoicingParam) == 16


class NoteParam(ctypes.Structure):
    """MKT_NoteParam: six signed 32-bit fields and a double (32 bytes)."""

    _fields_ = [(name, ctypes.c_int32) for name in (
        "sampleRate", "frameStep", "lowestNote", "noteCount", "binsPerNote", "reserved")] + [
        ("firstSeconds", ctypes.c_double)]


assert ctypes.sizeof(NoteParam) == 32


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


def track_candidate_paths():
    """Where the companion library is looked for: beside the loaded core
    (none when the core came from the system's library path)."""
    return [path.parent / name for name in _TRACK_NAMES] if path.is_absolute() else []


_track = None


def track():
    """The companion library morvik_track, loaded and declared on first use."""
    global _track
    if _track is not None:
        return _track
    found = next((p for p in track_candidate_paths() if p.is_file()), None)
    if found is not None:
        track_lib = ctypes.CDLL(str(found))
    else:
        name = ctypes.util.find_library("morvik_track") if not path.is_absolute() else None
        if not name:
            raise ImportError("cannot find the companion library morvik_track beside %s; looked at %s. It is "
                              "built with the core (cmake --build build) and installed beside it."
                              % (path, ", ".join(str(p) for p in track_candidate_paths())))
        track_lib = ctypes.CDLL(name)
        found = Path(name)
    i32, dbl, ptr = ctypes.c_int32, ctypes.c_double, ctypes.c_void_p
    signatures = {
        "MKT_GetVersion": (i32, []),
        "MKT_GetDefaults": (i32, [ctypes.POINTER(Defaults)]),
        "MKT_GetVoicingContext": (i32, [ctypes.POINTER(VoicingParam), ptr, ptr]),
        "MKT_ComputeVoicing": (i32, [ptr, ptr, ptr, i32, i32, i32, ctypes.POINTER(VoicingParam), ptr, ptr]),
        "MKT_CreateNoteTracker": (i32, [ctypes.POINTER(NoteParam), ctypes.POINTER(ptr)]),
        "MKT_DestroyNoteTracker": (None, [ptr]),
        "MKT_PushNoteFrames": (i32, [ptr, ptr, ptr, ptr, ptr, i32, ptr, i32, ptr]),
        "MKT_FinishNotes": (i32, [ptr, ptr, i32, ptr]),
    }
    for function_name, (restype, argtypes) in signatures.items():
        function = getattr(track_lib, function_name)
        function.restype = restype
        function.argtypes = argtypes
    track_lib.loaded_from = found
    _track = track_lib
    return _track


def defaults():
    """The analysis defaults every client shares (MKT_GetDefaults), as a dict."""
    record = Defaults()
    if track().MKT_GetDefaults(ctypes.byref(record)) != 0:
        raise RuntimeError("MKT_GetDefaults failed")
    return {name: getattr(record, name) for name, _ in Defaults._fields_ if name != "reserved"}
