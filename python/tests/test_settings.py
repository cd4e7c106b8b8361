"""The companion's table of refused settings as the Python module spells
them (the tool's cli_test.py and the companion's own test read the same
table), and the module's own arguments: each refusal names the argument,
the rule it broke and the range, with the tool's limits."""
import os

import numpy as np
import pytest

import morvik

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "track", "tests",
                     "refused_settings.tsv")

# How the module words each refusal of the companion's settings check.
RULE_WORDS = {
    "NOT_A_NUMBER": "not a number", "NOT_WHOLE": "not a whole number", "TOO_SMALL": "too small",
    "TOO_LARGE": "too large", "ABOVE_NOTE_127": "passes note 127", "BELOW_LOWEST": "below the lowest note",
    "ABOVE_NYQUIST": "above half the sample rate", "UNDER_ONE_SAMPLE": "less than one sample",
    "HOP_UNDER_1MS": "at least 1 ms", "NOT_AFTER_START": "must be later than",
    "NOT_BEFORE_END": "not before the end of the file",
}


def _rows():
    with open(TABLE) as table:
        lines = [line.rstrip("\n") for line in table if line.strip() and not line.startswith("#")]
    header = lines[0].split("\t")
    rows = [dict(zip(header, line.split("\t"))) for line in lines[1:]]
    return [row for row in rows if row["python"] != "-"]


@pytest.mark.parametrize("row", _rows(), ids=lambda row: row["python"])
def test_the_shared_table_of_refused_settings(row, tmp_path):
    function, arguments = row["python"].split(": ", 1)
    kwargs = eval("dict(%s)" % arguments)  # the table's own literals: 2**31, float("nan"), "C1"
    rate = kwargs.pop("sample_rate", None)
    samples = np.zeros(8000, np.int16)
    name = arguments.split("=", 1)[0]
    if function == "file":
        import soundfile

        path = tmp_path / "silence.wav"
        soundfile.write(str(path), np.zeros(int(row["rate"]), np.int16), int(row["rate"]))
        # A refusal of the times alone is a ValueError, one against the
        # file (after it is open) a SoundFileError naming it.
        with pytest.raises((ValueError, morvik.SoundFileError)) as refused:
            morvik.analyze_file(path, **kwargs)
        message = str(refused.value)
        assert (name + "=" in message or name + " " in message), message
    else:
        call = {"analyze": morvik.analyze, "notes": morvik.notes}[function]
        with pytest.raises(ValueError) as refused:
            call(samples, float(row["rate"]) if rate is None else rate, **kwargs)
        message = str(refused.value)
        assert message.startswith(name + "="), message
    assert RULE_WORDS[row["refusal"]] in message, message


# The module's own arguments, beside the settings: the same kind of message.
OWN_ARGUMENTS = [
    ("analyze", {"frames": 2 ** 31}, "frames=2147483648: too large: a whole number from 0 to 2147483647"),
    ("analyze", {"frames": -1}, "frames=-1: too small"),
    ("analyze", {"frames": 2.5}, "frames=2.5: not a whole number"),
    ("file", {"chunk_frames": -1}, "chunk_frames=-1: too small"),
    ("file", {"chunk_frames": 2 ** 63}, "chunk_frames=9223372036854775808: too large"),
    ("file", {"end": 1e309}, "end=inf: too large: a time in the file is 0 to 1e9 s"),
    ("file", {"start": -1.0}, "start=-1.0: too small"),
    ("file", {"start": float("nan")}, "start=nan: not a number"),
    ("file", {"threads": 2000}, "threads=2000: too large: a whole number from 1 to 1024"),
    ("file", {"threads": 0}, "threads=0: too small: a whole number from 1 to 1024"),
    ("files", {"workers": 1025}, "workers=1025: too large: a whole number from 1 to 1024"),
    ("stream", {"batch_frames": 4097}, "batch_frames=4097: too large: a whole number from 0 to 4096"),
    ("stream", {"channels": 65}, "channels=65: too large: a whole number from 1 to 64"),
]


@pytest.mark.parametrize("where, kwargs, message", OWN_ARGUMENTS, ids=[c[2].split(":")[0] for c in OWN_ARGUMENTS])
def test_own_arguments_name_the_rule(where, kwargs, message, tmp_path):
    import soundfile

    samples = np.zeros(8000, np.int16)
    if where == "analyze":
        run = lambda: morvik.analyze(samples, 8000, **kwargs)  # noqa: E731
    elif where == "stream":
        run = lambda: morvik.Stream(8000, **kwargs)  # noqa: E731
    else:
        path = tmp_path / "silence.wav"
        soundfile.write(str(path), samples, 8000)
        run = lambda: (morvik.analyze_files([path], **kwargs) if where == "files"  # noqa: E731
                       else morvik.analyze_file(path, **kwargs))
    with pytest.raises(ValueError) as refused:
        run()
    assert message in str(refused.value)


def test_chunk_frames_beyond_the_run_take_the_whole_run_as_the_tool(tmp_path):
    import soundfile

    path = tmp_path / "tone.wav"
    t = np.arange(16000) / 8000.0
    soundfile.write(str(path), (0.5 * np.sin(2 * np.pi * 440.0 * t)).astype(np.float32), 8000)
    whole = morvik.analyze_file(path)
    for chunk_frames in (10 ** 12, 7, 1):
        part = morvik.analyze_file(path, chunk_frames=chunk_frames, threads=3)
        assert np.array_equal(part.pitch_cents, whole.pitch_cents) and np.array_equal(part.spectrum, whole.spectrum)


def test_files_at_rates_above_the_tool_s_are_refused(tmp_path):
    import soundfile

    path = tmp_path / "fast.wav"
    soundfile.write(str(path), np.zeros(4000, np.int16), 2000000)
    with pytest.raises(morvik.SoundFileError, match=r"fast\.wav: the file's sample rate of 2000000 Hz .* too large"):
        morvik.analyze_file(path)
    # The highest rate the tool reads is read.
    soundfile.write(str(path), np.zeros(4000, np.int16), 1000000)
    assert len(morvik.analyze_file(path, spectrum=False)) > 0


def test_the_run_limits_and_channel_words_are_the_companion_s():
    # The limits the module checks against are the ones it reports, and a
    # value at each limit is taken.
    assert (morvik.LIMITS.time_max_seconds, morvik.LIMITS.threads_max) == (1e9, 1024)
    assert morvik.LIMITS.batch_frames_max == 4096 and morvik.LIMITS.block_channels_max == 64
    morvik.Stream(8000, batch_frames=morvik.LIMITS.batch_frames_max,
                  channels=morvik.LIMITS.block_channels_max, channel="mix").close()
    assert morvik.CHANNELS == {"mix": 0, "side": 1, "left": 2, "right": 3}
    assert morvik.DEFAULTS.channel == "mix"
    with pytest.raises(ValueError, match="channel must be one of mix, side, left, right, not 'centre'"):
        morvik.analyze(np.zeros(800, np.int16), 8000, channel="centre")


def test_note_names_both_ways_through_the_companion():
    for text, note in (("C4", 60), ("c#4", 61), ("Db-1", 1), ("60", 60), ("B#3", 60)):
        assert morvik.parse_note(text) == note
    for text in ("H2", "", "C", "2147483648", "C4 "):
        assert morvik.parse_note(text) is None
    assert [morvik.note_name(n) for n in (0, 60, 61, 127, -1)] == ["C-1", "C4", "C#4", "G9", "B-2"]
