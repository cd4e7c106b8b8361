"""analyze_file() against the morvik tool on small files of several formats,
its chunks against one call, its errors; analyze_files() locally and on a
two-worker dask LocalCluster against analyze_file(); to_csv and to_pandas."""
import dataclasses
import io
import os
import subprocess

import numpy as np
import pytest

import morvik
from conftest import tone

soundfile = pytest.importorskip("soundfile")

RATE = 16000
OUTPUTS = ("pitch_cents", "level", "harmonic", "spectrum", "centres", "times", "freq_hz")


def melody(seconds=3.0, rate=RATE):
    """A glide with harmonics and a rest, as floats of about +-0.7."""
    t = np.arange(int(seconds * rate)) / rate
    phase = 2 * np.pi * (150 * t + 40 * t * t)
    signal = 0.5 * np.sin(phase) + 0.2 * np.sin(2 * phase + 0.3)
    signal[(t > 1.2) & (t < 1.5)] *= 0.001
    return signal


def assert_same_analysis(a, b):
    assert len(a) == len(b)
    for name in OUTPUTS:
        np.testing.assert_array_equal(getattr(a, name), getattr(b, name), err_msg=name)


def assert_identical(a, b):
    """Every field, dtypes included (a result rebuilt from what a worker sent back)."""
    for field in dataclasses.fields(a):
        x, y = getattr(a, field.name), getattr(b, field.name)
        if isinstance(x, np.ndarray):
            assert x.dtype == y.dtype, field.name
            np.testing.assert_array_equal(x, y, err_msg=field.name)  # NaN where NaN
        else:
            assert x == y, field.name


def write(path, signals, subtype, rate=RATE, format=None):
    """signals: channels of floats, one row each; written with subtype."""
    soundfile.write(str(path), np.stack(signals, axis=1), rate, subtype=subtype, format=format)
    return path


# (file name, channels as multiples of the melody, subtype, analyze_file arguments, the tool's options);
# the first row has neither: the two take the same defaults
FILE_CASES = [
    ("pcm16.wav", (1.0, 0.4), "PCM_16", {}, []),
    ("float.wav", (1.6, -0.9), "FLOAT", {"channel": "side"}, ["--channel", "side"]),
    ("pcm24.wav", (1.0,), "PCM_24", {"fmin": "A1", "fmax": "A5", "bins": 3, "hop_length": 300},
     ["--lowest", "A1", "--notes", "49", "--bins", "3", "--hop", "300samples"]),
    ("pcm8.wav", (1.0, 0.2), "PCM_U8", {"channel": "left", "hop": 0.0125, "ref": 442.0},
     ["--channel", "left", "--hop", "12.5ms", "--ref", "442"]),
    ("three.wav", (1.0, -0.5, 0.3), "PCM_16", {"channel": "mix"}, ["--channel", "mix"]),
    ("three.flac", (0.2, 1.0, 0.3), "PCM_16", {"channel": "right", "lowest": 40, "notes": 30},
     ["--channel", "right", "--lowest", "40", "--notes", "30"]),
    ("double.wav", (1.0,), "DOUBLE", {"level_window": -2048}, ["--level-window", "2048samples"]),
    ("vorbis.ogg", (1.0, 0.5), "VORBIS", {"fmin": 80.0, "fmax": 1000.0}, ["--lowest", "39", "--notes", "45"]),
    ("part.wav", (1.0, 0.5), "PCM_16", {"start": 0.55, "end": 2.3, "hop_length": 160},
     ["--start", "0.55", "--end", "2.3", "--hop", "160samples"]),
    ("ulaw.wav", (1.0,), "ULAW", {"voicing_threshold": 0.8}, ["--voicing-threshold", "0.8"]),
    ("live.wav", (1.0, 0.5), "PCM_16", {"live": True, "start": 0.4}, ["--live", "--start", "0.4"]),
]


@pytest.fixture(scope="module")
def sound_files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("sounds")
    signal = melody()
    return {name: write(folder / name, [w * signal for w in weights], subtype)
            for name, weights, subtype, _, _ in FILE_CASES}


@pytest.mark.parametrize("name, weights, subtype, kwargs, options", FILE_CASES, ids=[c[0] for c in FILE_CASES])
def test_analyze_file_gives_the_values_of_the_tool(tool, sound_files, tmp_path, name, weights, subtype, kwargs,
                                                   options):
    path = sound_files[name]
    result = morvik.analyze_file(path, **kwargs)
    pitch = subprocess.run([str(tool), "pitch", str(path), "--quiet"] + options, capture_output=True, text=True,
                           timeout=120)
    assert pitch.returncode == 0, pitch.stderr
    written = io.StringIO()
    result.to_csv(written)
    assert written.getvalue() == pitch.stdout

    npy = tmp_path / "spectrum.npy"
    if "--voicing-threshold" in options:  # pitch only
        at = options.index("--voicing-threshold")
        options = options[:at] + options[at + 2:]
    options = [o for o in options if o != "--live"]  # pitch only
    spectrum = subprocess.run([str(tool), "spectrum", str(path), "--quiet", "-o", str(npy)] + options,
                              capture_output=True, text=True, timeout=120)
    assert spectrum.returncode == 0, spectrum.stderr
    np.testing.assert_array_equal(result.spectrum, np.load(npy))


def test_to_csv_writes_unvoiced_frequencies_as_the_tool(tool, sound_files):
    path = sound_files["pcm16.wav"]
    result = morvik.analyze_file(path)
    assert 0 < result.voiced.sum() < len(result)  # the rest in the melody
    for unvoiced in ("keep", "zero", "empty"):
        pitch = subprocess.run([str(tool), "pitch", str(path), "--quiet", "--unvoiced", unvoiced],
                               capture_output=True, text=True, timeout=120)
        written = io.StringIO()
        result.to_csv(written, unvoiced=unvoiced)
        assert written.getvalue() == pitch.stdout, unvoiced
    with pytest.raises(ValueError, match="unvoiced"):
        result.to_csv(io.StringIO(), unvoiced="nan")


def test_analyze_file_equals_analyze_of_the_samples_read(sound_files):
    # Float files: analyze() converts float32 as the file reader does.
    for name, dtype in (("float.wav", "float32"), ("pcm16.wav", "int16"), ("pcm8.wav", "float32")):
        samples, rate = soundfile.read(str(sound_files[name]), dtype=dtype)
        if name == "pcm8.wav":  # 8-bit samples reach the library as they are
            samples = (np.round(samples * 128) + 128).astype(np.uint8)
        assert_same_analysis(morvik.analyze_file(sound_files[name]), morvik.analyze(samples, rate))


def test_chunks_and_threads_give_one_call_over_the_whole_file(tmp_path):
    # Forty seconds at 8 kHz, a frame every 5 ms: many chunks of the
    # default size, and chunks of 7 frames.
    rate = 8000
    path = write(tmp_path / "long.wav", [np.tile(melody(4.0, rate), 10)], "PCM_16", rate)
    whole = morvik.analyze(soundfile.read(str(path), dtype="int16")[0], rate, hop=0.005, fmin=50.0)
    for kwargs in ({}, {"threads": 4}, {"chunk_frames": 7, "threads": 3}, {"chunk_frames": 1}):
        assert_same_analysis(morvik.analyze_file(path, hop=0.005, fmin=50.0, **kwargs), whole)
    bare = morvik.analyze_file(path, hop=0.005, fmin=50.0, spectrum=False)
    assert bare.spectrum.shape == (len(whole), 0)
    np.testing.assert_array_equal(bare.pitch_cents, whole.pitch_cents)
    # An excerpt's rows are those of the whole file, the voicing too: it
    # reads the frames around the excerpt (about 3 s either side).
    for start, end, kwargs in ((0.0, 0.5, {}), (12.3, 12.32, {"chunk_frames": 7}), (37.1, None, {"threads": 2})):
        part = morvik.analyze_file(path, hop=0.005, fmin=50.0, start=start, end=end, **kwargs)
        first = int(round(start / 0.005))
        rows = len(whole) - first if end is None else int(round((end - start) / 0.005))
        assert len(part) == rows
        for name in OUTPUTS:
            np.testing.assert_array_equal(getattr(part, name), getattr(whole, name)[first:first + rows],
                                          err_msg="%s at %s" % (name, start))


def test_file_errors_name_the_file(tmp_path, sound_files):
    cut = tmp_path / "cut.wav"
    data = sound_files["pcm16.wav"].read_bytes()
    cut.write_bytes(data[:len(data) // 2])  # the header still gives every frame
    not_sound = tmp_path / "text.wav"
    not_sound.write_text("not a sound file\n")
    cases = [
        (tmp_path / "missing.wav", {}, "No such file"),
        (not_sound, {}, "cannot read"),
        (sound_files["three.wav"], {}, "channel='left', 'right' or 'mix'"),
        (sound_files["three.wav"], {"channel": "side"}, "exactly two"),
        (sound_files["pcm16.wav"], {"start": 3.5}, "not before the end"),
        (sound_files["pcm16.wav"], {"start": 1.1, "end": 1.2, "hop": 0.5}, "no frame centre"),
    ]
    for path, kwargs, words in cases:
        with pytest.raises(morvik.SoundFileError, match=words) as raised:
            morvik.analyze_file(path, **kwargs)
        assert str(path) in str(raised.value)
    for kwargs, error in (({"start": 2.0, "end": 1.0}, ValueError), ({"start": -1.0}, ValueError),
                          ({"end": "2s"}, TypeError)):
        with pytest.raises(error, match="start|end"):
            morvik.analyze_file(sound_files["pcm16.wav"], **kwargs)
    # The level window's limit depends on the file's rate: checked once it is known, as in the tool.
    with pytest.raises(ValueError, match=r"level_window=-%d: too small: .* \(-%d\.\.0 at this" % (RATE + 1, RATE)):
        morvik.analyze_file(sound_files["pcm16.wav"], level_window=-RATE - 1)
    # A WAV cut mid-data: refused, with both lengths (test_damaged_files_raise_sound_file_errors).
    with pytest.raises(morvik.SoundFileError, match="ends early: its header gives 192000 bytes of samples"):
        morvik.analyze_file(cut)


def damage(source, how):
    """The bytes of a file damaged in one way."""
    data = source.read_bytes()
    if how == "cut in half":
        return data[:len(data) // 2]
    if how == "header only":
        return data[:30]
    if how == "garbled middle":
        middle = len(data) // 2
        noise = np.random.default_rng(5).integers(0, 256, 4000, dtype=np.uint8).tobytes()
        return data[:middle] + noise + data[middle + 4000:]
    raise AssertionError(how)


# (format, subtype, damage, words of the reason); every case a
# SoundFileError naming the file, never a soundfile exception or a silent
# short result.
DAMAGED = [
    ("wav", "PCM_16", "cut in half", "ends early: its header gives %d bytes of samples, it holds" % (6 * RATE)),
    ("wav", "FLOAT", "cut in half", "ends early: its header gives %d bytes" % (12 * RATE)),
    ("wav", "PCM_16", "header only", "cannot read"),
    ("flac", "PCM_16", "cut in half", "cannot read sample frames [0-9]+..[0-9]+ of the %d its header gives" % (3 * RATE)),
    ("flac", "PCM_16", "header only", "cannot read"),
    ("flac", "PCM_16", "garbled middle", "cannot read sample frames"),
    ("aiff", "PCM_16", "cut in half", "ends early"),
    ("ogg", "VORBIS", "cut in half", "cannot read"),
]


@pytest.mark.parametrize("extension, subtype, how, words", DAMAGED, ids=["%s %s %s" % c[:3] for c in DAMAGED])
def test_damaged_files_raise_sound_file_errors(tmp_path, extension, subtype, how, words):
    source = write(tmp_path / ("whole." + extension), [melody(3.0)], subtype)
    path = tmp_path / ("damaged." + extension)
    path.write_bytes(damage(source, how))
    with pytest.raises(morvik.SoundFileError, match=words) as raised:
        morvik.analyze_file(path)
    assert str(path) in str(raised.value)
    kept = morvik.analyze_files([path], errors="keep")[0]
    assert isinstance(kept, morvik.SoundFileError) and str(path) in str(kept)


def test_placeholder_data_sizes_read_to_the_end(sound_files, tmp_path):
    """A WAV whose data size is a placeholder (as a recorder leaves it when
    it cannot know the length) is read to its end, not refused."""
    data = bytearray(sound_files["pcm16.wav"].read_bytes())
    at = data.index(b"data")
    for placeholder in (b"\xff\xff\xff\xff", b"\x00\xf0\xff\x7f", b"\x00\x00\x00\x00"):
        data[at + 4:at + 8] = placeholder
        path = tmp_path / "open.wav"
        path.write_bytes(bytes(data))
        assert_same_analysis(morvik.analyze_file(path), morvik.analyze_file(sound_files["pcm16.wav"]))


def test_analyze_files_locally_in_order_with_errors_kept(sound_files, tmp_path):
    paths = [sound_files[n] for n in ("pcm16.wav", "float.wav", "double.wav", "vorbis.ogg")] * 2
    results = morvik.analyze_files(paths, fmin="E2", workers=3)
    for path, result in zip(paths, results):
        assert_identical(result, morvik.analyze_file(path, fmin="E2"))
    kept = morvik.analyze_files([paths[0], tmp_path / "missing.wav"], errors="keep")
    assert isinstance(kept[1], morvik.SoundFileError)
    assert_same_analysis(kept[0], morvik.analyze_file(paths[0]))
    with pytest.raises(morvik.SoundFileError, match="missing.wav"):
        morvik.analyze_files([paths[0], tmp_path / "missing.wav"])
    with pytest.raises(ValueError, match="bins"):  # checked once, before any file is read
        morvik.analyze_files(paths, bins=40)


@pytest.mark.filterwarnings("ignore::DeprecationWarning")
def test_analyze_files_on_a_two_worker_local_cluster(sound_files, tmp_path):
    distributed = pytest.importorskip("distributed")
    import dask

    paths = [sound_files[n] for n in ("pcm16.wav", "pcm24.wav", "float.wav", "vorbis.ogg", "ulaw.wav")]
    with dask.config.set(morvik.dask_config()):  # as docs/python.md starts one
        cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                           dashboard_address=None, worker_dashboard_address=None)
    with cluster, distributed.Client(cluster) as client:
        results = morvik.analyze_files(paths + [tmp_path / "missing.wav"], client=client, bins=2,
                                       errors="keep")
        seen = client.run(lambda dask_worker: (os.environ.get("MALLOC_TRIM_THRESHOLD_"),
                                               "profile" in dask_worker.periodic_callbacks))
    # Two workers, each with the settings of the process that started them.
    assert sorted(seen.values()) == [("2147483647", False)] * 2
    for path, result in zip(paths, results):
        assert_identical(result, morvik.analyze_file(path, bins=2))
    assert isinstance(results[-1], morvik.SoundFileError)


@pytest.mark.parametrize("sizes, threads", [
    ([1000] * 40, 4),                          # equal files: shrinking tasks, single files at the end
    ([5000, 10, 4000, 10, 3000] + [100] * 30, 3),  # a few long files among short ones
    ([0, 7, 0, 7], 15),                        # more threads than files; unreadable files count as tiny
    ([123], 1),
])
def test_cluster_task_layout(tmp_path, sizes, threads):
    paths = []
    for i, size in enumerate(sizes):
        path = tmp_path / ("%02d.wav" % i)
        if size:
            path.write_bytes(b"x" * size)
        paths.append(str(path))
    groups = morvik._files._task_groups(paths, threads)
    flat = [i for group in groups for i in group]
    assert sorted(flat) == list(range(len(sizes)))  # every file exactly once
    assert [sizes[i] for i in flat] == sorted(sizes, reverse=True)  # longest first
    weight = [max(1, s) for s in sizes]
    left = sum(weight)
    for group in groups:
        # At most a (3 * threads)-th of what is left, or one file alone.
        assert len(group) == 1 or sum(weight[i] for i in group) <= left / (3 * threads)
        left -= sum(weight[i] for i in group)
    assert len(groups[-1]) == 1


class _Unpicklable(Exception):
    def __reduce__(self):
        raise TypeError("no pickling")


def test_cluster_task_keeps_an_unpicklable_failure_as_its_message(sound_files, monkeypatch):
    import pickle

    real = morvik._files.analyze_file

    def analyze_file(path, **options):
        if str(path).endswith("float.wav"):
            raise _Unpicklable("odd failure")
        return real(path, **options)

    monkeypatch.setattr(morvik._files, "analyze_file", analyze_file)
    paths = [str(sound_files["pcm16.wav"]), str(sound_files["float.wav"])]
    packed = pickle.loads(morvik._files._analyze_group(paths, {"threads": 1}))
    assert_identical(morvik._files._unpack(packed[0]), real(paths[0]))
    assert isinstance(packed[1], RuntimeError) and str(packed[1]) == "_Unpicklable: odd failure"


def test_dask_config_names_settings_dask_has():
    dask = pytest.importorskip("dask")
    pytest.importorskip("distributed")
    for key, value in morvik.dask_config().items():
        if ".pre-spawn-environ." in key:
            assert key.rsplit(".", 1)[1].startswith("MALLOC_") and int(value) > 0
        else:
            dask.config.get(key)  # a KeyError for a name dask does not know
    morvik.dask_config()["distributed.worker.profile.enabled"] = True
    assert morvik.dask_config()["distributed.worker.profile.enabled"] is False  # a fresh dict each call


def test_to_pandas_and_to_csv(tmp_path, sound_files):
    pandas = pytest.importorskip("pandas")
    result = morvik.analyze_file(sound_files["pcm16.wav"])
    frame = result.to_pandas()
    assert list(frame.columns) == list(morvik.PITCH_COLUMNS) + ["f0_hz"]
    assert len(frame) == len(result)
    np.testing.assert_array_equal(frame["cent"].to_numpy(), result.pitch_cents)
    np.testing.assert_array_equal(frame["voiced"].to_numpy(), result.voiced)
    np.testing.assert_array_equal(frame["f0_hz"].to_numpy(), result.f0_hz)
    assert frame["note"][0] == morvik.note_name((int(result.pitch_cents[0]) + 50) // 100) + "%+03d" % (
        int(result.pitch_cents[0]) - (int(result.pitch_cents[0]) + 50) // 100 * 100)
    out = tmp_path / "track.csv"
    result.to_csv(out)
    read = pandas.read_csv(out)
    assert list(read.columns) == list(morvik.PITCH_COLUMNS)
    np.testing.assert_array_equal(read["level"].to_numpy(), result.level)
    np.testing.assert_allclose(read["time_s"].to_numpy(), result.times, atol=5e-7)


def test_writers_refuse_sound_names_and_the_input_and_write_atomically(tmp_path, sound_files, monkeypatch):
    """to_csv of the pitch track and of the notes: never under a sound
    file's extension or over the file analysed (as the tool), and a failed
    write leaves the old file and no temporary file behind."""
    source = tmp_path / "take.dat"  # a WAV under a name that is no sound extension
    source.write_bytes(sound_files["pcm16.wav"].read_bytes())
    track = morvik.analyze_file(source)
    found = morvik.notes_file(source)
    before = source.read_bytes()
    for result in (track, found):
        for name in ("x.wav", "x.FLAC", "x.ogg", "x.mp3", "x.aiff", "x.opus"):
            with pytest.raises(ValueError, match="sound file's extension"):
                result.to_csv(tmp_path / name)
            assert not (tmp_path / name).exists()
        for same in (source, str(source), tmp_path / "." / "take.dat"):
            with pytest.raises(ValueError, match="the input"):
                result.to_csv(same)
        assert source.read_bytes() == before

        out = tmp_path / "table.csv"
        out.write_text("old\n")
        monkeypatch.setattr(os, "fsync", lambda fd: (_ for _ in ()).throw(OSError(28, "No space left on device")))
        with pytest.raises(OSError, match="No space"):
            result.to_csv(out)
        monkeypatch.undo()
        assert out.read_text() == "old\n"
        assert sorted(p.name for p in tmp_path.iterdir()) == ["table.csv", "take.dat"]
        result.to_csv(out)
        assert out.read_text().startswith(("time_s,", "onset_s,"))
        mask = os.umask(0)
        os.umask(mask)
        assert out.stat().st_mode & 0o777 == 0o666 & ~mask
    # Analyses of arrays have no input file: any name but a sound file's.
    morvik.analyze(melody(0.5), RATE).to_csv(tmp_path / "plain.csv")


def test_the_writers_and_the_tool_agree_on_sound_extensions(tool, sound_files, tmp_path):
    from morvik._writers import is_sound_extension

    for extension in ("wav", "FLAC", "ogg", "opus", "mp3", "aiff", "raw", "w64", "caf", "m4a",
                      "csv", "tsv", "txt", "dat", "mid", "npy"):
        refused = subprocess.run([str(tool), "pitch", str(sound_files["pcm16.wav"]), "-q", "-o",
                                  str(tmp_path / ("x." + extension))], capture_output=True, text=True, timeout=60)
        tool_says = "sound file's extension" in refused.stderr
        assert is_sound_extension(extension) == tool_says, extension


def test_analyze_files_takes_start_and_end(sound_files):
    path = sound_files["pcm16.wav"]
    [part] = morvik.analyze_files([path], start=0.5, end=1.5, workers=1)
    assert_identical(part, morvik.analyze_file(path, start=0.5, end=1.5))


def test_notes_to_pandas_and_to_csv_as_the_tool(tool, sound_files, tmp_path):
    path = sound_files["pcm16.wav"]
    found = morvik.notes_file(path)
    assert len(found) > 0
    written = io.StringIO()
    found.to_csv(written)
    tool_csv = subprocess.run([str(tool), "notes", str(path), "--quiet"], capture_output=True, text=True,
                              timeout=120).stdout
    assert written.getvalue() == tool_csv
    pandas = pytest.importorskip("pandas")
    frame = found.to_pandas()
    assert list(frame.columns) == list(morvik.NOTE_COLUMNS) + ["onset_frame", "offset_frame"]
    np.testing.assert_array_equal(frame["note"].to_numpy(), found.note)
    assert frame["name"].tolist() == found.name.tolist()
    assert len(morvik.notes(np.zeros(RATE, np.int16), sr=RATE).to_pandas()) == 0


@pytest.mark.parametrize("cent, text", [(6900, "A4+00"), (6903, "A4+03"), (6897, "A4-03"), (6950, "A#4-50"),
                                        (6949, "A4+49"), (0, "C-1+00"), (-1, "C-1-01"), (-51, "B-2+49")])
def test_note_column_names(cent, text):
    result = morvik.Analysis(pitch_cents=np.array([cent], np.int32), freq_hz=np.zeros(1), level=np.zeros(1, np.int32),
                             harmonic=np.zeros(1, np.int32), spectrum=np.zeros((1, 0), np.uint16),
                             times=np.zeros(1), centres=np.zeros(1, np.int64), bin_notes=np.zeros(0),
                             voiced=np.zeros(1, bool), confidence=np.zeros(1), f0_hz=np.zeros(1))
    assert result.to_pandas()["note"][0] == text
