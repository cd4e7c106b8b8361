"""Stream: analysis block by block, for sound-device callbacks and other
live input. The companion library's stream (MKT_CreateStream) keeps the
samples a frame's analysis reads and hands each frame back once they have
all arrived; the values are those analyze() gives for the whole signal.
"""
from __future__ import annotations

import ctypes
import threading
from dataclasses import dataclass
from typing import Any, Optional

import numpy as np

from . import _library
from ._analyze import cents_to_hz, settings
from ._arguments import rate_argument, refuse_framing, whole_number
from ._defaults import LIMITS
from ._notes import FrequencyLike, NoteLike
from ._samples import samples_for_library

_RESULT_MEMORY = 1
_RESULT_BUSY = 3
#: The highest sample rate a stream takes (Hz), the companion's bound.
MAX_SAMPLE_RATE = _library.SAMPLE_RATE_MAX


@dataclass(frozen=True)
class StreamFrames:
    """The frames one feed() or finish() handed back, in order: frame
    first_frame onwards, one row per frame in every array."""

    first_frame: int
    times: np.ndarray        #: float64, frame centres in seconds
    pitch_cents: np.ndarray  #: int32, the melody's pitch (the core's with core_pitch=True)
    freq_hz: np.ndarray      #: float64
    level: np.ndarray        #: int32, 0..65535
    harmonic: np.ndarray     #: int32, 0..65535
    voiced: np.ndarray       #: bool (all False with voicing=False)
    confidence: np.ndarray   #: float64, 0..1 (zeros with voicing=False)
    f0_hz: np.ndarray        #: float64, freq_hz where voiced, NaN where not
    spectrum: np.ndarray     #: uint16, frames x (notes * bins); 0 columns with spectrum=False

    def __len__(self) -> int:
        return len(self.times)


class Stream:
    """Analyses a sound that arrives in blocks.

        stream = morvik.Stream(44100, channels=1)
        for block in blocks:                 # e.g. from a sound-device callback
            new = stream.feed(block)         # the frames that became final
            print(new.times, new.f0_hz)
        rest = stream.finish()               # the frames near the end

    Frames are centred on samples 0, step, 2 * step, ... and are exactly
    those of analyze() over the concatenated blocks (with frames=None).
    Each frame comes back from the feed that delivers the sample
    latency - 1 after its centre (latency: the attribute, in sample
    frames; latency_seconds). The memory is fixed at creation, bounded by
    that reach, however long the stream runs.

    sample_rate (or sr; 1..1000000 Hz), fmin, fmax, lowest, notes, bins,
    ref, hop, hop_length, channel, level_window, voicing_threshold and
    center are those of analyze().
    channels     channels of every block: 1 (blocks of shape (n,) or
                 (n, 1)), 2 (shape (n, 2)) or more (folded to mono as
                 analyze() does; channel must be given)
    eight_bit    blocks are uint8 (128 is silence); else int16 or floats
                 (+-1.0 full scale, converted as analyze() converts them)
    voicing      compute voiced and confidence; each frame then waits for
                 the voicing rule's context after it (about 3 s)
    live         voiced and confidence by the live rule (as analyze(...,
                 live=True)): each frame waits only for the 70 ms after it
                 (at a 10 ms hop) beside the grid's reach; implies voicing
    core_pitch   pitch_cents (and freq_hz, f0_hz) the core's own pitch; else
                 the melody's, as analyze()'s pitch_cents (the companion's
                 melody rule, which reads no frame after the one it decides)
    spectrum     hand back the spectrum rows
    batch_frames 0: the library runs on every block that completes a frame;
                 n > 1: it waits for n frames (fewer calls for small blocks,
                 up to n - 1 hops more latency), or for flush()

    Threads: feed(), flush(), finish() and close() on one stream run one at a time
    (a lock), so a callback thread may feed while another thread closes:
    close() waits for a running feed, and a feed after it raises
    ValueError. Blocks fed from two threads are taken whole, in the order
    the lock admits them.
    """

    def __init__(self, sample_rate: Optional[int] = None, *, sr: Optional[int] = None, channels: int = 1, eight_bit: bool = False,
                 fmin: Optional[FrequencyLike] = None, fmax: Optional[FrequencyLike] = None,
                 lowest: Optional[NoteLike] = None, notes: Optional[int] = None, bins: Optional[int] = None,
                 ref: Optional[float] = None, hop: Optional[float] = None, hop_length: Optional[int] = None,
                 channel: Optional[str] = None, level_window: Optional[int] = None,
                 voicing_threshold: Optional[float] = None, voicing: bool = True, spectrum: bool = True,
                 batch_frames: int = 0, center: bool = True, frame_length: Optional[int] = None,
                 live: bool = False, core_pitch: bool = False) -> None:
        self._handle = None
        self._lock = threading.Lock()
        refuse_framing(center, frame_length)
        chosen = settings(fmin=fmin, fmax=fmax, lowest=lowest, notes=notes, bins=bins, ref=ref, hop=hop,
                          hop_length=hop_length, channel=channel, level_window=level_window,
                          voicing_threshold=voicing_threshold)
        self.sample_rate = whole_number("sample_rate", rate_argument(sample_rate, sr), minimum=1,
                                        maximum=MAX_SAMPLE_RATE, what="1..%d Hz" % MAX_SAMPLE_RATE)
        self.channels = whole_number("channels", channels, minimum=1, maximum=LIMITS.block_channels_max)
        if self.channels > 2 and chosen.channel not in ("mix", "left", "right"):
            raise ValueError("blocks of %d channels need channel='mix', 'left' or 'right'" % self.channels)
        chosen.check_rate(self.sample_rate)
        self.hop_length = chosen.step(self.sample_rate)
        self._chosen = chosen
        self._eight_bit = bool(eight_bit)
        self._live = bool(live)
        self._core_pitch = bool(core_pitch)
        self._voicing = bool(voicing) or self._live
        self._spectrum = bool(spectrum)
        self._columns = chosen.notes * chosen.bins
        # What the library gets: two channels stay interleaved, more are folded to mono (16-bit).
        self._bits = 8 if self._eight_bit and self.channels <= 2 else 16
        self._lib_channels = 2 if self.channels == 2 else 1
        param = _library.StreamParam()
        param.firstCentre, param.frameCount = 0, 0
        param.refFreq, param.voicingThreshold = chosen.ref, chosen.voicing_threshold
        param.sampleRate, param.bitsPerSample, param.channels = self.sample_rate, self._bits, self._lib_channels
        param.channelMode = chosen.channel_mode
        param.lowestNote, param.noteCount, param.binsPerNote = chosen.lowest, chosen.notes, chosen.bins
        param.levelWindow, param.frameStep = chosen.level_window, self.hop_length
        param.flags = ((_library.STREAM_SPECTRUM if self._spectrum else 0) |
                       (_library.STREAM_VOICING if self._voicing else 0) |
                       (_library.STREAM_LIVE if self._live else 0) |
                       (0 if self._core_pitch else _library.STREAM_MELODY))
        param.batchFrames = whole_number("batch_frames", batch_frames, minimum=0, maximum=LIMITS.batch_frames_max)
        latency = ctypes.c_int64()
        if _library.companion.MKT_GetStreamLatency(ctypes.byref(param), ctypes.byref(latency)) != 0:
            raise ValueError("morvik_track refused the stream's settings")
        #: Sample frames after a frame's centre until it is final.
        self.latency = latency.value
        handle = ctypes.c_void_p()
        result = _library.companion.MKT_CreateStream(ctypes.byref(param), ctypes.byref(handle))
        if result == _RESULT_MEMORY:
            raise MemoryError("morvik_track could not allocate the stream (or its reach is too long)")
        if result != 0:
            raise ValueError("morvik_track refused the stream's settings (result %d)" % result)
        self._handle = handle
        self._finished = False

    @property
    def latency_seconds(self) -> float:
        return self.latency / float(self.sample_rate)

    def __del__(self) -> None:
        self.close()

    def close(self) -> None:
        """Releases the stream (also done when it is garbage-collected);
        waits for a feed() or finish() running on another thread."""
        lock = getattr(self, "_lock", None)
        if lock is None:  # __init__ failed before the lock existed
            return
        with lock:
            if self._handle is not None:
                _library.companion.MKT_DestroyStream(self._handle)
                self._handle = None

    def __enter__(self) -> "Stream":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def _block(self, block: Any) -> np.ndarray:
        array = np.asarray(block)
        if array.ndim == 2 and array.shape[1] != self.channels:
            raise ValueError("blocks must have shape (n, %d), not %s" % (self.channels, array.shape))
        if array.ndim == 1 and self.channels != 1:
            raise ValueError("blocks of %d channels must have shape (n, %d)" % (self.channels, self.channels))
        if array.ndim not in (1, 2):
            raise ValueError("blocks must be 1-D (mono) or 2-D (n, channels), not shape %s" % (array.shape,))
        if (array.dtype == np.uint8) != self._eight_bit:
            raise TypeError("this stream takes %s blocks, not %s" % (
                "uint8" if self._eight_bit else "int16 or float", array.dtype))
        if array.ndim == 2 and self.channels == 1:
            array = array[:, 0]
        if array.shape[0] == 0:
            return np.zeros(0, dtype=np.uint8)
        wave, bits, channels = samples_for_library(array, self._chosen.channel, 1 if array.ndim == 2 else None)
        assert bits == self._bits and channels == self._lib_channels
        return wave

    def _arrays(self, capacity: int):
        n = max(capacity, 1)
        arrays = {
            "spectrum": np.zeros((n, self._columns if self._spectrum else 0), dtype=np.uint16),
            "pitch": np.zeros(n, dtype=np.int32), "level": np.zeros(n, dtype=np.int32),
            "harmonic": np.zeros(n, dtype=np.int32), "confidence": np.zeros(n, dtype=np.float64),
            "voiced": np.zeros(n, dtype=np.uint8),
        }
        out = _library.StreamFrames()
        out.spectrum = arrays["spectrum"].ctypes.data if self._spectrum else None
        for name in ("pitch", "level", "harmonic", "confidence", "voiced"):
            setattr(out, name, arrays[name].ctypes.data)
        out.capacity = min(capacity, 2 ** 31 - 1)
        return arrays, out

    def _frames(self, pieces) -> StreamFrames:
        first = pieces[0][1].firstFrame if pieces else 0
        join = {}
        for name in ("spectrum", "pitch", "level", "harmonic", "confidence", "voiced"):
            parts = [arrays[name][:out.written] for arrays, out in pieces]
            join[name] = np.concatenate(parts) if parts else self._arrays(0)[0][name][:0]
        pitch = join["pitch"]
        voiced = join["voiced"].astype(bool)
        freq = cents_to_hz(pitch, self._chosen.ref) if len(pitch) else np.zeros(0)
        frames = first + np.arange(len(pitch), dtype=np.int64)
        return StreamFrames(first_frame=first, times=frames * self.hop_length / float(self.sample_rate),
                            pitch_cents=pitch, freq_hz=freq, level=join["level"], harmonic=join["harmonic"],
                            voiced=voiced, confidence=join["confidence"], f0_hz=np.where(voiced, freq, np.nan),
                            spectrum=join["spectrum"])

    def _check(self, result: int) -> None:
        if result == _RESULT_MEMORY:
            raise MemoryError("morvik could not allocate its working buffers")
        if result == _RESULT_BUSY:  # the lock keeps this from happening
            raise RuntimeError("morvik_track refused a second call while one ran on this stream")
        if result != 0:
            raise ValueError("morvik_track refused the block (result %d)" % result)

    def feed(self, block: Any) -> StreamFrames:
        """Takes the next block of samples (any length) and returns the
        frames that became final."""
        wave = self._block(block)
        count = wave.shape[0]
        with self._lock:
            if self._handle is None:
                raise ValueError("the stream is closed")
            if self._finished:
                raise ValueError("the stream is finished")
            capacity = ctypes.c_int64()
            self._check(_library.companion.MKT_GetStreamCapacity(self._handle, count, ctypes.byref(capacity)))
            arrays, out = self._arrays(capacity.value)
            self._check(_library.companion.MKT_FeedStream(self._handle, wave.ctypes.data if count else None, count,
                                                          ctypes.byref(out)))
        return self._frames([(arrays, out)])

    def flush(self) -> StreamFrames:
        """Returns at once the frames that are final but wait for their batch
        (batch_frames > 1): call it when the input has caught up, for the
        latency of batch_frames=0 with the throughput of large batches. The
        values are those the frames would have had later."""
        with self._lock:
            if self._handle is None:
                raise ValueError("the stream is closed")
            if self._finished:
                raise ValueError("the stream is finished")
            capacity = ctypes.c_int64()
            self._check(_library.companion.MKT_GetStreamCapacity(self._handle, 0, ctypes.byref(capacity)))
            arrays, out = self._arrays(capacity.value)
            self._check(_library.companion.MKT_FlushStream(self._handle, ctypes.byref(out)))
        return self._frames([(arrays, out)])

    def finish(self) -> StreamFrames:
        """Ends the sound and returns the frames still open."""
        pieces = []
        with self._lock:
            if self._handle is None:
                raise ValueError("the stream is closed")
            self._finished = True
            while True:
                arrays, out = self._arrays(4096)
                self._check(_library.companion.MKT_FinishStream(self._handle, ctypes.byref(out)))
                pieces.append((arrays, out))
                if out.written < out.capacity:
                    break
        return self._frames(pieces)
