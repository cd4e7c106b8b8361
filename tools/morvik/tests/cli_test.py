"""Tests of the built morvik binary: every command on small generated files
of each format and channel layout, the outputs' formats, errors with their
messages and exit codes, and chunked runs against one call on the whole file.

Run as: python3 cli_test.py [TestClass ...] with MORVIK set to the binary.
Only the standard library is used.
"""

import ast
import csv
import fcntl
import io
import json
import math
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest
import wave
import xml.etree.ElementTree as ET
import zipfile
import zlib

MORVIK = os.environ.get("MORVIK", "morvik")
# The project's version as the build has it (CMake's project(VERSION)).
VERSION = os.environ.get("MORVIK_VERSION", "")
VERSION_NUMBER = sum(int(part) * scale for part, scale in zip(VERSION.split("."), (100, 10, 1))) if VERSION else 0

# The demo melody: (note, seconds); channel 2 plays it an octave lower.
MELODY = [(60, 0.45), (64, 0.45), (67, 0.45), (72, 0.7), (None, 0.5),
          (69, 0.4), (65, 0.4), (62, 0.4), (60, 0.7)]
USAGE, FILE_FAILED = 2, 1


def run(*args, check=None, **kwargs):
    # Bytes stay bytes: file names need not be text.
    argv = [a if isinstance(a, bytes) else str(a) for a in args]
    kwargs.setdefault("stdin", subprocess.DEVNULL)
    result = subprocess.run([MORVIK, *argv], capture_output="stdout" not in kwargs, timeout=300, **kwargs)
    if check is not None and result.returncode != check:
        raise AssertionError("morvik %s: exit %d, wanted %d\nstderr: %s" % (
            " ".join(map(str, args)), result.returncode, check, (result.stderr or b"").decode(errors="replace")))
    return result


def read_csv(data, delimiter=","):
    return list(csv.reader(io.StringIO(data.decode()), delimiter=delimiter))


def note_at(seconds, transpose=0):
    """The melody's note sounding at a time, or None in the rest."""
    t = 0.0
    for note, length in MELODY:
        if t <= seconds < t + length:
            return None if note is None else note + transpose
        t += length
    return None


def read_npy(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data[:6] == b"\x93NUMPY", "not an .npy file"
    major, minor = data[6], data[7]
    assert (major, minor) == (1, 0), "version %d.%d" % (major, minor)
    (header_length,) = struct.unpack("<H", data[8:10])
    header = data[10:10 + header_length].decode("latin1")
    assert (10 + header_length) % 64 == 0 and header.endswith("\n")
    meta = ast.literal_eval(header.strip())
    values = data[10 + header_length:]
    return meta, values


def png_header(path):
    """Width, height, bit depth and colour type from a PNG's IHDR chunk,
    with the signature and the chunk's CRC checked."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "no PNG signature"
    length, kind = struct.unpack(">I4s", data[8:16])
    assert kind == b"IHDR" and length == 13
    body = data[16:29]
    (crc,) = struct.unpack(">I", data[29:33])
    assert zlib.crc32(kind + body) == crc, "IHDR CRC mismatch"
    width, height, depth, colour = struct.unpack(">IIBB", body[:10])
    assert data.endswith(b"IEND\xaeB`\x82"), "no IEND chunk at the end"
    return width, height, depth, colour


class Workspace(unittest.TestCase):
    """Each test gets a fresh directory; demo files are made on request."""

    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="morvik-cli-")
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def demo(self, name, *options):
        out = self.path(name)
        run("demo", out, *options, check=0)
        return out

    def leftovers(self):
        return sorted(n for n in os.listdir(self.dir) if n.startswith("."))


class FormatsAndLayouts(Workspace):
    """Every container and sample format the demo writes, mono and stereo:
    info reads it, pitch follows the melody on the chosen channel, and only
    formats other than 8/16-bit PCM get a conversion note."""

    CASES = [  # extension, --bits, converted to 16 bits
        ("wav", "8", False), ("wav", "16", False), ("wav", "24", True), ("wav", "float", True),
        ("aiff", "8", False), ("aiff", "16", False), ("aif", "32", True),
        ("flac", "16", False), ("flac", "24", True), ("ogg", "16", True),
    ]

    def check_melody(self, rows, transpose, lossy):
        header, body = rows[0], rows[1:]
        self.assertEqual(header, ["time_s", "cent", "freq_hz", "note", "level", "harmonic", "voiced", "confidence"])
        hits = voiced = 0
        for time_s, cent, freq_hz, note, level, harmonic, is_voiced, confidence in body:
            self.assertRegex(confidence, r"^[01]\.\d\d\d$")
            self.assertTrue(0.0 <= float(confidence) <= 1.0)
            expected = note_at(float(time_s), transpose)
            # The rest, clear of its edges, is unvoiced.
            if all(note_at(float(time_s) + d) is None for d in (-0.15, 0.0, 0.15)):
                self.assertEqual(is_voiced, "0", "rest frame at %s s" % time_s)
            # Keep clear of note changes, where a frame straddles two notes.
            if expected is None or any(note_at(float(time_s) + d, transpose) != expected for d in (-0.06, 0.06)):
                continue
            self.assertEqual(is_voiced, "1", "note frame at %s s" % time_s)
            voiced += 1
            hits += abs(int(cent) - 100 * expected) <= 50
            self.assertAlmostEqual(float(freq_hz), 440.0 * 2 ** ((int(cent) - 6900) / 1200), delta=0.001)
            self.assertRegex(note, r"^[A-G]#?-?\d+[+-]\d\d$")
            self.assertGreater(int(level), 0)
        self.assertGreater(voiced, 200)
        self.assertGreaterEqual(hits, voiced * (0.9 if lossy else 0.97))

    def test_each_format_mono_and_stereo(self):
        for ext, bits, converted in self.CASES:
            for channels in (1, 2):
                with self.subTest(ext=ext, bits=bits, channels=channels):
                    f = self.demo("m%d-%s.%s" % (channels, bits, ext), "--bits", bits, "--channels", channels,
                                  "--rate", 22050)
                    info = run("info", f, check=0).stdout.decode()
                    self.assertIn("channels:      %d" % channels, info)
                    self.assertIn("sample rate:   22050 Hz", info)
                    self.assertIn(("stereo" if channels == 2 else "mono"), info)
                    # 10 ms at 22050 Hz is 221 samples; a frame at every multiple of it.
                    length = int(re.search(r"length:\s+(\d+) sample frames", info).group(1))
                    frames = -(-length // 221)
                    self.assertIn("frames:        %d\n" % frames, info)
                    left = run("pitch", f, "--channel", "left", check=0)
                    self.assertEqual(len(left.stdout.splitlines()), 1 + frames)
                    self.assertEqual(b"converted to 16-bit" in left.stderr, converted, left.stderr)
                    self.check_melody(read_csv(left.stdout), 0, ext == "ogg")
                    if channels == 2:
                        right = run("pitch", f, "--channel", "right", check=0)
                        self.check_melody(read_csv(right.stdout), -12, ext == "ogg")

    def test_8_and_16_bit_stereo_reach_the_library_as_they_are(self):
        # The level is the peak of the raw samples: 8-bit samples give
        # multiples of 2 x 256, what the library's 8-bit path produces.
        f8 = self.demo("s8.wav", "--bits", "8", "--channels", "2")
        levels = [int(r[4]) for r in read_csv(run("pitch", f8, check=0).stdout)[1:]]
        self.assertTrue(all(v % 512 == 0 for v in levels))
        self.assertIn("8-bit stereo", run("info", f8, check=0).stdout.decode())
        f16 = self.demo("s16.flac", "--channels", "2")
        self.assertIn("16-bit stereo, channel side", run("info", f16, "--channel", "side", check=0).stdout.decode())

    def test_more_than_two_channels(self):
        f = self.demo("six.wav", "--channels", "6")
        r = run("pitch", f)
        self.assertEqual(r.returncode, FILE_FAILED)
        self.assertEqual(r.stderr.decode(),
                         "morvik: %s: the file has 6 channels: choose --channel left, right or mix\n" % f)
        r = run("pitch", f, "--channel", "side")
        self.assertEqual(r.returncode, FILE_FAILED)
        self.assertIn("side needs exactly two", r.stderr.decode())
        r = run("pitch", f, "--channel", "mix", check=0)
        self.assertIn("6 channels mixed to mono: the average of all 6 channels", r.stderr.decode())
        right = run("pitch", f, "--channel", "right", check=0)
        self.assertIn("only channel 2 (right) is analysed", right.stderr.decode())
        self.check_melody(read_csv(right.stdout), -12, False)

    def test_python_written_wav(self):
        # A file not made by libsndfile: 8-bit mono from Python's wave module.
        f = self.path("py.wav")
        with wave.open(f, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(1)
            w.setframerate(8000)
            import math
            w.writeframes(bytes(128 + int(100 * math.sin(2 * math.pi * 440 * i / 8000)) for i in range(8000)))
        rows = read_csv(run("pitch", f, check=0).stdout)
        middle = rows[len(rows) // 2]
        self.assertEqual(middle[3][:2], "A4")


    def test_nan_and_infinite_float_samples_are_counted_on_stderr(self):
        # A float WAV written by hand: a tone with a stretch of NaN and a few
        # infinities, which the analysis reads as full-scale samples.
        import math
        rate, values = 8000, []
        for i in range(rate):
            values.append(0.5 * math.sin(2 * math.pi * 440 * i / rate))
        values[3000:3900] = [math.nan] * 900
        values[5000:5003] = [math.inf, -math.inf, math.inf]
        data = struct.pack("<%df" % len(values), *values)
        header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 3, 1, rate,
                             4 * rate, 4, 32, b"data", len(data))
        f = self.path("holes.wav")
        with open(f, "wb") as out:
            out.write(header + data)
        for command in (["pitch", f], ["notes", f], ["pitch", f, "-o", self.path("holes.csv")], ["tune", f]):
            r = run(*command, check=0)
            self.assertIn("holes.wav: 903 float samples are NaN or infinite", r.stderr.decode())
        clean = self.path("clean.wav")
        with open(clean, "wb") as out:
            out.write(header + struct.pack("<%df" % rate, *[0.25] * rate))
        self.assertNotIn("NaN", run("pitch", clean, check=0).stderr.decode())


class OutputFormats(Workspace):
    """The text and binary outputs parse, agree with each other, and go where
    -o says."""

    def setUp(self):
        super().setUp()
        self.file = self.demo("melody.wav", "--rate", 16000)

    def test_pitch_csv_tsv_json_agree(self):
        rows = read_csv(run("pitch", self.file, check=0).stdout)
        tsv = read_csv(run("pitch", self.file, "--format", "tsv", check=0).stdout, "\t")
        self.assertEqual(rows, tsv)
        doc = json.loads(run("pitch", self.file, "--format", "json", check=0).stdout)
        self.assertEqual(doc["sample_rate"], 16000)
        self.assertEqual(doc["hop_samples"], 160)
        self.assertEqual(doc["frame_count"], len(doc["frames"]))
        self.assertEqual(len(rows) - 1, len(doc["frames"]))
        for row, frame in zip(rows[1:], doc["frames"]):
            self.assertEqual([float(row[0]), int(row[1]), row[3], int(row[4]), int(row[5]), int(row[6]),
                              float(row[7])],
                             [frame["time_s"], frame["cent"], frame["note"], frame["level"], frame["harmonic"],
                              frame["voiced"], frame["confidence"]])
        # Frame k is centred at k x hop.
        self.assertEqual([f["time_s"] for f in doc["frames"][:3]], [0.0, 0.01, 0.02])

    def test_output_file_format_from_extension(self):
        out = self.path("track.json")
        r = run("pitch", self.file, "-o", out, check=0)
        self.assertEqual(r.stdout, b"")
        with open(out) as f:
            self.assertIn("frames", json.load(f))
        self.assertEqual(self.leftovers(), [])

    def test_several_inputs_one_output_each(self):
        second = self.demo("second.flac", "--channels", "2")
        outdir = self.path("tracks")
        run("pitch", self.file, second, "-o", outdir, "--format", "tsv", check=0)
        self.assertEqual(sorted(os.listdir(outdir)), ["melody.tsv", "second.tsv"])
        # Files analysed side by side on the shared pool give what each gives alone.
        for name, source in (("melody", self.file), ("second", second)):
            with open(os.path.join(outdir, name + ".tsv"), "rb") as f:
                self.assertEqual(f.read(), run("pitch", source, "--format", "tsv", check=0).stdout)
        # Without -o each goes beside its input.
        run("spectrum", self.file, second, check=0)
        self.assertTrue(os.path.exists(self.path("melody.spectrum.csv")))
        self.assertTrue(os.path.exists(self.path("second.spectrum.csv")))
        # -o naming a file is wrong for several inputs.
        r = run("pitch", self.file, second, "-o", self.file)
        self.assertEqual(r.returncode, USAGE)
        self.assertIn("must name a directory", r.stderr.decode())

    def test_spectrum_csv_and_npy_hold_the_same_values(self):
        args = ("--lowest", "C3", "--notes", "24", "--bins", "3", "--hop", "25ms")
        rows = read_csv(run("spectrum", self.file, *args, check=0).stdout)
        # Bin i sits at note lowest + (i - bins / 2) / bins: 47.667, 48, 48.333, 49.667, ...
        self.assertEqual(rows[0][:5], ["time_s", "47.667", "48", "48.333", "48.667"])
        self.assertEqual(len(rows[0]), 1 + 72)
        npy = self.path("spectrum.npy")
        run("spectrum", self.file, *args, "-o", npy, check=0)
        meta, data = read_npy(npy)
        self.assertEqual(meta, {"descr": "<u2", "fortran_order": False, "shape": (len(rows) - 1, 72)})
        values = struct.unpack("<%dH" % (len(data) // 2), data)
        self.assertEqual(len(values), (len(rows) - 1) * 72)
        self.assertEqual(list(values), [int(v) for row in rows[1:] for v in row[1:]])
        # The loudest bin during the first note is a C or one of its harmonics.
        first = [int(v) for v in rows[8][1:]]
        self.assertIn(round(float(rows[0][1 + first.index(max(first))])) % 12, (0, 4, 7))

    def test_png_and_svg_plots(self):
        png = self.path("plot.png")
        r = run("plot", self.file, "-o", png, check=0)
        self.assertEqual(r.stdout, b"")
        width, height, depth, colour = png_header(png)
        self.assertGreaterEqual(width, 800)
        self.assertGreaterEqual(height, 400)
        self.assertEqual((depth, colour), (8, 2))  # 8-bit RGB
        svg = self.path("plot.svg")
        run("plot", self.file, "-o", svg, "--bins", "2", check=0)
        root = ET.parse(svg).getroot()
        self.assertEqual(root.tag, "{http://www.w3.org/2000/svg}svg")
        self.assertGreater(float(root.get("width").rstrip("pt")), 800)
        self.assertEqual(self.leftovers(), [])
        r = run("plot", self.file, "-o", self.path("plot.jpg"))
        self.assertEqual(r.returncode, USAGE)
        self.assertIn("a plot is written as .png or .svg", r.stderr.decode())

    def test_start_and_end_pick_the_frames_of_the_whole_run(self):
        whole = read_csv(run("pitch", self.file, check=0).stdout)
        part = read_csv(run("pitch", self.file, "--start", "1.005", "--end", "2.5", check=0).stdout)
        expected = [r for r in whole[1:] if 1.005 <= float(r[0]) < 2.5]
        # Every column, the voicing too: it reads the frames around the excerpt.
        self.assertEqual(part[1:], expected)
        hop = read_csv(run("pitch", self.file, "--hop", "333samples", check=0).stdout)
        self.assertEqual(hop[2][0], "%.6f" % (333 / 16000))

    def test_info_describes_the_settings(self):
        out = run("info", self.file, "--lowest", "A1", "--notes", "48", "--bins", "5", "--hop", "160samples",
                  "--level-window", "512samples", check=0).stdout.decode()
        self.assertIn("WAV", out)
        self.assertIn("16-bit PCM", out)
        self.assertIn("A1 (note 33) to G#5, 48 notes, 5 bins per note", out)
        self.assertIn("hop:           160 samples (10.000 ms)", out)
        self.assertIn("level window:  512 samples", out)
        self.assertIn("frames:        445", out)  # 71200 samples


class VoicingConventions(Workspace):
    """The unvoiced-frequency conventions, the threshold option, and an
    excerpt whose decisions equal the whole file's."""

    def setUp(self):
        super().setUp()
        self.file = self.demo("melody.wav", "--rate", 16000)

    def test_unvoiced_frequency_conventions(self):
        keep = read_csv(run("pitch", self.file, check=0).stdout)
        unvoiced = [i for i, r in enumerate(keep) if i > 0 and r[6] == "0"]
        voiced = [i for i, r in enumerate(keep) if i > 0 and r[6] == "1"]
        self.assertGreater(len(unvoiced), 20)
        self.assertGreater(len(voiced), 300)
        for convention, written, null in (("zero", "0", 0), ("empty", "", None)):
            rows = read_csv(run("pitch", self.file, "--unvoiced", convention, check=0).stdout)
            for i in unvoiced:
                self.assertEqual(rows[i][2], written)
                self.assertEqual(rows[i][:2] + rows[i][3:], keep[i][:2] + keep[i][3:])  # the rest is raw
            for i in voiced:
                self.assertEqual(rows[i], keep[i])
            doc = json.loads(run("pitch", self.file, "--unvoiced", convention, "--format", "json", check=0).stdout)
            self.assertEqual([doc["frames"][i - 1]["freq_hz"] for i in unvoiced], [null] * len(unvoiced))
        r = run("pitch", self.file, "--unvoiced", "nan")
        self.assertEqual(r.returncode, USAGE)
        self.assertIn("--unvoiced nan: must be keep, zero or empty", r.stderr.decode())

    def test_threshold(self):
        every = read_csv(run("pitch", self.file, "--voicing-threshold", "0", check=0).stdout)
        self.assertEqual({r[6] for r in every[1:]}, {"1"})
        none = read_csv(run("pitch", self.file, "--voicing-threshold", "1", check=0).stdout)
        self.assertEqual({r[6] for r in none[1:]}, {"0"})
        self.assertEqual([r[7] for r in every], [r[7] for r in none])  # the confidence does not move
        for bad in ("-0.1", "1.5", "nan"):
            r = run("pitch", self.file, "--voicing-threshold", bad)
            self.assertEqual(r.returncode, USAGE, bad)
        help_text = run("pitch", "--help").stdout.decode()
        for word in ("--voicing-threshold", "--unvoiced", "voiced", "confidence"):
            self.assertIn(word, help_text)

    def test_excerpt_decides_as_the_whole_file(self):
        # Four copies of the melody (17.8 s); the voicing reads about 3.1 s
        # either side of a frame.
        long = self.path("long.wav")
        with wave.open(self.file, "rb") as w:
            params, data = w.getparams(), w.readframes(w.getnframes())
        with wave.open(long, "wb") as w:
            w.setparams(params)
            w.writeframes(data * 4)
        whole = read_csv(run("pitch", long, check=0).stdout)[1:]
        part = read_csv(run("pitch", long, "--start", "2", "--end", "16", check=0).stdout)[1:]
        inner = lambda rows: [r for r in rows if 5.3 <= float(r[0]) < 12.7]
        self.assertEqual(len(inner(part)), 740)
        self.assertEqual(inner(part), inner(whole))
        # Every row, also near the excerpt's edges, in chunks of any size,
        # and the spectrum and notes of a short excerpt.
        self.assertEqual(part, [r for r in whole if 2 <= float(r[0]) < 16])
        for start, end, chunk in (("1.5", "1.52", "0"), ("0", "3.33", "7"), ("14.2", "17.8", "100")):
            rows = read_csv(run("pitch", long, "--start", start, "--end", end, "--chunk-frames", chunk,
                                check=0).stdout)[1:]
            self.assertEqual(rows, [r for r in whole if float(start) <= float(r[0]) < float(end)], (start, end))
        plot = self.path("long.svg")
        run("plot", long, "-o", plot, check=0)


    def test_melody_over_a_struck_bass(self):
        # A4 held at -12 dBFS from 0.3 to 2.6 s; at 1.2 s a bass an octave
        # below (-15 dBFS, falling 80 dB/s) whose attack takes the core's
        # pitch for a few frames: cent gives the melody's (the core's plus
        # 1200 there, the core's own elsewhere), the same in an excerpt and
        # in chunks, and --core-pitch gives the core's own; the frames given
        # back are voiced.
        rate, f = 44100, self.path("bass.wav")
        x = [0.0] * (3 * rate)
        for start, end, f0, dbfs, decay in ((0.3, 2.6, 440.0, -12.0, 0.0), (1.2, 2.6, 220.0, -15.0, 80.0)):
            amp = 32767.0 * 10 ** (dbfs / 20) / (1 + 1 / 2 + 1 / 3 + 1 / 4)
            for i in range(int(start * rate), int(end * rate)):
                g = amp * 10 ** (-decay * (i / rate - start) / 20)
                x[i] += sum(g / h * math.sin(2 * math.pi * f0 * h * i / rate) for h in range(1, 5))
        with wave.open(f, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(rate)
            w.writeframes(struct.pack("<%dh" % len(x), *(round(v) for v in x)))
        whole = read_csv(run("pitch", f, check=0).stdout)[1:]
        core = read_csv(run("pitch", f, "--core-pitch", check=0).stdout)[1:]
        # The library's own values stay; the voicing reads the pitch given.
        self.assertEqual([r[:1] + r[4:6] for r in whole], [r[:1] + r[4:6] for r in core])
        taken = [k for k, r in enumerate(core) if 1.1 <= float(r[0]) < 2.5 and abs(int(r[1]) - 5700) <= 50]
        self.assertGreaterEqual(len(taken), 5)
        for k, (w, c) in enumerate(zip(whole, core)):
            if float(w[0]) < 2.55:  # (the release's last frames may move too)
                self.assertEqual(int(w[1]), int(c[1]) + (1200 if k in taken else 0), w[0])
        self.assertTrue(all(whole[k][6] == "1" for k in taken))
        for start, end, chunk in (("1.15", "1.3", "0"), ("1.0", "2.0", "7")):
            rows = read_csv(run("pitch", f, "--start", start, "--end", end, "--chunk-frames", chunk, check=0).stdout)[1:]
            self.assertEqual(rows, [r for r in whole if float(start) <= float(r[0]) < float(end)], (start, end))


class Errors(Workspace):
    """One line naming the file and the problem, the documented exit code,
    no partial output, and the other inputs still processed."""

    def setUp(self):
        super().setUp()
        self.file = self.demo("melody.wav", "--rate", 8000)

    def test_file_dependent_ranges(self):
        r = run("pitch", self.file, "--start", "10")
        self.assertEqual(r.returncode, FILE_FAILED)
        self.assertEqual(r.stderr.decode(),
                         "morvik: %s: --start 10: not before the end of the file (4.450 s)\n" % self.file)
        r = run("pitch", self.file, "--hop", "0.01ms")
        self.assertEqual(r.returncode, FILE_FAILED)
        self.assertIn("comes to less than one sample at 8000 Hz", r.stderr.decode())

    def test_command_line_mistakes(self):
        # (--bins many: the tool's own message, in CommandLineTable.)
        for args in (("pitch",), ("pitch", self.file, "--bogus"), ("frobnicate",), (), ("plot", self.file)):
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, USAGE)
                lines = r.stderr.decode().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("morvik: ") and lines[0].endswith("(see morvik --help)"), lines)

    def test_unreadable_inputs_do_not_stop_the_others(self):
        text = self.path("notes.txt")
        with open(text, "w") as f:
            f.write("not a sound\n" * 100)
        missing = self.path("missing.wav")
        empty = self.path("empty.wav")
        open(empty, "wb").close()
        outdir = self.path("out")
        r = run("pitch", missing, self.file, text, empty, "-o", outdir)
        self.assertEqual(r.returncode, FILE_FAILED)
        lines = r.stderr.decode().splitlines()
        self.assertEqual(len(lines), 3, lines)
        self.assertIn("morvik: %s: cannot read: No such file or directory" % missing, lines)
        self.assertTrue(any(l.startswith("morvik: %s: cannot read: " % text) for l in lines), lines)
        self.assertTrue(any(l.startswith("morvik: %s: cannot read: " % empty) for l in lines), lines)
        # The good file's output is complete; the bad ones left nothing behind.
        self.assertEqual(os.listdir(outdir), ["melody.csv"])
        with open(os.path.join(outdir, "melody.csv")) as f:
            self.assertEqual(len(f.read().splitlines()), 446)

    def test_failed_opens_beside_good_inputs(self):
        # A failed open once closed its descriptor twice, the second time
        # closing whatever another thread had just opened under that number.
        inputs, expected = [], run("pitch", self.file, check=0).stdout
        for i in range(40):
            if i % 4 == 0:
                name = self.path("good%02d.wav" % i)
                os.symlink(self.file, name)
            else:
                name = self.path("bad%02d.wav" % i)
                with open(name, "w") as f:
                    f.write("not a sound\n")
            inputs.append(name)
        outdir = self.path("out")
        r = run("pitch", *inputs, "-o", outdir, "--threads", "16")
        self.assertEqual(r.returncode, FILE_FAILED)
        lines = r.stderr.decode().splitlines()
        self.assertEqual(len(lines), 30, lines)
        self.assertTrue(all(l.endswith(": cannot read: Format not recognised") for l in lines), lines)
        self.assertEqual(sorted(os.listdir(outdir)), ["good%02d.csv" % i for i in range(0, 40, 4)])
        for name in os.listdir(outdir):
            with open(os.path.join(outdir, name), "rb") as f:
                self.assertEqual(f.read(), expected, name)

    def test_output_that_cannot_be_written(self):
        r = run("pitch", self.file, "-o", self.path("no/such/dir/out.csv"))
        self.assertEqual(r.returncode, FILE_FAILED)
        self.assertEqual(r.stderr.decode(), "morvik: %s: cannot write %s: No such file or directory\n" % (
            self.file, self.path("no/such/dir/out.csv")))
        os.mkdir(self.path("taken.png"))
        r = run("plot", self.file, "-o", self.path("taken.png"))
        self.assertEqual(r.returncode, FILE_FAILED)
        self.assertIn("it is a directory", r.stderr.decode())
        if os.geteuid() != 0:  # root writes anywhere
            os.mkdir(self.path("locked"), 0o500)
            r = run("pitch", self.file, "-o", self.path("locked/out.csv"))
            self.assertEqual(r.returncode, FILE_FAILED)
            self.assertIn("Permission denied", r.stderr.decode())
        r = run("pitch", self.file, "-o", "/dev/full")
        self.assertEqual(r.returncode, FILE_FAILED)
        self.assertIn("cannot write", r.stderr.decode())

    def test_files_cut_short(self):
        # A WAV or AIFF cut mid-data is analysed as far as it goes, with a
        # warning naming both lengths and exit 1, the same way as a file, on
        # a pipe (live, and copied for JSON) and in every command; the rows
        # more than half the longest probe window (23.76 periods of the lowest
        # note, about 0.36 s here) before the cut are those of the whole file.
        full = read_csv(run("pitch", self.file, check=0).stdout)
        aiff = self.demo("melody.aiff", "--rate", 8000)
        for source in (self.file, aiff):
            with open(source, "rb") as f:
                whole = f.read()
            cut_file = self.path("cut." + source.rsplit(".", 1)[1])
            with open(cut_file, "wb") as f:
                f.write(whole[:len(whole) // 2])
            there = (len(whole) // 2 - (44 if source == self.file else 54)) // 2
            warning = "the %s ends after %d of the 35600 sample frames its header gives: analysed as far as it goes"
            for where, args, stdin in (("file", [cut_file], None), ("stream", ["-"], cut_file),
                                       ("stream", ["-", "--format", "json"], cut_file)):
                with self.subTest(source=cut_file, args=args):
                    with open(stdin or os.devnull, "rb") as f:
                        r = run("pitch", *args, stdin=f)
                    self.assertEqual(r.returncode, FILE_FAILED)
                    self.assertEqual(r.stderr.decode(), "morvik: %s: %s\n" % ("-" if stdin else cut_file,
                                                                                warning % (where, there)))
                    if "json" not in args:
                        cut = read_csv(r.stdout)
                        self.assertEqual(len(cut), 1 + -(-there // 80))
                        self.assertEqual(cut[:-25], full[:len(cut) - 25])
            for command in (["notes"], ["spectrum"], ["info"], ["tune"], ["plot", "-o", self.path("cut.png")]):
                with self.subTest(command=command):
                    r = run(*command, cut_file)
                    self.assertEqual(r.returncode, FILE_FAILED)
                    self.assertIn(warning % ("file", there), r.stderr.decode())
        # A data size of 0 or 0xffffffff (left by a recorder) reads to the end, on every path.
        with open(aiff, "rb") as f:
            sound_chunk = f.read().index(b"SSND") + 4
        for size, (source, at, fmt) in ((s, c) for s in (0, 0xffffffff)
                                        for c in ((self.file, 40, "<I"), (aiff, sound_chunk, ">I"))):
            placeholder = self.path("open%d.%s" % (size, source.rsplit(".", 1)[1]))
            patched_wav(source, placeholder, at, fmt, size)
            for args, stdin in (([placeholder], None), (["-"], placeholder), (["-", "--format", "tsv"], placeholder),
                                (["-", "--end", "100"], placeholder)):
                with self.subTest(size=size, args=args, source=source):
                    with open(stdin or os.devnull, "rb") as f:
                        r = run("pitch", *args, stdin=f)
                    self.assertEqual((r.returncode, r.stderr), (0, b""))
                    self.assertEqual(read_csv(r.stdout, "\t" if "tsv" in args else ","), full)
            # The page embeds the whole sound too: its encoder reopens the file as the analysis does.
            if source == self.file:
                with self.subTest(size=size, command="view"):
                    audio = []
                    for sound in (source, placeholder):
                        page = self.path("page%d.html" % len(audio))
                        run("view", sound, "-o", page)
                        with open(page, "rb") as h:
                            found = re.search(rb'id="morvik-audio">([^<]*)</script>', h.read())
                        audio.append(len(found.group(1)))
                    # (Vorbis encodes a little differently each run.)
                    self.assertGreater(audio[1], audio[0] * 0.9)
        # A FLAC stream cut short cannot be trusted past its header's claim:
        # a one-line error, exit 1, and no output file.
        flac = self.demo("melody.flac")
        with open(flac, "rb") as f:
            data = f.read()
        cut_flac = self.path("cut.flac")
        with open(cut_flac, "wb") as f:
            f.write(data[:len(data) * 2 // 3])
        out = self.path("cut.csv")
        r = run("pitch", cut_flac, "-o", out)
        self.assertEqual(r.returncode, FILE_FAILED)
        lines = r.stderr.decode().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertRegex(lines[0], r"^morvik: %s: the file ends after \d+ of the \d+ sample frames its header gives$"
                         % re.escape(cut_flac))
        self.assertFalse(os.path.exists(out))
        self.assertEqual(self.leftovers(), [])
        # An Ogg file cut short can leave libsndfile unable to tell its
        # length (it reports 2^63 - 1 frames): refused with that reason.
        ogg = self.demo("melody.ogg")
        with open(ogg, "rb") as f:
            data = f.read()
        cut_ogg = self.path("cut.ogg")
        with open(cut_ogg, "wb") as f:
            f.write(data[:len(data) // 3])
        r = run("pitch", cut_ogg, "-o", out)
        self.assertEqual(r.returncode, FILE_FAILED)
        self.assertIn(b"cannot tell how long the file is", r.stderr)
        self.assertFalse(os.path.exists(out))

    def test_failed_input_leaves_no_output_file(self):
        out = self.path("out.csv")
        r = run("pitch", self.path("missing.wav"), "-o", out)
        self.assertEqual(r.returncode, FILE_FAILED)
        self.assertFalse(os.path.exists(out))
        self.assertEqual(self.leftovers(), [])

    def test_interrupted_run_leaves_no_temporary_file(self):
        # Long enough to be still running when interrupted: 10 minutes of
        # 8 kHz noise, analysed every sample on one thread.
        long_file = self.path("long.wav")
        with wave.open(long_file, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(8000)
            w.writeframes(os.urandom(8000 * 2 * 600))
        out = self.path("long.csv")
        proc = subprocess.Popen([MORVIK, "pitch", long_file, "--hop", "1samples", "--threads", "1", "-o", out],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.time() + 20
        while time.time() < deadline and not self.leftovers():
            time.sleep(0.02)
        self.assertTrue(self.leftovers(), "no temporary output appeared")
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=30)
        proc.stderr.close()
        self.assertEqual(proc.returncode, -signal.SIGTERM)
        self.assertFalse(os.path.exists(out))
        self.assertEqual(self.leftovers(), [])

    def test_help_documents_exit_codes(self):
        for command in ("pitch", "spectrum", "plot", "info", "demo"):
            with self.subTest(command=command):
                r = run(command, "--help", check=0)
                text = r.stdout.decode()
                self.assertIn("Exit codes: 0 success; 1 an input could not be read", text)
                self.assertNotIn("chunk-frames", text)
        self.assertIn("pitch", run("--help", check=0).stdout.decode())


def tree(top):
    """Every file and directory under top (directories with a trailing
    slash), as paths relative to top; symbolic links are not followed."""
    found = set()
    for root, dirs, files in os.walk(top):
        rel = os.path.relpath(root, top)
        for d in dirs:
            found.add(os.path.normpath(os.path.join(rel, d)) + "/")
        for f in files:
            found.add(os.path.normpath(os.path.join(rel, f)))
    return found


def snapshot(top, names):
    """Content (or link target) of each named fixture, to see it unchanged."""
    state = {}
    for name in names:
        path = os.path.join(top, name)
        if os.path.islink(path):
            state[name] = ("link", os.readlink(path))
        elif os.path.isdir(path):
            state[name] = ("dir", tuple(sorted(os.listdir(path))))
        else:
            with open(path, "rb") as f:
                state[name] = ("file", f.read())
    return state


def patched_wav(source, target, offset, fmt, value):
    with open(source, "rb") as f:
        data = f.read()
    size = struct.calcsize(fmt)
    with open(target, "wb") as f:
        f.write(data[:offset] + struct.pack(fmt, value) + data[offset + size:])


class CommandLineTable(Workspace):
    """Each command line gives its exit code and a one-line message naming
    the value and the rule; afterwards every input is unchanged, no temporary
    file is left and exactly the listed files exist (no partial output)."""

    OUT_SAFETY = [
        ("pitch melody.wav -o melody.wav", 2,
         "-o melody.wav: .wav is a sound file's extension; pitch tracks are written as .csv, .tsv or .json", []),
        ("spectrum melody.wav -o melody.WAV", 2,
         ".wav is a sound file's extension; spectra are written as .csv, .npy or .npz", []),
        ("pitch melody.wav -o song.flac --format csv", 2, ".flac is a sound file's extension", []),
        ("pitch rec.dat --format csv -o rec.dat", 2, "-o rec.dat: this is the input rec.dat (the same file)", []),
        ("pitch melody.wav -o alias.csv", 2, "-o alias.csv: this is the input melody.wav (the same file)", []),
        ("pitch melody.wav -o hard.csv", 2, "-o hard.csv: this is the input melody.wav (the same file)", []),
        ("plot picture.png -o picture.png", 2, "-o picture.png: this is the input picture.png", []),
        ("pitch d2/a.wav d2//a.flac -o out", 2, "d2/a.wav and d2//a.flac would both be written to", []),
        ("pitch d2/a.wav d2//a.flac -o out", 2, "out/a.csv; rename one", []),
        ("pitch melody.wav melody.pitch.csv", 2,
         "morvik: the output of melody.wav, melody.pitch.csv, would be the input melody.pitch.csv (the same file)", []),
        ("pitch d3/melody.csv melody.flac -o d3", 2,
         "morvik: -o d3: d3/melody.csv would be the input d3/melody.csv (the same file)", []),
        ("pitch d2/a.wav linked/a.flac", 2, "would both be written to", []),
        ("pitch melody.wav melody.flac", 2, "melody.wav and melody.flac would both be written to", []),
        ("pitch - -", 2, "standard input (-) can be read only once", []),
    ]
    OUT_FORMATS = [
        ("pitch melody.wav -o x.txt", 2, "-o x.txt: pitch tracks are written as .csv, .tsv or .json (or give --format)",
         []),
        ("pitch melody.wav -o x.txt --format TSV", 0, "", ["x.txt"]),
        ("pitch melody.wav -o x.JSON", 0, "", ["x.JSON"]),
        ("pitch melody.wav -o x.json --format csv", 2, "--format csv and -o x.json disagree", []),
        ("pitch melody.wav --format CSV", 0, "time_s,cent,freq_hz", []),
        ("pitch melody.wav --format xml", 2, "--format xml: pitch tracks are written as csv, tsv or json", []),
        ("spectrum melody.wav -o x.json", 2, "-o x.json: spectra are written as .csv, .npy or .npz", []),
        ("spectrum melody.wav -o x.npy --format npz", 2, "--format npz and -o x.npy disagree", []),
        ("pitch melody.wav -o -", 0, "time_s,cent,freq_hz", []),
        ("notes melody.wav -o n.MIDI", 0, "", ["n.MIDI"]),
        ("notes melody.wav -o n.mid --format csv", 2, "--format csv and -o n.mid disagree", []),
        ("notes melody.wav -o n.txt", 0, "", ["n.txt"]),
        ("notes melody.wav -o melody.flac", 2,
         ".flac is a sound file's extension; notes are written as .csv, .tsv, .json, .txt or .mid", []),
        ("spectrum melody.wav -o - --format NPY", 0, "NUMPY", []),
        ("pitch melody.wav melody.flac -o tracks.csv", 2,
         "-o tracks.csv: with several inputs -o names a directory, and .csv is a file extension", []),
        ("pitch melody.wav melody.flac -o melody.wav", 2, "-o melody.wav: with several inputs -o must name a directory",
         []),
        ("pitch melody.wav melody.flac -o -", 2, "-o - (standard output) takes one input", []),
        ("pitch melody.wav d2/a.flac -o tracks", 0, "", ["tracks/", "tracks/melody.csv", "tracks/a.csv"]),
        ("spectrum melody.wav -o specs.d/ --format npz", 0, "", ["specs.d/", "specs.d/melody.npz"]),
        ("pitch melody.wav -o no/such/dir/out.csv", 1, "cannot write no/such/dir/out.csv: No such file or directory",
         []),
        ("pitch melody.wav d2/a.flac -o no/such/dir", 0, "",
         ["no/", "no/such/", "no/such/dir/", "no/such/dir/melody.csv", "no/such/dir/a.csv"]),
        ("pitch melody.wav d2/a.flac -o melody.wav/sub", 1, "cannot create directory melody.wav: File exists", []),
        ("spectrum melody.wav -o /dev/full", 1, "melody.wav: cannot write /dev/full: No space left on device", []),
        ("pitch melody.wav > /dev/full", 1, "melody.wav: cannot write to standard output: No space left on device", []),
        ("info melody.wav > /dev/full", 1, "morvik: cannot write to standard output: No space left on device", []),
    ]
    VALUES = [
        ("pitch melody.wav --hop 512", 2, "--hop 512: give a unit: 512samples or 512ms", []),
        ("pitch melody.wav --hop 1.5samples", 2, "--hop 1.5samples: not a whole number: a hop in samples is a whole number from 1 to 60000000", []),
        ("pitch melody.wav --hop 0ms", 2, "--hop 0ms: too small: the hop must be above 0", []),
        ("pitch melody.wav --hop 61s", 2, "--hop 61s: too large: the hop must be at most 60 s", []),
        ("pitch melody.wav --hop 5parsecs", 2, '--hop 5parsecs: unknown unit "parsecs"', []),
        ("pitch melody.wav --hop 0.01ms", 1, "melody.wav: --hop 0.01ms: comes to less than one sample at 8000 Hz", []),
        ("pitch melody.wav --hop 0.02s -o h.csv", 0, "", ["h.csv"]),
        ("notes melody.wav --hop 0.5ms", 2, "--hop 0.5ms: notes need a hop of at least 1 ms", []),
        ("view melody.wav -o v.html --hop 0.9ms", 2, "--hop 0.9ms: notes need a hop of at least 1 ms", []),
        ("notes melody.wav --hop 7samples", 1,
         "melody.wav: --hop 7samples: notes need a hop of at least 1 ms, 8 samples at 8000 Hz", []),
        ("plot melody.wav -o p.png --note-boxes --hop 7samples --end 1", 1,
         "melody.wav: --hop 7samples: notes need a hop of at least 1 ms, 8 samples at 8000 Hz", []),
        ("plot melody.wav -o p.png --hop 7samples --end 1", 0, "", ["p.png"]),
        ("notes melody.wav --hop 8samples -o shortest.csv", 0, "", ["shortest.csv"]),
        ("pitch melody.wav --level-window 0.5", 2, "--level-window 0.5: not a whole number: windows per second must be a whole number", []),
        ("pitch melody.wav --level-window 1e20", 2, "--level-window 1e20: too large: windows per second must be a whole number",
         []),
        ("pitch melody.wav --level-window -3", 2, "--level-window -3: too small: windows per second must be a whole number", []),
        ("pitch melody.wav --level-window 2s", 2,
         "--level-window 2s: too large: a window length must be 0 (two periods of the pitch) to 1 s", []),
        ("pitch melody.wav --level-window 9000samples", 1,
         "--level-window 9000samples: too large: the window must be at most 1 s, 8000 samples at 8000 Hz", []),
        ("pitch melody.wav --level-window 100/s -o w.csv", 0, "", ["w.csv"]),
        ("pitch melody.wav --level-window 8000samples -o longest.csv", 0, "", ["longest.csv"]),
        ("pitch melody.wav --start 1e300", 2, "--start 1e300: too large: a time in the file is 0 to 1e9 s", []),
        ("pitch melody.wav --start 100000samples", 1,
         "melody.wav: --start 100000samples: not before the end of the file (4.450 s)", []),
        ("pitch melody.wav --start 4.445", 1,
         "melody.wav: no frame centre lies between --start 4.445 and --end (the end) with --hop 10ms", []),
        ("pitch melody.wav --start 1.5samples", 2, "--start 1.5samples: a sample count must be a whole number", []),
        ("pitch melody.wav --start 1e400", 2, "--start 1e400: the number is too large", []),
        ("pitch melody.wav --end -5", 2, "--end -5: a time in the file must be 0 or more", []),
        ("pitch melody.wav --end nan", 2, "--end nan: not a number; give seconds (1.5 or 1.5s)", []),
        ("pitch melody.wav --start 2 --end 1", 2, "--end 1: must be later than --start 2", []),
        ("pitch melody.wav --start 1500ms --end 1s", 2, "--end 1s: must be later than --start 1500ms", []),
        ("pitch melody.wav --start 8000samples --end 0.5", 1, "--end 0.5: must be later than --start 8000samples", []),
        ("pitch melody.wav --start 1.5 --end 2500ms -o part.csv", 0, "", ["part.csv"]),
        ("pitch melody.wav --ref 1e-300", 2, "--ref 1e-300: too small: the frequency of A4 must be between 200 and 1000 Hz", []),
        ("pitch melody.wav --ref 0", 2, "--ref 0: too small: the frequency of A4 must be between 200 and 1000 Hz", []),
        ("pitch melody.wav --ref 1000.5", 2, "--ref 1000.5: too large: the frequency of A4 must be between 200 and 1000 Hz", []),
        ("pitch melody.wav --ref 415 -o r.csv", 0, "", ["r.csv"]),
        ("pitch melody.wav --ref 199.99", 2, "--ref 199.99: too small: the frequency of A4", []),
        ("pitch melody.wav --ref 440Hz -o hz.csv", 0, "", ["hz.csv"]),
        ("pitch melody.wav --fmin 100 --fmax 1000Hz -o f.csv", 0, "", ["f.csv"]),
        ("pitch melody.wav --fmin C2 --lowest C2", 2, "--fmin C2: give --fmin or --lowest, not both", []),
        ("pitch melody.wav --fmax 60Hz --notes 5", 2, "--fmax 60Hz: give --fmax or --notes, not both", []),
        ("pitch melody.wav --fmax x", 2, "--fmax x: not a frequency (65.4 or 65.4Hz) or a note name", []),
        ("pitch melody.wav --threads 99999999999", 2, "--threads 99999999999: not a number --threads takes", []),
        ("pitch melody.wav --format ''", 2, "--format '': give a format name", []),
        ("pitch melody.wav --bins 25", 2, "--bins 25: too large: bins per note must be between 1 and 20", []),
        ("pitch melody.wav --notes 0", 2, "--notes 0: too small: the grid must have between 1 and 128 notes", []),
        ("pitch melody.wav --lowest H2", 2, "--lowest H2: not a note name (like C2 or F#3) or a note number", []),
        ("pitch melody.wav --lowest 200", 2, "--lowest 200: too large: the lowest note must be between 0 (C-1) and 127 (G9)", []),
        ("pitch melody.wav --channel centre", 2, "--channel centre: must be mix, side, left or right", []),
        ("pitch melody.wav --threads 2000", 2, "--threads 2000: must be between 1 and 1024", []),
        ("plot melody.wav -o p.png --width 100", 2, "--width 100: the picture must be 400 to 10000 pixels wide", []),
        ("plot melody.wav -o p.png --height 5000", 2, "--height 5000: the picture must be 300 to 4000 pixels high", []),
        ("plot melody.wav -o p.png --db-range 5", 2, "--db-range 5: the colour scale must span 10 to 200 dB", []),
        ("plot melody.wav -o melody.wav", 2, "-o melody.wav: a plot is written as .png or .svg", []),
    ]
    COMMAND_LINE = [
        ("--bogus", 2, "morvik: unknown option --bogus (see morvik --help)", []),
        ("pitch melody.wav --bogus", 2, "unknown option --bogus", []),
        ("pitch -dash.wav", 2, "unknown option -dash.wav (a file whose name starts with - goes after --)", []),
        ("pitch -o d.csv -- -dash.wav", 0, "", ["d.csv"]),
        ("--version", 0, "morvik %s (library version %s)" % (VERSION, VERSION_NUMBER), []),
        ("pitch", 2, "FILE is required", []),
        ("frobnicate", 2, "morvik: unknown command frobnicate: give pitch, spectrum, notes, tune, plot, view, info or demo", []),
        ("pitch melody.wav --bins many", 2, "morvik: --bins many: not a number; give a number of bins per note", []),
        ("demo x.csv", 2, "morvik: x.csv: a demo is written as .wav, .aif, .aiff, .flac or .ogg", []),
        ("demo x.wav --rate 0", 2, "--rate 0: must be between 1000 and 384000 Hz", []),
    ]
    # The faults a hostile first hour found, each mended: a demo that
    # replaced a file, messages that named the wrong thing or nothing.
    FOUND = [
        ("demo melody.wav", 2, "morvik: melody.wav: the file exists; give --force to replace it", []),
        ("demo d2/a.wav --rate 8000 --force", 0, "wrote d2/a.wav", []),
        ("demo x.ogg --rate 384000", 2, "--rate 384000: Ogg Vorbis holds rates up to 200000 Hz", []),
        ("view -- melody.wav", 2, "morvik: --output is required", []),
        ("pitch --help > /dev/full", 1, "morvik: cannot write to standard output: No space left on device", []),
        ("--version > /dev/full", 1, "morvik: cannot write to standard output: No space left on device", []),
        ("pitch melody.wav d2/a.flac -o deep/er/dir/", 0, "",
         ["deep/", "deep/er/", "deep/er/dir/", "deep/er/dir/melody.csv", "deep/er/dir/a.csv"]),
        ("tune melody.wav -o /dev/full", 1, "morvik: melody.wav: cannot write /dev/full: No space left on device", []),
        # A grid past MIDI key 127 is refused by the settings check, so no
        # note can pass it.
        ("notes high.wav --lowest 70 --notes 70 -o h.mid", 2,
         "morvik: --notes 70: the grid passes note 127 (G9): at most 58 notes from A#4", []),
        ("notes high.wav --lowest 70 --notes 58 -o h.mid", 0, "", ["h.mid"]),
    ]
    INPUTS = [
        ("pitch d2 -o x.csv", 1, "morvik: d2: cannot read: it is a directory", []),
        ("info zero.wav", 1, "zero.wav: cannot read: the header is damaged: it gives no valid sample rate (0 Hz?)", []),
        ("info huge.wav", 1,
         "huge.wav: the header gives a sample rate of 2147483647 Hz; the tool analyses rates of 1 to 1000000 Hz", []),
        ("pitch missing.wav -o m.csv", 1, "missing.wav: cannot read: No such file or directory", []),
    ]

    def setUp(self):
        super().setUp()
        melody = self.demo("melody.wav", "--rate", 8000)
        self.demo("melody.flac", "--rate", 8000)
        os.mkdir(self.path("d2"))
        shutil.copy(melody, self.path("d2/a.wav"))
        shutil.copy(self.path("melody.flac"), self.path("d2/a.flac"))
        os.symlink("d2", self.path("linked"))
        shutil.copy(melody, self.path("rec.dat"))
        shutil.copy(melody, self.path("-dash.wav"))
        os.symlink("melody.wav", self.path("alias.csv"))
        os.symlink("melody.wav", self.path("picture.png"))
        os.link(melody, self.path("hard.csv"))
        patched_wav(melody, self.path("zero.wav"), 24, "<I", 0)
        patched_wav(melody, self.path("huge.wav"), 24, "<I", 2 ** 31 - 1)
        shutil.copy(melody, self.path("melody.pitch.csv"))
        os.mkdir(self.path("d3"))
        shutil.copy(melody, self.path("d3/melody.csv"))
        # C5, then a tone above MIDI key 127 (14 kHz), a second each.
        with wave.open(self.path("high.wav"), "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(44100)
            w.writeframes(b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * hz * i / 44100)))
                                   for hz in (523.25, 14000.0) for i in range(44100)))
        self.fixtures = sorted(tree(self.dir))

    def check_rows(self, rows):
        before = snapshot(self.dir, self.fixtures)
        for line, code, fragment, created in rows:
            with self.subTest(line=line):
                args = ["" if a == "''" else a for a in line.split()]
                stdout = None
                if args[-2:] == [">", "/dev/full"]:
                    args, stdout = args[:-2], open("/dev/full", "wb")
                try:
                    r = run(*args, cwd=self.dir, stdout=stdout if stdout else subprocess.PIPE,
                            stderr=subprocess.PIPE)
                finally:
                    if stdout:
                        stdout.close()
                err = r.stderr.decode(errors="replace")
                self.assertEqual(r.returncode, code, err)
                shown = (r.stdout or b"").decode(errors="replace") + err
                self.assertIn(fragment, shown)
                if code != 0:
                    lines = err.splitlines()
                    self.assertEqual(len(lines), 1, lines)
                    self.assertTrue(lines[0].startswith("morvik: "), lines)
                after = tree(self.dir)
                self.assertEqual(sorted(after - set(self.fixtures)), sorted(created))
                self.assertEqual([n for n in after if os.path.basename(n.rstrip("/")).startswith(".")], [])
                self.assertEqual(snapshot(self.dir, self.fixtures), before, "an input changed")
                for name in sorted(created, reverse=True):
                    path = self.path(name)
                    (os.rmdir if name.endswith("/") else os.remove)(path)

    def test_outputs_never_replace_inputs(self):
        self.check_rows(self.OUT_SAFETY)

    def test_output_format_and_place(self):
        self.check_rows(self.OUT_FORMATS)

    def test_values_and_units(self):
        self.check_rows(self.VALUES)

    def test_command_line_and_inputs(self):
        self.check_rows(self.COMMAND_LINE + self.INPUTS)

    def test_found_faults(self):
        self.check_rows(self.FOUND)


REFUSED_SETTINGS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "track", "tests",
                                "refused_settings.tsv")

# How the tool words each refusal of the companion's settings check.
REFUSAL_WORDS = {
    "NOT_A_NUMBER": "not a number", "NOT_WHOLE": "not a whole number", "TOO_SMALL": "too small",
    "TOO_LARGE": "too large", "ABOVE_NOTE_127": "passes note 127", "BELOW_LOWEST": "below the lowest note",
    "ABOVE_NYQUIST": "above half the sample rate", "UNDER_ONE_SAMPLE": "less than one sample",
    "HOP_UNDER_1MS": "at least 1 ms",
}
# ... and each refusal of the excerpt plan (--start, --end).
EXCERPT_WORDS = {
    "NOT_A_NUMBER": "not a number", "NOT_WHOLE": "a sample count must be a whole number",
    "TOO_SMALL": "must be 0 or more", "TOO_LARGE": "too large", "NOT_AFTER_START": "must be later than",
    "NOT_BEFORE_END": "not before the end of the file",
}


def refused_settings():
    """The rows of the shared table of refused settings, as dicts."""
    with open(REFUSED_SETTINGS) as table:
        lines = [line.rstrip("\n") for line in table if line.strip() and not line.startswith("#")]
    header = lines[0].split("\t")
    return [dict(zip(header, line.split("\t"))) for line in lines[1:]]


class SharedSettingsTable(Workspace):
    """The companion's table of refused settings, as the tool spells them:
    the documented exit code (2 before any file is read, 1 for a rule of the
    file's rate) and one line naming the option as typed and the rule."""

    def test_refused_settings(self):
        files = {}
        for row in refused_settings():
            if row["tool"] == "-":
                continue
            with self.subTest(row=row["tool"]):
                rate = row["rate"]
                if rate not in files:
                    files[rate] = self.demo("melody%s.wav" % rate, "--rate", rate)
                args = [files[rate] if a == "FILE" else a for a in row["tool"].split()]
                r = run(*args)
                self.assertEqual(r.returncode, int(row["tool_exit"]), r.stderr)
                lines = r.stderr.decode().splitlines()
                self.assertEqual(len(lines), 1, lines)
                typed = " ".join(row["tool"].split()[2:])
                self.assertIn("%s: " % typed, lines[0])
                words = EXCERPT_WORDS if row["field"] in ("start", "end") else REFUSAL_WORDS
                self.assertIn(words[row["refusal"]], lines[0].split(typed, 1)[1])


class Interrupts(Workspace):
    """Ctrl-C with more outputs open at once than any fixed table would
    hold: every temporary file goes, no output is left half written."""

    def test_interrupt_with_300_outputs_open(self):
        long_file = self.path("long.wav")
        with wave.open(long_file, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(8000)
            w.writeframes(os.urandom(8000 * 2 * 30))
        os.mkdir(self.path("in"))
        inputs = []
        for i in range(300):
            name = self.path("in/f%03d.wav" % i)
            os.symlink(long_file, name)
            inputs.append(name)
        out = self.path("out")
        proc = subprocess.Popen([MORVIK, "pitch", *inputs, "-o", out, "--hop", "1samples", "--threads", "300",
                                 "--chunk-frames", "1000"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        open_now = lambda: [n for n in os.listdir(out) if n.startswith(".")] if os.path.isdir(out) else []
        try:
            deadline = time.time() + 120
            while time.time() < deadline and len(open_now()) < 300:
                time.sleep(0.05)
            self.assertEqual(len(open_now()), 300, "not every output was open at once")
            proc.send_signal(signal.SIGINT)
            proc.wait(timeout=60)
        finally:
            if proc.poll() is None:  # a failed check must not leave the long run behind
                proc.kill()
                proc.wait()
            proc.stderr.close()
        self.assertEqual(proc.returncode, -signal.SIGINT)
        self.assertEqual(os.listdir(out), [])


class Streams(Workspace):
    """Standard input and pipes in every format: the same rows as the file,
    and the stream's copy leaves nothing in TMPDIR."""

    def test_each_format_from_a_pipe(self):
        tmp = self.path("tmp")
        os.mkdir(tmp)
        env = dict(os.environ, TMPDIR=tmp)
        for ext in ("wav", "flac", "ogg", "aiff"):
            with self.subTest(ext=ext):
                f = self.demo("m." + ext, "--rate", 8000, "--channels", 2)
                expected = run("pitch", f, check=0).stdout
                with open(f, "rb") as source:
                    piped = subprocess.run([MORVIK, "pitch", "-"], stdin=source, capture_output=True, env=env)
                self.assertEqual(piped.returncode, 0, piped.stderr)
                self.assertEqual(piped.stdout, expected)
                # A named pipe is read the same way.
                fifo = self.path("fifo." + ext)
                os.mkfifo(fifo)
                proc = subprocess.Popen([MORVIK, "pitch", fifo], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
                with open(fifo, "wb") as w, open(f, "rb") as source:
                    w.write(source.read())
                out, err = proc.communicate(timeout=60)
                self.assertEqual((proc.returncode, out), (0, expected), err)
                self.assertEqual(os.listdir(tmp), [])
        with open(f, "rb") as source:
            doc = json.loads(subprocess.run([MORVIK, "pitch", "-", "--format", "json"], stdin=source,
                                            capture_output=True).stdout)
        self.assertEqual(doc["file"], "-")
        # The page's sound comes from the same copy of the stream as its analysis.
        page = self.path("page.html")
        with open(f, "rb") as source:
            r = subprocess.run([MORVIK, "view", "-", "-o", page], stdin=source, capture_output=True, env=env)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        with open(page, "rb") as h:
            self.assertIn(b"audio/ogg", h.read())
        r = subprocess.run([MORVIK, "pitch", "-"], stdin=subprocess.DEVNULL, capture_output=True)
        self.assertEqual(r.returncode, FILE_FAILED)
        self.assertTrue(r.stderr.decode().startswith("morvik: -: cannot read: "), r.stderr)

    def test_endless_streams_never_fill_the_disk(self):
        # What is no sound file is refused at its first bytes, before any copy;
        # a sound stream the tool must copy stops at the limit, which the
        # message names; nothing is left in TMPDIR.
        tmp = self.path("tmp")
        os.mkdir(tmp)
        env = dict(os.environ, TMPDIR=tmp)
        refused = "cannot read: the stream's first bytes are no sound file libsndfile knows"
        r = subprocess.run([MORVIK, "pitch", "/dev/zero"], capture_output=True, env=env, timeout=60)
        self.assertEqual((r.returncode, r.stderr.decode()), (FILE_FAILED, "morvik: /dev/zero: %s\n" % refused))
        for command in (["pitch", "-"], ["notes", "-", "--format", "json"], ["tune", "-"], ["view", "-", "-o", "v.html"]):
            with self.subTest(command=command), open("/dev/urandom", "rb") as noise:
                r = subprocess.run([MORVIK, *command], stdin=noise, capture_output=True, env=env, timeout=60,
                                   cwd=self.dir)
                self.assertEqual((r.returncode, r.stderr.decode()), (FILE_FAILED, "morvik: -: %s\n" % refused))
        # An endless WAV stream taken by the copy (--start is not live): the limit.
        proc = subprocess.Popen([MORVIK, "pitch", "-", "--start", "1"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=dict(env, MORVIK_STREAM_COPY_LIMIT="256K"))
        header = (b"RIFF" + struct.pack("<I", 0xffffffff) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 1, 8000, 16000,
                  2, 16) + b"data" + struct.pack("<I", 0xffffffff))
        try:
            proc.stdin.write(header)
            while proc.poll() is None:
                proc.stdin.write(bytes(16000))
        except BrokenPipeError:
            pass
        out, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, FILE_FAILED)
        self.assertEqual(err.decode(), "morvik: -: cannot read: the stream is longer than 256 KiB, the most the tool "
                         "copies to read a stream (MORVIK_STREAM_COPY_LIMIT); give it as a file, or as a live 8 to "
                         "32-bit or float WAV to pitch, notes or tune\n")
        self.assertEqual(os.listdir(tmp), [])


def note_name(number):
    names = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
    return names[number % 12] + str(number // 12 - 1)


class LivePipes(Workspace):
    """A WAV stream on a pipe (as a recorder writes it, of unknown length) is
    analysed as it arrives: the first rows come out before the input ends,
    and every row equals the file's."""

    RATE = 8000

    def samples(self, path):
        with wave.open(path, "rb") as w:
            return w.getnchannels(), w.getsampwidth(), w.readframes(w.getnframes())

    def stream_header(self, channels, width, tag=1, data_size=0xffffffff):
        # 0xffffffff sizes: the length is not known, as arecord writes to a pipe.
        fmt = struct.pack("<HHIIHH", tag, channels, self.RATE, self.RATE * channels * width, channels * width, 8 * width)
        return (b"RIFF" + struct.pack("<I", 0xffffffff if data_size == 0xffffffff else data_size + 48) + b"WAVE" +
                b"fmt " + struct.pack("<I", 16) + fmt + b"LIST" + struct.pack("<I", 4) + b"INFO" + b"data" +
                struct.pack("<I", data_size))

    def widened(self, data, kind):
        """16-bit samples as 24-bit PCM (the same values << 8) or as floats."""
        values = struct.unpack("<%dh" % (len(data) // 2), data)
        if kind == "24":
            return b"".join(struct.pack("<i", v << 8)[:3] for v in values)
        return struct.pack("<%df" % len(values), *(v / 32768.0 for v in values))

    def test_rows_come_before_the_input_ends_and_equal_the_files(self):
        # The demo melody three times over (about 13 s), 8000 Hz mono.
        one = self.demo("m.wav", "--rate", self.RATE)
        channels, width, data = self.samples(one)
        long_file = self.path("long.wav")
        with wave.open(long_file, "wb") as w:
            w.setnchannels(channels)
            w.setsampwidth(width)
            w.setframerate(self.RATE)
            w.writeframes(data * 3)
        # 24-bit and float recordings are live streams too.
        kinds = {"16": (1, width, data)}
        for kind in ("24", "float"):
            wide = self.widened(data, kind)
            kinds[kind] = (3 if kind == "float" else 1, 3 if kind == "24" else 4, wide)
            with open(self.path("long%s.wav" % kind), "wb") as f:
                f.write(self.stream_header(channels, kinds[kind][1], kinds[kind][0], 3 * len(wide)) + wide * 3)
        # With --live, the live rule's rows: on a pipe as on the file.
        for command, *live in (("pitch",), ("notes",), ("pitch", "--live"), ("notes", "--live"), ("pitch", "24"),
                               ("pitch", "float")):
            kind = live.pop() if live and live[0] in kinds else "16"
            tag, width, data = kinds[kind]
            source = long_file if kind == "16" else self.path("long%s.wav" % kind)
            with self.subTest(command=command, live=live, kind=kind):
                expected = run(command, *live, "-q", source, check=0).stdout
                proc = subprocess.Popen([MORVIK, command, *live, "-"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                try:
                    early = b""

                    def drain(wait):
                        nonlocal early
                        ready, _, _ = select.select([proc.stdout], [], [], wait)
                        if ready:
                            chunk = os.read(proc.stdout.fileno(), 65536)
                            early += chunk
                            return bool(chunk)
                        return True

                    proc.stdin.write(self.stream_header(channels, width, tag))
                    # Two thirds of the sound, in pieces (reading the rows on
                    # the way, so neither pipe fills), then wait for rows with
                    # the rest held back.
                    head = data * 2 + data[:len(data) * 2 // 3 // width * width]
                    for at in range(0, len(head), 8000):
                        proc.stdin.write(head[at:at + 8000])
                        proc.stdin.flush()
                        drain(0)
                    deadline = time.monotonic() + 60
                    rows_wanted = 50 if command == "pitch" else 3
                    while early.count(b"\n") < rows_wanted and time.monotonic() < deadline:
                        if not drain(1.0):
                            break
                    self.assertGreaterEqual(early.count(b"\n"), rows_wanted, "no rows before the input ended")
                    self.assertIsNone(proc.poll())
                    rest, err = proc.communicate(input=(data * 3)[len(head):], timeout=120)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                self.assertEqual(proc.returncode, 0, err)
                self.assertEqual(early + rest, expected)

    def test_a_paced_pipe_gets_each_row_once_its_frame_is_final(self):
        # The live rule analyses in batches and flushes whenever the pipe has
        # nothing more: with the input held, one more hop of sound gives one
        # more row, not a batch later.
        one = self.demo("m.wav", "--rate", self.RATE)
        channels, width, data = self.samples(one)
        expected = run("pitch", "--live", "-q", one, check=0).stdout
        hop = self.RATE // 100 * channels * width
        head = len(data) // 2 // hop * hop
        proc = subprocess.Popen([MORVIK, "pitch", "--live", "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        got = b""

        def rows_after(wait):
            nonlocal got
            while select.select([proc.stdout], [], [], wait)[0]:
                chunk = os.read(proc.stdout.fileno(), 65536)
                if not chunk:
                    break
                got += chunk
                wait = min(wait, 2.0)  # until the output has been still for 2 s
            return got.count(b"\n")

        try:
            proc.stdin.write(self.stream_header(channels, width) + data[:head])
            proc.stdin.flush()
            rows = rows_after(30.0)
            self.assertGreater(rows, 1)
            for at in range(head, head + 3 * hop, hop):
                proc.stdin.write(data[at:at + hop])
                proc.stdin.flush()
                deadline = time.monotonic() + 60
                while got.count(b"\n") == rows and time.monotonic() < deadline:
                    rows_after(1.0)
                self.assertGreater(got.count(b"\n"), rows, "one hop more, no row more")
                rows = got.count(b"\n")
            rest, err = proc.communicate(input=data[head + 3 * hop:], timeout=120)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual(proc.returncode, 0, err)
        self.assertEqual(got + rest, expected)

    def test_other_formats_and_options_on_a_pipe_take_the_whole_stream(self):
        f = self.demo("m.flac", "--rate", self.RATE)
        # A WAV of 24-bit samples is read to its samples before it turns
        # out not to be a stream the tool takes: the bytes read go back.
        wide = self.demo("m24.wav", "--rate", self.RATE, "--bits", 24)
        # The notes' JSON and MIDI of a live stream are written at its end,
        # as the file's (a length that is no multiple of the hop included).
        odd = self.path("odd.wav")
        with wave.open(self.demo("m16.wav", "--rate", self.RATE), "rb") as r, wave.open(odd, "wb") as w:
            w.setparams(r.getparams())
            w.writeframes(r.readframes(r.getnframes() - 37))
        cases = [(f, ["pitch", "--start", "0.5"]), (f, ["pitch", "--format", "json"]), (f, ["notes"]), (f, ["pitch"]),
                 (wide, ["pitch"]), (wide, ["tune"]), (odd, ["notes", "--format", "json"]),
                 (odd, ["notes", "--format", "mid"])]
        for f, args in cases:
            with self.subTest(file=f, args=args):
                expected = run(*args, "-q", f, check=0).stdout
                with open(f, "rb") as source:  # through a pipe, as a recorder's stream comes
                    piped = subprocess.run([MORVIK, *args, "-"], input=source.read(), capture_output=True)
                self.assertEqual(piped.returncode, 0, piped.stderr)
                if "json" in args and "pitch" in args:
                    self.assertEqual(json.loads(piped.stdout)["frames"], json.loads(expected)["frames"])
                elif "json" in args:
                    self.assertEqual(dict(json.loads(piped.stdout), file=None), dict(json.loads(expected), file=None))
                else:
                    self.assertEqual(piped.stdout, expected)

    def test_a_stream_without_samples_fails_as_an_empty_file(self):
        for command in ("pitch", "notes", "tune"):
            with self.subTest(command=command):
                r = subprocess.run([MORVIK, command, "-"], input=self.stream_header(1, 2), capture_output=True,
                                   timeout=60)
                # The header line went out at once, as a live stream's does; no rows.
                self.assertEqual(r.returncode, FILE_FAILED)
                self.assertLessEqual(r.stdout.count(b"\n"), 1)
                self.assertIn(b"no samples", r.stderr)

    def test_tune_lines_and_terminal(self):
        f = self.demo("m.wav", "--rate", self.RATE)
        frames = len(read_csv(run("pitch", f, check=0).stdout)) - 1
        with open(f, "rb") as source:
            r = subprocess.run([MORVIK, "tune", "-"], stdin=source, capture_output=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.decode().splitlines()
        self.assertEqual(len(lines), frames)
        # A line per frame: time, note (or -- where unvoiced, as pitch --live
        # decides), cents, level in dB.
        pitch_rows = read_csv(run("pitch", "--live", f, check=0).stdout)[1:]
        self.assertEqual(run("tune", "--live", f, check=0).stdout, r.stdout)
        for row, line in zip(pitch_rows, lines):
            fields = line.split("\t")
            self.assertEqual(float(fields[0]), round(float(row[0]), 3))
            self.assertEqual(fields[1] == "--", row[6] == "0", line)
            if fields[1] != "--":
                cent = int(row[1])
                note = (cent + 50) // 100
                self.assertEqual((fields[1], int(fields[2])), (note_name(note), cent - note * 100), line)
        self.assertTrue(any(line.split("\t")[1] == "--" for line in lines))  # the rest
        self.assertEqual(run("tune", f, check=0).stdout, r.stdout)
        # On a terminal: one line redrawn in place.
        pid, fd = pty.fork()
        if pid == 0:
            try:
                os.execvp(MORVIK, [MORVIK, "tune", f])
            finally:
                os._exit(127)
        shown = b""
        while True:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        _, status = os.waitpid(pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0, shown)
        self.assertIn(b"\r\x1b[K", shown)
        self.assertRegex(shown.decode(), r"C4 +[+-]\d+ cents \[[-#|]{41}\] level +-?\d+\.\d dB")
        # A narrower terminal gets lines that fit it (a wrapped line would
        # fill the screen): the bar narrows, then the level goes.
        note = rb"[A-G]#?\d +[+-]\d+ cents"
        for columns, pattern in ((60, note + rb" \[[-#|]{23}\] level"), (40, note + rb" \[[-#|]{19}\]$"),
                                 (12, rb"^  ([A-G]#?\d|--) +[ +-]")):
            with self.subTest(columns=columns):
                pid, fd = pty.fork()
                if pid == 0:
                    try:
                        fcntl.ioctl(1, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
                        os.execvp(MORVIK, [MORVIK, "tune", f])
                    finally:
                        os._exit(127)
                shown = b""
                while True:
                    try:
                        chunk = os.read(fd, 65536)
                    except OSError:
                        break
                    if not chunk:
                        break
                    shown += chunk
                os.waitpid(pid, 0)
                lines = [p.rstrip(b"\r\n") for p in shown.split(b"\r\x1b[K")][1:]
                self.assertTrue(lines)
                self.assertLessEqual(max(map(len, lines)), columns - 1, max(lines, key=len))
                self.assertTrue(any(re.search(pattern, line) for line in lines), lines[:5])

    def test_tune_range_chooses_the_grid(self):
        f = self.demo("m.wav", "--rate", self.RATE)
        self.assertEqual(run("tune", "--range", "violin", f, check=0).stdout,
                         run("tune", "--lowest", "F3", "--notes", 48, f, check=0).stdout)
        for args in (["--range", "kazoo"], ["--range", "guitar", "--lowest", "C2"], ["--range", "bass", "--fmin", 40]):
            with self.subTest(args=args):
                r = run("tune", *args, f)
                self.assertEqual(r.returncode, USAGE)
                self.assertIn(b"--range", r.stderr)


def unread_bytes(pipe):
    """Bytes written to a pipe and not yet read by the other end."""
    return struct.unpack("i", fcntl.ioctl(pipe.fileno(), termios.FIONREAD, b"\0\0\0\0"))[0]


class LiveInterrupts(Workspace):
    """A live stream of unknown length written to a file can only be ended by
    a signal: the file then holds what was final before it, complete and
    readable, under its name; the process ends by the signal."""

    RATE, samples, stream_header = LivePipes.RATE, LivePipes.samples, LivePipes.stream_header

    def test_interrupt_keeps_the_final_rows(self):
        one = self.demo("m.wav", "--rate", self.RATE)
        channels, width, data = self.samples(one)
        long_file = self.path("long.wav")
        with wave.open(long_file, "wb") as w:
            w.setnchannels(channels)
            w.setsampwidth(width)
            w.setframerate(self.RATE)
            w.writeframes(data * 4)
        try:
            import mido
        except ImportError:
            mido = None
        cases = [  # command, output, signal, what the message counts
            (["pitch"], "take.csv", signal.SIGINT, "rows"),
            (["notes"], "take.mid", signal.SIGTERM, "notes"),
            (["notes"], "take.json", signal.SIGHUP, "notes"),
            (["tune"], "take.txt", signal.SIGINT, "lines"),
        ]
        for command, name, sig, unit in cases:
            with self.subTest(command=command, output=name):
                out = self.path(name)
                whole = self.path("whole." + name.split(".")[1])
                run(*command, "-q", long_file, "-o", whole, check=0)
                proc = subprocess.Popen([MORVIK, *command, "-", "-o", out], stdin=subprocess.PIPE,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                try:
                    # Three of the four melodies, paced; then, once the tool has
                    # read them all, the signal, with the last one held back.
                    proc.stdin.write(self.stream_header(channels, width))
                    fed = data * 3
                    for at in range(0, len(fed), 4000):
                        proc.stdin.write(fed[at:at + 4000])
                        proc.stdin.flush()
                    deadline = time.monotonic() + 60
                    while unread_bytes(proc.stdin) and time.monotonic() < deadline:
                        time.sleep(0.02)
                    self.assertEqual(unread_bytes(proc.stdin), 0, "the tool did not read its input")
                    self.assertFalse(os.path.exists(out))
                    proc.send_signal(sig)
                    err = proc.stderr.read().decode()
                    proc.wait(timeout=60)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                    proc.stdin.close()
                    proc.stderr.close()
                self.assertEqual(proc.returncode, -sig, err)
                self.assertRegex(err, r"^morvik: -: interrupted by %s: %s keeps the \d+ %s final by then \(the frames "
                                 r"before \d+\.\d{3} s\)\n$" % (sig.name, re.escape(out), unit))
                self.assertEqual(self.leftovers(), [])
                kept_count = int(re.search(r"keeps the (\d+)", err).group(1))
                melody_seconds = len(data) / width / self.RATE
                if name.endswith(".csv"):
                    with open(out) as f, open(whole) as g:
                        kept, full = list(csv.reader(f)), list(csv.reader(g))
                    self.assertEqual(kept[0], full[0])
                    rows = kept[1:]
                    self.assertEqual(len(rows), kept_count)
                    # Two melodies at least are final after three (the
                    # analysis waits about 3.5 s for a row), each as the file's.
                    self.assertGreater(float(rows[-1][0]), 2 * melody_seconds)
                    self.assertEqual(rows, full[1:1 + len(rows)])
                elif name.endswith(".json"):
                    with open(out) as f, open(whole) as g:
                        kept, full = json.load(f), json.load(g)
                    self.assertEqual(kept["note_count"], len(kept["notes"]))
                    self.assertEqual(len(kept["notes"]), kept_count)
                    self.assertGreaterEqual(kept_count, 16)
                    self.assertEqual(kept["notes"], full["notes"][:kept_count])
                    self.assertLess(kept["frame_count"], full["frame_count"])
                elif name.endswith(".mid"):
                    kept, full = read_midi(out), read_midi(whole)  # each ends with its end of track
                    self.assertGreaterEqual(len(kept), 16)
                    self.assertEqual(len(kept), kept_count)
                    self.assertEqual(kept, full[:len(kept)])
                    if mido:
                        track = mido.MidiFile(out).tracks[0]
                        self.assertEqual(track[-1].type, "end_of_track")
                        self.assertEqual(sum(m.type == "note_on" and m.velocity > 0 for m in track), kept_count)
                else:
                    with open(out) as f, open(whole) as g:
                        kept, full = f.read().splitlines(), g.read().splitlines()
                    self.assertEqual(len(kept), kept_count)
                    self.assertGreater(len(kept), 2 * melody_seconds * 100)
                    self.assertEqual(kept, full[:len(kept)])
        # A stream whose header gives its length is bounded: today's rule,
        # nothing under the final name when interrupted.
        out = self.path("bounded.csv")
        proc = subprocess.Popen([MORVIK, "pitch", "-", "-o", out], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        proc.stdin.write(self.stream_header(channels, width, 1, len(data) * 4) + data)
        proc.stdin.flush()
        deadline = time.monotonic() + 60
        while unread_bytes(proc.stdin) and time.monotonic() < deadline:
            time.sleep(0.02)
        proc.send_signal(signal.SIGINT)
        proc.wait(timeout=60)
        proc.stdin.close()
        proc.stderr.close()
        self.assertEqual(proc.returncode, -signal.SIGINT)
        self.assertFalse(os.path.exists(out))
        self.assertEqual(self.leftovers(), [])


class AwkwardNames(Workspace):
    """File names with quotes, tabs, newlines and bytes that are not UTF-8,
    through every output format: outputs are valid, messages one line."""

    NAME = b"q\"uo'te\tt\nn\xff\xfe\x80"

    def test_every_format(self):
        base = os.fsencode(self.dir) + b"/" + self.NAME
        source = base + b".wav"
        run("demo", source, "--rate", 8000, check=0)
        shown = self.NAME.decode("utf-8", errors="replace")
        escaped = "q\"uo'te\\tt\\nn\\xFF\\xFE\\x80"
        # JSON: valid UTF-8, the name with U+FFFD for each byte that is not.
        doc = json.loads(run("pitch", source, "--format", "json", check=0).stdout.decode("utf-8"))
        self.assertEqual(doc["file"], os.fsdecode(self.dir) + "/" + shown + ".wav")
        rows = read_csv(run("pitch", source, check=0).stdout)
        self.assertEqual(read_csv(run("pitch", source, "--format", "tsv", check=0).stdout, "\t"), rows)
        # One output per input, beside it and in a directory, in every format.
        other = self.demo("other.wav", "--rate", 8000)
        run("pitch", source, other, check=0)
        with open(base + b".pitch.csv", "rb") as f:
            self.assertEqual(read_csv(f.read()), rows)
        outdir = self.path("out")
        for command, fmt in (("pitch", "csv"), ("pitch", "tsv"), ("pitch", "json"), ("spectrum", "csv"),
                             ("spectrum", "npy"), ("spectrum", "npz")):
            with self.subTest(fmt=fmt):
                run(command, source, other, "-o", outdir, "--format", fmt, check=0)
                out = os.fsencode(outdir) + b"/" + self.NAME + b"." + fmt.encode()
                self.assertTrue(os.path.exists(out))
                if fmt == "json":
                    with open(out, "rb") as f:
                        self.assertEqual(json.loads(f.read().decode("utf-8"))["file"], doc["file"])
        for ext in (b"png", b"svg"):
            picture = base + b"." + ext
            run("plot", source, "-o", picture, check=0)
            if ext == b"png":
                png_header(picture)
            else:
                ET.parse(picture)
        info = run("info", source, check=0).stdout.decode("utf-8", errors="replace")
        self.assertIn("file:          %s/%s.wav\n" % (self.dir, escaped), info)
        # A message names the file on one line.
        r = run("pitch", base + b".missing.wav")
        self.assertEqual(r.returncode, FILE_FAILED)
        self.assertEqual(r.stderr.decode("utf-8").splitlines(),
                         ["morvik: %s/%s.missing.wav: cannot read: No such file or directory" % (self.dir, escaped)])
        # tune names it the same way: an escape sequence in a name is shown, never sent to the terminal.
        r = run("tune", base + b"\x1b[2J.missing.wav")
        self.assertEqual(r.returncode, FILE_FAILED)
        self.assertEqual(r.stderr.decode("utf-8").splitlines(),
                         ["morvik: %s/%s\\x1B[2J.missing.wav: cannot read: No such file or directory" % (self.dir, escaped)])
        self.assertEqual(self.leftovers(), [])


class NewOutputs(Workspace):
    """The JSON header's settings, the .npz arrays, and the plot's size."""

    def setUp(self):
        super().setUp()
        self.file = self.demo("melody.wav", "--rate", 8000, "--channels", 2)

    def test_json_header_has_version_and_settings(self):
        doc = json.loads(run("pitch", self.file, "--format", "json", "--lowest", "A1", "--notes", "30", "--bins", "3",
                             "--ref", "415", "--channel", "side", "--level-window", "20ms", "--hop", "80samples",
                             "--start", "1", "--end", "2", check=0).stdout)
        expected = {"version": VERSION, "library_version": VERSION_NUMBER, "sample_rate": 8000, "channels": 2, "channel": "side",
                    "hop_samples": 80, "hop_s": 0.01, "start_s": 1.0, "end_s": 2.0, "lowest_note": 33,
                    "grid_notes": 30, "bins_per_note": 3, "ref_hz": 415.0, "level_window": {"samples": 160},
                    "frame_count": 100}
        self.assertEqual({k: doc[k] for k in expected}, expected)
        self.assertEqual(list(doc)[:2], ["version", "library_version"])
        self.assertEqual(list(doc)[-1], "frames")
        self.assertEqual(json.loads(run("pitch", self.file, "--format", "json", check=0).stdout)["level_window"],
                         {"per_second": 100})

    def test_npz_holds_spectrum_times_and_bin_notes(self):
        args = ("--lowest", "C3", "--notes", "12", "--bins", "3", "--hop", "25ms")
        npy, npz = self.path("s.npy"), self.path("s.npz")
        run("spectrum", self.file, *args, "-o", npy, check=0)
        run("spectrum", self.file, *args, "-o", npz, check=0)
        rows = read_csv(run("spectrum", self.file, *args, check=0).stdout)
        with zipfile.ZipFile(npz) as z:
            self.assertIsNone(z.testzip())
            self.assertEqual(sorted(z.namelist()), ["bin_notes.npy", "spectrum.npy", "times.npy"])
            members = {}
            for name in z.namelist():
                member = self.path("member-" + name)
                with open(member, "wb") as f:
                    f.write(z.read(name))
                members[name] = read_npy(member)
        with open(npy, "rb") as f:
            self.assertEqual(z.read("spectrum.npy") if False else f.read(), zipfile.ZipFile(npz).read("spectrum.npy"))
        meta, data = members["times.npy"]
        self.assertEqual(meta["descr"], "<f8")
        times = struct.unpack("<%dd" % (len(data) // 8), data)
        self.assertEqual(["%.6f" % t for t in times], [r[0] for r in rows[1:]])
        meta, data = members["bin_notes.npy"]
        notes = struct.unpack("<%dd" % (len(data) // 8), data)
        self.assertEqual([float(n) for n in rows[0][1:]], [round(n, 3) for n in notes])
        # Written without seeking: to a pipe as well.
        piped = run("spectrum", self.file, *args, "--format", "npz", "-o", "-", check=0).stdout
        with open(npz, "rb") as f:
            self.assertEqual(piped, f.read())

    def test_plot_size_and_long_files(self):
        png = self.path("p.png")
        run("plot", self.file, "-o", png, "--width", "1200", "--height", "700", "--db-range", "90", check=0)
        self.assertEqual(png_header(png)[:2], (1200, 700))
        # 4450 frames: more than the widest automatic picture has columns.
        r = run("plot", self.file, "-o", png, "--hop", "8samples", check=0)
        self.assertIn("the plot is 4000 pixels wide: 4450 frames share its columns (--width up to 10000 for more)",
                      r.stderr.decode())
        self.assertEqual(png_header(png)[0], 64 + 4000 + 160)
        r = run("plot", self.file, "-o", png, "--hop", "8samples", "--width", "5000", check=0)
        self.assertNotIn(b"share its columns", r.stderr)
        self.assertEqual(png_header(png)[0], 5000)


def help_commands_and_options():
    """The commands `morvik --help` lists, each with the options its own
    --help lists (short and long forms)."""
    top = run("--help", check=0).stdout.decode()
    section = top.split("\nSubcommands:\n", 1)[1].split("\n\n", 1)[0]
    commands = [m.group(1) for m in re.finditer(r"^  ([a-z][a-z0-9-]*)(?: |$)", section, re.M)]
    options = {}
    for command in commands:
        text = run(command, "--help", check=0).stdout.decode()
        found = []
        for m in re.finditer(r"^  (-[A-Za-z0-9])?,?(--[A-Za-z0-9][A-Za-z0-9-]*)?", text, re.M):
            found += [form for form in m.groups() if form]
        options[command] = found
    return commands, options


class Completion(unittest.TestCase):
    """The bash completion offers the commands, each command's options and
    the words an option takes; it and the man page, both made at build time,
    cover every command and option that the help lists."""

    SCRIPT = os.environ.get("MORVIK_COMPLETION", "morvik-completion.bash")
    MAN_PAGE = os.environ.get("MORVIK_MAN_PAGE", "")

    def complete(self, *words):
        line = "source %s; COMP_WORDS=(%s); COMP_CWORD=%d; _morvik; printf '%%s\\n' \"${COMPREPLY[@]}\"" % (
            self.SCRIPT, " ".join("'%s'" % w for w in words), len(words) - 1)
        r = subprocess.run(["bash", "-c", line], capture_output=True, check=True)
        return sorted(filter(None, r.stdout.decode().splitlines()))

    def test_words(self):
        self.assertEqual(self.complete("morvik", "p"), ["pitch", "plot"])
        self.assertEqual(self.complete("morvik", "notes", "--format", "l"), ["labels"])
        self.assertEqual(self.complete("morvik", "view", "--no"), ["--no-audio", "--notes"])
        self.assertEqual(self.complete("morvik", "spectrum", "x.wav", "--format", ""), ["csv", "npy", "npz"])
        self.assertEqual(self.complete("morvik", "pitch", "--ch"), ["--channel"])
        self.assertEqual(self.complete("morvik", "plot", "--w"), ["--width"])
        self.assertEqual(self.complete("morvik", "pitch", "--channel", "s"), ["side"])

    def test_help_is_covered(self):
        commands, options = help_commands_and_options()
        self.assertGreaterEqual(set(commands), {"pitch", "notes", "tune", "demo"})
        self.assertEqual(self.complete("morvik", ""), sorted(commands + ["--help", "--version"]))
        man = None
        if os.path.exists(self.MAN_PAGE):
            with open(self.MAN_PAGE, encoding="utf-8") as f:
                man = f.read().replace("\\-", "-")
        for command in commands:
            with self.subTest(command=command):
                offered = self.complete("morvik", command, "-")
                wanted = [o for o in options[command] if o != "-h"]
                self.assertEqual([o for o in wanted if o not in offered], [])
                if man is not None:
                    self.assertIn('.SS "morvik %s"' % command, man)
                    self.assertEqual([o for o in wanted if o not in man], [])


class ChunkedAgainstWhole(Workspace):
    """Chunks of 1, 7 or 64 frames on many threads give exactly the output of
    one chunk holding every frame (one library call over the whole file), for
    several grids and hops, frames at both ends included."""

    CASES = [  # grid and hop, command, output
        (("--lowest", "C1", "--notes", "48", "--hop", "13samples", "--level-window", "20"), "pitch", "csv"),
        (("--lowest", "A2", "--notes", "30", "--bins", "5", "--hop", "10ms", "--level-window", "3000samples"),
         "spectrum", "npy"),
        (("--lowest", "60", "--notes", "24", "--bins", "4", "--hop", "4.3ms", "--channel", "side"), "pitch", "json"),
        (("--lowest", "C2", "--notes", "60", "--bins", "3", "--hop", "7ms"), "notes", "csv"),
    ]

    def test_long_file_default_chunks(self):
        # A file long enough for chunks longer than two seconds (eight per
        # worker): the default chunks on one and two threads, and chunks
        # of 1000 frames written by many workers, against one call.
        demo = self.demo("short.wav", "--rate", 8000)
        with wave.open(demo) as w:
            params, frames = w.getparams(), w.readframes(w.getnframes())
        f = self.path("long.wav")
        with wave.open(f, "wb") as w:
            w.setparams(params)
            while w.tell() < 8000 * 50:
                w.writeframes(frames)
        info = run("info", f, "--threads", "1", check=0).stdout.decode()
        self.assertIn(" of up to 500 frames", info)  # five seconds of 10 ms hops
        whole = self.path("whole.csv")
        run("pitch", f, "--chunk-frames", "100000000", "--threads", "1", "-o", whole, check=0)
        with open(whole, "rb") as h:
            expected = h.read()
        for options in (("--threads", "1"), ("--threads", "2"), ("--chunk-frames", "1000", "--threads", "15")):
            out = self.path("chunked.csv")
            run("pitch", f, *options, "-o", out, check=0)
            with open(out, "rb") as h:
                self.assertTrue(h.read() == expected, "%s differs" % (options,))

    def test_file_bytes_read_by_the_workers(self):
        # 8- and 16-bit WAV samples are read by each chunk's worker straight
        # from the file; the same samples in AIFF are decoded in order by the
        # reading thread. Small chunks on many threads, every channel choice.
        for bits, channels in (("16", 1), ("8", 2), ("16", 2)):
            wav = self.demo("d%s%d.wav" % (bits, channels), "--bits", bits, "--channels", channels, "--rate", 8000)
            aiff = self.demo("d%s%d.aiff" % (bits, channels), "--bits", bits, "--channels", channels,
                             "--rate", 8000)
            for options in (("--chunk-frames", "7", "--threads", "8"), ("--start", "1.3", "--threads", "3"),
                            ("--channel", "side" if channels == 2 else "mix", "--chunk-frames", "100")):
                with self.subTest(bits=bits, channels=channels, options=options):
                    outputs = [run("pitch", f, *options, check=0).stdout for f in (wav, aiff)]
                    self.assertGreater(len(outputs[0].splitlines()), 300)
                    self.assertTrue(outputs[0] == outputs[1], "the WAV read by the workers differs")

    def test_identical_outputs(self):
        f = self.demo("stereo.wav", "--channels", "2", "--rate", 8000)
        for grid, command, ext in self.CASES:
            with self.subTest(grid=grid, command=command):
                whole = self.path("whole." + ext)
                run(command, f, *grid, "--chunk-frames", "100000000", "--threads", "1", "-o", whole, check=0)
                with open(whole, "rb") as h:
                    expected = h.read()
                for chunk in ("1", "7", "0"):
                    out = self.path("chunk%s.%s" % (chunk, ext))
                    run(command, f, *grid, "--chunk-frames", chunk, "--threads", "8", "-o", out, check=0)
                    with open(out, "rb") as h:
                        self.assertTrue(h.read() == expected, "chunks of %s frames differ" % chunk)
                if command == "pitch":
                    # The voicing is part of what must agree: both decisions occur.
                    if ext == "json":
                        decisions = {str(f["voiced"]) for f in json.loads(expected)["frames"]}
                    else:
                        decisions = {r[6] for r in read_csv(expected)[1:]}
                    self.assertEqual(decisions, {"0", "1"})
                if ext == "json":
                    # The first frame is at the start, the last within a hop of the end.
                    frames = json.loads(expected)["frames"]
                    self.assertEqual(frames[0]["time_s"], 0.0)
                    self.assertGreater(frames[-1]["time_s"], 4.45 - 0.0043)


def read_midi(path):
    """(onset ms, offset ms, key, velocity) of every note of a format-0 MIDI
    file whose ticks are milliseconds: 500 per quarter at tempo 500000 us."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"MThd"
    length, fmt, tracks, division = struct.unpack(">IHHH", data[4:14])
    assert (length, fmt, tracks, division) == (6, 0, 1, 500)
    assert data[14:18] == b"MTrk"
    (size,) = struct.unpack(">I", data[18:22])
    body, i, now, tempo = data[22:22 + size], 0, 0, None
    assert len(body) == size
    started, notes = {}, []
    while i < len(body):
        delta = 0
        while True:
            b = body[i]; i += 1
            delta = (delta << 7) | (b & 0x7f)
            if b < 0x80:
                break
        now += delta
        status = body[i]; i += 1
        if status == 0xff:
            kind, n = body[i], body[i + 1]; i += 2
            if kind == 0x51:
                tempo = int.from_bytes(body[i:i + n], "big")
            i += n
            if kind == 0x2f:
                break
        elif status & 0xf0 == 0x90 and body[i + 1] > 0:
            started[body[i]] = (now, body[i + 1]); i += 2
        elif status & 0xf0 in (0x80, 0x90):
            on, velocity = started.pop(body[i]); i += 2
            notes.append((on, now, body[i - 2], velocity))
        else:
            raise AssertionError("unexpected status %#x" % status)
    assert tempo == 500000 and i == len(body) and not started
    return sorted(notes)


class Notes(Workspace):
    """morvik notes: the demo melody's notes, the formats agreeing with each
    other, the MIDI file read back equal to the CSV."""

    def setUp(self):
        super().setUp()
        self.file = self.demo("melody.wav")

    def test_demo_melody_notes(self):
        rows = read_csv(run("notes", self.file, check=0).stdout)
        self.assertEqual(rows[0], ["onset_s", "offset_s", "note", "name", "cent", "velocity"])
        played, t = [], 0.0
        for note, length in MELODY:
            if note is not None:
                played.append((t, t + length, note))
            t += length
        self.assertEqual([int(r[2]) for r in rows[1:]], [n for _, _, n in played])
        for row, (on, off, note) in zip(rows[1:], played):
            self.assertAlmostEqual(float(row[0]), on, delta=0.04)
            self.assertLess(float(row[0]), float(row[1]))
            self.assertAlmostEqual(int(row[4]), note * 100, delta=15)
            self.assertTrue(1 <= int(row[5]) <= 127)
        self.assertEqual(rows[1][3], "C4")

    def test_formats_agree_and_midi_reads_back(self):
        rows = read_csv(run("notes", self.file, check=0).stdout)[1:]
        tsv = read_csv(run("notes", self.file, "--format", "tsv", check=0).stdout, "\t")[1:]
        self.assertEqual(rows, tsv)
        doc = json.loads(run("notes", self.file, "--format", "json", check=0).stdout)
        self.assertEqual(doc["note_count"], len(rows))
        self.assertEqual([[n["onset_s"], n["offset_s"], n["note"], n["name"], n["cent"], n["velocity"]]
                          for n in doc["notes"]],
                         [[float(r[0]), float(r[1]), int(r[2]), r[3], int(r[4]), int(r[5])] for r in rows])
        labels = self.path("labels.txt")
        run("notes", self.file, "-o", labels, "--format", "labels", check=0)
        with open(labels) as f:
            self.assertEqual([line.split("\t") for line in f.read().splitlines()],
                             [[r[0], r[1], r[3]] for r in rows])
        midi = self.path("melody.mid")
        self.assertEqual(run("notes", self.file, "-o", midi, check=0).stdout, b"")
        expected = [(int(float(r[0]) * 1000 + 0.5), int(float(r[1]) * 1000 + 0.5), int(r[2]), int(r[5]))
                    for r in rows]
        self.assertEqual(read_midi(midi), expected)
        self.assertEqual(self.leftovers(), [])

    def test_plot_with_note_boxes(self):
        plain, boxed = self.path("plain.svg"), self.path("boxed.svg")
        run("plot", self.file, "-o", plain, check=0)
        run("plot", self.file, "--note-boxes", "-o", boxed, check=0)
        with open(plain) as f, open(boxed) as g:
            a, b = f.read(), g.read()
        # Each of the eight notes adds a box drawn twice (outline and line).
        self.assertGreaterEqual(b.count("<path") - a.count("<path"), 16)

    def test_format_mistakes(self):
        r = run("notes", self.file, "--format", "npy", check=USAGE)
        self.assertIn(b"csv, tsv, json, labels or mid", r.stderr)


class ProgressDisplay(Workspace):
    """A progress bar only when stderr is a terminal, and not with --quiet."""

    def run_on_terminal(self, *args):
        master, slave = pty.openpty()
        proc = subprocess.Popen([MORVIK, *args], stdout=subprocess.DEVNULL, stderr=slave)
        os.close(slave)
        seen = b""
        while True:
            ready, _, _ = select.select([master], [], [], 30)
            if not ready:
                break
            try:
                data = os.read(master, 4096)
            except OSError:  # the terminal closed with the process
                break
            if not data:
                break
            seen += data
        proc.wait(timeout=30)
        os.close(master)
        return proc.returncode, seen

    def test_bar_counts_every_file_from_the_start(self):
        # One file at a time: the total is every file's frames from the first
        # drawing on, not only those of the files opened so far.
        f = self.demo("melody.wav", "--rate", 8000)
        inputs = []
        for i in range(6):
            inputs.append(self.path("m%d.wav" % i))
            os.symlink(f, inputs[-1])
        code, seen = self.run_on_terminal("pitch", *inputs, "--threads", "1", "-o", self.path("out"))
        self.assertEqual(code, 0)
        totals = set(re.findall(rb"\d+/(\d+) frames", seen))
        self.assertEqual(totals, {b"%d" % (6 * 445)}, seen[-300:])
        self.assertIn(b"100%%  %d/%d frames  6/6 files" % (6 * 445, 6 * 445), seen)

    def test_bar_on_a_terminal_only(self):
        f = self.demo("melody.wav", "--rate", 8000)
        args = ("pitch", f, "--threads", "2", "-o", self.path("out.csv"))
        code, seen = self.run_on_terminal(*args)
        self.assertEqual(code, 0)
        self.assertIn(b"100%  445/445 frames", seen)
        code, seen = self.run_on_terminal(*args, "--quiet")
        self.assertEqual((code, seen), (0, b""))
        self.assertEqual(run(*args, check=0).stderr, b"")


if __name__ == "__main__":
    unittest.main(verbosity=2)
