"""notes() and notes_file(): a synthetic melody's notes, the record's
arrays, equality with `morvik notes` on one file, and its MIDI file read
back with mido equal to its CSV."""
import csv
import io
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

import morvik
from conftest import tone


@pytest.fixture(scope="module")
def tool():
    path = Path(os.environ.get("MORVIK_TOOL") or Path(morvik.library_path).parent / "tools" / "morvik" / "morvik")
    if not path.is_file():
        pytest.skip("no morvik tool at %s (set MORVIK_TOOL)" % path)
    return path


def hz(note):
    return 440.0 * 2 ** ((note - 69) / 12)


def test_melody_with_a_rest_and_a_legato_step():
    rate = 16000
    h = (1.0, 0.5, 0.3)
    samples = np.concatenate([tone([hz(57)], 0.5, rate, harmonics=h), np.zeros(rate // 2, np.int16),
                              tone([hz(60)], 0.5, rate, harmonics=h), tone([hz(62)], 0.5, rate, harmonics=h)])
    found = morvik.notes(samples, rate)
    assert found.note.tolist() == [57, 60, 62]
    assert found.name.tolist() == ["A3", "C4", "D4"]
    np.testing.assert_allclose(found.onset_s, [0.0, 1.0, 1.5], atol=0.03)
    np.testing.assert_allclose(found.offset_s, [0.5, 1.5, 2.0], atol=0.05)
    assert (np.abs(found.cent - 100 * found.note) <= 5).all()
    assert ((found.velocity >= 1) & (found.velocity <= 127)).all()
    assert found.onset_s.dtype == np.float64 and found.note.dtype == np.int32 and len(found) == 3
    np.testing.assert_array_equal(found.onset_s, found.onset_frame * 160 / rate)
    assert len(morvik.notes(np.zeros(rate, np.int16), rate)) == 0


def test_grid_read_back_from_the_analysis():
    """notes() hands the tracker the grid the analysis was made on."""
    from morvik._note_list import _grid_of

    samples = tone([hz(64)], 0.3, 8000, harmonics=(1.0, 0.5))
    for grid in ((36, 60, 1), (50, 20, 5), (60, 1, 4), (63, 1, 1), (20, 3, 20)):
        lowest, count, bins = grid
        assert _grid_of(morvik.analyze(samples, 8000, lowest=lowest, notes=count, bins=bins)) == grid


def test_tool_csv_equals_the_arrays_and_its_midi_reads_back(tool, tmp_path):
    mido = pytest.importorskip("mido")
    path = tmp_path / "melody.wav"
    subprocess.run([str(tool), "demo", str(path), "--rate", "22050"], check=True, capture_output=True)
    out = subprocess.run([str(tool), "notes", str(path), "--quiet", "--chunk-frames", "7"], check=True,
                         capture_output=True, text=True).stdout
    rows = list(csv.DictReader(io.StringIO(out)))
    found = morvik.notes_file(path)
    assert len(rows) == len(found) == 8
    assert [r["onset_s"] for r in rows] == ["%.6f" % x for x in found.onset_s]
    assert [r["offset_s"] for r in rows] == ["%.6f" % x for x in found.offset_s]
    assert [int(r["note"]) for r in rows] == found.note.tolist()
    assert [r["name"] for r in rows] == found.name.tolist()
    assert [int(r["cent"]) for r in rows] == found.cent.tolist()
    assert [int(r["velocity"]) for r in rows] == found.velocity.tolist()

    midi = tmp_path / "melody.mid"
    subprocess.run([str(tool), "notes", str(path), "--quiet", "-o", str(midi)], check=True)
    song = mido.MidiFile(str(midi))
    assert song.type == 0 and len(song.tracks) == 1 and song.ticks_per_beat == 500
    now, started, read = 0, {}, []
    for message in song.tracks[0]:
        now += message.time
        if message.type == "set_tempo":
            assert message.tempo == 500000  # with 500 ticks a beat: one tick per millisecond
        elif message.type == "note_on" and message.velocity > 0:
            started[message.note] = (now, message.velocity)
        elif message.type in ("note_off", "note_on"):
            on, velocity = started.pop(message.note)
            read.append((on, now, message.note, velocity))
    expected = [(int(float(r["onset_s"]) * 1000 + 0.5), int(float(r["offset_s"]) * 1000 + 0.5), int(r["note"]),
                 int(r["velocity"])) for r in rows]
    assert sorted(read) == expected
    assert abs(song.length - float(rows[-1]["offset_s"])) < 0.002


# The tracker's shortest hop is 1 ms (sample_rate // 1000 samples): shorter
# hops are refused naming hop, in seconds before any analysis, in samples at
# the sound's rate; the shortest ones are accepted.
SHORT_HOPS = [
    ({"hop": 0.0005}, r"hop=0.0005: notes need a hop of at least 1 ms \(0.001 s\)"),
    ({"hop": 0.00099}, "hop=0.00099: notes need a hop of at least 1 ms"),
    ({"hop_length": 1}, "hop_length=1: notes need a hop of at least 1 ms, 8 samples at sample_rate 8000"),
    ({"hop_length": 7}, "hop_length=7: notes need a hop of at least 1 ms, 8 samples"),
    ({"hop": 0.001}, None),
    ({"hop_length": 8}, None),
]


@pytest.mark.parametrize("kwargs, message", SHORT_HOPS, ids=[str(c[0]) for c in SHORT_HOPS])
def test_hops_under_one_millisecond_are_refused(kwargs, message, tmp_path):
    import soundfile

    rate = 8000
    samples = tone([hz(69)], 0.3, rate)
    path = tmp_path / "a.wav"
    soundfile.write(str(path), samples, rate)
    for run in (lambda: morvik.notes(samples, rate, **kwargs), lambda: morvik.notes_file(path, **kwargs)):
        if message is None:
            assert run().note.tolist() == [69]
        else:
            with pytest.raises(ValueError, match=message):
                run()
