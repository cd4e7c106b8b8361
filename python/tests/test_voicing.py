"""The voicing fields of analyze(): the companion library's decisions, the
threshold keyword, the shared defaults, and the tool's columns on one file."""
import csv
import io
import subprocess
import wave

import numpy as np
import pytest

import morvik
from conftest import tone


def melody_with_rest(rate=16000):
    """Two harmonic tones with a second of silence between them."""
    first = tone([220.0], 1.0, rate, harmonics=(1.0, 0.5, 0.3))
    second = tone([330.0], 1.0, rate, harmonics=(1.0, 0.5, 0.3))
    return np.concatenate([first, np.zeros(rate, np.int16), second])


def test_voiced_confidence_and_f0():
    result = morvik.analyze(melody_with_rest(), 16000)
    assert result.voiced.dtype == bool and result.confidence.dtype == np.float64
    assert len(result.voiced) == len(result.confidence) == len(result.f0_hz) == len(result)
    inside = lambda a, b: (result.times > a) & (result.times < b)
    assert result.voiced[inside(0.1, 0.9)].all() and result.voiced[inside(2.1, 2.9)].all()
    assert not result.voiced[inside(1.1, 1.9)].any()
    assert ((result.confidence >= 0) & (result.confidence <= 1)).all()
    np.testing.assert_array_equal(result.f0_hz[result.voiced], result.freq_hz[result.voiced])
    assert np.isnan(result.f0_hz[~result.voiced]).all()
    # The raw values stay on every frame.
    assert np.isfinite(result.freq_hz).all()


def test_threshold_keyword():
    samples = melody_with_rest()
    default = morvik.analyze(samples, 16000)
    assert default.voiced.tolist() == morvik.analyze(samples, 16000, voicing_threshold=0.5).voiced.tolist()
    assert morvik.analyze(samples, 16000, voicing_threshold=0.0).voiced.all()
    never = morvik.analyze(samples, 16000, voicing_threshold=1.0)
    assert not never.voiced.any()
    np.testing.assert_array_equal(never.confidence, default.confidence)
    for bad, error in ((1.5, ValueError), (-0.1, ValueError), (float("nan"), ValueError), ("0.5", TypeError),
                       (True, TypeError)):
        with pytest.raises(error, match="voicing_threshold"):
            morvik.analyze(samples, 16000, voicing_threshold=bad)


def test_shared_defaults():
    d = morvik.DEFAULTS
    assert d.hop_seconds == 0.010 and d.ref == 440.0 and 0 < d.voicing_threshold < 1
    assert (d.lowest, d.notes, d.bins, d.level_window, d.channel) == (36, 60, 1, 100, "mix")


def test_tool_columns_equal_the_python_arrays(tool, tmp_path):
    path = tmp_path / "melody.wav"
    subprocess.run([str(tool), "demo", str(path), "--rate", "16000"], check=True, capture_output=True)
    with wave.open(str(path), "rb") as w:
        samples = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
    for threshold in ("0.5", "0.8"):
        out = subprocess.run([str(tool), "pitch", str(path), "--quiet", "--voicing-threshold", threshold,
                              "--chunk-frames", "7"], check=True, capture_output=True, text=True).stdout
        rows = list(csv.DictReader(io.StringIO(out)))
        result = morvik.analyze(samples, 16000, voicing_threshold=float(threshold))
        assert len(rows) == len(result)
        assert [int(r["cent"]) for r in rows] == result.pitch_cents.tolist()
        assert [r["voiced"] == "1" for r in rows] == result.voiced.tolist()
        assert [r["confidence"] for r in rows] == ["%.3f" % c for c in result.confidence]
        assert 0 < result.voiced.sum() < len(result)
