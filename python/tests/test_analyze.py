"""analyze(): equal to the C library for the same record, the mapping of the
keyword arguments onto that record, checks, dtypes, shapes and copies."""
import math

import numpy as np
import pytest

import morvik
from morvik import _library
from conftest import tone

RATE = 22050
MONO = tone([440.0], 0.5, RATE, amplitude=8000.0, harmonics=(1.0, 0.5, 0.25))
LEFT, RIGHT = tone([440.0], 0.5, RATE), tone([660.0], 0.5, RATE, amplitude=6000.0)
STEREO = np.stack([LEFT, RIGHT], axis=1)


def as_uint8(samples):
    return (samples.astype(np.int32) // 256 + 128).astype(np.uint8)


def step_of(hop, rate):
    # The documented rounding of the hop to whole samples: half up, as the
    # tool's --hop in milliseconds.
    return int(math.floor(hop * 1000.0 * rate / 1000.0 + 0.5))


# (samples, keyword arguments, why)
C_CASES = [
    (MONO, {}, "int16 mono, the defaults"),
    (as_uint8(MONO), {}, "uint8 mono"),
    (STEREO, {"channel": "mix"}, "int16 stereo, average"),
    (STEREO, {"channel": "side"}, "int16 stereo, half of left minus right"),
    (STEREO, {"channel": "left"}, "int16 stereo, left"),
    (STEREO, {"channel": "right"}, "int16 stereo, right"),
    (as_uint8(STEREO), {"channel": "side"}, "uint8 stereo"),
    (MONO, {"bins": 3, "lowest": 40, "notes": 30, "ref": 442.0, "hop": 0.023, "level_window": 20},
     "a finer grid, another reference, windows per second"),
    (MONO, {"bins": 20, "notes": 5, "lowest": 66, "level_window": -3000}, "20 bins, window in samples"),
    (MONO, {"hop": 0.2, "frames": 7}, "more frames than the signal holds: centres past the end"),
    (MONO, {"frames": 0}, "the library's default frame"),
    (MONO, {"lowest": 28, "notes": 72, "level_window": 0}, "the grid and window of earlier versions"),
]


@pytest.mark.parametrize("samples, kwargs, why", C_CASES, ids=[c[2] for c in C_CASES])
def test_results_equal_the_c_library(reference, samples, kwargs, why):
    result = morvik.analyze(samples, RATE, **kwargs)

    d = morvik.DEFAULTS
    args = {"hop": d.hop_seconds, "lowest": d.lowest, "notes": d.notes, "bins": d.bins, "ref": d.ref,
            "channel": d.channel, "level_window": d.level_window, **kwargs}
    step = step_of(args["hop"], RATE)
    frames = args.get("frames", (len(samples) - 1) // step + 1)
    bits = 16 if samples.dtype == np.int16 else 8
    channels = 1 if samples.ndim == 1 else 2
    mode = {"mix": 0, "side": 1, "left": 2, "right": 3}[args["channel"]]
    record = [len(samples), RATE, bits, channels, args["lowest"], args["notes"], args["bins"],
              args["level_window"], mode, 0, step, frames]
    code, expected, record_after = reference(samples, record, args["ref"])
    assert code == 0

    np.testing.assert_array_equal(result.pitch_cents, expected["pitch"])
    np.testing.assert_array_equal(result.level, expected["level"])
    np.testing.assert_array_equal(result.harmonic, expected["harmonic"])
    np.testing.assert_array_equal(result.spectrum, expected["spectrum"])
    centres = record_after[9] + np.arange(record_after[11]) * record_after[10]
    np.testing.assert_array_equal(result.centres, centres)
    np.testing.assert_array_equal(result.times, centres / RATE)
    np.testing.assert_array_equal(result.freq_hz, [morvik.cent2freq(int(c), args["ref"]) for c in expected["pitch"]])


@pytest.mark.parametrize("kwargs, step", [
    ({"hop": 0.01}, 221),          # 220.5 samples round up
    ({}, 221),                     # the default, 10 ms
    ({"hop": 0.0125}, 276),        # 275.625
    ({"hop_length": 256}, 256),
    ({"hop_length": 1}, 1),
])
def test_frames_cover_the_signal_at_the_hop(kwargs, step):
    result = morvik.analyze(MONO, RATE, **kwargs)
    assert result.hop_length == step
    assert len(result) == math.ceil(len(MONO) / step)
    np.testing.assert_array_equal(result.centres, np.arange(len(result)) * step)
    assert result.centres[-1] <= len(MONO) - 1 < result.centres[-1] + step


def test_a_tone_at_440_hz_reads_6900_cents():
    result = morvik.analyze(MONO, RATE)
    inside = result.pitch_cents[5:-5]
    assert np.all(inside == 6900)
    assert np.all(result.freq_hz[5:-5] == 440.0)
    # The strongest spectrum column of every interior frame is note 69.
    assert np.all(result.bin_notes[np.argmax(result.spectrum[5:-5], axis=1)] == 69.0)


def test_frames_zero_gives_one_frame_at_the_middle():
    result = morvik.analyze(MONO[:1001], RATE, frames=0)
    assert len(result) == 1
    assert result.centres.tolist() == [500]
    assert result.times.tolist() == [500 / RATE]


def test_bin_notes_follow_the_grid():
    assert morvik.analyze(MONO, RATE, lowest=60, notes=2, bins=1, frames=1).bin_notes.tolist() == [60, 61]
    assert morvik.analyze(MONO, RATE, lowest=60, notes=1, bins=2, frames=1).bin_notes.tolist() == [59.5, 60]
    np.testing.assert_allclose(morvik.analyze(MONO, RATE, lowest=60, notes=1, bins=3, frames=1).bin_notes,
                               [60 - 1 / 3, 60, 60 + 1 / 3])


class TestChannels:
    def test_left_and_right_select_one_channel(self):
        for channel, mono in (("left", LEFT), ("right", RIGHT)):
            stereo = morvik.analyze(STEREO, RATE, channel=channel)
            alone = morvik.analyze(mono, RATE)
            np.testing.assert_array_equal(stereo.spectrum, alone.spectrum)
            np.testing.assert_array_equal(stereo.pitch_cents, alone.pitch_cents)
        assert np.all(morvik.analyze(STEREO, RATE, channel="right").pitch_cents[5:-5] == 7602)

    def test_mix_cancels_and_side_keeps_a_signal_in_antiphase(self):
        antiphase = np.stack([LEFT, -LEFT], axis=1)
        assert not morvik.analyze(antiphase, RATE, channel="mix").spectrum.any()
        side = morvik.analyze(antiphase, RATE, channel="side")
        np.testing.assert_array_equal(side.spectrum, morvik.analyze(LEFT, RATE).spectrum)

    def test_channel_is_ignored_for_mono(self):
        np.testing.assert_array_equal(morvik.analyze(MONO, RATE, channel="right").spectrum,
                                      morvik.analyze(MONO, RATE).spectrum)


def test_outputs_have_the_documented_dtypes_and_shapes():
    for samples in (MONO, as_uint8(MONO), STEREO, as_uint8(STEREO)):
        result = morvik.analyze(samples, RATE, notes=12, bins=4, hop=0.05)
        frames = len(result.times)
        assert frames == math.ceil(len(samples) / step_of(0.05, RATE))
        assert result.spectrum.shape == (frames, 48) and result.spectrum.dtype == np.uint16
        for name in ("pitch_cents", "level", "harmonic"):
            assert getattr(result, name).shape == (frames,) and getattr(result, name).dtype == np.int32
        assert result.freq_hz.dtype == np.float64 and result.times.dtype == np.float64
        assert result.bin_notes.shape == (48,)


class TestCopies:
    @pytest.fixture
    def wave_pointers(self, monkeypatch):
        seen = []
        call = _library.analyze_ex

        def watch(wave, *rest):
            seen.append(wave)
            return call(wave, *rest)

        monkeypatch.setattr(_library, "analyze_ex", watch)
        return seen

    def test_contiguous_arrays_are_read_in_place(self, wave_pointers):
        readonly = MONO.copy()
        readonly.flags.writeable = False
        for samples in (MONO, as_uint8(MONO), STEREO, readonly):
            morvik.analyze(samples, RATE, frames=1)
            assert wave_pointers[-1] == samples.ctypes.data

    def test_other_layouts_are_copied_and_analysed_alike(self, wave_pointers):
        layouts = [
            (MONO[::2], np.ascontiguousarray(MONO[::2])),
            (MONO[::-1], MONO[::-1].copy()),
            (MONO.astype(">i2"), MONO),
            (np.asfortranarray(STEREO), STEREO),
            (STEREO[:, ::-1], np.stack([RIGHT, LEFT], axis=1)),
        ]
        for samples, contiguous in layouts:
            copied = morvik.analyze(samples, RATE)
            assert wave_pointers[-1] != samples.ctypes.data
            plain = morvik.analyze(contiguous, RATE)
            for name in ("pitch_cents", "level", "harmonic", "spectrum"):
                np.testing.assert_array_equal(getattr(copied, name), getattr(plain, name))


# (samples, keyword arguments, exception, word the message must contain)
ERROR_CASES = [
    (MONO.astype(np.int32), {}, ValueError, "dtype"),
    (MONO.astype(np.int8), {}, ValueError, "dtype"),
    (MONO.astype(np.float16), {}, ValueError, "dtype"),
    (MONO.astype(np.complex64), {}, ValueError, "dtype"),
    (np.zeros((2, 5, 2), np.int16), {}, ValueError, "shape"),
    (np.int16(5), {}, ValueError, "shape"),
    (np.zeros(0, np.int16), {}, ValueError, "samples"),
    (np.zeros((0, 2), np.uint8), {}, ValueError, "samples"),
    (np.zeros((2, 0), np.float32), {}, ValueError, "samples"),
    (MONO, {"sample_rate": 0}, ValueError, "sample_rate"),
    (MONO, {"sample_rate": -8000}, ValueError, "sample_rate"),
    (MONO, {"sample_rate": 22050.5}, ValueError, "sample_rate"),
    (MONO, {"sample_rate": 2 ** 31}, ValueError, "sample_rate"),
    (MONO, {"sample_rate": "22050"}, TypeError, "sample_rate"),
    (MONO, {"ref": 0.0}, ValueError, "ref"),
    (MONO, {"ref": -440.0}, ValueError, "ref"),
    (MONO, {"ref": float("nan")}, ValueError, "ref"),
    (MONO, {"ref": float("inf")}, ValueError, "ref"),
    # The tool's ranges (morvik.LIMITS, from the companion library).
    (MONO, {"ref": 199.9}, ValueError, "ref=199.9: too small: the frequency of A4 must be from 200 to 1000 Hz"),
    (MONO, {"ref": 1000.5}, ValueError, "ref=1000.5: too large: the frequency of A4 must be from 200 to 1000 Hz"),
    (MONO, {"level_window": -RATE - 1}, ValueError, r"level_window=-22051: too small: .* \(-22050\.\.0 at this"),
    (MONO, {"lowest": -1}, ValueError, r"lowest=-1: too small: the grid's lowest note must be from 0 \(C-1\) to 127"),
    (MONO, {"lowest": 128}, ValueError, "lowest=128: too large"),
    (MONO, {"lowest": -(2 ** 31)}, ValueError, "lowest=-2147483648: too small"),
    (MONO, {"fmin": 5.0}, ValueError, "fmin=5.0: too small"),
    (MONO, {"notes": 129}, ValueError, "notes=129: too large: the grid has 1 to 128 notes"),
    (MONO, {"lowest": 0, "fmax": "C#10"}, ValueError, r"fmax='C#10': the grid passes note 127 \(G9\)"),
    (MONO, {"hop": 60.5}, ValueError, "hop=60.5: too large: the hop must be above 0 and at most 60 s"),
    (MONO, {"hop_length": 60000001}, ValueError, "hop_length=60000001: too large: a whole number of samples from 1 to 60000000"),
    (MONO, {"notes": 0}, ValueError, "notes"),
    (MONO, {"bins": 0}, ValueError, "bins"),
    (MONO, {"bins": 21}, ValueError, "bins"),
    (MONO, {"bins": 2.5}, ValueError, "bins"),
    (MONO, {"lowest": 2 ** 31}, ValueError, "lowest"),
    (MONO, {"level_window": -(2 ** 31) - 1}, ValueError, "level_window"),
    (MONO, {"channel": "centre"}, ValueError, "channel"),
    (MONO, {"channel": 0}, ValueError, "channel"),
    (MONO, {"hop": 0}, ValueError, "hop"),
    (MONO, {"hop": -0.01}, ValueError, "hop"),
    (MONO, {"hop": float("nan")}, ValueError, "hop"),
    (MONO, {"hop": 1e-6}, ValueError, "hop"),
    (MONO, {"hop": 1e300}, ValueError, "hop"),
    (MONO, {"hop": "10ms"}, TypeError, "hop"),
    (MONO, {"hop": 0.01, "hop_length": 100}, TypeError, "hop_length"),
    (MONO, {"hop_length": 0}, ValueError, "hop_length"),
    (MONO, {"hop_length": 2.5}, ValueError, "hop_length"),
    (MONO, {"frames": -1}, ValueError, "frames"),
    (MONO, {"frames": 2 ** 20, "lowest": 0, "notes": 120, "bins": 20}, ValueError, "frames x notes x bins"),
]


@pytest.mark.parametrize("samples, kwargs, error, word", ERROR_CASES,
                         ids=["%s-%s" % (c[3], "-".join(map(str, c[1].values())) or c[0].dtype)
                              for c in ERROR_CASES])
def test_bad_arguments_raise_naming_the_argument(samples, kwargs, error, word):
    kwargs = dict(kwargs)
    sample_rate = kwargs.pop("sample_rate", RATE)
    with pytest.raises(error, match=word):
        morvik.analyze(samples, sample_rate, **kwargs)


def test_the_limits_of_the_checks_are_accepted():
    # The lowest rates hold the grid's top bin (note 0 is 8.18 Hz, note 127 12543.9 Hz).
    for kwargs in ({"bins": 20}, {"bins": 1}, {"notes": 1}, {"sample_rate": 17, "hop": 1.0, "lowest": 0, "notes": 1},
                   {"ref": 200.0}, {"ref": 1000.0}, {"level_window": -RATE}, {"lowest": 0},
                   {"lowest": 127, "notes": 1, "sample_rate": 25088}, {"notes": 92, "sample_rate": 48000},
                   {"lowest": 0, "notes": 128, "sample_rate": 48000}, {"hop_length": 60000000}, {"hop": 60.0},
                   {"sample_rate": 22050.0}, {"sample_rate": 1000000}):
        kwargs = kwargs if "hop_length" in kwargs else {"hop": 0.001, **kwargs}
        assert len(morvik.analyze(MONO, kwargs.pop("sample_rate", RATE), frames=2, **kwargs)) == 2


def test_a_ten_minute_signal(reference):
    # Ten notes of a minute each at 16 kHz, a frame every 50 ms.
    rate, seconds_per_note = 16000, 60
    grid = {"lowest": 28, "notes": 72, "level_window": 0}
    notes = np.array([45, 52, 57, 60, 64, 69, 72, 76, 81, 88])
    samples = np.concatenate([tone([morvik.nnum2freq(int(n))], seconds_per_note, rate) for n in notes])
    assert len(samples) == 600 * rate

    result = morvik.analyze(samples, rate, hop=0.05, **grid)
    assert len(result) == 12000
    assert result.times[-1] == pytest.approx(599.95)
    per_note = result.pitch_cents.reshape(len(notes), -1)[:, 10:-10]
    np.testing.assert_array_equal(np.median(per_note, axis=1), notes * 100)

    code, expected, _ = reference(samples, [len(samples), rate, 16, 1, 28, 72, 1, 0, 0, 0, 800, 12000], 440.0)
    assert code == 0
    np.testing.assert_array_equal(result.core_cents, expected["pitch"])
    np.testing.assert_array_equal(result.pitch_cents, morvik._analyze.melody_pitch(
        expected["pitch"], expected["spectrum"], rate, 800, 28, 72, 1))
    np.testing.assert_array_equal(result.spectrum, expected["spectrum"])
    np.testing.assert_array_equal(result.level, expected["level"])
    np.testing.assert_array_equal(result.harmonic, expected["harmonic"])


def test_cents_to_hz_equals_cent2freq_from_its_table_and_beyond_it():
    """freq_hz comes from a table of the library's values kept per ref: equal
    to cent2freq() of each value on the first call and from the kept table,
    at the table's ends, beyond them (every value converted alone) and for
    several refs; an empty track is empty."""
    from morvik import _analyze

    inside = np.array([6900, 6900, 0, -12800, 25599, 4321, 6900], np.int32)
    beyond = np.array([6900, -12801, 25600, np.iinfo(np.int32).min, np.iinfo(np.int32).max], np.int32)
    for ref in (440.0, 415.3, 440.0):
        for pitch in (inside, inside[::-1], beyond, beyond[:2], beyond[[0, 2]]):
            expected = [morvik.cent2freq(int(c), ref) for c in pitch]
            np.testing.assert_array_equal(_analyze.cents_to_hz(pitch, ref), expected, err_msg="ref %r" % ref)
    assert _analyze.cents_to_hz(np.zeros(0, np.int32), 440.0).shape == (0,)
