"""analyze_file(): a sound file analysed in chunks, with exactly the values
of `morvik pitch` on that file; analyze_files(): many files on the local
cores or on a dask.distributed cluster.

Files are read through python3-soundfile (libsndfile) in order, without
seeking, the way the tool reads them: 8- and 16-bit PCM reach the library
as they are; wider PCM, u-law and A-law through libsndfile's 32-bit integer
read with the top 16 bits kept (an arithmetic shift); float, Vorbis, Opus
and MPEG through its float read and the float conversion (+-1.0 full scale,
see _samples). Each chunk's buffer is planned by the companion library so
that its results equal one call over the whole file; at most a few chunks
of samples are held at a time.
"""
from __future__ import annotations

import dataclasses
import io
import os
import pickle
from concurrent.futures import ThreadPoolExecutor
from typing import Any, Iterable, List, Optional, Sequence, Union

import numpy as np

from . import _library
from ._analyze import Analysis, Settings, SettingsError, assemble, melody_context, melody_pitch, run_library, settings
from ._arguments import INT32_MAX, refuse_framing, whole_number
from ._defaults import CHANNELS, LIMITS
from ._notes import FrequencyLike, NoteLike
from ._samples import float_to_int16_counted, warn_non_finite

PathLike = Union[str, "os.PathLike[str]"]

# Subtypes libsndfile decodes to floats; the tool reads these as floats.
_FLOAT_SUBTYPES = {"FLOAT", "DOUBLE", "VORBIS", "OPUS", "MPEG_LAYER_I", "MPEG_LAYER_II", "MPEG_LAYER_III"}
_EIGHT_BIT_SUBTYPES = {"PCM_U8", "PCM_S8"}
_READ_BLOCK = 65536


class SoundFileError(OSError):
    """A sound file that cannot be read or analysed as asked; the message
    names the file and the reason."""


def _reason(failure: BaseException) -> str:
    """libsndfile's words for a failure (soundfile's LibsndfileError keeps
    them apart from its message), else the failure's own."""
    words = getattr(failure, "error_string", None) or str(failure) or type(failure).__name__
    return words.rstrip(".")


def _declared_data_bytes(head: bytes):
    """(bytes of samples the header of a WAV or AIFF file gives, offset of
    the first), or None for another format or a header that leaves the
    length open (0, or 0x7ffff000 and up: what recorders leave when they
    cannot know the length; the tool's rule)."""
    if len(head) < 12:
        return None
    if head[:4] in (b"RIFF", b"RIFX") and head[8:12] == b"WAVE":
        order, wanted, extra = ("<" if head[:4] == b"RIFF" else ">"), b"data", 0
    elif head[:4] == b"FORM" and head[8:12] in (b"AIFF", b"AIFC"):
        order, wanted, extra = ">", b"SSND", 8  # offset and block size before the samples
    else:
        return None
    at = 12
    while at + 8 <= len(head):
        size = int.from_bytes(head[at + 4:at + 8], "little" if order == "<" else "big")
        if head[at:at + 4] == wanted:
            if size == 0 or size >= 0x7FFFF000:
                return None
            return size - extra, at + 8 + extra
        at += 8 + size + (size & 1)  # chunks are padded to even sizes
    return None


def _zero_size_at(head: bytes, file_bytes: int):
    """The offset of a RIFF WAV data chunk's size field when that size is 0
    (the placeholder some recorders leave) and samples follow it, else None:
    libsndfile reads such a file as empty, the tool reads it to its end."""
    if len(head) < 12 or head[:4] != b"RIFF" or head[8:12] != b"WAVE":
        return None
    at = 12
    while at + 8 <= len(head):
        size = int.from_bytes(head[at + 4:at + 8], "little")
        if head[at:at + 4] == b"data":
            return at + 4 if size == 0 and file_bytes > at + 8 else None
        at += 8 + size + (size & 1)
    return None


class _ReadToTheEnd(io.RawIOBase):
    """A WAV file read with its data size of 0 shown as 0xFFFFFFFF (length
    open), so that libsndfile reads the samples to the end of the file."""

    def __init__(self, path: str, size_at: int):
        super().__init__()
        self._file = open(path, "rb")
        self._size_at = size_at

    def readable(self) -> bool:
        return True

    def seekable(self) -> bool:
        return True

    def seek(self, offset: int, whence: int = io.SEEK_SET) -> int:
        return self._file.seek(offset, whence)

    def tell(self) -> int:
        return self._file.tell()

    def readinto(self, buffer) -> int:
        start = self._file.tell()
        got = self._file.readinto(buffer)
        if got:
            view = memoryview(buffer).cast("B")
            for k in range(4):
                at = self._size_at + k - start
                if 0 <= at < got:
                    view[at] = 0xFF
        return got

    def close(self) -> None:
        self._file.close()
        super().close()


def _open_sound(soundfile, path: str):
    """soundfile.SoundFile of path; a WAV whose data size is the 0
    placeholder is read to its end, as the tool reads it."""
    try:
        with open(path, "rb") as sound:
            size_at = _zero_size_at(sound.read(1 << 16), os.fstat(sound.fileno()).st_size)
    except OSError:
        size_at = None
    if size_at is None:
        return soundfile.SoundFile(path)
    raw = _ReadToTheEnd(path, size_at)
    try:
        return soundfile.SoundFile(raw)
    except BaseException:
        raw.close()
        raise


def _check_length(path: str) -> None:
    """SoundFileError for a WAV or AIFF file cut short: its header gives
    more sample bytes than the file holds (libsndfile would read it as the
    shorter file without a word)."""
    try:
        with open(path, "rb") as sound:
            head = sound.read(1 << 16)
            size = os.fstat(sound.fileno()).st_size
    except OSError:
        return  # the open below reports it
    declared = _declared_data_bytes(head)
    if declared is not None and declared[1] + declared[0] > size:
        raise SoundFileError("%s: the file ends early: its header gives %d bytes of samples, it holds %d"
                             % (path, declared[0], max(0, size - declared[1])))


def _soundfile():
    try:
        import soundfile
    except ImportError as missing:
        raise ImportError("morvik.analyze_file reads sound files with the soundfile module, which this Python "
                          "cannot import (%s): install it (Debian: apt install python3-soundfile)" % missing) from None
    return soundfile


def all_cores() -> int:
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except (AttributeError, OSError):  # pragma: no cover - not Linux
        return max(1, os.cpu_count() or 1)


class _Reader:
    """Sample frames of an open file in the library's format, read in order:
    the frames of [buffered_start, read_position) are kept until no later
    chunk needs them."""

    def __init__(self, handle, path: str, channel: Optional[str], total: int):
        self.handle, self.path, self.total = handle, path, total
        subtype = handle.subtype
        self.read_float = subtype in _FLOAT_SUBTYPES
        self.bits = 8 if subtype in _EIGHT_BIT_SUBTYPES else 16
        # 16-bit PCM read as 16-bit: libsndfile's 32-bit read of it is the
        # same samples shifted up, so this is the tool's value, unshifted.
        self.read_dtype = "float32" if self.read_float else "int16" if subtype == "PCM_16" else "int32"
        self.file_channels = handle.channels
        self.pick: Optional[str] = None  # "left" or "right" of more than two channels
        self.average_all = False
        self.channels = 1
        if self.file_channels == 2:
            self.channels = 2
        elif self.file_channels > 2:
            count = "%d channels" % self.file_channels
            if channel is None:
                raise SoundFileError("%s: the file has %s: choose channel='left', 'right' or 'mix'" % (path, count))
            if channel == "side":
                raise SoundFileError("%s: the file has %s: channel='side' needs exactly two" % (path, count))
            if channel == "mix":
                self.bits, self.average_all = 16, True
            else:
                self.pick = channel
            self.fold_mode = CHANNELS[channel]
        self.dtype = np.dtype("<i2") if self.bits == 16 else np.dtype("u1")
        self.buffered = np.zeros((0, self.channels), self.dtype)
        self.buffered_start = 0
        self.read_position = 0
        self.non_finite = 0  # NaN or infinite float samples read

    def _convert(self, block: np.ndarray) -> np.ndarray:
        """Frames x file channels as read (int32 with the sample in the top
        bits, or float32) to frames x library channels."""
        if self.read_dtype == "int16" and not self.average_all:
            if self.pick is not None:
                return _library.fold_channels(np.ascontiguousarray(block), self.fold_mode)[:, np.newaxis]
            return block
        if self.read_float:
            # Through the float conversion, then as the 32-bit value that
            # sample would have: the rest is the integer path.
            converted, bad = float_to_int16_counted(block)
            self.non_finite += bad
            block = converted.astype(np.int32) << 16
        elif self.read_dtype == "int16":
            block = block.astype(np.int32) << 16
        # Arithmetic shifts: the top 8 or 16 bits.
        block = ((block >> 24) + 128).astype(self.dtype) if self.bits == 8 else (block >> 16).astype(self.dtype)
        if self.average_all or self.pick is not None:  # more than two channels: the companion folds
            return _library.fold_channels(np.ascontiguousarray(block), self.fold_mode)[:, np.newaxis]
        return block

    def frames(self, start: int, end: int) -> np.ndarray:
        """Sample frames [start, end) in the library's format, C-contiguous;
        start must not move backwards between calls."""
        if start > self.buffered_start:
            drop = min(start, self.read_position) - self.buffered_start
            self.buffered = self.buffered[drop:]
            self.buffered_start += drop
        blocks = [self.buffered]
        while self.read_position < end:
            want = min(_READ_BLOCK, end - self.read_position)
            try:
                block = self.handle.read(want, dtype=self.read_dtype, always_2d=True)
            except (RuntimeError, OSError, ValueError) as failure:  # LibsndfileError is a RuntimeError
                raise SoundFileError("%s: cannot read sample frames %d..%d of the %d its header gives: %s"
                                     % (self.path, self.read_position, self.read_position + want, self.total,
                                        _reason(failure))) from None
            got = len(block)
            if got <= 0:
                raise SoundFileError("%s: the file ends after %d of the %d sample frames its header gives"
                                     % (self.path, self.read_position, self.total))
            skip = max(0, min(got, start - self.read_position))
            if skip > 0:
                self.buffered_start = self.read_position + skip
            blocks.append(self._convert(block[skip:]))
            self.read_position += got
        if len(blocks) > 1:
            self.buffered = np.concatenate(blocks)
        part = self.buffered[start - self.buffered_start:end - self.buffered_start]
        return np.ascontiguousarray(part[:, 0] if self.channels == 1 else part)


def analyze_file(path: PathLike, *, fmin: Optional[FrequencyLike] = None, fmax: Optional[FrequencyLike] = None,
                 lowest: Optional[NoteLike] = None, notes: Optional[int] = None, bins: Optional[int] = None,
                 ref: Optional[float] = None, hop: Optional[float] = None, hop_length: Optional[int] = None,
                 channel: Optional[str] = None, level_window: Optional[int] = None,
                 voicing_threshold: Optional[float] = None, start: Optional[float] = None,
                 end: Optional[float] = None, spectrum: bool = True, threads: Optional[int] = 1,
                 chunk_frames: Optional[int] = None, center: bool = True,
                 frame_length: Optional[int] = None, live: bool = False) -> Analysis:
    """Analyses a sound file (any format libsndfile reads) and returns the
    values `morvik pitch` gives for it with the same settings.

    The options are analyze()'s (the tool's defaults when left out).
    start, end: seconds, as the tool's --start/--end: only the frames
    centred from start (rounded to a sample, then up to the next multiple
    of the hop) up to before end; they keep the whole file's grid of hops.
    spectrum=False leaves out the spectrum (an array of shape (frames, 0)),
    the one output whose size grows with the grid. threads: chunks analysed
    side by side (None: every core). chunk_frames: frames per library call
    (None: about two seconds, as the tool). live: the live voicing rule, as
    analyze(..., live=True) and `morvik pitch --live`. Raises SoundFileError when the
    file cannot be read or its channels need a channel choice.
    """
    refuse_framing(center, frame_length)
    chosen = settings(fmin=fmin, fmax=fmax, lowest=lowest, notes=notes, bins=bins, ref=ref, hop=hop,
                      hop_length=hop_length, channel=channel, level_window=level_window,
                      voicing_threshold=voicing_threshold)
    if threads is None:
        threads = all_cores()
    threads = whole_number("threads", threads, minimum=1, maximum=LIMITS.threads_max)
    span = (_seconds("start", start, 0.0), None if end is None else _seconds("end", end, None))
    refused, field, excerpt = _library.plan_excerpt(span[0], span[1])
    if refused == "NOT_AFTER_START":
        raise ValueError("end %r must be later than start %r" % (end, start or 0.0))
    if refused:
        raise ValueError("%s=%r: %s: a time in the file is 0 to %s s"
                         % (field, span[0] if field == "start" else span[1], _RULE_WORDS[refused],
                            _exponent_text(excerpt.most)))
    soundfile = _soundfile()
    path = os.fspath(path)
    try:
        open(path, "rb").close()  # the system's reason, which libsndfile's message leaves out
    except OSError as failure:
        raise SoundFileError("%s: cannot read: %s" % (path, failure.strerror or failure)) from None
    try:
        handle = _open_sound(soundfile, path)
    except (RuntimeError, OSError, ValueError, TypeError) as failure:  # LibsndfileError is a RuntimeError
        raise SoundFileError("%s: cannot read: %s" % (path, _reason(failure))) from None
    try:
        _check_length(path)
    except SoundFileError:
        handle.close()
        raise
    with handle:
        return dataclasses.replace(_analyze_open(handle, path, chosen, span, spectrum, threads, chunk_frames,
                                                 bool(live)),
                                   path=path)


# The words of the companion's refusals of a time (MKT_PlanExcerpt).
_RULE_WORDS = {"NOT_A_NUMBER": "not a number", "TOO_SMALL": "too small", "TOO_LARGE": "too large"}


def _exponent_text(value: float) -> str:
    """A limit as %g writes it, with 1e9 rather than 1e+09."""
    return ("%g" % value).replace("e+0", "e").replace("e+", "e")


def _seconds(name: str, value, default):
    """A time in seconds as a float (its range is the companion's excerpt plan)."""
    if value is None:
        return default
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, float, np.integer, np.floating)):
        raise TypeError("%s must be a number of seconds, not %r" % (name, value))
    try:
        return float(value)
    except OverflowError:
        return float("inf") if value > 0 else float("-inf")


def _analyze_open(handle, path: str, chosen: Settings, span, want_spectrum: bool, threads: int,
                  chunk_frames: Optional[int], live: bool = False) -> Analysis:
    total, sample_rate = handle.frames, handle.samplerate
    if total <= 0:
        raise SoundFileError("%s: the file holds no samples" % path)
    if total >= 1 << 62:  # libsndfile's "unknown": an Ogg stream cut short, for one
        raise SoundFileError("%s: cannot read: libsndfile cannot tell how long the file is (damaged or unfinished)"
                             % path)
    if sample_rate <= 0:
        raise SoundFileError("%s: the file has no valid sample rate" % path)
    try:
        step = chosen.at_rate(sample_rate).frameStep
    except SettingsError as refused:
        if refused.field != "sampleRate":
            raise
        raise SoundFileError("%s: the file's sample rate of %d Hz is outside what morvik analyses: %s"
                             % (path, sample_rate, refused)) from None
    reader = _Reader(handle, path, chosen.channel, total)
    # The companion's excerpt plan, as the tool's: start and end rounded
    # half up to samples, the first centre the next multiple of the hop, and
    # the frames around the excerpt that its voicing reads (within the whole
    # file's frames): they are analysed too, and only the excerpt's rows kept.
    refused, _, excerpt = _library.plan_excerpt(
        span[0], span[1], (total, sample_rate, step, chosen.lowest, chosen.level_window, chosen.ref), live)
    if refused == "NOT_BEFORE_END":
        raise SoundFileError("%s: start %.3f s is not before the end of the file (%.3f s)"
                             % (path, span[0], total / sample_rate))
    if refused == "NOT_AFTER_START":
        raise SoundFileError("%s: end %r s must be later than start %r s" % (path, span[1], span[0]))
    if refused:  # NO_FRAME: the times themselves were checked before
        raise SoundFileError("%s: no frame centre lies between start and end with this hop" % path)
    keep = slice(excerpt.keepFirst, excerpt.keepFirst + excerpt.frameCount)
    first_centre, frames = excerpt.run.firstCentre, excerpt.run.frameCount
    row = chosen.notes * chosen.bins
    plan = excerpt.run
    # Frames per core call: the companion's choice for this many threads (as
    # the tool's), or chunk_frames.
    requested = 0 if chunk_frames is None else whole_number("chunk_frames", chunk_frames, minimum=0,
                                                            maximum=2 ** 63 - 1)
    per_call = _library.choose_chunk_frames(plan, row, threads, requested)

    out = {"spectrum": np.zeros((frames, row if want_spectrum else 0), np.uint16),
           "pitch": np.zeros(frames, np.int32), "level": np.zeros(frames, np.int32),
           "harmonic": np.zeros(frames, np.int32), "melody": np.zeros(frames, np.int32)}

    def analyse(wave: np.ndarray, chunk) -> np.ndarray:
        """The chunk's analysis into out; its spectrum rows (a view of out's
        with the spectrum wanted, else its own)."""
        first, count = chunk.first_frame, chunk.frame_count
        if want_spectrum:
            run_library(wave, reader.bits, reader.channels, sample_rate, chosen, chunk.centre_in_buffer, step,
                        count, out, first)
            return out["spectrum"][first:first + count]
        rows = np.zeros((count, row), np.uint16)
        part = {"spectrum": rows, "pitch": out["pitch"][first:first + count],
                "level": out["level"][first:first + count], "harmonic": out["harmonic"][first:first + count]}
        run_library(wave, reader.bits, reader.channels, sample_rate, chosen, chunk.centre_in_buffer, step, count,
                    part, 0)
        return rows

    # The melody's pitch of each chunk in frame order, from the rule's reach
    # before it (the previous chunks' last rows, kept): the rows need not be
    # held for the whole file where the spectrum is not wanted.
    reach = melody_context(sample_rate, step, chosen.lowest, chosen.notes, chosen.bins)
    tail = np.zeros((0, row), np.uint16)

    def follow(chunk, rows: np.ndarray) -> None:
        nonlocal tail
        first, count = chunk.first_frame, chunk.frame_count
        context = np.concatenate((tail, rows)) if len(tail) else rows
        start = first - len(tail)
        out["melody"][first:first + count] = melody_pitch(out["pitch"][start:first + count], context, sample_rate,
                                                          step, chosen.lowest, chosen.notes, chosen.bins,
                                                          first=first - start)
        tail = context[max(0, len(context) - reach):].copy() if reach > 0 else context[:0]

    pending: List[Any] = []
    with ThreadPoolExecutor(threads) if threads > 1 else _Inline() as pool:
        for first in range(0, frames, per_call):
            count = min(per_call, frames - first)
            chunk = _library.plan_chunk(plan, first, count)
            if chunk.buffer_end - chunk.buffer_start > INT32_MAX:
                raise SoundFileError("%s: these settings read too far around each frame for a file this long" % path)
            wave = reader.frames(chunk.buffer_start, chunk.buffer_end)
            pending.append((chunk, pool.submit(analyse, wave, chunk)))
            # Bounded memory: at most threads + 2 chunks of samples queued.
            while len(pending) >= threads + 2:
                done_chunk, done = pending.pop(0)
                follow(done_chunk, done.result())
        for done_chunk, done in pending:
            follow(done_chunk, done.result())
    if reader.non_finite:
        warn_non_finite(path, reader.non_finite)
    centres = first_centre + np.arange(keep.start, keep.stop, dtype=np.int64) * step
    return assemble(out, chosen, sample_rate, step, centres, keep, live=live)


class _Inline:
    """A pool of no threads: submit runs the call at once."""

    class _Done:
        def __init__(self, value):
            self._value = value

        def result(self):
            return self._value

    def submit(self, function, *args):
        return self._Done(function(*args))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        return False


def _analyze_one(path: PathLike, options: dict, keep_errors: bool):
    try:
        return analyze_file(path, **options)
    except Exception as failure:  # noqa: BLE001 - handed back to the caller
        if keep_errors:
            return failure
        raise


def _analyze_group(paths: Sequence[str], options: dict) -> bytes:
    """analyze_file() on each path in a worker: the list of packed results
    (or the exceptions, kept), pickled into one bytes object.

    One object per task rather than a list of tuples of arrays: dask
    serialises a list element by element (about 70 calls for a task of ten
    files) on the worker's event loop and takes them apart again on the
    client's; one bytes object is a single frame either way."""
    done: List[Any] = []
    for path in paths:
        result = _analyze_one(path, options, True)
        done.append(_picklable(result) if isinstance(result, Exception) else _pack(result))
    return pickle.dumps(done, protocol=pickle.HIGHEST_PROTOCOL)


def _picklable(failure: Exception) -> Exception:
    # A kept exception that cannot make the way back would cost the whole
    # task's results; it travels as a RuntimeError with its message instead.
    try:
        pickle.loads(pickle.dumps(failure, protocol=pickle.HIGHEST_PROTOCOL))
        return failure
    except Exception:  # noqa: BLE001 - any failure to pickle or unpickle
        return RuntimeError("%s: %s" % (type(failure).__name__, failure))


def _pack(result: Analysis) -> tuple:
    # The arrays computed in the worker; times, centres and f0_hz follow
    # from them on the client (the result travels in about half the bytes).
    return (result.pitch_cents, result.freq_hz, result.level, result.harmonic, result.spectrum, result.voiced,
            result.confidence, result.bin_notes, int(result.centres[0]), result.hop_length, result.sample_rate,
            result.ref, result.path, result.core_cents)


def _unpack(packed: Any) -> Any:
    if isinstance(packed, Exception):
        return packed
    (pitch, freq_hz, level, harmonic, spectrum, voiced, confidence, bin_notes, first_centre, step, rate, ref,
     path, core) = packed
    centres = first_centre + np.arange(len(pitch), dtype=np.int64) * step  # as in analyze_file
    return Analysis(pitch_cents=pitch, freq_hz=freq_hz, level=level, harmonic=harmonic, spectrum=spectrum,
                    times=centres / float(rate), centres=centres, bin_notes=bin_notes, voiced=voiced,
                    confidence=confidence, f0_hz=np.where(voiced, freq_hz, np.nan), sample_rate=rate,
                    hop_length=step, ref=ref, path=path, core_cents=core)


def _file_size(path: str) -> int:
    try:
        return os.stat(path).st_size
    except OSError:
        return 0  # analyze_file reports it


def dask_config() -> dict:
    """dask settings for the processes of a cluster that runs
    analyze_files(): dask.config.set(morvik.dask_config()) before starting a
    LocalCluster (its workers take the settings of the process that starts
    them); for `dask worker` on the command line, the environment variables
    of docs/python.md.

    The malloc variables keep the analysis' large working buffers on the
    heap (dask's own MALLOC_TRIM_THRESHOLD_=65536 makes glibc map and unmap
    each of them anew, about a third slower); the worker's statistical
    profiler (100 stack samples a second) and the event loop's 50 ticks a
    second are the worker's own work that runs beside every task, which on
    a machine with as many workers as cores takes the cores' time from the
    analysis."""
    return {
        "distributed.nanny.pre-spawn-environ.MALLOC_TRIM_THRESHOLD_": "2147483647",
        "distributed.nanny.pre-spawn-environ.MALLOC_MMAP_THRESHOLD_": "268435456",
        "distributed.worker.profile.enabled": False,
        "distributed.admin.tick.interval": "500ms",
    }


# Tasks per worker thread that the files still to hand out are cut into;
# see _task_groups.
_TASKS_PER_THREAD = 3


def _task_groups(paths: Sequence[str], threads: int, per_thread: int = _TASKS_PER_THREAD) -> List[List[int]]:
    """The files' indices in tasks for a cluster of threads worker threads.

    Longest first (by size in bytes, as the client sees them: the work of a
    file grows with its length), each task holding about a
    (per_thread * threads)-th of the bytes still to hand out, and at least
    one file. A worker holds the task it runs and the next one it was given
    (dask's scheduler sends a worker a little more than its threads can
    run); those two together stay below the worker's share of what is
    left, so the tasks handed out as workers finish even out their speeds,
    and toward the end the tasks are single short files."""
    sizes = [max(1, _file_size(p)) for p in paths]
    order = sorted(range(len(paths)), key=lambda i: -sizes[i])
    remaining = sum(sizes)
    groups: List[List[int]] = []
    start = 0
    while start < len(order):
        target = remaining / (per_thread * threads)
        end, taken = start + 1, sizes[order[start]]
        while end < len(order) and taken + sizes[order[end]] <= target:
            taken += sizes[order[end]]
            end += 1
        groups.append(order[start:end])
        remaining -= taken
        start = end
    return groups


def _analyze_on_cluster(client: Any, paths: Sequence[str], options: dict) -> List[Any]:
    import distributed

    groups = _task_groups(paths, _cluster_threads(client))
    futures = client.map(_analyze_group, [[paths[i] for i in group] for group in groups], options=options,
                         pure=False)
    index = {future.key: g for g, future in enumerate(futures)}
    results: List[Any] = [None] * len(paths)
    # Fetched as each task ends, while the others still run; on the given
    # client's loop (as_completed would take the default client's, which
    # is another one where the process has several).
    for future, packed in distributed.as_completed(futures, loop=client.loop, with_results=True):
        for i, one in zip(groups[index[future.key]], pickle.loads(packed)):
            results[i] = _unpack(one)
    return results


def _cluster_threads(client: Any) -> int:
    try:
        workers = client.scheduler_info()["workers"].values()
        return max(1, sum(int(w.get("nthreads", 1)) for w in workers))
    except (AttributeError, KeyError, TypeError):  # pragma: no cover - a client of another shape
        return 1


def analyze_files(paths: Iterable[PathLike], *, client: Any = None, workers: Optional[int] = None,
                  errors: str = "raise", **options: Any) -> List[Union[Analysis, Exception]]:
    """analyze_file() on every path, in parallel; the results in the order
    of paths, each equal to analyze_file(path, **options).

    client=None uses the local cores (workers threads, None: every core;
    the library calls release the GIL). A dask.distributed Client spreads
    the files over that cluster's workers instead, longest first, in tasks
    that get shorter toward the end: every worker must be able to import
    morvik and read the paths. errors="raise" raises the
    first failure (after every file has finished); errors="keep" puts the
    exception in the place of that file's result.
    """
    if errors not in ("raise", "keep"):
        raise ValueError("errors must be 'raise' or 'keep', not %r" % (errors,))
    paths = [os.fspath(p) for p in paths]
    if "threads" in options:
        raise TypeError("analyze_files runs each file on one thread; give workers= for the local pool")
    options = dict(options, threads=1)
    # The settings are checked once here; what analyze_file alone takes is checked by it.
    refuse_framing(options.get("center", True), options.get("frame_length"))
    settings(**{k: v for k, v in options.items()
                if k not in ("spectrum", "threads", "chunk_frames", "start", "end", "center", "frame_length")})
    keep = errors == "keep"
    if client is not None:
        results = _analyze_on_cluster(client, paths, options)
    else:
        count = all_cores() if workers is None else whole_number("workers", workers, minimum=1,
                                                                 maximum=LIMITS.threads_max)
        with ThreadPoolExecutor(min(count, max(1, len(paths)))) as pool:
            results = list(pool.map(lambda p: _analyze_one(p, options, True), paths))
    if not keep:
        for result in results:
            if isinstance(result, Exception):
                raise result
    return list(results)
