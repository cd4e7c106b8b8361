"""What analyze() takes in: float samples and their conversion to 16-bit,
2-D arrays with channels on either axis, more than two channels, and the
grid from fmin/fmax or note names."""
import warnings

import numpy as np
import pytest

import morvik
from morvik import _library, _samples
from conftest import tone

RATE = 22050
MONO = tone([330.0], 0.4, RATE, amplitude=9000.0, harmonics=(1.0, 0.4))
OTHER = tone([495.0], 0.4, RATE, amplitude=5000.0)
OUTPUTS = ("pitch_cents", "level", "harmonic", "spectrum", "centres")


def assert_same_analysis(a, b):
    for name in OUTPUTS:
        np.testing.assert_array_equal(getattr(a, name), getattr(b, name), err_msg=name)


# (float value, the int16 it becomes as float64, as float32, why); the tool
# reads float files as float32 and scales them in double
FLOAT_CASES = [
    (0.0, 0, 0, "silence"),
    (1.0, 32767, 32767, "+1.0 is full scale"),
    (-1.0, -32767, -32767, "-1.0 is minus full scale, not -32768"),
    (0.5, 16384, 16384, "16383.5 rounds half up"),
    (-0.5, -16383, -16383, "-16383.5 rounds half up too, toward +inf"),
    (1.5 / 32767, 2, 1, "1.5 steps rounds up (float32: a little less, down)"),
    (-1.5 / 32767, -1, -1, "-1.5 steps rounds up"),
    (1.0000153, 32767, 32767, "just beyond +1.0 clips"),
    (-32767.5 / 32767, -32767, -32767, "exactly half a step below -1.0 rounds up"),
    (-1.0000306, -32768, -32768, "a step below -1.0 reaches -32768"),
    (2.0, 32767, 32767, "beyond +1.0 clips"),
    (-7.5, -32768, -32768, "beyond -1.0 clips"),
    (float("inf"), 32767, 32767, "+inf clips"),
    (float("-inf"), -32768, -32768, "-inf clips"),
    (float("nan"), -32768, -32768, "NaN reads as the lowest value, as in the tool"),
    (1e300, 32767, 32767, "far beyond any integer"),
]


@pytest.mark.parametrize("dtype", [np.float64, np.float32])
def test_float_samples_convert_as_the_tool_converts_float_files(dtype):
    with np.errstate(over="ignore"):
        values = np.array([c[0] for c in FLOAT_CASES]).astype(dtype)
    expected = [c[1] if dtype == np.float64 else c[2] for c in FLOAT_CASES]
    got = _samples.float_to_int16(values, warn=False)
    assert got.dtype == np.int16
    for (value, *_, why), g, e in zip(FLOAT_CASES, got.tolist(), expected):
        assert g == e, "%r: %s" % (value, why)
    np.testing.assert_array_equal(_samples.float_to_int16_numpy(values), got)


@pytest.mark.parametrize("count", [64 * 4, 64 * 4 + 1, 64 * 4 + 7, 999, 4099])
def test_float_conversion_in_slices_on_threads_equals_the_rule(monkeypatch, count):
    """Long arrays are converted in slices on several threads: every sample
    as the rule gives it, the slices' ends included (lengths not a multiple
    of the eight-sample blocks, one to four slices)."""
    from morvik import _library

    monkeypatch.setattr(_library, "_SLICE_SAMPLES", 64)
    monkeypatch.setattr(_library, "_usable_cores", lambda: 4)
    rng = np.random.default_rng(count)
    steps = rng.integers(-2 * 33000, 2 * 33000, count)
    values = (steps * 0.5 - 0.5) / 32767.0  # half steps of the grid, within and beyond full scale
    values[::5] = rng.uniform(-1.3, 1.3, len(values[::5]))
    values[3::97] = np.nan
    for dtype in (np.float64, np.float32):
        floats = values.astype(dtype)
        expected = _samples.float_to_int16_numpy(floats)
        converted, non_finite = _library.float_to_int16(floats)
        np.testing.assert_array_equal(converted, expected)
        assert non_finite == np.count_nonzero(np.isnan(values))  # summed over the slices
        out = np.full(count, 99, np.int16)
        assert _samples.float_to_int16(floats, out, warn=False) is not None
        np.testing.assert_array_equal(out, expected)


def test_nan_and_infinite_samples_are_counted_and_warned(tmp_path):
    """Each way float samples come in says how many were NaN or infinite
    (they read as full scale), naming the file where there is one; finite
    samples, however loud, give no warning."""
    import soundfile

    signal = 0.5 * np.sin(np.arange(RATE) * 2 * np.pi * 220.0 / RATE)
    holes = signal.copy()
    holes[1000:1300] = np.nan
    holes[2000:2002] = [np.inf, -np.inf]
    path = tmp_path / "holes.wav"
    soundfile.write(str(path), holes.astype(np.float32), RATE, subtype="FLOAT")
    stereo = np.stack([holes, signal], axis=1).astype(np.float32)
    ways = [
        ("analyze float64", lambda x: morvik.analyze(x, RATE), holes, "302 of %d" % RATE),
        ("analyze float32 stereo", lambda x: morvik.analyze(x, sr=RATE), stereo, "302 of %d" % (2 * RATE)),
        ("notes", lambda x: morvik.notes(x, RATE), holes, "302 of"),
        ("stream", lambda x: morvik.Stream(RATE).feed(x), holes.astype(np.float32), "302 of"),
        ("file", lambda x: morvik.analyze_file(x), path, "%s: 302 float samples" % path),
    ]
    for name, call, given, text in ways:
        with pytest.warns(RuntimeWarning, match="NaN or infinite") as caught:
            call(given)
        assert any(text in str(w.message) for w in caught), name
        assert caught[0].filename == __file__, name  # attributed to the caller
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        morvik.analyze(np.clip(signal * 5, -2, 2), RATE)


def test_a_float_signal_analyses_as_its_16_bit_conversion():
    floats = np.sin(np.arange(RATE // 2) * 2 * np.pi * 261.6 / RATE) * 1.3  # clips at the peaks
    pcm = np.clip(np.floor(floats * 32767 + 0.5), -32768, 32767).astype(np.int16)
    for samples in (floats, floats.astype(np.float32)):
        pcm_of = pcm if samples.dtype == np.float64 else np.clip(
            np.floor(samples.astype(np.float64) * 32767 + 0.5), -32768, 32767).astype(np.int16)
        assert_same_analysis(morvik.analyze(samples, RATE), morvik.analyze(pcm_of, RATE))


STEREO = np.stack([MONO, OTHER], axis=1)
FLOAT_STEREO = STEREO / 32767.0


def test_float_samples_through_the_kept_buffer_analyse_alone(monkeypatch):
    """analyze() converts float samples into a buffer its thread keeps for
    the next call: each call must see only its own samples (a longer call
    before, stereo after mono, beyond the size kept), leave earlier results
    untouched, and threads must not share it."""
    monkeypatch.setattr(_samples, "SCRATCH_KEPT_BYTES", 2 * len(MONO))
    longer = np.concatenate([OTHER, MONO]) / 32767.0
    calls = [(longer, np.concatenate([OTHER, MONO])), (MONO / 32767.0, MONO), (FLOAT_STEREO, STEREO),
             (OTHER.astype(np.float32) / np.float32(32767.0), OTHER), (MONO / 32767.0, MONO)]
    expected = [morvik.analyze(pcm, RATE, channel_axis=1 if pcm.ndim == 2 else None) for _, pcm in calls]
    results = [morvik.analyze(floats, RATE) for floats, _ in calls]
    for got, want in zip(results, expected):
        assert_same_analysis(got, want)
    from concurrent.futures import ThreadPoolExecutor

    with ThreadPoolExecutor(4) as pool:
        again = list(pool.map(lambda k: morvik.analyze(calls[k % len(calls)][0], RATE), range(24)))
    for k, got in enumerate(again):
        assert_same_analysis(got, expected[k % len(calls)])

# (samples, keyword arguments, the frames x channels int16 array it equals, why)
SHAPE_CASES = [
    (STEREO.T, {}, STEREO, "channels first"),
    (np.ascontiguousarray(STEREO.T), {}, STEREO, "channels first, contiguous"),
    (FLOAT_STEREO.T, {}, STEREO, "float channels first"),
    (FLOAT_STEREO.astype(np.float32), {}, STEREO, "float32 channels last"),
    (MONO[:, np.newaxis], {}, MONO, "one channel last"),
    (MONO[np.newaxis, :], {}, MONO, "one channel first"),
    (STEREO.T, {"channel": "side"}, STEREO, "channels first, side"),
    (STEREO.T, {"channel_axis": 0}, STEREO, "channel_axis 0"),
    (STEREO, {"channel_axis": -1}, STEREO, "channel_axis -1"),
    (STEREO[:2].T, {"channel_axis": 0}, STEREO[:2], "square, channel_axis 0"),
    (STEREO[:2], {"channel_axis": 1}, STEREO[:2], "square, channel_axis 1"),
]


@pytest.mark.parametrize("samples, kwargs, equal_to, why", SHAPE_CASES, ids=[c[3] for c in SHAPE_CASES])
def test_shapes_in(samples, kwargs, equal_to, why):
    plain = {"channel": kwargs["channel"]} if "channel" in kwargs else {}
    if equal_to.ndim == 2:
        plain["channel_axis"] = 1
    assert_same_analysis(morvik.analyze(samples, RATE, **kwargs), morvik.analyze(equal_to, RATE, **plain))


def test_more_than_two_channels_are_picked_or_averaged_as_the_tool_does():
    three = np.stack([MONO, OTHER, -MONO // 3], axis=1)
    assert_same_analysis(morvik.analyze(three, RATE, channel="left"), morvik.analyze(MONO, RATE))
    assert_same_analysis(morvik.analyze(three.T, RATE, channel="right"), morvik.analyze(OTHER, RATE))
    total = three.astype(np.int64).sum(axis=1)
    average = (np.sign(total) * (np.abs(total) // 3)).astype(np.int16)  # truncated toward zero
    assert (total % 3 != 0).any() and (total < 0).any()
    assert_same_analysis(morvik.analyze(three, RATE, channel="mix"), morvik.analyze(average, RATE))
    # A picked 8-bit channel stays 8-bit; the average is taken as 16-bit.
    eight = (three // 256 + 128).astype(np.uint8)
    assert_same_analysis(morvik.analyze(eight, RATE, channel="left"), morvik.analyze(eight[:, 0], RATE))
    wide = (eight.astype(np.int64) - 128) * 256
    total = wide.sum(axis=1)
    assert_same_analysis(morvik.analyze(eight, RATE, channel="mix"),
                         morvik.analyze((np.sign(total) * (np.abs(total) // 3)).astype(np.int16), RATE))


@pytest.mark.parametrize("samples, kwargs, word", [
    (np.zeros((2, 2), np.int16), {}, "channel_axis"),
    (np.zeros((3, 50), np.int16), {}, "channel='left', 'right' or 'mix'"),
    (np.zeros((50, 4), np.float32), {"channel": "side"}, "exactly two"),
    (np.zeros(50, np.int16), {"channel_axis": 0}, "2-D"),
    (np.zeros((50, 2), np.int16), {"channel_axis": 2}, "channel_axis"),
    (np.zeros((50, 2), np.int16), {"channel_axis": "0"}, "channel_axis"),
], ids=["square", "three channels without a choice", "side of four", "axis of 1-D", "axis 2", "axis a string"])
def test_shapes_that_are_refused(samples, kwargs, word):
    with pytest.raises((ValueError, TypeError), match=word):
        morvik.analyze(samples, RATE, **kwargs)


# (keyword arguments, lowest, notes, why)
GRID_CASES = [
    ({}, 36, 60, "the tool's defaults: C2 and five octaves"),
    ({"fmin": "C2", "fmax": "B6"}, 36, 60, "note names, both ends included"),
    ({"fmin": 65.41, "fmax": 1975.5}, 36, 60, "Hz of those notes, not exactly"),
    ({"fmin": 440.0, "fmax": 440.0}, 69, 1, "one note"),
    ({"fmin": 452.0, "notes": 12}, 69, 12, "452 Hz is 46 cents above A4: the nearest note"),
    ({"fmin": 453.0, "notes": 12}, 70, 12, "453 Hz is 51 cents above: A#4"),
    ({"fmin": 415.3, "ref": 415.3, "notes": 12}, 69, 12, "Hz read on the grid of ref"),
    ({"fmin": "A4", "notes": 12}, 69, 12, "fmin with notes"),
    ({"lowest": 48, "fmax": "C4"}, 48, 13, "lowest with fmax"),
    ({"lowest": "F#3", "notes": 3}, 54, 3, "lowest as a name"),
    ({"lowest": "Db-1"}, 1, 60, "a flat and a negative octave"),
    ({"fmin": "60", "fmax": "c5"}, 60, 13, "a number written out, a lower-case letter"),
    ({"fmin": "Cb4"}, 59, 60, "C flat is B"),
]


@pytest.mark.parametrize("kwargs, lowest, notes, why", GRID_CASES, ids=[c[3] for c in GRID_CASES])
def test_fmin_and_fmax_map_to_the_semitone_grid(kwargs, lowest, notes, why):
    result = morvik.analyze(MONO, RATE, frames=1, **kwargs)
    assert result.bin_notes[0] == lowest
    assert result.spectrum.shape == (1, notes)


@pytest.mark.parametrize("kwargs, error, word", [
    ({"fmin": "C4", "fmax": "B3"}, ValueError, "below the lowest note"),
    ({"fmin": 100.0, "lowest": 40}, TypeError, "fmin or lowest"),
    ({"fmax": 100.0, "notes": 4}, TypeError, "fmax or notes"),
    ({"fmin": 0.0}, ValueError, "fmin"),
    ({"fmax": float("nan")}, ValueError, "fmax"),
    ({"fmin": -20.0}, ValueError, "fmin"),
    ({"fmin": True}, TypeError, "fmin"),
    ({"fmin": "H2"}, ValueError, "fmin"),
    ({"lowest": "C#"}, ValueError, "lowest"),
], ids=["fmax below fmin", "fmin and lowest", "fmax and notes", "fmin 0", "fmax NaN", "fmin negative",
        "fmin a bool", "no note H", "no octave"])
def test_bad_grid_arguments(kwargs, error, word):
    with pytest.raises(error, match=word):
        morvik.analyze(MONO, RATE, **kwargs)
