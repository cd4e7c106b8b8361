"""The npm package as a user gets it: the tarball installed with npm into an
empty folder (no network, no package.json), then the cases of package_cases.js under Node's
test runner (group Node) or on a page in headless Chromium served from that
folder on 127.0.0.1 (group Browser); group Types compiles a use of every
entry against the declarations with tsc --strict. The native tool (MORVIK_NATIVE_TOOL)
writes the rows of two files the cases compare; without it that case is
skipped.

    python3 package_test.py Node|Browser|Types TARBALL WORKDIR
"""

import http.server
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
# The options of the stereo file's rows, as STEREO_OPTIONS in package_cases.js.
STEREO_ARGS = ["--channel", "side", "--hop", "5ms", "--lowest", "C3", "--notes", "48", "--bins", "3",
               "--voicing-threshold", "0.4"]


def write_float_wav(path, rate, channels):
    """A 32-bit float WAV of the given channels (lists of floats)."""
    frames = len(channels[0])
    data = struct.pack("<%df" % (frames * len(channels)), *[c[i] for i in range(frames) for c in channels])
    fmt = struct.pack("<HHIIHH", 3, len(channels), rate, rate * 4 * len(channels), 4 * len(channels), 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data)


def stereo_signal(rate):
    """Two tones a fifth apart moving in steps, the right channel half of
    another tone, a rest and a little noise-free silence at the end."""
    left, right = [], []
    melody = [(220.0, 0.5), (329.63, 0.4), (0, 0.3), (293.66, 0.6), (246.94, 0.5)]
    t = 0
    for hz, seconds in melody:
        for i in range(int(seconds * rate)):
            x = 0.0 if hz == 0 else 0.6 * math.sin(2 * math.pi * hz * t / rate) + 0.2 * math.sin(4 * math.pi * hz * t / rate)
            left.append(x)
            right.append(0.25 * math.sin(2 * math.pi * 110.0 * t / rate))
            t += 1
    return left, right


def make_fixtures(fixtures):
    os.makedirs(fixtures, exist_ok=True)
    shutil.copy(os.environ["MORVIK_GOLDEN"], os.path.join(fixtures, "golden_vectors.txt"))
    shutil.copy(os.path.join(HERE, "..", "..", "track", "tests", "refused_settings.tsv"), fixtures)
    tool = os.environ.get("MORVIK_NATIVE_TOOL")
    if not tool:
        print("MORVIK_NATIVE_TOOL not set: the case against the tool's rows is skipped")
        return
    out = lambda name: os.path.join(fixtures, name)
    run = lambda *args: subprocess.run([tool, *args, "--quiet"] if args[0] != "demo" else [tool, *args], check=True,
                                       stdout=subprocess.DEVNULL)
    run("demo", out("demo.wav"))
    run("pitch", out("demo.wav"), "-o", out("demo.pitch.csv"))
    run("notes", out("demo.wav"), "-o", out("demo.notes.csv"))
    write_float_wav(out("stereo.wav"), 32000, stereo_signal(32000))
    run("pitch", out("stereo.wav"), "-o", out("stereo.pitch.csv"), *STEREO_ARGS)
    run("notes", out("stereo.wav"), "-o", out("stereo.notes.csv"), *STEREO_ARGS)


def install(tarball, folder):
    """npm install of the tarball alone into an empty folder, offline."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    subprocess.run(["npm", "install", "--offline", "--no-audit", "--no-fund", "--ignore-scripts", tarball],
                   cwd=folder, check=True)
    # The tests beside it, ES modules in a folder of their own.
    tests = os.path.join(folder, "tests")
    os.makedirs(tests)
    with open(os.path.join(tests, "package.json"), "w") as f:
        f.write('{"type": "module"}\n')
    for name in ("package_cases.js", "package.test.js", "package_types.mts"):
        shutil.copy(os.path.join(HERE, name), tests)
    shutil.copy(os.path.join(HERE, "package_page.html"), folder)


def node_group(folder):
    env = dict(os.environ, MORVIK_FIXTURES=os.path.join(folder, "fixtures"))
    return subprocess.run(["node", "--test", "--test-reporter=spec", "package.test.js"], cwd=os.path.join(folder, "tests"),
                          env=env).returncode


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map, **{".wasm": "application/wasm",
                                                                                   ".js": "text/javascript"})

    def log_message(self, *args):
        pass


def browser_group(folder):
    sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "morvik", "tests"))
    from devtools_client import Browser, find_chromium  # noqa: E402

    if not find_chromium():
        print("chromium not found (Debian package chromium)")
        return 1
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), lambda *a: QuietHandler(*a, directory=folder))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    origin = "http://127.0.0.1:%d/" % server.server_address[1]
    browser = Browser()
    failed = []
    try:
        url = origin + "package_page.html"
        browser.open(url)
        browser.wait_for("window.packageResults", timeout=300)
        results = browser.evaluate("window.packageResults")
        for r in results:
            print(("ok    " if r["ok"] else "FAIL  ") + r["name"] + (" (%s)" % r["skipped"] if r.get("skipped") else ""))
            if not r["ok"]:
                print(r["error"])
                failed.append(r["name"])
        # The page's own requests all go to the folder: the module is no download from elsewhere.
        problems = [p for p in browser.problems(url) if not p.startswith("request: " + origin)]
        if problems:
            print("problems: %s" % problems)
            failed.append("problems")
        if not results:
            failed.append("no case ran")
    finally:
        browser.close()
        server.shutdown()
    print("%d passed, %d failed" % (len([r for r in results if r["ok"]]), len(failed)))
    return 1 if failed else 0


def types_group(folder):
    """tsc --strict over a use of the declarations (Debian: node-typescript)."""
    config = {"compilerOptions": {"strict": True, "noEmit": True, "module": "nodenext", "moduleResolution": "nodenext",
                                  "target": "es2022", "lib": ["es2022", "dom"], "types": []},
              "files": ["package_types.mts"]}
    tests = os.path.join(folder, "tests")
    with open(os.path.join(tests, "tsconfig.json"), "w") as f:
        json.dump(config, f)
    result = subprocess.run(["tsc", "-p", "."], cwd=tests)
    print("1 passed, 0 failed" if result.returncode == 0 else "0 passed, 1 failed")
    return result.returncode


def main():
    group, tarball, workdir = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    install(tarball, workdir)
    fixtures = os.path.join(workdir, "fixtures")
    make_fixtures(fixtures)
    # What the page may fetch (the file case has no fixtures without the tool).
    with open(os.path.join(fixtures, "list.txt"), "w") as f:
        f.write("\n".join(sorted(os.listdir(fixtures))) + "\n")
    if group == "Types":
        return types_group(workdir)
    return node_group(workdir) if group == "Node" else browser_group(workdir)


if __name__ == "__main__":
    sys.exit(main())
