// The cases of the package's tests, shared by Node's test runner
// (package.test.js) and the test page in Chromium (package_page.html):
// cases(morvik, fixtures) gives [name, function] pairs; a function throws on
// a failure. fixtures: {golden} (the golden vectors' text) and, when the
// native tool made them, {demoWav, demoPitch, demoNotes, stereoWav,
// stereoPitch, stereoNotes} (bytes of WAV files and the tool's CSV text).

class Failure extends Error {}

function check(condition, what) {
  if (!condition) throw new Failure(what);
}

function sameArrays(a, b, what) {
  check(a.length === b.length, what + ": " + a.length + " values, expected " + b.length);
  for (let i = 0; i < a.length; i++) {
    if (!Object.is(a[i], b[i])) throw new Failure(what + ": index " + i + " is " + a[i] + ", expected " + b[i]);
  }
}

function throwsLike(fn, type, text, what) {
  try {
    fn();
  } catch (error) {
    check(error instanceof type, what + ": threw " + error.constructor.name + " (" + error.message + "), expected " + type.name);
    check(error.message === text || (text instanceof RegExp && text.test(error.message)),
          what + ": message " + JSON.stringify(error.message) + ", expected " + String(text));
    return;
  }
  throw new Failure(what + ": did not throw");
}

// ---- Golden vectors: the integer-only test signals of the C replay --------------
function shape(kind, phase) {
  const t = (phase >>> 16) - 32768;
  const at = t < 0 ? -t : t;
  switch (kind) {
    case 1: return 32767 - 2 * at;
    case 2: return t;
    case 3: return t < 0 ? -20000 : 20000;
    default: return -Math.trunc((t * (32768 - at)) / 8192);
  }
}

const clip16 = (v) => v > 32767 ? 32767 : v < -32768 ? -32768 : v;

function synthesize(s) {
  const out = new Uint8Array(s.frames * s.channels * (s.bits / 8));
  const phase = [0, 0x40000000, 0x80000000];
  let noise = s.seed ? s.seed >>> 0 : 1;
  let pos = 0;
  for (let i = 0; i < s.frames; i++) {
    let v = 0;
    for (let h = 0; h < 3; h++) {
      v += Math.trunc((shape(s.shape, phase[h]) * s.amp[h]) / 32768);
      phase[h] = (phase[h] + (s.step[h] >>> 0)) >>> 0;
    }
    noise = (noise ^ (noise << 13)) >>> 0;
    noise = (noise ^ (noise >>> 17)) >>> 0;
    noise = (noise ^ (noise << 5)) >>> 0;
    v += Math.trunc((((noise >>> 16) - 32768) * s.noise) / 32768);
    if (i < s.silent) v = 0;
    const ch = [clip16(v)];
    ch[1] = clip16(Math.trunc((ch[0] * s.skew) / 256));
    for (let c = 0; c < s.channels; c++) {
      if (s.bits === 8) {
        out[pos++] = (ch[c] + 32768) >> 8;
      } else {
        const u = ch[c] & 0xffff;
        out[pos++] = u & 0xff;
        out[pos++] = u >> 8;
      }
    }
  }
  return out;
}

const FNV_PRIME = 1099511628211n, MASK64 = (1n << 64n) - 1n;
function hash(values, count) {
  let h = 14695981039346656037n;
  for (let i = 0; i < count; i++) {
    h = ((h ^ BigInt(values[i] & 0xff)) * FNV_PRIME) & MASK64;
    h = ((h ^ BigInt(values[i] >> 8)) * FNV_PRIME) & MASK64;
  }
  return h.toString(16).padStart(16, "0");
}

function doubleOf(hex) {
  const v = new DataView(new ArrayBuffer(8));
  v.setBigUint64(0, BigInt("0x" + hex));
  return v.getFloat64(0);
}

function bitsOf(x) {
  const v = new DataView(new ArrayBuffer(8));
  v.setFloat64(0, x);
  return v.getBigUint64(0).toString(16).padStart(16, "0");
}

function goldenAnalysis(morvik, t, line) {
  const plain = t[1] === "plain", mask = Number(t[2]);
  const v = t.slice(3, 29).map(Number);
  const sig = {frames: v[0], channels: v[1], bits: v[2], shape: v[3], step: v.slice(4, 7), amp: v.slice(7, 10),
               noise: v[10], seed: v[11], skew: v[12], silent: v[13]};
  const record = Int32Array.from(v.slice(14, 26));
  const ref = doubleOf(t[29]);
  check(t[30] === "=", "line " + line + ": format");
  const [rc, s0, s1, s2, spectrumCount] = t.slice(31, 36).map(Number);
  const wantHash = t[36], frames = Number(t[37]);
  const frameCount = record[11] > 0 ? record[11] : 1;
  const outFrames = plain ? 1 : frameCount;
  const filled = (n) => new Int32Array(n).fill(-1515870811);  // 0xA5A5A5A5
  const outputs = {};
  if (mask & 1) outputs.spectrum = new Uint16Array(spectrumCount > 0 ? spectrumCount : 1).fill(0xa5a5);
  if (mask & 2) outputs.pitch = filled(outFrames);
  if (mask & 4) outputs.level = filled(outFrames);
  if (mask & 8 && !plain) outputs.harmonic = filled(outFrames);
  const wave = synthesize(sig);
  let got;
  if (plain) {
    got = morvik.core.analyzeWaveData(wave, record.slice(0, 9), ref, outputs);
  } else {
    got = morvik.core.analyzeWaveDataEx(wave, record, ref, outputs);
  }
  check(got === rc, "line " + line + ": result " + got + ", expected " + rc);
  check(record[9] === s0 && record[10] === s1 && record[11] === s2, "line " + line + ": record written differently");
  check(frames === outFrames, "line " + line + ": frame count");
  const spectrum = outputs.spectrum || new Uint16Array(Math.max(spectrumCount, 1)).fill(0xa5a5);
  check(hash(spectrum, spectrumCount > 0 ? spectrumCount : 0) === wantHash, "line " + line + ": spectrum differs");
  const expect = (k) => t.slice(38 + k * frames, 38 + (k + 1) * frames).map(Number);
  for (const [k, name] of [[0, "pitch"], [1, "level"], [2, "harmonic"]]) {
    sameArrays(outputs[name] || filled(outFrames), expect(k), "line " + line + ": " + name);
  }
}

function goldenConversion(morvik, t, line) {
  const ref = doubleOf(t[3]);
  if (t[1] === "c2f" || t[1] === "n2f") {
    const got = (t[1] === "c2f" ? morvik.cent2freq : morvik.nnum2freq)(Number(t[2]), ref);
    check(bitsOf(got) === t[4], "line " + line + ": " + t[1] + "(" + t[2] + ") bits " + bitsOf(got) + ", expected " + t[4]);
  } else {
    const got = (t[1] === "f2c" ? morvik.freq2cent : morvik.freq2nnum)(doubleOf(t[2]), ref);
    check(got === Number(t[4]), "line " + line + ": " + t[1] + " " + got + ", expected " + t[4]);
  }
}

// ---- Files: WAV bytes in, the tool's CSV rows to compare ---------------------------
function readWav(bytes) {
  const v = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const tag = (at) => String.fromCharCode(...bytes.subarray(at, at + 4));
  let format = null, data = null;
  for (let at = 12; at + 8 <= bytes.length;) {
    const size = v.getUint32(at + 4, true);
    if (tag(at) === "fmt ") {
      format = {code: v.getUint16(at + 8, true), channels: v.getUint16(at + 10, true), rate: v.getUint32(at + 12, true),
                bits: v.getUint16(at + 22, true)};
    } else if (tag(at) === "data") {
      data = {at: at + 8, size};
    }
    at += 8 + size + (size & 1);
  }
  const frames = data.size / (format.bits / 8) / format.channels;
  const channels = [];
  for (let c = 0; c < format.channels; c++) {
    const out = format.code === 3 ? new Float32Array(frames) : new Int16Array(frames);
    for (let i = 0; i < frames; i++) {
      const at = data.at + (i * format.channels + c) * (format.bits / 8);
      out[i] = format.code === 3 ? v.getFloat32(at, true) : v.getInt16(at, true);
    }
    channels.push(out);
  }
  return {rate: format.rate, channels};
}

function csvRows(text) {
  const [header, ...lines] = text.trim().split("\n");
  const names = header.split(",");
  return lines.map((line) => Object.fromEntries(line.split(",").map((x, i) => [names[i], x])));
}

// A value the tool printed with `decimals` decimals (correctly rounded).
function printedAs(x, text, decimals, what) {
  const error = Math.abs(x - Number(text));
  check(error <= 0.5 * 10 ** -decimals * (1 + 1e-9) + Math.abs(x) * 1e-15, what + ": " + x + " printed as " + text);
}

function comparePitch(morvik, result, text, what) {
  const rows = csvRows(text);
  check(rows.length === result.frameCount, what + ": " + result.frameCount + " frames, the tool has " + rows.length);
  rows.forEach((row, k) => {
    const at = what + " frame " + k;
    check(Number(row.cent) === result.cents[k] && Number(row.level) === result.level[k] &&
          Number(row.harmonic) === result.harmonic[k] && Number(row.voiced) === result.voiced[k],
          at + ": cent/level/harmonic/voiced " + [result.cents[k], result.level[k], result.harmonic[k], result.voiced[k]] +
          ", the tool " + [row.cent, row.level, row.harmonic, row.voiced]);
    check(row.note === morvik.noteWithCents(result.cents[k]), at + ": note " + row.note);
    printedAs(result.times[k], row.time_s, 6, at + " time");
    printedAs(result.rawFrequency[k], row.freq_hz, 4, at + " freq_hz");
    printedAs(result.confidence[k], row.confidence, 3, at + " confidence");
    check(result.voiced[k] ? result.frequency[k] === result.rawFrequency[k] : Number.isNaN(result.frequency[k]),
          at + ": frequency is the pitch where voiced, NaN where not");
  });
}

function compareNotes(found, text, what) {
  const rows = csvRows(text);
  check(rows.length === found.length, what + ": " + found.length + " notes, the tool has " + rows.length);
  check(rows.length > 0, what + ": the tool found notes");
  rows.forEach((row, i) => {
    check(Number(row.note) === found.note[i] && row.name === found.name[i] && Number(row.cent) === found.cent[i] &&
          Number(row.velocity) === found.velocity[i], what + " note " + i + ": " + JSON.stringify(row));
    printedAs(found.onset[i], row.onset_s, 6, what + " note " + i + " onset");
    printedAs(found.offset[i], row.offset_s, 6, what + " note " + i + " offset");
  });
}

// The options the stereo file's rows were made with (package_test.py).
export const STEREO_OPTIONS = {channel: "side", hop: 0.005, lowest: "C3", notes: 48, binsPerNote: 3, voicingThreshold: 0.4};

// ---- Signals of the tests ---------------------------------------------------------
function tones(rate, seconds, parts) {
  const out = new Float32Array(Math.round(rate * seconds));
  for (const [hz, from, to, amp] of parts) {
    for (let i = Math.round(from * rate); i < Math.min(out.length, Math.round(to * rate)); i++) {
      out[i] += amp * (Math.sin(2 * Math.PI * hz * i / rate) + 0.3 * Math.sin(4 * Math.PI * hz * i / rate));
    }
  }
  return out;
}

function sameFrames(a, b, what, names = ["cents", "level", "harmonic", "voiced", "confidence", "times"]) {
  for (const name of names) sameArrays(a[name], b[name], what + " " + name);
  check(a.frequency.every((x, k) => Object.is(x, b.frequency[k])), what + " frequency");
}

// Blocks of the sizes given in turn, as a live source would deliver them
// (with flushEvery n, a flush after every n-th block).
function feedInBlocks(stream, channels, sizes, flushEvery = 0) {
  const pieces = [];
  const frames = channels[0].length;
  for (let at = 0, i = 0; at < frames; i++) {
    const n = Math.min(sizes[i % sizes.length], frames - at);
    pieces.push(stream.feed(channels.length === 1 ? channels[0].subarray(at, at + n) : channels.map((c) => c.subarray(at, at + n))));
    at += n;
    if (flushEvery > 0 && i % flushEvery === 0) pieces.push(stream.flush());
  }
  pieces.push(stream.finish());
  stream.close();
  const join = (name, Type) => {
    const out = new Type(pieces.reduce((s, p) => s + p[name].length, 0));
    let at = 0;
    for (const p of pieces) { out.set(p[name], at); at += p[name].length; }
    return out;
  };
  check(pieces.every((p, i) => i === 0 || p.firstFrame === pieces[i - 1].firstFrame + pieces[i - 1].frameCount || p.frameCount === 0),
        "the blocks' frames follow each other");
  return {cents: join("cents", Int32Array), level: join("level", Int32Array), harmonic: join("harmonic", Int32Array),
          voiced: join("voiced", Uint8Array), confidence: join("confidence", Float64Array), times: join("times", Float64Array),
          frequency: join("frequency", Float64Array), spectrum: pieces[0].spectrum ? join("spectrum", Uint16Array) : undefined};
}

export function cases(morvik, fixtures) {
  const list = [];
  const add = (name, run) => list.push([name, run]);

  add("golden vectors: every case equals the native build's outputs bit for bit", () => {
    let count = 0;
    fixtures.golden.split("\n").forEach((text, i) => {
      const t = text.trim().split(" ");
      if (!text || text[0] === "#") return;
      if (t[0] === "V") check(morvik.core.getDllVer() === Number(t[1]), "version");
      else if (t[0] === "A") goldenAnalysis(morvik, t, i + 1);
      else if (t[0] === "C") goldenConversion(morvik, t, i + 1);
      else throw new Failure("line " + (i + 1) + ": unknown kind " + t[0]);
      count += t[0] === "V" ? 0 : 1;
    });
    check(count > 1000, "the golden file holds its cases (" + count + ")");
  });

  add("a file: every frame and note equals `morvik pitch` and `morvik notes` (mono 16-bit, and stereo float folded)", () => {
    if (!fixtures.demoWav) return "skip: no native tool";
    const demo = readWav(fixtures.demoWav);
    const result = analyze16(demo);
    comparePitch(morvik, result, fixtures.demoPitch, "demo");
    compareNotes(morvik.notes(demo.channels[0], demo.rate), fixtures.demoNotes, "demo notes");
    compareNotes(morvik.notes(morvik.analyze(demo.channels[0], demo.rate, {spectrum: true})), fixtures.demoNotes, "demo notes of an analysis");
    const stereo = readWav(fixtures.stereoWav);
    check(stereo.channels.length === 2 && stereo.channels[0] instanceof Float32Array, "the stereo file is float");
    comparePitch(morvik, morvik.analyze(stereo.channels, stereo.rate, STEREO_OPTIONS), fixtures.stereoPitch, "stereo");
    compareNotes(morvik.notes(stereo.channels, stereo.rate, STEREO_OPTIONS), fixtures.stereoNotes, "stereo notes");
    function analyze16(sound) { return morvik.analyze(sound.channels[0], sound.rate); }
  });

  add("float samples: the tool's conversion (half up, clipped, NaN lowest) gives the analysis of its int16 samples", () => {
    const rate = 16000;
    const x = tones(rate, 1.5, [[330, 0.1, 1.2, 0.9]]);
    // Values on the rounding's halves, beyond full scale and NaN.
    for (let i = 0; i < x.length; i += 97) x[i] = [1.5, -1.5, NaN, 0.5 / 32767, -0.5 / 32767, 1, -1][(i / 97) % 7];
    const expect = Int16Array.from(x, (v) => {
      const s = Math.floor(v * 32767 + 0.5);
      return !(s >= -32768) ? -32768 : s > 32767 ? 32767 : s;
    });
    const options = {hopLength: 160, spectrum: true};
    const fromFloat = morvik.analyze(x, rate, options), fromInt = morvik.analyze(expect, rate, options);
    sameFrames(fromFloat, fromInt, "float32");
    sameArrays(fromFloat.spectrum, fromInt.spectrum, "float32 spectrum");
    sameFrames(morvik.analyze(Float64Array.from(x), rate, options), fromInt, "float64");
    // frames: 0 is the library's one frame at the middle.
    const middle = morvik.analyze(x, rate, {frames: 0});
    check(middle.frameCount === 1 && middle.times[0] === Math.floor(x.length / 2) / rate, "frames: 0 gives the middle frame");
    // Per channel: the mix of a stereo pair and the fold of four channels.
    const other = tones(rate, 1.5, [[220, 0.2, 1.4, 0.5]]);
    const pair = [x, other];
    check(morvik.analyze(pair, rate, options).cents.some((c, k) => c !== fromFloat.cents[k]), "a second channel changes the mix");
    sameFrames(morvik.analyze([x, other, other, x], rate, {...options, channel: "left"}), fromInt, "four channels, left");
    // The mix of more than two: the average truncated toward zero (not down).
    const ints = [Int16Array.from(expect), Int16Array.from(expect, (v) => -v >> 1), Int16Array.from(expect, (v, i) => (i % 7) - 3)];
    const mixed = Int16Array.from(expect, (v, i) => Math.trunc((ints[0][i] + ints[1][i] + ints[2][i]) / 3));
    check(mixed.some((v, i) => ints[0][i] + ints[1][i] + ints[2][i] < 0 && (ints[0][i] + ints[1][i] + ints[2][i]) % 3 !== 0),
          "sums that truncation and flooring tell apart");
    sameFrames(morvik.analyze(ints, rate, {...options, channel: "mix"}), morvik.analyze(mixed, rate, options), "three channels, mix");
    sameArrays(morvik.analyze(ints, rate, {...options, channel: "mix"}).spectrum, morvik.analyze(mixed, rate, options).spectrum,
               "three channels, mix spectrum");
  });

  add("streaming: blocks of any size give the frames of one call, spectrum and voicing included", () => {
    const rate = 22050;
    // A quiet tone before loud ones: the whole-run voicing rule reads the
    // loud future, the live rule only the past.
    const x = tones(rate, 6, [[110, 0, 0.9, 0.004], [261.63, 1.0, 1.5, 0.6], [392, 1.5, 2.2, 0.4], [196, 4.8, 6, 0.05]]);
    const options = {fmin: 65.4, fmax: "C6", binsPerNote: 2, hop: 0.008};
    const whole = morvik.analyze(x, rate, {...options, spectrum: true});
    for (const [sizes, extra] of [[[1, 37, 512], {}], [[4096], {batchFrames: 8}], [[x.length], {}], [[128, 0, 3000], {batchFrames: 3}]]) {
      const stream = new morvik.Stream(rate, {...options, ...extra, spectrum: true});
      check(stream.hopLength === whole.hopLength && stream.latency > 0, "the stream's hop and latency");
      const got = feedInBlocks(stream, [x], sizes);
      sameFrames(got, whole, "blocks " + sizes + " " + JSON.stringify(extra));
      sameArrays(got.spectrum, whole.spectrum, "blocks " + sizes + " spectrum");
    }
    // Stereo, per channel and interleaved: the left channel picked (a swap
    // of the channels shows), and the side fold.
    const other = tones(rate, 6, [[440, 0, 6, 0.3]]);
    for (const channel of ["left", "side"]) {
      const stereo = morvik.analyze([x, other], rate, {...options, channel});
      sameFrames(feedInBlocks(new morvik.Stream(rate, {...options, channel, channels: 2}), [x, other], [1000, 17]), stereo,
                 "stereo " + channel + " per channel");
      const block = new Float32Array(x.length * 2);
      x.forEach((v, i) => { block[2 * i] = v; block[2 * i + 1] = other[i]; });
      const interleaved = new morvik.Stream(rate, {...options, channel, channels: 2});
      const pieces = [interleaved.feed(block.subarray(0, 20000)), interleaved.feed(block.subarray(20000)), interleaved.finish()];
      interleaved.close();
      sameArrays(Int32Array.from(pieces.flatMap((p) => [...p.cents])), stereo.cents, "stereo " + channel + " interleaved cents");
      sameArrays(Int32Array.from(pieces.flatMap((p) => [...p.level])), stereo.level, "stereo " + channel + " interleaved level");
    }
    check(morvik.analyze([x, other], rate, {...options, channel: "left"}).cents.some((c, k) => c !== whole.cents[k]) === false &&
          morvik.analyze([x, other], rate, {...options, channel: "right"}).cents.some((c, k) => c !== whole.cents[k]),
          "left is the first channel, right the second");
    // The live rule: frames after its short look-ahead, equal to analyze({live: true}).
    const live = morvik.analyze(x, rate, {...options, live: true});
    check(live.voiced.some((v, k) => v !== whole.voiced[k]) || live.confidence.some((c, k) => c !== whole.confidence[k]),
          "the live rule is not the whole-run rule");
    const liveStream = new morvik.Stream(rate, {...options, live: true});
    check(liveStream.latency < new morvik.Stream(rate, options).latency, "live frames come sooner");
    sameFrames(feedInBlocks(liveStream, [x], [441, 1000]), live, "live blocks");
    sameFrames(feedInBlocks(new morvik.Stream(rate, {...options, live: true, batchFrames: 32}), [x], [441, 1000, 77], 2), live,
               "live blocks in batches, flushed");
    // Without voicing the frames come sooner, with the same values.
    const quick = new morvik.Stream(rate, {...options, voicing: false});
    const slow = new morvik.Stream(rate, options);
    check(quick.latency < slow.latency, "voicing: false hands frames back sooner");
    const early = quick.feed(x.subarray(0, rate));
    check(early.frameCount > 0 && early.voiced.every((v) => v === 0), "without voicing no frame is voiced");
    sameArrays(early.cents, whole.cents.subarray(0, early.frameCount), "early frames' cents");
    quick.close();
    slow.close();
  });

  add("the melody's pitch over a struck bass: analyze and the stream move the same frames up an octave", () => {
    // A4 at -12 dBFS from 0.3 to 2.6 s; at 1.2 s a bass an octave below
    // (-15 dBFS, falling 80 dB/s) whose attack takes the core's pitch.
    const rate = 44100, x = new Float32Array(3 * rate);
    for (const [from, to, f0, dbfs, decay] of [[0.3, 2.6, 440, -12, 0], [1.2, 2.6, 220, -15, 80]]) {
      const amp = Math.pow(10, dbfs / 20) / (1 + 1 / 2 + 1 / 3 + 1 / 4);
      for (let i = Math.round(from * rate); i < Math.round(to * rate); i++) {
        const g = amp * Math.pow(10, -decay * (i / rate - from) / 20);
        for (let h = 1; h <= 4; h++) x[i] += g / h * Math.sin(2 * Math.PI * f0 * h * i / rate);
      }
    }
    const whole = morvik.analyze(x, rate);
    let taken = 0;
    for (let k = 0; k < whole.frameCount; k++) {
      const t = whole.times[k];
      if (t < 0.4 || t >= 2.55) continue;
      const low = t >= 1.1 && Math.abs(whole.coreCents[k] - 5700) <= 50;
      taken += low ? 1 : 0;
      check(whole.cents[k] === whole.coreCents[k] + (low ? 1200 : 0), "frame " + k + ": " + whole.cents[k] + " from " + whole.coreCents[k]);
    }
    check(taken >= 5, "the bass takes the core's pitch on " + taken + " frames only");
    sameFrames(feedInBlocks(new morvik.Stream(rate), [x], [441, 1000]), whole, "the stream's melody");
    const core = feedInBlocks(new morvik.Stream(rate, {corePitch: true, live: true}), [x], [4410]);
    sameArrays(core.cents, whole.coreCents, "the stream's core pitch");
  });

  add("argument errors name the option, with the Python module's messages", () => {
    const x = tones(8000, 0.5, [[440, 0, 0.5, 0.5]]);
    const table = [
      [{fmin: "H2"}, RangeError, 'fmin="H2": not a note name (like C2 or F#3) or a note number'],
      [{fmin: -3}, RangeError, "fmin=-3: too small: the grid's lowest note must be from 0 (C-1) to 127 (G9)"],
      [{fmin: "C2", lowest: 40}, TypeError, "give fmin or lowest, not both"],
      [{fmax: "C1"}, RangeError, 'fmax="C1": below the lowest note of the grid, 36 (C2)'],
      [{lowest: 128}, RangeError, "lowest=128: too large: the grid's lowest note must be from 0 (C-1) to 127 (G9)"],
      [{notes: 0}, RangeError, "notes=0: too small: the grid has 1 to 128 notes"],
      [{notes: 100}, RangeError, "notes=100: the grid passes note 127 (G9): at most 92 notes from C2"],
      [{binsPerNote: 21}, RangeError, "binsPerNote=21: too large: 1 to 20 bins per note"],
      [{binsPerNote: 1.5}, RangeError, "binsPerNote=1.5: not a whole number: 1 to 20 bins per note"],
      [{ref: 100}, RangeError, "ref=100: too small: the frequency of A4 must be from 200 to 1000 Hz"],
      [{ref: "440"}, TypeError, 'ref must be a number, not "440"'],
      [{hop: 0.01, hopLength: 80}, TypeError, "give hop (seconds) or hopLength (samples), not both"],
      [{hop: 0}, RangeError, "hop=0: too small: the hop must be above 0 and at most 60 s"],
      [{hop: 61}, RangeError, "hop=61: too large: the hop must be above 0 and at most 60 s"],
      [{hop: 1e-5}, RangeError, "hop=0.00001: comes to less than one sample at sampleRate 8000"],
      [{hopLength: 0}, RangeError, "hopLength=0: too small: a whole number of samples from 1 to 60000000"],
      [{voicingThreshold: 1.5}, RangeError, "voicingThreshold=1.5: too large: a confidence from 0 to 1"],
      [{voicingThreshold: NaN}, RangeError, "voicingThreshold=NaN: not a number: a confidence from 0 to 1"],
      [{levelWindow: -9000}, RangeError, "levelWindow=-9000: too small: windows per second (> 0, at most 2147483647) " +
                                         "or minus a window of at most 1 s in samples (-8000..0 at this sampleRate)"],
      [{channel: "centre"}, RangeError, 'channel must be one of mix, side, left, right, not "centre"'],
      [{frames: -1}, RangeError, "frames must be >= 0, not -1"],
      [{hopp: 1}, TypeError, /^unknown option "hopp"/],
    ];
    for (const [options, type, text] of table) throwsLike(() => morvik.analyze(x, 8000, options), type, text, JSON.stringify(options));
    const samples = [
      [[0.1, 0.2], TypeError, /^samples must be a Float32Array, Float64Array .* or an array of them/],
      [new Float32Array(0), RangeError, "samples is empty"],
      [[x, x.subarray(1)], RangeError, "the channels of samples differ in length"],
      [[x, Int16Array.from(x)], TypeError, /^every channel of samples must be the same one/],
      [[x, x, x], RangeError, "samples have 3 channels: choose channel 'left', 'right' or 'mix'"],
    ];
    for (const [input, type, text] of samples) throwsLike(() => morvik.analyze(input, 8000), type, text, "samples " + String(text));
    throwsLike(() => morvik.analyze(x, 4000, {fmax: 3000}), RangeError, "fmax=3000: the grid's top bin lies above half the " +
               "sample rate (2000 Hz at sampleRate 4000); the top note at most 95 (B6)", "Nyquist");
    throwsLike(() => morvik.analyze(x, 0), RangeError, "sampleRate=0: too small: sample rates are whole numbers from 1 to 1000000 Hz",
               "sampleRate 0");
    throwsLike(() => morvik.analyze(x, "8000"), TypeError, 'sampleRate must be a whole number of Hz, not "8000"', "sampleRate as text");
    throwsLike(() => morvik.notes(x, 8000, {hop: 0.0005}), RangeError, "hop=0.0005: notes need a hop of at least 1 ms (0.001 s)", "notes hop");
    throwsLike(() => morvik.notes(x, 8000, {hopLength: 4}), RangeError,
               "hopLength=4: notes need a hop of at least 1 ms, 8 samples at sampleRate 8000", "notes hopLength");
    throwsLike(() => morvik.notes(morvik.analyze(x, 8000)), TypeError, /with spectrum: true/, "notes of an analysis without spectrum");
    throwsLike(() => morvik.notes(morvik.analyze(x, 8000, {hopLength: 4, spectrum: true})), RangeError,
               "hopLength=4: notes need a hop of at least 1 ms, 8 samples at sampleRate 8000", "notes of an analysis at a short hop");
    throwsLike(() => new morvik.Stream(8000, {channels: 3}), RangeError, "blocks of 3 channels need channel 'mix', 'left' or 'right'", "stream channels");
    throwsLike(() => new morvik.Stream(8000, {batchFrames: 5000}), RangeError, "batchFrames must be 0..4096, not 5000", "batchFrames");
    // The ranges and the channel words are the companion's: a value at each limit is taken.
    check(morvik.limits.batchFramesMax === 4096 && morvik.limits.blockChannelsMax === 64, "the stream's limits");
    new morvik.Stream(8000, {batchFrames: morvik.limits.batchFramesMax, channels: morvik.limits.blockChannelsMax,
                             channel: "mix"}).close();
    throwsLike(() => new morvik.Stream(8000, {channels: 65}), RangeError, "channels must be 1..64, not 65", "stream channels limit");
    check(JSON.stringify(morvik.CHANNELS) === '{"mix":0,"side":1,"left":2,"right":3}' && morvik.defaults.channel === "mix",
          "the channel words " + JSON.stringify(morvik.CHANNELS));
    throwsLike(() => morvik.analyze(x, 8000, {channel: "centre"}), RangeError,
               'channel must be one of mix, side, left, right, not "centre"', "channel word");
    const stream = new morvik.Stream(8000, {channels: 2});
    throwsLike(() => stream.feed(x.subarray(0, 3)), RangeError, /multiple of 2 samples, not 3/, "odd interleaved block");
    throwsLike(() => stream.feed([x]), RangeError, "this stream takes blocks of 2 channels, not 1", "one channel to a stereo stream");
    stream.finish();
    throwsLike(() => stream.feed([x, x]), Error, "the stream is finished", "feed after finish");
    stream.close();
    throwsLike(() => stream.finish(), Error, "the stream is closed", "finish after close");
    throwsLike(() => morvik.cent2freq(1.5), RangeError, "cent must be a whole number, not 1.5", "cent2freq");
    // Nothing of a refused call stays allocated: a long run of refusals and calls leaves the memory as it was.
    const long = tones(8000, 5, [[440, 0, 5, 0.5]]);
    morvik.analyze(long, 8000);
    const before = morvik.wasmMemory.buffer.byteLength;
    for (let i = 0; i < 200; i++) {
      morvik.notes(long, 8000);
      try { morvik.analyze([long, long, long], 8000); } catch { /* refused after the samples were read */ }
    }
    check(morvik.wasmMemory.buffer.byteLength === before, "the module's memory did not grow over repeated calls");
  });

  add("every refusal of the shared table of settings names the option as JavaScript spells it", () => {
    const spelling = {sample_rate: "sampleRate", hop_length: "hopLength", bins: "binsPerNote", level_window: "levelWindow",
                      voicing_threshold: "voicingThreshold"};
    const [header, ...rows] = fixtures.refusedSettings.trim().split("\n").filter((l) => l[0] !== "#");
    const names = header.split("\t");
    let count = 0;
    for (const line of rows) {
      const row = Object.fromEntries(line.split("\t").map((x, i) => [names[i], x]));
      // The package reads no files: the rows of analyze_file (start=, end=) are not its own.
      if (row.python === "-" || row.python.startsWith("file: ")) continue;
      const [, fn, keyword, expression] = /^(analyze|notes): (\w+)=(.*)$/.exec(row.python);
      const value = Function("return " + expression.replace('float("nan")', "NaN"))();
      const name = spelling[keyword] || keyword;
      const rate = name === "sampleRate" ? value : Number(row.rate);
      const options = name === "sampleRate" ? {} : {[name]: value};
      const silence = new Int16Array(8000);
      const what = row.refusal + " " + name + "=" + expression;
      try {
        morvik[fn](silence, rate, options);
      } catch (error) {
        check(error instanceof RangeError, what + ": " + error.constructor.name + " " + error.message);
        check(error.message.startsWith(name + "=") && error.field === name, what + ": the message names the option: " + error.message);
        count++;
        continue;
      }
      throw new Failure(what + ": accepted");
    }
    check(count > 20, "the table's rows were read (" + count + ")");
  });

  add("binNotes: the middle bin of each note on it, as the tool's spectrum columns", () => {
    const silence = new Int16Array(8000);
    const three = morvik.analyze(silence, 8000, {lowest: 60, notes: 2, binsPerNote: 3, frames: 1}).binNotes;
    sameArrays(three, Float64Array.of(60 + -1 / 3, 60, 60 + 1 / 3, 60 + 2 / 3, 61, 60 + 4 / 3), "three bins per note");
    sameArrays(morvik.analyze(silence, 8000, {lowest: 60, notes: 1, binsPerNote: 2, frames: 1}).binNotes,
               Float64Array.of(59.5, 60), "two bins per note");
  });

  add("conversions and note names as the library and the tool give them", () => {
    check(morvik.cent2freq(6900) === 440 && morvik.nnum2freq(69, 0) === 440 && morvik.freq2cent(440) === 6900 &&
          morvik.freq2nnum(261.63) === 60, "A4 and C4");
    sameArrays(morvik.freq2cent([0, -1, NaN, Infinity]), Int32Array.of(-2147483648, -2147483648, -2147483648, -2147483648),
               "undefined frequencies");
    sameArrays(morvik.cent2freq(Int32Array.of(6900, 8100), 415), Float64Array.of(415, 830), "arrays and a ref");
    const names = [[6903, "A4+03"], [6897, "A4-03"], [6950, "A#4-50"], [-50, "C-1-50"], [-51, "B-2+49"]];
    for (const [cent, name] of names) check(morvik.noteWithCents(cent) === name, "noteWithCents(" + cent + ") " + morvik.noteWithCents(cent));
    const parsed = [["C2", 36], ["F#3", 54], ["Db-1", 1], ["a4", 69], ["B##3", 61], ["60", 60], ["H2", null], ["C", null], ["9999999999999", null]];
    for (const [text, note] of parsed) check(morvik.parseNote(text) === note, "parseNote(" + text + ") " + morvik.parseNote(text));
    check(morvik.analyze(tones(8000, 0.3, []), 8000, {fmin: 65.41, fmax: 1046.5}).notes === 49, "fmin and fmax in Hz make the grid C2..C6");
  });

  return list;
}
