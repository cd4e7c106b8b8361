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


def test_melody_pitch_over_a_struck_bass(tmp_path):
    """A4 at -12 dBFS from 0.3 to 2.6 s over a bass an octave below from
    1.2 s (-15 dBFS, falling 80 dB/s) whose attack takes the core's pitch:
    pitch_cents (and f0_hz) is the core's plus 1200 there and the core's
    elsewhere; a file's excerpt, a stream and Stream(core_pitch=True) agree."""
    rate = 44100
    x = np.zeros(3 * rate)
    for start, end, f0, dbfs, decay in ((0.3, 2.6, 440.0, -12.0, 0.0), (1.2, 2.6, 220.0, -15.0, 80.0)):
        i = np.arange(int(start * rate), int(end * rate))
        g = 10 ** (dbfs / 20) / (1 + 1 / 2 + 1 / 3 + 1 / 4) * 10 ** (-decay * (i / rate - start) / 20)
        x[i] += sum(g / h * np.sin(2 * np.pi * f0 * h * i / rate) for h in range(1, 5))
    whole = morvik.analyze(x.astype(np.float32), rate)
    inside = (whole.times >= 0.4) & (whole.times < 2.55)
    taken = inside & (whole.times >= 1.1) & (np.abs(whole.core_cents - 5700) <= 50)
    assert taken.sum() >= 5  # else the case shows nothing
    np.testing.assert_array_equal(whole.pitch_cents[inside], whole.core_cents[inside] + np.where(taken, 1200, 0)[inside])
    np.testing.assert_array_equal(whole.f0_hz[whole.voiced], whole.freq_hz[whole.voiced])

    path = tmp_path / "bass.wav"
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(np.floor(x * 32767 + 0.5).astype("<i2").tobytes())
    from_file = morvik.analyze_file(path)
    np.testing.assert_array_equal(from_file.pitch_cents, whole.pitch_cents)
    part = morvik.analyze_file(path, start=1.15, end=1.4, spectrum=False)
    keep = (whole.times >= 1.15) & (whole.times < 1.4)
    np.testing.assert_array_equal(part.pitch_cents, whole.pitch_cents[keep])
    np.testing.assert_array_equal(part.core_cents, whole.core_cents[keep])
    # Chunks shorter than the rule's reach, on threads, with the rows not
    # kept (each chunk's melody from the rows of those before it): the same.
    for chunk_frames, threads in ((7, 3), (100, 1)):
        chunked = morvik.analyze_file(path, spectrum=False, chunk_frames=chunk_frames, threads=threads)
        np.testing.assert_array_equal(chunked.pitch_cents, whole.pitch_cents)
        np.testing.assert_array_equal(chunked.voiced, whole.voiced)
        assert chunked.spectrum.shape == (len(whole), 0)

    for core_pitch, expected in ((False, whole.pitch_cents), (True, whole.core_cents)):
        stream = morvik.Stream(rate, core_pitch=core_pitch)
        pieces = [stream.feed(x[at:at + 1000].astype(np.float32)) for at in range(0, len(x), 1000)] + [stream.finish()]
        stream.close()
        np.testing.assert_array_equal(np.concatenate([p.pitch_cents for p in pieces]), expected)
