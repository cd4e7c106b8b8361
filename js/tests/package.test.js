// Node's test runner over the package as installed from its tarball (this
// file is copied into tests/ beside node_modules/ by package_test.py): the shared cases
// of package_cases.js, and the Node stream helper.
import {test} from "node:test";
import {readFileSync} from "node:fs";
import {join} from "node:path";
import {Readable} from "node:stream";
import morvik from "morvik";
import {createAnalysisStream} from "morvik/node-stream";
import {cases} from "./package_cases.js";

const dir = process.env.MORVIK_FIXTURES;
const read = (name, binary) => {
  try {
    return binary ? new Uint8Array(readFileSync(join(dir, name))) : readFileSync(join(dir, name), "utf8");
  } catch {
    return undefined;
  }
};
const fixtures = {golden: read("golden_vectors.txt"), demoWav: read("demo.wav", true), demoPitch: read("demo.pitch.csv"),
  demoNotes: read("demo.notes.csv"), stereoWav: read("stereo.wav", true), stereoPitch: read("stereo.pitch.csv"),
  stereoNotes: read("stereo.notes.csv"), refusedSettings: read("refused_settings.tsv")};

for (const [name, run] of cases(morvik, fixtures)) {
  test(name, (t) => {
    const outcome = run();
    if (typeof outcome === "string" && outcome.startsWith("skip")) t.skip(outcome);
  });
}

test("the Node stream helper: PCM Buffers cut anywhere give the frames of one call", async () => {
  const rate = 16000;
  const x = new Int16Array(rate * 4);
  for (let i = 0; i < x.length; i++) x[i] = Math.round(12000 * Math.sin(2 * Math.PI * 330 * i / rate) * (i < rate * 3 ? 1 : 0));
  const whole = morvik.analyze(x, rate, {hop: 0.005});
  const bytes = Buffer.from(x.buffer);
  // Chunks of odd byte counts, so samples are split between chunks.
  const chunks = [];
  for (let at = 0, n = 1; at < bytes.length; at += n, n = (n * 7 + 3) % 5001) chunks.push(bytes.subarray(at, at + n));
  const frames = [];
  for await (const piece of Readable.from(chunks).pipe(createAnalysisStream(rate, {hop: 0.005}))) frames.push(piece);
  const cents = frames.flatMap((f) => Array.from(f.cents)), voiced = frames.flatMap((f) => Array.from(f.voiced));
  if (cents.length !== whole.frameCount || cents.some((c, k) => c !== whole.cents[k]) || voiced.some((v, k) => v !== whole.voiced[k])) {
    throw new Error("the stream's frames differ from analyze()");
  }
  const floats = Buffer.from(Float32Array.from(x, (v) => v / 32767).buffer);
  const fromFloats = [];
  for await (const piece of Readable.from([floats]).pipe(createAnalysisStream(rate, {hop: 0.005, format: "f32le"}))) fromFloats.push(piece);
  if (fromFloats.flatMap((f) => Array.from(f.cents)).length !== whole.frameCount) throw new Error("f32le frames");
});
