"""The page of `morvik view` in a real browser: headless Chromium driven
through the DevTools protocol (devtools_client.py). Each group writes its
pages and screenshots into MORVIK_VIEW_OUT (the build directory), opens them
from file:// and checks what the page reports in window.morvikView against
the data it carries and the tool's own pitch output.

    MORVIK=build/tools/morvik/morvik MORVIK_VIEW_OUT=build/view-test python3 view_browser_test.py Demo
"""

import base64
import json
import math
import os
import re
import struct
import subprocess
import sys
import time
import urllib.parse
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from devtools_client import Browser  # noqa: E402

MORVIK = os.environ.get("MORVIK", "morvik")
OUT = os.path.abspath(os.environ.get("MORVIK_VIEW_OUT", "view-test"))

# The demo melody: (note name, onset, offset) in seconds.
DEMO = [("C4", 0.0, 0.45), ("E4", 0.45, 0.9), ("G4", 0.9, 1.35), ("C5", 1.35, 2.05),
        ("A4", 2.55, 2.95), ("F4", 2.95, 3.35), ("D4", 3.35, 3.75), ("C4", 3.75, 4.45)]

failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def run(*args):
    result = subprocess.run([MORVIK, *args], capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError("morvik %s: %d\n%s" % (" ".join(args), result.returncode, result.stderr))
    return result


def page_data(path):
    """The JSON record and the decoded blocks of a page, as the browser gets them."""
    with open(path, encoding="utf-8") as f:
        html = f.read()
    meta = json.loads(re.search(r'<script type="application/json" id="morvik-meta">(.*?)</script>', html, re.S).group(1))
    blocks = {m.group(1): base64.b64decode(m.group(2))
              for m in re.finditer(r'<script type="application/octet-stream" id="morvik-([a-z]+)">([^<]*)</script>', html)}
    return html, meta, blocks


def file_url(path):
    return "file://" + urllib.parse.quote(path)


def open_page(browser, path):
    url = file_url(path)
    started = time.time()
    browser.open(url)
    browser.wait_for("window.morvikView && window.morvikView.ready")
    return url, time.time() - started


def view_state(browser):
    return browser.evaluate("JSON.parse(JSON.stringify(window.morvikView))")


def settle(browser):
    """Waits for two animation frames, so that a requested draw has happened."""
    browser.evaluate("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))")


def demo_group(browser):
    wav = os.path.join(OUT, "melody.wav")
    page = os.path.join(OUT, "melody.html")
    run("demo", wav, "--force")
    run("view", wav, "-o", page, "--quiet")
    html, meta, blocks = page_data(page)
    pitch_rows = json.loads(run("pitch", wav, "--format", "json").stdout)["frames"]

    url, seconds = open_page(browser, page)
    print("      page ready after %.2f s" % seconds)
    settle(browser)
    state = view_state(browser)
    check(not browser.problems(url), "opens with no exception, console error or request: %s" % browser.problems(url))

    frames = len(pitch_rows)
    voiced = sum(1 for v in blocks["voiced"] if v)
    check(state["frames"] == frames == meta["frameCount"], "frames %d = the pitch command's %d" % (state["frames"], frames))
    check(state["pitchPoints"] == voiced > 0, "pitchPoints %d = voiced frames in the data %d" % (state["pitchPoints"], voiced))
    check(state["drawnPitchPoints"] == voiced, "the whole view draws every voiced frame (%d)" % state["drawnPitchPoints"])
    check(state["notes"] == len(meta["notes"]) > 0, "notes %d = note boxes in the data" % state["notes"])
    # Every frame as the page describes it equals the pitch command's row.
    described = browser.evaluate("Array.from({length: %d}, (_, k) => morvikView.frameInfo(k))" % frames)
    mismatches = [(k, d, r) for k, (d, r) in enumerate(zip(described, pitch_rows))
                  if "%.6f" % d["time"] != "%.6f" % r["time_s"] or d["name"] != r["note"] or
                  d["pitch"] != r["cent"] or "%.4f" % d["freqHz"] != "%.4f" % r["freq_hz"] or
                  d["level"] != r["level"] or d["harmonic"] != r["harmonic"] or
                  d["voiced"] != bool(r["voiced"]) or "%.3f" % d["confidence"] != "%.3f" % r["confidence"]]
    check(not mismatches, "all %d frames: time, cents, name, Hz, level, harmonic, voicing and confidence as "
          "`morvik pitch` gives them %s" % (frames, mismatches[:2]))
    names = {6900: "A4+00", 6903: "A4+03", 6897: "A4-03", 6949: "A4+49", 6950: "A#4-50", 6850: "A4-50",
             5999: "C4-01", -1: "C-1-01", -50: "C-1-50", -51: "B-2+49"}
    shown = browser.evaluate("%s.map(c => morvikView.noteWithCents(c))" % json.dumps(list(names)))
    check(shown == list(names.values()), "note names of edge cents as the tool's: %s" % shown)
    listed = json.loads(run("notes", wav, "--format", "json").stdout)["notes"]
    check([("%.6f" % n["t0"], "%.6f" % n["t1"], n["cents"], n["velocity"]) for n in meta["notes"]] ==
          [("%.6f" % n["onset_s"], "%.6f" % n["offset_s"], n["cent"], n["velocity"]) for n in listed],
          "the note boxes are the notes command's notes (%d)" % len(listed))
    for name, onset, offset in DEMO:
        middle = (onset + offset) / 2
        found = [n for n in meta["notes"] if n["t0"] <= middle <= n["t1"]]
        check(len(found) == 1 and found[0]["name"].startswith(name + "+") or
              len(found) == 1 and found[0]["name"].startswith(name + "-"),
              "one note box at %.2f s, named %s: %s" % (middle, name, [n["name"] for n in found]))
    v = state["visible"]
    check(abs(v["t0"] - (-0.005)) < 1e-9 and abs(v["t1"] - (frames * 0.01 - 0.005)) < 1e-9,
          "the whole file is visible at first: %s" % v)
    check(v["note0"] == 35.5 and v["note1"] == 95.5, "the whole grid C2..B6 is visible at first")
    check(state["audio"]["present"] and state["audio"]["ready"] and abs(state["audio"]["duration"] - 4.45) < 0.05,
          "the sound is embedded and decodes: %s" % state["audio"])
    check(meta["audioMime"] == "audio/ogg" and blocks["audio"][:4] == b"OggS", "the sound is Ogg")
    browser.screenshot(os.path.join(OUT, "view-demo.png"))
    # Scales and names: Hz beside the note names (as the PNG plot has them),
    # dB on the level strip, a word for every button, a footer saying each
    # thing once.
    check({"65.4 Hz", "262 Hz", "440 Hz", "1047 Hz"} <= set(state["hzLabels"]),
          "the frequency axis labels the Cs and As in Hz: %s" % state["hzLabels"])
    check(state["levelScale"] == ["0 dB", "\u22126 dB", "\u221220 dB"], "the level strip has a dB scale: %s"
          % state["levelScale"])
    buttons = [(n.get("name", {}).get("value", ""), n.get("ignored", False))
               for n in browser.send("Accessibility.getFullAXTree")["nodes"] if n.get("role", {}).get("value") == "button"]
    check(len(buttons) >= 3 and all(re.search(r"[A-Za-z]{3}", name) for name, ignored in buttons if not ignored),
          "every button has an accessible name in words: %s" % buttons)
    footer = browser.evaluate("document.getElementById('mv-source').textContent")
    check(footer.count("voicing and notes") == 1, "the footer names the voicing and notes once: %r" % footer)

    # Hover over C5 at 1.70 s: the frame's name and frequency as `morvik pitch` prints them.
    x = browser.evaluate("morvikView.xOfTime(1.70)")
    y = browser.evaluate("morvikView.yOfNote(72)")
    browser.mouse("mouseMoved", x, y)
    hover = view_state(browser)["hover"]
    text = browser.evaluate("document.getElementById('mv-hover').textContent")
    row = pitch_rows[hover["frame"]]
    check(abs(hover["time"] - 1.70) <= 0.006, "hover at 1.70 s reads frame %d (%.3f s)" % (hover["frame"], hover["time"]))
    check(hover["name"] == row["note"] and row["note"] in text, "hover names the frame %s as the pitch command does: %r"
          % (row["note"], text))
    check("%.2f Hz" % row["freq_hz"] in text and str(row["cent"]) + " cents" in text and
          "level %d" % row["level"] in text and "confidence" in text,
          "hover shows cents, frequency, level and confidence of the frame")
    check(hover["note"] is not None and hover["note"]["name"].startswith("C5"),
          "hover over the box at 1.70 s names the note C5: %s" % hover["note"])
    browser.screenshot(os.path.join(OUT, "view-demo-hover.png"))

    # Wheel: time zooms in around the cursor; with Shift the pitch range.
    before = view_state(browser)["visible"]
    browser.mouse("mouseWheel", x, y, deltaX=0, deltaY=-300)
    after = view_state(browser)["visible"]
    check(after["t1"] - after["t0"] < 0.9 * (before["t1"] - before["t0"]) and after["t0"] < 1.70 < after["t1"],
          "wheel zooms time in around the cursor: %s -> %s" % (before, after))
    check(after["note0"] == before["note0"] and after["note1"] == before["note1"], "plain wheel keeps the pitch range")
    browser.mouse("mouseWheel", x, y, deltaX=0, deltaY=-300, modifiers=8)
    pitched = view_state(browser)["visible"]
    check(pitched["note1"] - pitched["note0"] < after["note1"] - after["note0"] and pitched["note0"] < 72 < pitched["note1"],
          "Shift+wheel zooms pitch around the cursor: %s" % pitched)
    settle(browser)
    zoomed = view_state(browser)
    check(0 < zoomed["drawnPitchPoints"] < voiced, "a zoomed view draws the voiced frames in it (%d)" % zoomed["drawnPitchPoints"])
    browser.screenshot(os.path.join(OUT, "view-demo-zoomed.png"))

    # Drag pans; keys pan, zoom and reset.
    browser.mouse("mousePressed", x, y, button="left", buttons=1, clickCount=1)
    browser.mouse("mouseMoved", x - 200, y + 100, button="left", buttons=1)
    browser.mouse("mouseReleased", x - 200, y + 100, button="left", buttons=0, clickCount=1)
    dragged = view_state(browser)["visible"]
    check(dragged["t0"] > pitched["t0"] and dragged["note0"] > pitched["note0"] and
          abs((dragged["t1"] - dragged["t0"]) - (pitched["t1"] - pitched["t0"])) < 1e-9,
          "dragging left and down moves the view later and higher, same spans: %s" % dragged)
    browser.key("ArrowLeft", "ArrowLeft")
    keyed = view_state(browser)["visible"]
    check(keyed["t0"] < dragged["t0"], "ArrowLeft pans back in time")
    browser.key("-", "Minus", text="-")
    wider = view_state(browser)["visible"]
    check(wider["t1"] - wider["t0"] > keyed["t1"] - keyed["t0"], "- zooms time out")
    browser.key("0", "Digit0", text="0")
    check(view_state(browser)["visible"] == v, "0 shows everything again")
    check(view_state(browser)["rangeDb"] == meta["rangeDb"] == 60, "the colour scale spans 60 dB at first")
    # A bin of frame 170 between 50 and 20 dB below the loudest: lighter on a wider scale.
    rows_per_frame = meta["spectrumRows"]
    loudest = max(blocks["spectrum"])
    column = blocks["spectrum"][170 * rows_per_frame:171 * rows_per_frame]
    row = next(r for r, q in enumerate(column) if -50 < (q - loudest) / meta["bytesPerDb"] < -20)
    bin_note = meta["lowNote"] + (row + 0.5) / meta["binsPerNote"]
    at = (browser.evaluate("morvikView.xOfTime(1.70)"), browser.evaluate("morvikView.yOfNote(%r)" % bin_note))
    quiet = pixel(browser, *at)
    browser.key("]", "BracketRight", text="]")
    settle(browser)
    wider = pixel(browser, *at)
    check(view_state(browser)["rangeDb"] == 70 and sum(wider) > sum(quiet) and
          browser.evaluate("document.getElementById('mv-scale-text').textContent") == "\u221270 dB",
          "] widens the scale to 70 dB: a quiet bin gets lighter %s -> %s" % (quiet, wider))
    browser.key("[", "BracketLeft", text="[")

    # Clicking a note box plays from its onset, and the cursor follows.
    note = [n for n in meta["notes"] if n["name"].startswith("A4")][0]
    click_note(browser, note)
    start = browser.evaluate("document.getElementById('mv-audio').currentTime") + meta["audioStart"]
    check(abs(start - note["t0"]) < 0.05, "a click on the A4 box starts the sound at its onset %.3f s: %.3f s"
          % (note["t0"], start))
    playing = browser.wait_for("window.morvikView.audio.playing && "
                               "document.getElementById('mv-audio').currentTime > %r" % (note["t0"] - meta["audioStart"] + 0.1),
                               timeout=10)
    check(bool(playing), "the sound plays on")
    browser.key(" ", "Space", text=" ")
    check(browser.wait_for("!window.morvikView.audio.playing", timeout=5), "space pauses")
    check(not browser.problems(url), "no error after the interaction: %s" % browser.problems(url))


def escaping_group(browser):
    """A file name full of markup: the page stays one page and shows the name as text."""
    name = "</script><script>window.hacked=1</script><b id=bold>&amp;\u2028\u2029\"'@@DATA@@.wav"
    wav = os.path.join(OUT, name.replace("/", "_"))
    page = os.path.join(OUT, "escaping.html")
    run("demo", wav, "--force")
    run("view", wav, "-o", page, "--quiet", "--no-audio")
    html, meta, _ = page_data(page)
    check(meta["file"] == wav and meta["audioMime"] == "", "the record holds the file name exactly, and no sound")
    check(html.count("</script") == html.count("<script"), "every <script> closes once; none from the name")
    url, _ = open_page(browser, page)
    state = view_state(browser)
    check(state["file"] == wav, "morvikView.file is the name as given")
    check(browser.evaluate("window.hacked === undefined && !document.getElementById('bold')"),
          "nothing in the name runs or becomes an element")
    title = browser.evaluate("document.title")
    check(title == re.sub(r"[ \t\n\r\f]+", " ", meta["title"]).strip() and title.startswith(os.path.basename(wav)),
          "the title shows the name as text: %r" % title)
    check(browser.evaluate("document.getElementById('mv-title').textContent") == meta["title"], "the bar shows the title")
    check(not state["audio"]["present"] and browser.evaluate("document.getElementById('mv-play').disabled"),
          "without sound the play button stays off")
    check(not browser.problems(url), "no exception, console error or request: %s" % browser.problems(url))


def click_note(browser, note):
    x = browser.evaluate("morvikView.xOfTime(%r)" % ((note["t0"] + note["t1"]) / 2))
    y = browser.evaluate("morvikView.yOfNote(%r)" % (note["cents"] / 100))
    browser.mouse("mouseMoved", x, y)
    browser.mouse("mousePressed", x, y, button="left", buttons=1, clickCount=1)
    browser.mouse("mouseReleased", x, y, button="left", buttons=0, clickCount=1)


def range_group(browser):
    """--start/--end: the frames, the view and the sound cover the range, and
    a note plays from its own onset although the sound starts later."""
    wav = os.path.join(OUT, "range.wav")
    page = os.path.join(OUT, "range.html")
    run("demo", wav, "--force", "--channels", "2")
    run("view", wav, "-o", page, "--quiet", "--start", "1.0", "--end", "3.0", "--channel", "left")
    _, meta, _ = page_data(page)
    rows = json.loads(run("pitch", wav, "--format", "json", "--start", "1.0", "--end", "3.0",
                           "--channel", "left").stdout)["frames"]
    url, _ = open_page(browser, page)
    browser.wait_for("morvikView.audio.ready", timeout=10)
    state = view_state(browser)
    check(state["frames"] == len(rows) == 200, "frames of 1.0 to 3.0 s: %d" % state["frames"])
    check(abs(state["visible"]["t0"] - 0.995) < 1e-9 and abs(state["visible"]["t1"] - 2.995) < 1e-9,
          "the view spans the range's frames: %s" % state["visible"])
    check(meta["audioStart"] == 1.0 and abs(state["audio"]["duration"] - 2.0) < 0.03,
          "the sound holds the range only (%.3f s from %.3f s)" % (state["audio"]["duration"], meta["audioStart"]))
    first = browser.evaluate("morvikView.frameInfo(0)")
    check("%.6f" % first["time"] == "%.6f" % rows[0]["time_s"] and first["name"] == rows[0]["note"],
          "frame 0 is the pitch command's first row of the range")
    note = [n for n in meta["notes"] if n["name"].startswith("A4")][0]
    click_note(browser, note)
    start = browser.evaluate("document.getElementById('mv-audio').currentTime") + meta["audioStart"]
    check(abs(start - note["t0"]) < 0.05, "the A4 box plays from its onset %.3f s: %.3f s" % (note["t0"], start))
    browser.key(" ", "Space", text=" ")
    check(not browser.problems(url), "no exception, console error or request: %s" % browser.problems(url))

    # A sound at 1000 Hz: Vorbis holds it, the browser has no decoder for it;
    # the page says so instead of offering a play button that does nothing.
    wav = os.path.join(OUT, "low-rate.wav")
    page = os.path.join(OUT, "low-rate.html")
    run("demo", wav, "--force", "--rate", "1000")
    run("view", wav, "-o", page, "--quiet", "--notes", "36")  # every bin below 500 Hz
    url, _ = open_page(browser, page)
    error = browser.wait_for("morvikView.audio.error || morvikView.audio.ready", timeout=10)
    if error is True:
        print("      this browser plays Vorbis at 1000 Hz")
    else:
        check(browser.evaluate("document.getElementById('mv-play').disabled") and
              "cannot play" in browser.evaluate("document.getElementById('mv-clock').textContent"),
              "a sound the browser cannot decode leaves play off and says so (%s)" % error)
    check(not browser.problems(url), "no exception, console error or request: %s" % browser.problems(url))


def pixel(browser, x, y):
    """The drawn colour at viewport point (x, y), copied to a canvas of its own
    (reading the page's canvas directly would make the browser warn)."""
    return browser.evaluate(
        "(() => { const c = document.getElementById('mv-canvas'), b = c.getBoundingClientRect();"
        " const r = c.width / b.width, t = document.createElement('canvas');"
        " t.width = t.height = 1; const tc = t.getContext('2d', {willReadFrequently: true});"
        " tc.drawImage(c, Math.floor((%r - b.left) * r), Math.floor((%r - b.top) * r), 1, 1, 0, 0, 1, 1);"
        " return Array.from(tc.getImageData(0, 0, 1, 1).data).slice(0, 3); })()" % (x, y))


def long_group(browser):
    """Five minutes of silence at a 1 ms hop (spectrum columns of two frames)
    with a 30 ms tone of A4 at 150 s: the whole view, 300 000 frames on about
    1200 pixels, still shows the tone, and so does every zoom towards it."""
    wav = os.path.join(OUT, "long.wav")
    page = os.path.join(OUT, "long.html")
    rate = 8000
    samples = bytearray(2 * rate * 300)
    at = 150 * rate
    for i in range(int(0.03 * rate)):
        struct.pack_into("<h", samples, 2 * (at + i), int(12000 * math.sin(2 * math.pi * 440 * i / rate)))
    with wave.open(wav, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(samples))
    run("view", wav, "-o", page, "--quiet", "--no-audio", "--hop", "1ms")
    _, meta, _ = page_data(page)
    check(meta["spectrumStep"] == 2 and meta["frameCount"] == 300000, "columns of two frames for 300 000 frames")
    url, seconds = open_page(browser, page)
    print("      page of %.1f MB ready after %.2f s" % (os.path.getsize(page) / 1e6, seconds))
    settle(browser)
    darkest = pixel(browser, browser.evaluate("morvikView.xOfTime(75)"), browser.evaluate("morvikView.yOfNote(69)"))
    check(darkest == [0, 0, 5], "silence is the darkest colour: %s" % darkest)
    for zoom in range(6):
        x = browser.evaluate("morvikView.xOfTime(150.015)")
        y = browser.evaluate("morvikView.yOfNote(69)")
        colour = pixel(browser, x, y)
        span = view_state(browser)["visible"]
        check(sum(colour) > 200, "the tone shows at 150 s in a view of %.2f s: %s" % (span["t1"] - span["t0"], colour))
        browser.mouse("mouseWheel", x, y, deltaX=0, deltaY=-900)
        settle(browser)
    check(not browser.problems(url), "no exception, console error or request: %s" % browser.problems(url))
    browser.screenshot(os.path.join(OUT, "view-long.png"))


def chunks_group(_):
    """Voicing and notes are fed chunk by chunk, each range voiced once the
    frames after it are in: pages from chunks of 37 frames, 1000 frames and
    one chunk are the same byte for byte (no browser needed)."""
    # A loud tone, 8 s of a tone 50 dB quieter, a loud one again: the quiet
    # frames within 3 s of a loud one are unvoiced, the others voiced, so
    # the voicing of a range depends on frames seconds before and after it.
    wav = os.path.join(OUT, "chunks.wav")
    rate = 16000
    samples = bytearray()
    for seconds, hz, amplitude in ((1.0, 440.0, 16000), (8.0, 330.0, 50), (1.0, 523.25, 16000)):
        for i in range(int(seconds * rate)):
            value = amplitude * (math.sin(2 * math.pi * hz * i / rate) + 0.5 * math.sin(4 * math.pi * hz * i / rate))
            samples += struct.pack("<h", int(value / 1.5))
    with wave.open(wav, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(samples))
    pages = []
    for frames in ("37", "1000", "100000"):
        page = os.path.join(OUT, "chunks-%s.html" % frames)
        run("view", wav, "-o", page, "--quiet", "--no-audio", "--chunk-frames", frames)
        with open(page, "rb") as f:
            pages.append(f.read())
    _, meta, blocks = page_data(os.path.join(OUT, "chunks-37.html"))
    voiced = blocks["voiced"]
    check(len(meta["notes"]) > 0 and voiced[50] and not voiced[250] and voiced[500] and not voiced[750]
          and voiced[950], "loud tones voiced, the quiet one only beyond 3 s of them")
    check(pages[0] == pages[1] == pages[2], "chunks of 37, 1000 and all frames give the same page")
    page = os.path.join(OUT, "chunks-range.html")
    run("view", wav, "-o", page, "--quiet", "--no-audio", "--db-range", "90")
    check(page_data(page)[1]["rangeDb"] == 90, "--db-range 90 reaches the page")
    refused = subprocess.run([MORVIK, "view", wav, "-o", page + "2.html", "--db-range", "5"], capture_output=True, text=True)
    check(refused.returncode == 2 and "--db-range" in refused.stderr and not os.path.exists(page + "2.html"),
          "--db-range 5 is a usage error: %s" % refused.stderr.strip())
    # --voicing-threshold reaches the page as it reaches morvik pitch.
    page = os.path.join(OUT, "chunks-threshold.html")
    run("view", wav, "-o", page, "--quiet", "--no-audio", "--voicing-threshold", "0.97")
    _, meta, blocks = page_data(page)
    rows = json.loads(run("pitch", wav, "--format", "json", "--voicing-threshold", "0.97").stdout)["frames"]
    strict = [1 if v else 0 for v in blocks["voiced"]]
    check(meta["voicingThreshold"] == 0.97 and strict == [r["voiced"] for r in rows] and sum(strict) < sum(voiced),
          "--voicing-threshold 0.97: the page's voiced frames are the pitch command's (%d of %d)"
          % (sum(strict), len(strict)))


def write_float_wav(source, path):
    """The 16-bit WAV source as 32-bit float samples (format 3), x / 32768,
    with a few samples at and beyond full scale, where the conversion clips."""
    with wave.open(source, "rb") as w:
        channels, rate = w.getnchannels(), w.getframerate()
        ints = struct.unpack("<%dh" % (w.getnframes() * channels), w.readframes(w.getnframes()))
    floats = [x / 32768.0 for x in ints]
    floats[100:104] = [1.0, -1.0, 1.5, -2.0]
    data = struct.pack("<%df" % len(floats), *floats)
    fmt = struct.pack("<HHIIHH", 3, channels, rate, rate * channels * 4, channels * 4, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data)


def write_three_channel_wav(source, path):
    """The 16-bit mono WAV source as three channels: itself, minus a third
    of it and half of it, so that the mix truncates toward zero."""
    with wave.open(source, "rb") as w:
        rate = w.getframerate()
        ints = struct.unpack("<%dh" % w.getnframes(), w.readframes(w.getnframes()))
    frames = [(x, -x // 3, x // 2) for x in ints]
    with wave.open(path, "wb") as w:
        w.setnchannels(3)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<3h", *f) for f in frames))


def frame_mismatches(browser, rows):
    described = browser.evaluate("Array.from({length: %d}, (_, k) => morvikView.frameInfo(k))" % len(rows))
    return [(k, d, r) for k, (d, r) in enumerate(zip(described, rows))
            if "%.6f" % d["time"] != "%.6f" % r["time_s"] or d["name"] != r["note"] or
            d["pitch"] != r["cent"] or "%.4f" % d["freqHz"] != "%.4f" % r["freq_hz"] or
            d["level"] != r["level"] or d["harmonic"] != r["harmonic"] or
            d["voiced"] != bool(r["voiced"]) or "%.3f" % d["confidence"] != "%.3f" % r["confidence"]]


def wasm_group(browser):
    """The page analyses a file itself with the library compiled to
    WebAssembly: the demo melody given to the page's file input comes out
    frame by frame and note by note as the native tool gives it."""
    wav = os.path.join(OUT, "wasm-melody.wav")
    page = os.path.join(OUT, "wasm.html")
    run("demo", wav, "--force")
    run("view", wav, "-o", page, "--quiet", "--no-audio")
    _, meta, blocks = page_data(page)
    if not blocks.get("wasm"):
        print("      the tool was built without the page's WebAssembly module: nothing to check")
        return
    rows = json.loads(run("pitch", wav, "--format", "json").stdout)["frames"]
    listed = json.loads(run("notes", wav, "--format", "json").stdout)["notes"]
    url, _ = open_page(browser, page)
    check(browser.evaluate("!document.getElementById('mv-open').hidden"), "the page offers to analyse a file")
    document = browser.send("DOM.getDocument")["root"]["nodeId"]
    node = browser.send("DOM.querySelector", nodeId=document, selector="#mv-file")["nodeId"]
    browser.send("DOM.setFileInputFiles", nodeId=node, files=[wav])
    browser.wait_for("morvikView.source === 'webassembly' || morvikView.analysisError", timeout=60)
    state = view_state(browser)
    check(state["source"] == "webassembly" and not state["analysisError"],
          "the page analysed the file itself: %s %s" % (state["source"], state["analysisError"]))
    check(state["frames"] == len(rows) and state["file"] == os.path.basename(wav), "its frames: %d" % state["frames"])
    mismatches = frame_mismatches(browser, rows)
    check(not mismatches, "every frame as the native pitch command gives it %s" % mismatches[:2])
    shown = browser.evaluate("morvikView.noteList()")
    check([("%.6f" % n["t0"], "%.6f" % n["t1"], n["cents"], n["velocity"]) for n in shown] ==
          [("%.6f" % n["onset_s"], "%.6f" % n["offset_s"], n["cent"], n["velocity"]) for n in listed],
          "the notes of the native notes command (%d)" % len(listed))
    spectrum = bytes(browser.evaluate("Array.from(morvikView.spectrumBytes())"))
    check(spectrum == blocks["spectrum"], "the spectrum bytes of the native page")
    check(browser.wait_for("morvikView.audio.ready", timeout=10), "the dropped file itself plays")
    check("WebAssembly" in browser.evaluate("document.getElementById('mv-source').textContent"),
          "the page says that WebAssembly made its data")
    settle(browser)
    browser.screenshot(os.path.join(OUT, "view-wasm.png"))
    # Float samples: converted as the tool converts a float file.
    floats = os.path.join(OUT, "wasm-float.wav")
    write_float_wav(wav, floats)
    float_rows = json.loads(run("pitch", floats, "--format", "json").stdout)["frames"]
    browser.send("DOM.setFileInputFiles", nodeId=node, files=[floats])
    browser.wait_for("morvikView.file === 'wasm-float.wav' || morvikView.analysisError", timeout=60)
    mismatches = frame_mismatches(browser, float_rows)
    check(view_state(browser)["file"] == "wasm-float.wav" and not mismatches,
          "a float file's frames as the native pitch command gives them %s" % mismatches[:2])
    # Three channels: mixed as the tool mixes them.
    three = os.path.join(OUT, "wasm-three.wav")
    write_three_channel_wav(wav, three)
    three_rows = json.loads(run("pitch", three, "--channel", "mix", "--format", "json").stdout)["frames"]
    browser.send("DOM.setFileInputFiles", nodeId=node, files=[three])
    browser.wait_for("morvikView.file === 'wasm-three.wav' || morvikView.analysisError", timeout=60)
    mismatches = frame_mismatches(browser, three_rows)
    check(view_state(browser)["file"] == "wasm-three.wav" and not mismatches,
          "a three-channel file's frames as the native pitch command gives them %s" % mismatches[:2])
    # A file that is no sound: the page says why and keeps what it shows.
    junk = os.path.join(OUT, "not-a-sound.wav")
    with open(junk, "w") as f:
        f.write("RIFF? no, just text\n" * 20)
    browser.send("DOM.setFileInputFiles", nodeId=node, files=[junk])
    error = browser.wait_for("morvikView.analysisError", timeout=30)
    check(view_state(browser)["frames"] == len(three_rows) and view_state(browser)["source"] == "webassembly" and
          "cannot analyse not-a-sound.wav" in browser.evaluate("document.getElementById('mv-source').textContent"),
          "a file that is no sound: the page says why (%s) and keeps its data" % error)
    # A file whose rate cannot hold the page's grid (up to B6, 1975.5 Hz):
    # refused by the companion's settings check, as the tool refuses it.
    low = os.path.join(OUT, "wasm-2000.wav")
    run("demo", low, "--rate", "2000", "--force")
    browser.evaluate("morvikView.analysisError = null, 0")
    browser.send("DOM.setFileInputFiles", nodeId=node, files=[low])
    error = browser.wait_for("morvikView.analysisError", timeout=30)
    check(isinstance(error, str) and "highest does not fit a file at 2000 Hz" in error and
          "above half the sample rate (1000 Hz)" in error and view_state(browser)["frames"] == len(three_rows),
          "a grid above half the file's rate is refused, naming the rule (%s)" % error)
    check(not browser.problems(url), "no exception, console error or request: %s" % browser.problems(url))


def main():
    groups = {"Demo": demo_group, "Escaping": escaping_group, "Range": range_group, "Long": long_group,
              "Chunks": chunks_group, "Wasm": wasm_group}
    wanted = sys.argv[1:] or list(groups)
    os.makedirs(OUT, exist_ok=True)
    browser = None
    try:
        for name in wanted:
            print("== " + name, flush=True)
            if name != "Chunks" and browser is None:
                browser = Browser()
            groups[name](browser)
    finally:
        if browser:
            browser.close()
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
