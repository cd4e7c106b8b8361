"""Fixtures of the Python tests: the module from this checkout, a reference
call of the C function made by hand, and deterministic test signals."""
import ctypes
import os
import sys
from pathlib import Path

import numpy as np
import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

import morvik  # noqa: E402


def tone(freqs_hz, seconds, rate, amplitude=10000.0, harmonics=(1.0,)):
    """A sum of sines, rounded to int16: one tone per frequency, each with
    the given relative harmonic amplitudes."""
    t = np.arange(int(seconds * rate)) / rate
    signal = np.zeros_like(t)
    for freq in np.atleast_1d(freqs_hz):
        for n, weight in enumerate(harmonics, start=1):
            signal += amplitude * weight * np.sin(2 * np.pi * freq * n * t)
    return np.round(signal).astype(np.int16)


class Reference:
    """MK_AnalyzeWaveDataEx called through its own ctypes declaration, with
    the record as twelve int32 values in a NumPy array."""

    def __init__(self, path):
        self.lib = ctypes.CDLL(str(path))
        self.fn = self.lib.MK_AnalyzeWaveDataEx
        self.fn.restype = ctypes.c_int32
        self.fn.argtypes = [ctypes.c_void_p] * 6 + [ctypes.c_double]

    def __call__(self, wave, record, ref):
        """record: the twelve fields in their order; returns (code, outputs, record after)."""
        record = np.array(record, dtype=np.int32)
        frames = max(int(record[11]), 1)
        columns = int(record[5] * record[6])
        out = {"spectrum": np.zeros((frames, columns), np.uint16), "pitch": np.zeros(frames, np.int32),
               "level": np.zeros(frames, np.int32), "harmonic": np.zeros(frames, np.int32)}
        wave = np.ascontiguousarray(wave)
        code = self.fn(wave.ctypes.data, out["spectrum"].ctypes.data, out["pitch"].ctypes.data,
                       out["level"].ctypes.data, out["harmonic"].ctypes.data, record.ctypes.data, ref)
        return code, out, record


@pytest.fixture(scope="session")
def reference():
    return Reference(morvik.library_path)


@pytest.fixture(scope="session")
def tool():
    """The morvik tool of the same build: MORVIK_TOOL, else tools/morvik/
    beside the library the module loaded."""
    path = Path(os.environ.get("MORVIK_TOOL") or Path(morvik.library_path).parent / "tools" / "morvik" / "morvik")
    if not path.is_file():
        pytest.skip("no morvik tool at %s (set MORVIK_TOOL)" % path)
    return path
