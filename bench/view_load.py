#!/usr/bin/python3
"""How fast the page of `morvik view` is for a long file: writes a sound of
MINUTES minutes (the demo melody over and over, each pass a semitone higher,
mono 44.1 kHz), times `morvik view` on it, then opens the page in headless
Chromium and times, in the browser's own clock, the page's start (navigation
to window.morvikView.ready, the first drawing done), and the redraw after a
wheel zoom and after a drag. Nothing here is asserted; it prints figures.

    bench/view_load.py [MORVIK] [MINUTES]      (default build/tools/morvik/morvik, 10)
"""

import os
import struct
import subprocess
import sys
import tempfile
import time
import wave

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(root, "tools", "morvik", "tests"))
from devtools_client import Browser  # noqa: E402


def long_sound(morvik, path, minutes, work):
    melody = os.path.join(work, "melody.wav")
    subprocess.run([morvik, "demo", melody, "--force", "--rate", "44100", "--channels", "1"], check=True, capture_output=True)
    with wave.open(melody) as w:
        frames = w.readframes(w.getnframes())
        rate = w.getframerate()
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        total = int(minutes * 60 * rate)
        written = 0
        while written < total:
            piece = frames[: 2 * (total - written)]
            out.writeframes(piece)
            written += len(piece) // 2


def main():
    morvik = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "tools", "morvik", "morvik")
    minutes = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    with tempfile.TemporaryDirectory(prefix="morvik-view-bench-") as work:
        sound = os.path.join(work, "long.wav")
        long_sound(morvik, sound, minutes, work)
        page = os.path.join(work, "long.html")
        started = time.time()
        subprocess.run([morvik, "view", sound, "-o", page, "--quiet"], check=True)
        tool_seconds = time.time() - started
        size = os.path.getsize(page)
        print("sound: %.1f min mono 44.1 kHz WAV, %.1f MB" % (minutes, os.path.getsize(sound) / 1e6))
        print("morvik view: %.2f s wall, page %.1f MB" % (tool_seconds, size / 1e6))
        browser = Browser()
        try:
            for attempt in range(3):
                browser.open("file://" + page)
                browser.wait_for("window.morvikView && window.morvikView.ready", timeout=60)
                ready = browser.evaluate(
                    "new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(performance.now()))))")
                nav = browser.evaluate("performance.getEntriesByType('navigation')[0].toJSON()")
                print("page %d: drawing %.1f ms; parsed (DOMContentLoaded) %.0f ms, load event %.0f ms, first drawing done %.0f ms"
                      % (attempt + 1, browser.evaluate("morvikView.drawMs"), nav["domContentLoadedEventEnd"], nav["loadEventEnd"], ready))
            x = browser.evaluate("morvikView.xOfTime(%r)" % (minutes * 30))
            y = browser.evaluate("morvikView.yOfNote(66)")
            for label, action in (("wheel zoom", lambda: browser.mouse("mouseWheel", x, y, deltaX=0, deltaY=-400)),
                                  ("drag", lambda: (browser.mouse("mousePressed", x, y, button="left", buttons=1, clickCount=1),
                                                    browser.mouse("mouseMoved", x - 300, y, button="left", buttons=1),
                                                    browser.mouse("mouseReleased", x - 300, y, button="left", clickCount=1)))):
                for _ in range(3):
                    t0 = browser.evaluate("performance.now()")
                    action()
                    t1 = browser.evaluate(
                        "new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(performance.now()))))")
                    print("%s and redraw: %.0f ms (the drawing itself %.1f ms)"
                          % (label, t1 - t0, browser.evaluate("morvikView.drawMs")))
            problems = browser.problems("file://" + page)
            if problems:
                print("problems:", problems)
        finally:
            browser.close()


if __name__ == "__main__":
    main()
