"""Finds and loads the morvik shared library and its companion library
morvik_track, and declares the functions the module calls.

Search order of the core: the file named by the environment variable
MORVIK_LIBRARY (when set, nothing else is tried), the library next to this
module (where ``pip install`` puts it), the build tree ``build/`` of the
source checkout this module sits in, and last the system's library path.
The companion is the one beside the core found (or, for a core from the
system's path, the system's), so one setting names both.
"""
import ctypes
import ctypes.util
import os
import sys
import threading
from typing import NamedTuple
from pathlib import Path

if sys.platform == "win32":
    _FILE_NAMES = ("morvik.dll",)
    _COMPANION_NAMES = ("morvik_track.dll",)
elif sys.platform == "darwin":
    _FILE_NAMES = ("libmorvik.dylib", "libmorvik.1.dylib")
    _COMPANION_NAMES = ("libmorvik_track.dylib", "libmorvik_track.1.dylib")
else:
    _FILE_NAMES = ("libmorvik.so", "libmorvik.so.1")
    _COMPANION_NAMES = ("libmorvik_track.so", "libmorvik_track.so.1")

# The shipped file names: what setup.py copies next to the module.
SHIPPED_NAME = _FILE_NAMES[0]
COMPANION_SHIPPED_NAME = _COMPANION_NAMES[0]


class WaveParamEx(ctypes.Structure):
    """MK_WaveParamEx: twelve packed signed 32-bit fields (48 bytes)."""

    _fields_ = [(name, ctypes.c_int32) for name in (
        "sampleCount", "sampleRate", "bitsPerSample", "channels", "lowestNote", "noteCount",
        "binsPerNote", "levelWindow", "channelMode", "frameStart", "frameStep", "frameCount")]


assert ctypes.sizeof(WaveParamEx) == 48


class Defaults(ctypes.Structure):
    """MKT_Defaults: three doubles and six signed 32-bit fields (48 bytes)."""

    _fields_ = [("hopSeconds", ctypes.c_double), ("refFreq", ctypes.c_double),
                ("voicingThreshold", ctypes.c_double)] + [(name, ctypes.c_int32) for name in (
                    "lowestNote", "noteCount", "binsPerNote", "levelWindow", "channelMode", "reserved")]


class SettingsRequest(ctypes.Structure):
    """MKT_SettingsRequest: eight doubles and six signed 32-bit fields (88 bytes)."""

    _fields_ = [(name, ctypes.c_double) for name in (
        "sampleRate", "hop", "lowest", "highest", "refFreq", "levelWindow", "binsPerNote", "voicingThreshold")] + [
        (name, ctypes.c_int32) for name in (
            "hopUnit", "lowestUnit", "highestUnit", "levelWindowUnit", "channelMode", "flags")]


class ResolvedSettings(ctypes.Structure):
    """MKT_Settings: four doubles and eight signed 32-bit fields (64 bytes)."""

    _fields_ = [(name, ctypes.c_double) for name in ("refFreq", "voicingThreshold", "least", "most")] + [
        (name, ctypes.c_int32) for name in (
            "sampleRate", "lowestNote", "noteCount", "binsPerNote", "levelWindow", "channelMode", "frameStep",
            "field")]


assert ctypes.sizeof(SettingsRequest) == 88 and ctypes.sizeof(ResolvedSettings) == 64

#: MKT_UNIT_ and MKT_SETTINGS_ values of the settings request.
UNIT_SAMPLES, UNIT_SECONDS, UNIT_MILLISECONDS, UNIT_PER_SECOND, UNIT_RECORD, UNIT_NOTE, UNIT_HZ, UNIT_COUNT = range(8)
SETTINGS_WITHOUT_RATE, SETTINGS_FOR_NOTES = 1, 2
#: MKT_REFUSED_ codes by name.
REFUSALS = {16: "NOT_A_NUMBER", 17: "NOT_WHOLE", 18: "TOO_SMALL", 19: "TOO_LARGE", 20: "ABOVE_NOTE_127",
            21: "BELOW_LOWEST", 22: "ABOVE_NYQUIST", 23: "UNDER_ONE_SAMPLE", 24: "HOP_UNDER_1MS",
            25: "NOT_AFTER_START", 26: "NOT_BEFORE_END", 27: "NO_FRAME"}
NOTE_NAME_CAPACITY, NOTE_CENTS = 16, 1


class Limits(ctypes.Structure):
    """MKT_Limits: three doubles (24 bytes)."""

    _fields_ = [(name, ctypes.c_double) for name in ("refFreqMin", "refFreqMax", "levelWindowMaxSeconds")]


class GridLimits(ctypes.Structure):
    """MKT_GridLimits: two doubles and four signed 32-bit fields (32 bytes)."""

    _fields_ = [("hopMaxSeconds", ctypes.c_double), ("hopMaxSamples", ctypes.c_double)] + [
        (name, ctypes.c_int32) for name in ("lowestNoteMin", "lowestNoteMax", "noteCountMin", "noteCountMax")]


class VoicingParam(ctypes.Structure):
    """MKT_VoicingParam: two signed 32-bit fields and a double (16 bytes)."""

    _fields_ = [("sampleRate", ctypes.c_int32), ("frameStep", ctypes.c_int32), ("threshold", ctypes.c_double)]


class ChunkParam(ctypes.Structure):
    """MKT_ChunkParam: five int64 fields, a double and four int32 fields (64 bytes)."""

    _fields_ = [(name, ctypes.c_int64) for name in (
        "firstCentre", "frameStep", "frameCount", "totalSamples", "reserved64")] + [
        ("refFreq", ctypes.c_double)] + [(name, ctypes.c_int32) for name in (
            "sampleRate", "lowestNote", "levelWindow", "reserved")]


class ChunkBuffer(ctypes.Structure):
    """MKT_Chunk: three int64 fields (24 bytes)."""

    _fields_ = [(name, ctypes.c_int64) for name in ("bufferStart", "bufferEnd", "centreInBuffer")]


class RunLimits(ctypes.Structure):
    """MKT_RunLimits: a double and four signed 32-bit fields (24 bytes)."""

    _fields_ = [("timeMaxSeconds", ctypes.c_double)] + [(name, ctypes.c_int32) for name in (
        "threadsMax", "batchFramesMax", "blockChannelsMax", "reserved")]


class ExcerptRequest(ctypes.Structure):
    """MKT_ExcerptRequest: three doubles, an int64 and eight int32 fields (64 bytes)."""

    _fields_ = [(name, ctypes.c_double) for name in ("start", "end", "refFreq")] + [
        ("totalSamples", ctypes.c_int64)] + [(name, ctypes.c_int32) for name in (
            "sampleRate", "frameStep", "lowestNote", "levelWindow", "startUnit", "endUnit", "flags", "reserved")]


class Excerpt(ctypes.Structure):
    """MKT_Excerpt: MKT_ChunkParam, six int64 fields, two doubles and two int32 fields (136 bytes)."""

    _fields_ = [("run", ChunkParam)] + [(name, ctypes.c_int64) for name in (
        "firstCentre", "frameCount", "endSample", "keepFirst", "readStart", "readEnd")] + [
        ("least", ctypes.c_double), ("most", ctypes.c_double), ("field", ctypes.c_int32), ("reserved", ctypes.c_int32)]


assert ctypes.sizeof(RunLimits) == 24 and ctypes.sizeof(ExcerptRequest) == 64 and ctypes.sizeof(Excerpt) == 136
#: MKT_EXCERPT_ flags.
EXCERPT_END, EXCERPT_VOICING, EXCERPT_LIVE, EXCERPT_WITHOUT_SOUND = 1, 2, 4, 8

assert ctypes.sizeof(GridLimits) == 32
assert ctypes.sizeof(Defaults) == 48 and ctypes.sizeof(Limits) == 24 and ctypes.sizeof(VoicingParam) == 16 and ctypes.sizeof(ChunkParam) == 64 and ctypes.sizeof(ChunkBuffer) == 24


class NoteParam(ctypes.Structure):
    """MKT_NoteParam: six signed 32-bit fields and a double (32 bytes)."""

    _fields_ = [(name, ctypes.c_int32) for name in (
        "sampleRate", "frameStep", "lowestNote", "noteCount", "binsPerNote", "reserved")] + [
        ("firstSeconds", ctypes.c_double)]


assert ctypes.sizeof(NoteParam) == 32


class StreamParam(ctypes.Structure):
    """MKT_StreamParam: two int64 fields, two doubles and twelve int32 fields (80 bytes)."""

    _fields_ = [("firstCentre", ctypes.c_int64), ("frameCount", ctypes.c_int64), ("refFreq", ctypes.c_double),
                ("voicingThreshold", ctypes.c_double)] + [(name, ctypes.c_int32) for name in (
                    "sampleRate", "bitsPerSample", "channels", "channelMode", "lowestNote", "noteCount",
                    "binsPerNote", "levelWindow", "frameStep", "flags", "batchFrames", "reserved")]


class StreamFrames(ctypes.Structure):
    """MKT_StreamFrames: six pointers, an int64 and two int32 fields."""

    _fields_ = [(name, ctypes.c_void_p) for name in (
        "spectrum", "pitch", "level", "harmonic", "confidence", "voiced")] + [
        ("firstFrame", ctypes.c_int64), ("capacity", ctypes.c_int32), ("written", ctypes.c_int32)]


assert ctypes.sizeof(StreamParam) == 80 and ctypes.sizeof(StreamFrames) == 6 * ctypes.sizeof(ctypes.c_void_p) + 16

STREAM_SPECTRUM, STREAM_VOICING, STREAM_LIVE, STREAM_MELODY = 1, 2, 4, 8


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
            return ctypes.CDLL(str(path)), path, False
        tried.append(str(path))
    if os.environ.get("MORVIK_LIBRARY"):
        raise ImportError("MORVIK_LIBRARY names %s, which is not a file" % tried[0])
    found = ctypes.util.find_library("morvik")
    if found:
        return ctypes.CDLL(found), Path(found), True
    raise ImportError("cannot find the morvik shared library; looked at %s and the system's "
                      "library path. Build it (cmake --build build) or set MORVIK_LIBRARY "
                      "to its path." % ", ".join(tried))


def _load_companion(core_path, core_from_system):
    if core_from_system:
        found = ctypes.util.find_library("morvik_track")
        if found:
            return ctypes.CDLL(found), Path(found)
        tried = ["the system's library path"]
    else:
        paths = [Path(core_path).parent / name for name in _COMPANION_NAMES]
        for path in paths:
            if path.is_file():
                return ctypes.CDLL(str(path)), path
        tried = [str(p) for p in paths]
    raise ImportError("cannot find the companion library morvik_track beside the core library %s; looked at %s. "
                      "Build both (cmake --build build) or install them into the same directory."
                      % (core_path, ", ".join(tried)))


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


def _declare_companion(lib):
    i32, i64, ptr = ctypes.c_int32, ctypes.c_int64, ctypes.c_void_p
    signatures = {
        "MKT_GetVersion": (i32, []),
        "MKT_GetDefaults": (i32, [ctypes.POINTER(Defaults)]),
        "MKT_GetLimits": (i32, [ctypes.POINTER(Limits)]),
        "MKT_GetGridLimits": (i32, [ctypes.POINTER(GridLimits)]),
        "MKT_GetDefaultRequest": (i32, [ctypes.POINTER(SettingsRequest)]),
        "MKT_ResolveSettings": (i32, [ctypes.POINTER(SettingsRequest), ctypes.POINTER(ResolvedSettings)]),
        "MKT_SettingsFieldName": (ctypes.c_char_p, [i32]),
        "MKT_TimeToSamples": (i32, [ctypes.c_double, i32, i32, ctypes.POINTER(i64)]),
        "MKT_GetBinNotes": (i32, [i32, i32, i32, i32, ptr]),
        "MKT_ParseNoteName": (i32, [ctypes.c_char_p, i32, ctypes.POINTER(i32)]),
        "MKT_FormatNoteName": (i32, [i32, i32, ctypes.c_char_p, i32]),
        "MKT_ChannelName": (ctypes.c_char_p, [i32]),
        "MKT_GetVoicingContext": (i32, [ctypes.POINTER(VoicingParam), ptr, ptr]),
        "MKT_ComputeVoicing": (i32, [ptr, ptr, ptr, i32, i32, i32, ctypes.POINTER(VoicingParam), ptr, ptr]),
        "MKT_GetLiveVoicingContext": (i32, [ctypes.POINTER(VoicingParam), ptr, ptr]),
        "MKT_ComputeLiveVoicing": (i32, [ptr, ptr, ptr, i32, i32, i32, ctypes.POINTER(VoicingParam), ptr, ptr]),
        "MKT_ConvertFloatSamples": (i32, [ptr, i64, ptr]),
        "MKT_ConvertDoubleSamples": (i32, [ptr, i64, ptr]),
        "MKT_ConvertFloatSamplesCounted": (i32, [ptr, i64, ptr, ctypes.POINTER(i64)]),
        "MKT_ConvertDoubleSamplesCounted": (i32, [ptr, i64, ptr, ctypes.POINTER(i64)]),
        "MKT_FoldChannels": (i32, [ptr, i32, i64, i32, i32, ptr]),
        "MKT_GetChunkMargin": (i32, [ctypes.POINTER(ChunkParam), ctypes.POINTER(i64)]),
        "MKT_PlanChunk": (i32, [ctypes.POINTER(ChunkParam), i64, i64, ctypes.POINTER(ChunkBuffer)]),
        "MKT_ChooseChunkFrames": (i32, [ctypes.POINTER(ChunkParam), i32, i32, i64, ctypes.POINTER(i64)]),
        "MKT_GetRunLimits": (i32, [ctypes.POINTER(RunLimits)]),
        "MKT_PlanExcerpt": (i32, [ctypes.POINTER(ExcerptRequest), ctypes.POINTER(Excerpt)]),
        "MKT_CreateNoteTracker": (i32, [ctypes.POINTER(NoteParam), ctypes.POINTER(ptr)]),
        "MKT_DestroyNoteTracker": (None, [ptr]),
        "MKT_PushNoteFrames": (i32, [ptr, ptr, ptr, ptr, ptr, i32, ptr, i32, ptr]),
        "MKT_FinishNotes": (i32, [ptr, ptr, i32, ptr]),
        "MKT_GetMelodyContext": (i32, [ctypes.POINTER(NoteParam), ptr, ptr]),
        "MKT_ComputeMelodyPitch": (i32, [ptr, ptr, i32, i32, i32, ctypes.POINTER(NoteParam), ptr]),
        "MKT_GetStreamLatency": (i32, [ctypes.POINTER(StreamParam), ctypes.POINTER(i64)]),
        "MKT_CreateStream": (i32, [ctypes.POINTER(StreamParam), ctypes.POINTER(ptr)]),
        "MKT_DestroyStream": (None, [ptr]),
        "MKT_GetStreamCapacity": (i32, [ptr, i64, ctypes.POINTER(i64)]),
        "MKT_FeedStream": (i32, [ptr, ptr, i64, ctypes.POINTER(StreamFrames)]),
        "MKT_FinishStream": (i32, [ptr, ctypes.POINTER(StreamFrames)]),
        "MKT_FlushStream": (i32, [ptr, ctypes.POINTER(StreamFrames)]),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes


lib, path, _from_system = _load()
_declare(lib)
# The core is loaded first: the companion's reference to it (its SONAME)
# resolves to this very library whatever directory the companion sits in.
companion, companion_path = _load_companion(path, _from_system)
_declare_companion(companion)

# The calls the module makes, one name each, so that tests can watch them.
analyze_ex = lib.MK_AnalyzeWaveDataEx
get_version = lib.MK_GetDllVer
cent2freq = lib.MK_Cent2Freq
freq2cent = lib.MK_Freq2Cent
nnum2freq = lib.MK_Nnum2Freq
freq2nnum = lib.MK_Freq2Nnum

companion_version = companion.MKT_GetVersion
compute_voicing = companion.MKT_ComputeVoicing
compute_live_voicing = companion.MKT_ComputeLiveVoicing
compute_melody_pitch = companion.MKT_ComputeMelodyPitch


def default_request() -> SettingsRequest:
    """The shared defaults as a settings request (MKT_GetDefaultRequest)."""
    request = SettingsRequest()
    companion.MKT_GetDefaultRequest(ctypes.byref(request))
    return request


def resolve_settings(request: SettingsRequest):
    """(code, field name, MKT_Settings) of MKT_ResolveSettings: code 0, or
    the MKT_REFUSED_ name of the refusal."""
    resolved = ResolvedSettings()
    code = companion.MKT_ResolveSettings(ctypes.byref(request), ctypes.byref(resolved))
    if code == 0:
        return 0, "", resolved
    if code not in REFUSALS:
        raise ValueError("morvik_track rejected the settings request (result %d)" % code)
    return REFUSALS[code], companion.MKT_SettingsFieldName(resolved.field).decode(), resolved


def _sample_rate_max() -> int:
    """MKT_SAMPLE_RATE_MAX, as the settings check reports it for a rate above it."""
    request = default_request()
    request.sampleRate = float("inf")
    _, _, resolved = resolve_settings(request)
    return int(resolved.most)


#: The highest sample rate the companion's settings check takes (1 MHz).
SAMPLE_RATE_MAX = _sample_rate_max()


def parse_note_name(text: str):
    """The note number of a note name or a written-out number
    (MKT_ParseNoteName), or None."""
    data = text.encode("utf-8", "replace")
    note = ctypes.c_int32(0)
    if len(data) > INT32_MAX_LENGTH or companion.MKT_ParseNoteName(data, len(data), ctypes.byref(note)) != 0:
        return None
    return note.value


INT32_MAX_LENGTH = 2 ** 31 - 1


def format_note_name(value: int, cents: bool = False) -> str:
    """A note number's name, or with cents a cent value as the nearest note
    and its offset (MKT_FormatNoteName)."""
    text = ctypes.create_string_buffer(NOTE_NAME_CAPACITY)
    companion.MKT_FormatNoteName(value, NOTE_CENTS if cents else 0, text, NOTE_NAME_CAPACITY)
    return text.value.decode("ascii")


def defaults() -> dict:
    """The shared analysis defaults (MKT_GetDefaults), by the names of
    _defaults.Defaults."""
    record = Defaults()
    if companion.MKT_GetDefaults(ctypes.byref(record)) != 0:
        raise ImportError("the companion library %s gave no defaults" % companion_path)
    channel = companion.MKT_ChannelName(record.channelMode).decode("ascii")
    return dict(hop_seconds=record.hopSeconds, lowest=record.lowestNote, notes=record.noteCount,
                bins=record.binsPerNote, ref=record.refFreq, channel=channel, level_window=record.levelWindow,
                voicing_threshold=record.voicingThreshold)


def limits() -> dict:
    """The shared ranges of the settings (MKT_GetLimits, MKT_GetGridLimits),
    by the names of _defaults.Limits."""
    record = Limits()
    if companion.MKT_GetLimits(ctypes.byref(record)) != 0:
        raise ImportError("the companion library %s gave no limits" % companion_path)
    grid = GridLimits()
    if companion.MKT_GetGridLimits(ctypes.byref(grid)) != 0:
        raise ImportError("the companion library %s gave no grid limits" % companion_path)
    run = RunLimits()
    if companion.MKT_GetRunLimits(ctypes.byref(run)) != 0:
        raise ImportError("the companion library %s gave no run limits" % companion_path)
    return dict(ref_min=record.refFreqMin, ref_max=record.refFreqMax,
                level_window_max_seconds=record.levelWindowMaxSeconds, hop_max_seconds=grid.hopMaxSeconds,
                hop_length_max=int(grid.hopMaxSamples), lowest_min=grid.lowestNoteMin,
                lowest_max=grid.lowestNoteMax, notes_min=grid.noteCountMin, notes_max=grid.noteCountMax,
                time_max_seconds=run.timeMaxSeconds, threads_max=run.threadsMax,
                batch_frames_max=run.batchFramesMax, block_channels_max=run.blockChannelsMax)


def channel_names() -> dict:
    """The channel words and the channelMode of each (MKT_ChannelName)."""
    names = {}
    while True:
        word = companion.MKT_ChannelName(len(names)).decode("ascii")
        if not word:
            return names
        names[word] = len(names)


#: Fewest samples per slice of a conversion split over threads.
_SLICE_SAMPLES = 1 << 20
_pool_lock = threading.Lock()
_pool = None
_pool_pid = 0


def _conversion_pool():
    """Three threads that convert slices of long arrays; a new pool in a
    process forked from one that had a pool (its threads are not there)."""
    global _pool, _pool_pid
    with _pool_lock:
        if _pool is None or _pool_pid != os.getpid():
            from concurrent.futures import ThreadPoolExecutor

            _pool, _pool_pid = ThreadPoolExecutor(3, thread_name_prefix="morvik-convert"), os.getpid()
        return _pool


def _usable_cores() -> int:
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):  # pragma: no cover - not Linux
        return os.cpu_count() or 1


def float_to_int16(values, out=None):
    """Float samples (+-1.0 full scale) as int16 of the same shape, through
    MKT_ConvertFloatSamplesCounted (float32) or
    MKT_ConvertDoubleSamplesCounted, and how many of them were NaN or
    infinite: (array, count). Written into out (a C-contiguous int16 array
    of as many values) when given. Long arrays are converted in slices on up
    to four threads (each sample on its own: the same values as one call)."""
    import numpy as np

    array = np.asarray(values)
    # Native float32 is converted as it is; anything else as float64 (a
    # copy only where the array is not native float64 already).
    wanted = np.float32 if array.dtype == np.float32 else np.float64
    array = np.ascontiguousarray(array, dtype=wanted)
    if out is None:
        out = np.empty(array.shape, dtype=np.int16)
    else:
        assert out.dtype == np.int16 and out.flags.c_contiguous and out.size == array.size
        out = out.reshape(array.shape)
    convert = (companion.MKT_ConvertFloatSamplesCounted if array.dtype == np.float32
               else companion.MKT_ConvertDoubleSamplesCounted)
    total, source, target, width = array.size, array.ctypes.data, out.ctypes.data, array.itemsize
    found = []

    def part(start: int, end: int) -> int:  # the library call releases the interpreter's lock
        count = ctypes.c_int64(0)
        code = convert(source + start * width, end - start, target + start * 2, ctypes.byref(count))
        found.append(count.value)
        return code

    parts = min(4, _usable_cores(), total // _SLICE_SAMPLES)
    if parts <= 1:
        codes = [part(0, total)]
    else:
        bounds = [total * k // parts // 8 * 8 for k in range(parts)] + [total]
        pending = [_conversion_pool().submit(part, bounds[k], bounds[k + 1]) for k in range(1, parts)]
        codes = [part(bounds[0], bounds[1])] + [p.result() for p in pending]
    if any(codes):
        raise ValueError("the companion library refused %d samples" % total)
    return out, sum(found)


class Chunk(NamedTuple):
    """Frames [first_frame, first_frame + frame_count) of a run, read from
    sample frames [buffer_start, buffer_end) of the sound; frame 0 of the
    call is centred on centre_in_buffer of that buffer."""

    first_frame: int
    frame_count: int
    buffer_start: int
    buffer_end: int
    centre_in_buffer: int


def chunk_param(first_centre, step, frame_count, total, sample_rate, lowest, level_window, ref):
    return ChunkParam(first_centre, step, frame_count, total, 0, ref, sample_rate, lowest, level_window, 0)


def read_margin(param):
    """MKT_GetChunkMargin: how far a chunk's buffer reaches beyond its frames."""
    margin = ctypes.c_int64()
    if companion.MKT_GetChunkMargin(ctypes.byref(param), ctypes.byref(margin)) != 0:
        raise ValueError("the chunk plan refused these settings")
    return margin.value


def choose_chunk_frames(param, row_values: int, workers: int, requested: int) -> int:
    """MKT_ChooseChunkFrames: frames per chunk (requested when > 0)."""
    frames = ctypes.c_int64(0)
    if companion.MKT_ChooseChunkFrames(ctypes.byref(param), row_values, workers, requested, ctypes.byref(frames)) != 0:
        raise ValueError("morvik_track rejected the chunk plan (rows of %d values, %d workers)" % (row_values, workers))
    return frames.value


def plan_chunk(param, first_frame, count):
    """MKT_PlanChunk: the buffer of frames [first_frame, first_frame + count)."""
    buffer = ChunkBuffer()
    if companion.MKT_PlanChunk(ctypes.byref(param), first_frame, count, ctypes.byref(buffer)) != 0:
        raise ValueError("the chunk plan refused frames %d..%d" % (first_frame, first_frame + count))
    return Chunk(first_frame, count, buffer.bufferStart, buffer.bufferEnd, buffer.centreInBuffer)


def plan_excerpt(start: float, end, sound=None, voicing_live=None):
    """(code, field name, MKT_Excerpt) of MKT_PlanExcerpt for start and end
    (None: the sound's end) in seconds: code 0, or the MKT_REFUSED_ name.
    sound: (total samples, sample rate, frame step, lowest note, level
    window, ref), or None to check the times alone; voicing_live: None
    without the voicing context, else whether it is the live rule's."""
    request = ExcerptRequest()
    request.start, request.startUnit, request.endUnit = start, UNIT_SECONDS, UNIT_SECONDS
    if end is not None:
        request.end, request.flags = end, EXCERPT_END
    if sound is None:
        request.flags |= EXCERPT_WITHOUT_SOUND
    else:
        (request.totalSamples, request.sampleRate, request.frameStep, request.lowestNote, request.levelWindow,
         request.refFreq) = sound
        if voicing_live is not None:
            request.flags |= EXCERPT_VOICING | (EXCERPT_LIVE if voicing_live else 0)
    excerpt = Excerpt()
    code = companion.MKT_PlanExcerpt(ctypes.byref(request), ctypes.byref(excerpt))
    if code == 0:
        return 0, "", excerpt
    if code not in REFUSALS:
        raise ValueError("morvik_track rejected the excerpt request (result %d)" % code)
    return REFUSALS[code], companion.MKT_SettingsFieldName(excerpt.field).decode(), excerpt


def fold_channels(frames, channel_mode: int):
    """More than two channels (a C-contiguous frames x channels array of
    uint8 or little-endian int16) as one (MKT_FoldChannels): a picked
    channel in its format, the mix (channel_mode 0) as int16."""
    import numpy as np

    bits = 8 if frames.dtype == np.uint8 else 16
    out = np.empty(len(frames), np.dtype("<i2") if channel_mode == 0 or bits == 16 else np.uint8)
    code = companion.MKT_FoldChannels(frames.ctypes.data, bits, len(frames), frames.shape[1], channel_mode,
                                      out.ctypes.data)
    if code != 0:
        raise ValueError("morvik_track refused to fold %d channels (channelMode %d)" % (frames.shape[1], channel_mode))
    return out
