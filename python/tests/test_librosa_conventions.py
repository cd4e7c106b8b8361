"""What a librosa user types: sr for the sample rate, pyin()'s
(f0, voiced_flag, voiced_prob), center and frame_length refused with the
reason; and the module's own surface (python -m morvik, dir(morvik), typed
signatures)."""
import inspect
import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import morvik
from conftest import tone

RATE = 16000
SIGNAL = np.concatenate([tone([220.0], 0.6, RATE, harmonics=(1.0, 0.5)), np.zeros(RATE // 2, np.int16),
                         tone([330.0], 0.6, RATE, harmonics=(1.0, 0.4))])
FLOATS = SIGNAL / 32768.0
PYTHON_DIR = Path(__file__).resolve().parent.parent


def test_sr_is_the_sample_rate_everywhere():
    by_name = morvik.analyze(SIGNAL, sample_rate=RATE)
    for result in (morvik.analyze(SIGNAL, sr=RATE), morvik.analyze(SIGNAL, RATE)):
        np.testing.assert_array_equal(result.pitch_cents, by_name.pitch_cents)
    np.testing.assert_array_equal(morvik.notes(SIGNAL, sr=RATE).cent, morvik.notes(SIGNAL, RATE).cent)
    with morvik.Stream(sr=RATE, voicing=False) as stream:
        assert stream.sample_rate == RATE
    for call in (lambda **k: morvik.analyze(SIGNAL, **k), lambda **k: morvik.notes(SIGNAL, **k),
                 lambda **k: morvik.Stream(**k), lambda **k: morvik.pyin(SIGNAL, **k)):
        with pytest.raises(TypeError, match="not both"):
            call(sample_rate=RATE, sr=RATE)
        with pytest.raises(TypeError, match="sample rate is missing"):
            call()


def test_pyin_shape_and_dtypes():
    f0, voiced_flag, voiced_prob = morvik.pyin(FLOATS, sr=RATE, fmin=65.0, fmax=1000.0, hop_length=160)
    whole = morvik.analyze(FLOATS, RATE, fmin=65.0, fmax=1000.0, hop_length=160)
    assert f0.dtype == np.float64 and voiced_flag.dtype == np.bool_ and voiced_prob.dtype == np.float64
    assert f0.shape == voiced_flag.shape == voiced_prob.shape == (len(whole),)
    np.testing.assert_array_equal(voiced_flag, whole.voiced)
    np.testing.assert_array_equal(voiced_prob, whole.confidence)
    np.testing.assert_array_equal(f0, whole.f0_hz)  # NaN where unvoiced, as librosa's fill_na
    assert voiced_flag.any() and not voiced_flag.all()
    assert np.isnan(f0[~voiced_flag]).all()
    np.testing.assert_allclose(np.median(f0[voiced_flag][:20]), 220.0, rtol=0.01)
    kept, _, _ = morvik.pyin(FLOATS, sr=RATE, fmin=65.0, fmax=1000.0, hop_length=160, fill_na=None)
    np.testing.assert_array_equal(kept, whole.freq_hz)
    zero, _, _ = morvik.pyin(FLOATS, sr=RATE, fill_na=0.0)
    assert (zero >= 0).all()


FRAMING = [
    ({"frame_length": 2048}, "frame_length: morvik has no fixed analysis frame.*23.76 periods"),
    ({"center": False}, "center=False: morvik's frames are always centred"),
]


@pytest.mark.parametrize("kwargs, words", FRAMING, ids=["frame_length", "center"])
def test_center_false_and_frame_length_say_what_the_analysis_does(tmp_path, kwargs, words):
    import soundfile

    path = tmp_path / "tone.wav"
    soundfile.write(str(path), SIGNAL, RATE)
    calls = {
        "analyze": lambda: morvik.analyze(SIGNAL, sr=RATE, **kwargs),
        "notes": lambda: morvik.notes(SIGNAL, sr=RATE, **kwargs),
        "pyin": lambda: morvik.pyin(SIGNAL, sr=RATE, **kwargs),
        "analyze_file": lambda: morvik.analyze_file(path, **kwargs),
        "notes_file": lambda: morvik.notes_file(path, **kwargs),
        "analyze_files": lambda: morvik.analyze_files([path], **kwargs),
        "Stream": lambda: morvik.Stream(sr=RATE, **kwargs),
    }
    for name, call in calls.items():
        with pytest.raises(ValueError, match=words):
            call()
    with pytest.raises(ValueError, match="win_length: morvik has no fixed analysis frame"):
        morvik.pyin(SIGNAL, sr=RATE, win_length=1024)
    assert len(morvik.analyze(SIGNAL, sr=RATE, center=True)) > 0


def test_public_functions_are_typed_without_catch_all_options():
    for function in (morvik.analyze, morvik.analyze_file, morvik.notes, morvik.notes_file, morvik.pyin,
                     morvik.Stream.__init__, morvik.Notes.to_csv, morvik.Notes.to_pandas):
        signature = inspect.signature(function)
        for parameter in signature.parameters.values():
            if parameter.name in ("self",):
                continue
            assert parameter.kind != parameter.VAR_KEYWORD, (function, parameter)
            assert parameter.annotation is not parameter.empty, (function, parameter)
        assert signature.return_annotation is not signature.empty, function


def test_module_surface():
    names = dir(morvik)
    assert "numpy" not in names and "np" not in names
    assert all(hasattr(morvik, name) for name in morvik.__all__)
    assert isinstance(morvik.library_path, Path) and morvik.library_path.is_file()
    assert isinstance(morvik.library_version, int) and morvik.library_version == morvik._library.get_version()


def run_module(args, env_changes):
    env = dict(os.environ, PYTHONPATH=str(PYTHON_DIR), **env_changes)
    return subprocess.run([sys.executable, "-m", "morvik"] + args, env=env, capture_output=True, text=True,
                          timeout=120)


def test_python_dash_m_runs_the_tool_or_says_where_it_looked(tool, tmp_path):
    direct = subprocess.run([str(tool), "--version"], capture_output=True, text=True, timeout=60)
    through = run_module(["--version"], {"MORVIK_TOOL": str(tool)})
    assert (through.returncode, through.stdout) == (0, direct.stdout)
    (tmp_path / "in.wav").write_bytes(b"not a sound")
    failed = run_module(["pitch", str(tmp_path / "in.wav")], {"MORVIK_TOOL": str(tool)})
    assert failed.returncode == 1 and "in.wav" in failed.stderr  # the tool's own exit code and message
    missing = run_module(["pitch", "x.wav"], {"MORVIK_TOOL": str(tmp_path / "none")})
    assert missing.returncode == 127 and "MORVIK_TOOL names %s" % (tmp_path / "none") in missing.stderr
    # No tool anywhere: the library alone in a folder of its own, an empty PATH.
    folder = tmp_path / "lib"
    folder.mkdir()
    for source in (morvik.library_path, morvik._library.companion_path):
        (folder / Path(source).name).write_bytes(Path(source).read_bytes())
    env = {k: v for k, v in os.environ.items() if k != "MORVIK_TOOL"}
    env.update(PYTHONPATH=str(PYTHON_DIR), PATH="", MORVIK_LIBRARY=str(folder / morvik.library_path.name))
    alone = subprocess.run([sys.executable, "-m", "morvik", "pitch", "x.wav"], env=env, capture_output=True,
                           text=True, timeout=120)
    assert alone.returncode == 127
    assert "not installed here" in alone.stderr and "MORVIK_TOOL" in alone.stderr
