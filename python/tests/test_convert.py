"""The four conversions: documented values, scalars in and scalars out,
arrays element by element equal to the scalar calls, argument checks."""

import numpy as np
import pytest

import morvik

# (function, value, ref, expected, why)
VALUE_CASES = [
    (morvik.cent2freq, 6900, 0.0, 440.0, "0.0 reads as 440"),
    (morvik.cent2freq, 8100, 440.0, 880.0, "an octave up"),
    (morvik.cent2freq, 6900, -440.0, -440.0, "a negative reference is used unchanged"),
    (morvik.nnum2freq, 57, 0.0, 220.0, "an octave down"),
    (morvik.freq2cent, 440.0, 0.0, 6900, "the reference itself"),
    (morvik.freq2cent, 880.0, 440.0, 8100, "an octave up"),
    (morvik.freq2cent, 450690.15, 440.0, 18900, "divides by ln 2 rounded to single precision"),
    (morvik.freq2cent, 1.0, 440.0, -3637, "+0.5 then truncation moves negatives toward zero"),
    (morvik.freq2nnum, 1.0, 440.0, -35, "the same for note numbers"),
    (morvik.freq2nnum, 261.6256, 440.0, 60, "middle C"),
    (morvik.freq2nnum, 8.0, 440.0, 0, "note 0"),
    (morvik.freq2cent, 0.0, 440.0, morvik.UNDEFINED, "the logarithm of 0"),
    (morvik.freq2cent, -5.0, 440.0, morvik.UNDEFINED, "a negative frequency"),
    (morvik.freq2nnum, float("nan"), 440.0, morvik.UNDEFINED, "NaN"),
    (morvik.freq2cent, float("inf"), 440.0, morvik.UNDEFINED, "an infinite frequency"),
]


@pytest.mark.parametrize("function, value, ref, expected, why", VALUE_CASES, ids=[c[4] for c in VALUE_CASES])
def test_documented_values(function, value, ref, expected, why):
    result = function(value, ref)
    assert result == expected
    assert type(result) is type(expected)


def test_the_default_reference_is_440():
    assert morvik.cent2freq(6000) == pytest.approx(261.6255653)
    assert morvik.freq2nnum(440.0) == 69


def test_scalar_types_in_give_python_scalars_out():
    for value in (6900, np.int16(6900), np.int64(6900), 6900.0, np.array(6900)):
        assert type(morvik.cent2freq(value)) is float
    for value in (440, 440.0, np.float32(440.0), np.array(440.0)):
        assert type(morvik.freq2cent(value)) is int


def test_arrays_convert_element_by_element_with_broadcasting():
    cents = np.array([[-120000, 0, 6900], [6901, 12345, 2 ** 31 - 1]])
    refs = np.array([440.0, 0.0, 442.5])
    out = morvik.cent2freq(cents, refs)
    assert out.shape == (2, 3) and out.dtype == np.float64
    for (i, j), value in np.ndenumerate(cents):
        assert out[i, j] == morvik.cent2freq(int(value), float(refs[j]))

    freqs = np.geomspace(20.0, 20000.0, 50).reshape(5, 10)
    for function in (morvik.freq2cent, morvik.freq2nnum):
        out = function(freqs)
        assert out.shape == (5, 10) and out.dtype == np.int32
        assert out.tolist() == [[function(float(f)) for f in row] for row in freqs]
    np.testing.assert_array_equal(morvik.nnum2freq(np.arange(57, 82, 12)), [220.0, 440.0, 880.0])
    assert morvik.freq2cent(np.array([])).shape == (0,)


def test_non_negative_cent_values_survive_a_round_trip():
    cents = np.arange(0, 15000, 37)
    np.testing.assert_array_equal(morvik.freq2cent(morvik.cent2freq(cents)), cents)


@pytest.mark.parametrize("call, error, word", [
    (lambda: morvik.cent2freq(2 ** 31), ValueError, "cent"),
    (lambda: morvik.cent2freq([0, -(2 ** 31) - 1]), ValueError, "cent"),
    (lambda: morvik.cent2freq(6900.5), ValueError, "cent"),
    (lambda: morvik.nnum2freq(float("inf")), ValueError, "nnum"),
    (lambda: morvik.nnum2freq("69"), TypeError, "nnum"),
    (lambda: morvik.freq2cent("440"), TypeError, "freq"),
    (lambda: morvik.freq2nnum(440.0, "a"), TypeError, "ref"),
], ids=["cent too large", "cent too small", "cent with a fraction", "nnum infinite", "nnum a string",
        "freq a string", "ref a string"])
def test_bad_arguments_raise_naming_the_argument(call, error, word):
    with pytest.raises(error, match=word):
        call()
