// The npm package beside the pitch trackers JavaScript developers install
// from npm, in one Node.js process, on the real-instrument data set
// (/work/shared/data/make_dataset.sh): every method gets the same Float32Array
// of each file (16-bit samples / 32768) and gives a pitch per 10 ms frame
// (frame k centred on sample k x 441). Prints the time per minute of sound
// and writes each method's track (cent, voiced) for score.py, at the frame
// shift and, where a method has no voicing decision of its
// own, the clarity/confidence threshold (a sweep) that give it its best
// overall accuracy (-8..+8 frames; the package's own frames stay on the
// truth's grid). A peer that fails to load or run is reported and skipped.
//
//   npm install          (in this folder: the peers, never the package's dependencies)
//   node bench_pitch.js DATADIR OUTDIR
//   for d in OUTDIR/*/; do python3 /work/shared/data/score.py frames DATADIR $d; done
//
// MORVIK_BENCH_ONLY (comma-separated parts of names) picks methods.
// The package is imported from ../../build-wasm/js/js-package (the folder
// npm packs) unless MORVIK_PACKAGE names another folder or installed copy.

import {readFileSync, writeFileSync, mkdirSync} from "node:fs";
import {join, resolve} from "node:path";
import {createRequire} from "node:module";
import {performance} from "node:perf_hooks";

const require = createRequire(import.meta.url);
const [dataDir, outDir] = process.argv.slice(2);
if (!dataDir || !outDir) {
  console.error("usage: node bench_pitch.js DATADIR OUTDIR");
  process.exit(2);
}
const packageDir = resolve(process.env.MORVIK_PACKAGE || new URL("../../build-wasm/js/js-package", import.meta.url).pathname);
const morvik = (await import(join(packageDir, "node.js"))).default;

// One range for every method: the set's notes run from G1 (49 Hz, the
// bass) to C6; ours takes its grid from E1 (41.2 Hz) to B6 (1975.5 Hz),
// the peers' pitches count within 40 Hz .. 2 kHz (MORVIK_BENCH_GRID=default
// gives ours its default grid, C2 to B6, instead).
const HOP = 441, WINDOW = 2048, RATE = 44100, FMIN = 40, FMAX = 2000;
const GRID = process.env.MORVIK_BENCH_GRID === "default" ? {} : {fmin: "E1", fmax: "B6"};

function readWav(path) {
  const bytes = readFileSync(path);
  let at = 12, format = null;
  while (at + 8 <= bytes.length) {
    const id = bytes.toString("latin1", at, at + 4), size = bytes.readUInt32LE(at + 4);
    if (id === "fmt ") format = {channels: bytes.readUInt16LE(at + 10), rate: bytes.readUInt32LE(at + 12), bits: bytes.readUInt16LE(at + 22)};
    if (id === "data") {
      if (!format || format.channels !== 1 || format.bits !== 16 || format.rate !== RATE) throw new Error(path + ": not 16-bit mono 44.1 kHz");
      const n = size / 2, x = new Float32Array(n);
      for (let i = 0; i < n; i++) x[i] = bytes.readInt16LE(at + 8 + 2 * i) / 32768;
      return x;
    }
    at += 8 + size + (size & 1);
  }
  throw new Error(path + ": no data");
}

const files = readFileSync(join(dataDir, "files.tsv"), "utf8").trim().split("\n").slice(1).map((l) => l.split("\t")[0]);
const sounds = files.map((name) => ({name, x: readWav(join(dataDir, name + ".wav"))}));
const truth = files.map((name) => readFileSync(join(dataDir, name + ".truth.tsv"), "utf8").trim().split("\n").slice(1)
  .map((l) => { const f = l.split("\t"); return {note: Number(f[1]), scored: f[2] === "1"}; }));
const minutes = sounds.reduce((s, f) => s + f.x.length, 0) / RATE / 60;
const framesOf = (x) => Math.floor((x.length - 1) / HOP) + 1;

// The window of frame k: WINDOW samples centred on k x HOP, zeros outside the sound.
function windowAt(x, k, out) {
  const start = k * HOP - WINDOW / 2;
  if (start >= 0 && start + WINDOW <= x.length) return x.subarray(start, start + WINDOW);
  out.fill(0);
  for (let i = Math.max(0, -start); i < WINDOW && start + i < x.length; i++) out[i] = x[start + i];
  return out;
}

// Each method: a track per file, {hz: Float64Array (0 or NaN = none), voiced: Uint8Array | null, score: Float64Array | null}.
const methods = [];

methods.push({name: "morvik", note: "the package: analyze(), its own voicing; frames on the truth's grid (no shift)", fixed: true, run(x) {
  const r = morvik.analyze(x, RATE, {hopLength: HOP, ...GRID});
  return {hz: r.rawFrequency, voiced: r.voiced};
}});

function windowed(detect) {
  return (x) => {
    const n = framesOf(x), hz = new Float64Array(n), score = new Float64Array(n), voiced = new Uint8Array(n);
    const scratch = new Float32Array(WINDOW);
    for (let k = 0; k < n; k++) {
      const [f, s, v] = detect(windowAt(x, k, scratch));
      hz[k] = f; score[k] = s; voiced[k] = v;
    }
    return {hz, score, voiced};
  };
}

function addPeer(name, note, make) {
  try {
    const method = make();
    methods.push({name, note, ...method});
  } catch (error) {
    console.log(name + ": could not be set up: " + error.message);
  }
}

addPeer("pitchfinder YIN", "threshold 0.1 (its default); its own voicing (null: no pitch)", () => {
  const Pitchfinder = require("pitchfinder");
  const yin = Pitchfinder.YIN({sampleRate: RATE});
  return {run: windowed((w) => { const f = yin(w); return f && f >= FMIN && f <= FMAX ? [f, 1, 1] : [0, 0, 0]; })};
});

addPeer("pitchfinder McLeod", "cutoff 0.97 (its default); voiced where probability >= threshold", () => {
  const Pitchfinder = require("pitchfinder");
  const macleod = Pitchfinder.Macleod({sampleRate: RATE, bufferSize: WINDOW});
  return {sweep: true, run: windowed((w) => { const r = macleod(w); return r.freq > 0 ? [r.freq, r.probability, 0] : [0, 0, 0]; })};
});

addPeer("pitchy", "McLeod (NSDF); voiced where clarity >= threshold", () => {
  const {PitchDetector} = require("pitchy");
  const detector = PitchDetector.forFloat32Array(WINDOW);
  detector.minVolumeDecibels = -1000;
  return {sweep: true, run: windowed((w) => { const [f, c] = detector.findPitch(w, RATE); return f > 0 ? [f, c, 0] : [0, 0, 0]; })};
});

const aubio = await (async () => { try { return await (await import("aubiojs")).default(); } catch (error) { console.log("aubiojs: could not load: " + error.message); return null; } })();
if (aubio) {
  addPeer("aubiojs yinfft", "window 2048, hop 441; its own voicing (0: no pitch)", () => ({run(x) {
    const pitch = new aubio.Pitch("yinfft", WINDOW, HOP, RATE);
    const n = framesOf(x), hz = new Float64Array(n), voiced = new Uint8Array(n);
    // aubio reads HOP samples per call; frame j's window ends at (j + 1) x HOP (the shift search aligns it).
    const block = new Float32Array(HOP);
    for (let j = 0; j < n; j++) {
      block.fill(0);
      block.set(x.subarray(j * HOP, Math.min(x.length, (j + 1) * HOP)));
      const f = pitch.do(block);
      hz[j] = f; voiced[j] = f >= FMIN && f <= FMAX ? 1 : 0;
    }
    return {hz, voiced};
  }}));
}

let essentia = null;
try {
  const {Essentia, EssentiaWASM} = require("essentia.js");
  essentia = new Essentia(EssentiaWASM);
} catch (error) {
  console.log("essentia.js: could not load: " + error.message);
}
if (essentia) {
  addPeer("essentia.js PitchYinFFT", "Hann window 2048, spectrum; voiced where pitchConfidence >= threshold", () => ({sweep: true,
    run: windowed((w) => {
      const frame = essentia.arrayToVector(w);
      const win = essentia.Windowing(frame, true, WINDOW, "hann");
      const spectrum = essentia.Spectrum(win.frame, WINDOW);
      const p = essentia.PitchYinFFT(spectrum.spectrum, WINDOW, true, FMAX, FMIN, RATE);
      frame.delete(); win.frame.delete(); spectrum.spectrum.delete();
      return p.pitch > 0 ? [p.pitch, p.pitchConfidence, 0] : [0, 0, 0];
    })}));
  addPeer("essentia.js PitchYinProbabilistic", "frame 2048, hop 441; its own voicing (negative pitch: unvoiced)", () => ({run(x) {
    const signal = essentia.arrayToVector(x);
    const out = essentia.PitchYinProbabilistic(signal, WINDOW, HOP, 0.1, "negative", false, RATE);
    const pitch = essentia.vectorToArray(out.pitch);
    signal.delete(); out.pitch.delete(); out.voicedProbabilities.delete();
    const hz = Float64Array.from(pitch, Math.abs), voiced = Uint8Array.from(pitch, (f) => f > 0 ? 1 : 0);
    return {hz, voiced};
  }}));
}

// Overall accuracy as score.py counts it, for the shift and threshold search.
const centOf = (hz) => hz > 0 ? 1200 * Math.log2(hz / 440) + 6900 : NaN;
function counts(tracks, shift, threshold) {
  let nv = 0, nu = 0, ok = 0, okun = 0;
  tracks.forEach((t, f) => {
    truth[f].forEach(({note, scored}, k) => {
      if (!scored) return;
      const j = k + shift;
      const inside = j >= 0 && j < t.hz.length;
      const voiced = inside && (threshold === null ? t.voiced[j] === 1 : t.score[j] >= threshold && t.hz[j] > 0);
      if (note > 0) {
        nv++;
        if (voiced && Math.abs(centOf(t.hz[j]) - 100 * note) <= 50) ok++;
      } else {
        nu++;
        if (!voiced) okun++;
      }
    });
  });
  return (ok + okun) / (nv + nu);
}

mkdirSync(outDir, {recursive: true});
// MORVIK_BENCH_ONLY=morvik,aubiojs runs only the methods whose names contain one of these.
const only = process.env.MORVIK_BENCH_ONLY ? process.env.MORVIK_BENCH_ONLY.split(",") : null;
const rows = [];
for (const method of methods.filter((m) => !only || only.some((part) => m.name.includes(part)))) {
  let tracks;
  const started = performance.now();
  try {
    tracks = sounds.map((s) => method.run(s.x));
  } catch (error) {
    console.log(method.name + ": failed: " + error.message);
    continue;
  }
  const seconds = (performance.now() - started) / 1000;
  let best = {oa: -1, shift: 0, threshold: null};
  const thresholds = method.sweep ? [...Array.from({length: 18}, (_, i) => i * 0.05), 0.9, 0.92, 0.94, 0.96, 0.98, 0.99] : [null];
  for (let shift = method.fixed ? 0 : -8; shift <= (method.fixed ? 0 : 8); shift++) {
    for (const threshold of thresholds) {
      const oa = counts(tracks, shift, threshold);
      if (oa > best.oa) best = {oa, shift, threshold};
    }
  }
  const folder = join(outDir, method.name.replace(/[^A-Za-z0-9]+/g, "_"));
  mkdirSync(folder, {recursive: true});
  tracks.forEach((t, f) => {
    const lines = ["cent,voiced"];
    for (let k = 0; k < truth[f].length; k++) {
      const j = k + best.shift, inside = j >= 0 && j < t.hz.length;
      const voiced = inside && (best.threshold === null ? t.voiced[j] === 1 : t.score[j] >= best.threshold && t.hz[j] > 0);
      const cent = inside && t.hz[j] > 0 ? centOf(t.hz[j]).toFixed(1) : "";
      lines.push(cent + "," + (voiced ? 1 : 0));
    }
    writeFileSync(join(folder, sounds[f].name + ".csv"), lines.join("\n") + "\n");
  });
  // Beside the best: the accuracy on the truth's own grid (no shift).
  let atZero = -1;
  for (const threshold of thresholds) atZero = Math.max(atZero, counts(tracks, 0, threshold));
  rows.push({name: method.name, note: method.note, secondsPerMinute: seconds / minutes, shift: best.shift,
             threshold: best.threshold, oa: best.oa, oaNoShift: atZero, folder});
  console.log(method.name + ": " + (seconds / minutes * 1000).toFixed(1) + " ms per minute of sound, OA " + (100 * best.oa).toFixed(1) +
              " % (" + (100 * atZero).toFixed(1) + " % unshifted), best shift " + best.shift +
              (best.threshold === null ? "" : ", threshold " + best.threshold.toFixed(2)));
}
writeFileSync(join(outDir, "methods.json"), JSON.stringify({minutes, rows}, null, 1));
