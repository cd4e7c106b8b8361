// The package's API over one instance of the WebAssembly module (the core
// and companion libraries compiled as the native build compiles them).
// Every call copies its inputs into the module's memory, calls the C
// functions and copies the outputs out into new typed arrays; all memory a
// call takes from the module is released before it returns (a Stream keeps
// its own until close()).

import {ANALYSIS_OPTIONS, FOR_NOTES, UNIT, INT32_MAX, INT32_MIN, checkOptionNames, resolveOptions,
  wholeNumber} from "./options.js";
import {channelsOf, foldChannels, interleave} from "./samples.js";
import {defineStream} from "./streams.js";

const RESULT_MEMORY = 1;

/** The imports the module needs: it announces the growth of its memory,
 * which the package notices by reading memory.buffer anew on every use. */
export const wasmImports = {env: {emscripten_notify_memory_growth: () => {}}};

function memoryError(what) {
  const error = new Error(what + " could not allocate its working buffers");
  error.code = "MORVIK_MEMORY";
  return error;
}

/** The package's functions over an instance of the module. */
export function bindInstance(instance, wasmModule = null) {
  const e = instance.exports;
  if (e._initialize) e._initialize();
  const buffer = () => e.memory.buffer;
  const view = () => new DataView(e.memory.buffer);

  // Memory of one call: every block is released by release(), on every path.
  function heapScope() {
    const blocks = [];
    return {
      alloc(bytes) {
        if (!(bytes <= INT32_MAX)) throw memoryError("morvik");
        const at = e.malloc(Math.max(1, bytes));
        if (!at) throw memoryError("morvik");
        blocks.push(at);
        return at;
      },
      copyIn(array) {
        const at = this.alloc(array.byteLength);
        new Uint8Array(buffer(), at, array.byteLength).set(new Uint8Array(array.buffer, array.byteOffset, array.byteLength));
        return at;
      },
      release() {
        for (const at of blocks) e.free(at);
        blocks.length = 0;
      },
    };
  }

  // A NUL-terminated string of the module's memory.
  function stringAt(at) {
    const bytes = new Uint8Array(buffer(), at);
    return String.fromCharCode(...bytes.subarray(0, bytes.indexOf(0)));
  }
  // The channel words and the channelMode of each (MKT_ChannelName, asked from 0 until "").
  function readChannels() {
    const channels = {};
    for (let mode = 0, word; (word = stringAt(e.MKT_ChannelName(mode))) !== ""; mode++) channels[word] = mode;
    return Object.freeze(channels);
  }
  const CHANNELS = readChannels();

  function readDefaults() {
    const heap = heapScope();
    try {
      const d = heap.alloc(48), l = heap.alloc(24), g = heap.alloc(32), r = heap.alloc(24);
      if (e.MKT_GetDefaults(d) || e.MKT_GetLimits(l) || e.MKT_GetGridLimits(g) || e.MKT_GetRunLimits(r)) {
        throw new Error("the companion library gave no defaults");
      }
      const v = view();
      const defaults = Object.freeze({
        hopSeconds: v.getFloat64(d, true), ref: v.getFloat64(d + 8, true), voicingThreshold: v.getFloat64(d + 16, true),
        lowest: v.getInt32(d + 24, true), notes: v.getInt32(d + 28, true), binsPerNote: v.getInt32(d + 32, true),
        levelWindow: v.getInt32(d + 36, true), channel: stringAt(e.MKT_ChannelName(v.getInt32(d + 40, true))),
      });
      const limits = Object.freeze({
        refMin: v.getFloat64(l, true), refMax: v.getFloat64(l + 8, true), levelWindowMaxSeconds: v.getFloat64(l + 16, true),
        hopMaxSeconds: v.getFloat64(g, true), hopLengthMax: v.getFloat64(g + 8, true),
        lowestMin: v.getInt32(g + 16, true), lowestMax: v.getInt32(g + 20, true),
        notesMin: v.getInt32(g + 24, true), notesMax: v.getInt32(g + 28, true),
        batchFramesMax: v.getInt32(r + 12, true), blockChannelsMax: v.getInt32(r + 16, true),
      });
      return {defaults, limits};
    } finally {
      heap.release();
    }
  }

  // ---- Settings and note names: the companion's calls -----------------------------------
  const REQUEST_DOUBLES = ["sampleRate", "hop", "lowest", "highest", "refFreq", "levelWindow", "binsPerNote", "voicingThreshold"];
  const REQUEST_INTS = ["hopUnit", "lowestUnit", "highestUnit", "levelWindowUnit", "channelMode", "flags"];
  function defaultRequest() {
    const heap = heapScope();
    try {
      const at = heap.alloc(88);
      if (e.MKT_GetDefaultRequest(at) !== 0) throw new Error("the companion library gave no default settings");
      const v = view(), request = {};
      REQUEST_DOUBLES.forEach((name, i) => { request[name] = v.getFloat64(at + 8 * i, true); });
      REQUEST_INTS.forEach((name, i) => { request[name] = v.getInt32(at + 64 + 4 * i, true); });
      return request;
    } finally {
      heap.release();
    }
  }
  function resolveSettings(request) {
    const heap = heapScope();
    try {
      const at = heap.alloc(88), out = heap.alloc(64);
      const v = view();
      REQUEST_DOUBLES.forEach((name, i) => v.setFloat64(at + 8 * i, request[name], true));
      REQUEST_INTS.forEach((name, i) => v.setInt32(at + 64 + 4 * i, request[name], true));
      const code = e.MKT_ResolveSettings(at, out);
      const w = view(), int = (k) => w.getInt32(out + 32 + 4 * k, true);
      return {code, settings: {refFreq: w.getFloat64(out, true), voicingThreshold: w.getFloat64(out + 8, true),
        least: w.getFloat64(out + 16, true), most: w.getFloat64(out + 24, true), sampleRate: int(0), lowestNote: int(1),
        noteCount: int(2), binsPerNote: int(3), levelWindow: int(4), channelMode: int(5), frameStep: int(6), field: int(7)}};
    } finally {
      heap.release();
    }
  }
  /** The note number of a name ("C2", "F#3", "Db-1") or of a number written out, or null. */
  function parseNote(text) {
    // Only ASCII can be a name; the companion reads bytes.
    if (typeof text !== "string" || /[^\x01-\x7f]/.test(text)) return null;
    const heap = heapScope();
    try {
      const at = heap.alloc(text.length), note = heap.alloc(4);
      const bytes = new Uint8Array(buffer(), at, text.length);
      for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
      return e.MKT_ParseNoteName(at, text.length, note) === 0 ? view().getInt32(note, true) : null;
    } finally {
      heap.release();
    }
  }
  function formatNote(value, flags) {
    const heap = heapScope();
    try {
      const at = heap.alloc(16);
      if (e.MKT_FormatNoteName(value, flags, at, 16) !== 0) throw new RangeError("no name for " + value);
      const bytes = new Uint8Array(buffer(), at, 16);
      return String.fromCharCode(...bytes.subarray(0, bytes.indexOf(0)));
    } finally {
      heap.release();
    }
  }
  const wholeInt32 = (name, value) => wholeNumber(name, value, INT32_MIN, INT32_MAX);
  /** "C4", "F#2", "C-1": sharps, the octave after the letter. */
  const noteName = (note) => formatNote(wholeInt32("note", note), 0);
  /** A cent value as the nearest note and its offset, -50..+49: 6903 is "A4+03". */
  const noteWithCents = (cent) => formatNote(wholeInt32("cent", cent), 1);
  const settingsLib = {defaultRequest, resolveSettings, parseNote, noteName, channels: CHANNELS};

  // ---- Conversions ------------------------------------------------------------
  function checkRef(ref) {
    if (typeof ref !== "number") throw new TypeError("ref must be a number, not " + String(ref));
    return ref;
  }
  function converter(name, fn, whole, OutType) {
    return (value, ref = 440) => {
      checkRef(ref);
      if (typeof value === "number") return fn(whole ? wholeNumber(name, value) : value, ref);
      if (value === null || typeof value !== "object" || typeof value.length !== "number") {
        throw new TypeError(name + " must be a number or an array of numbers, not " + String(value));
      }
      const out = new OutType(value.length);
      for (let i = 0; i < value.length; i++) {
        const x = value[i];
        if (whole ? !Number.isInteger(x) || x < -2147483648 || x > INT32_MAX : typeof x !== "number") {
          throw new RangeError(name + " must hold " + (whole ? "whole numbers that fit a signed 32-bit integer" : "numbers") +
                               ", not " + String(x) + " at " + i);
        }
        out[i] = fn(x, ref);
      }
      return out;
    };
  }
  const cent2freq = converter("cent", e.MK_Cent2Freq, true, Float64Array);
  const nnum2freq = converter("nnum", e.MK_Nnum2Freq, true, Float64Array);
  const freq2cent = converter("freq", e.MK_Freq2Cent, false, Int32Array);
  const freq2nnum = converter("freq", e.MK_Freq2Nnum, false, Int32Array);

  // Hz of every cent value, each distinct value through the library once.
  function centsToHz(cents, ref) {
    const out = new Float64Array(cents.length);
    const seen = new Map();
    for (let i = 0; i < cents.length; i++) {
      let hz = seen.get(cents[i]);
      if (hz === undefined) seen.set(cents[i], hz = e.MK_Cent2Freq(cents[i], ref));
      out[i] = hz;
    }
    return out;
  }

  // ---- Samples into the module's memory ------------------------------------------
  // int16 samples of one channel (float ones converted by the library).
  function int16Of(heap, channel) {
    if (channel instanceof Int16Array) return channel;
    const at = heap.copyIn(channel), out = heap.alloc(channel.length * 2);
    const convert = channel instanceof Float32Array ? e.MKT_ConvertFloatSamples : e.MKT_ConvertDoubleSamples;
    if (convert(at, BigInt(channel.length), out) !== 0) throw new RangeError("the samples could not be converted");
    return new Int16Array(buffer(), out, channel.length).slice();
  }

  // More than two channels (interleaved int16) as one, by the companion (MKT_FoldChannels).
  const folder = (heap) => (all, count, mode) => {
    const frames = all.length / count, at = heap.copyIn(all), out = heap.alloc(frames * 2);
    if (e.MKT_FoldChannels(at, 16, BigInt(frames), count, mode, out) !== 0) {
      throw new RangeError("the companion cannot fold " + count + " channels");
    }
    return new Int16Array(buffer(), out, frames).slice();
  };

  /** The samples of `input` (channelsOf) in the module: {at, channels, frames}
   * (16-bit, mono or interleaved stereo). */
  function writeSamples(heap, input, channel) {
    let data;
    let channels = input.channels.length;
    if (channels > 2) {
      data = foldChannels(input.channels.map((c) => int16Of(heap, c)), channel, CHANNELS, folder(heap));
      channels = 1;
    } else {
      data = channels === 2 ? interleave(input.channels[0], input.channels[1]) : input.channels[0];
    }
    const count = data.length;
    let at;
    if (data instanceof Int16Array) {
      at = heap.copyIn(data);
    } else {
      const floats = heap.copyIn(data);
      at = heap.alloc(count * 2);
      const convert = data instanceof Float32Array ? e.MKT_ConvertFloatSamples : e.MKT_ConvertDoubleSamples;
      if (convert(floats, BigInt(count), at) !== 0) throw new RangeError("the samples could not be converted");
    }
    return {at, channels, frames: input.frames};
  }

  // ---- Analysis -------------------------------------------------------------------
  function voicingOf(heap, levelAt, harmonicAt, pitchAt, count, sampleRate, step, threshold, live) {
    const param = heap.alloc(16), confidenceAt = heap.alloc(count * 8), voicedAt = heap.alloc(count);
    const v = view();
    v.setInt32(param, sampleRate, true);
    v.setInt32(param + 4, step, true);
    v.setFloat64(param + 8, threshold, true);
    const rule = live ? e.MKT_ComputeLiveVoicing : e.MKT_ComputeVoicing;
    const result = rule(levelAt, harmonicAt, pitchAt, count, 0, count, param, confidenceAt, voicedAt);
    if (result === RESULT_MEMORY) throw memoryError("morvik_track");
    if (result !== 0) throw new RangeError("morvik_track rejected the voicing arguments (result " + result + ")");
    return {voiced: new Uint8Array(buffer(), voicedAt, count).slice(),
            confidence: new Float64Array(buffer(), confidenceAt, count).slice()};
  }

  // The melody's pitch of every frame (MKT_ComputeMelodyPitch): the core's,
  // moved up by an octave, a twelfth or two octaves where a louder
  // accompaniment below took it.
  function melodyOf(heap, pitchAt, spectrumAt, count, sampleRate, step, chosen) {
    const param = heap.alloc(32), melodyAt = heap.alloc(Math.max(count, 1) * 4);
    new Uint8Array(buffer(), param, 32).fill(0);
    new Int32Array(buffer(), param, 5).set([sampleRate, step, chosen.lowest, chosen.notes, chosen.binsPerNote]);
    const result = e.MKT_ComputeMelodyPitch(pitchAt, spectrumAt, count, 0, count, param, melodyAt);
    if (result === RESULT_MEMORY) throw memoryError("morvik_track");
    if (result !== 0) throw new RangeError("morvik_track rejected the melody arguments (result " + result + ")");
    return new Int32Array(buffer(), melodyAt, count).slice();
  }

  // The frames of `count` samples, every centre before their end: the
  // companion's excerpt plan of the whole sound (MKT_PlanExcerpt).
  function wholeFrames(count, chosen) {
    const heap = heapScope();
    try {
      const q = heap.alloc(64), out = heap.alloc(136), v = view();
      new Uint8Array(buffer(), q, 64).fill(0);
      v.setFloat64(q + 16, chosen.ref, true);
      v.setBigInt64(q + 24, BigInt(count), true);
      [chosen.sampleRate, chosen.hopLength, chosen.lowest, chosen.levelWindow, UNIT.SECONDS, UNIT.SECONDS]
        .forEach((x, i) => v.setInt32(q + 32 + 4 * i, x, true));
      if (e.MKT_PlanExcerpt(q, out) !== 0) throw new RangeError("the companion cannot plan the frames of " + count + " samples");
      return Number(view().getBigInt64(out + 72, true));
    } finally {
      heap.release();
    }
  }

  function analyzeChecked(samples, sampleRate, options, known, wantSpectrum) {
    const o = checkOptionNames(options, known);
    const chosen = resolveOptions(settingsLib, o, sampleRate, wantSpectrum === true ? FOR_NOTES : 0);
    sampleRate = chosen.sampleRate;
    const input = channelsOf(samples);
    if (input.frames === 0) throw new RangeError("samples is empty");
    const step = chosen.hopLength;
    let frames = o.frames === undefined || o.frames === null ? wholeFrames(input.frames, chosen) : o.frames;
    frames = wholeNumber("frames", frames, 0, INT32_MAX, ">= 0");
    const spectrum = wantSpectrum === undefined ? o.spectrum : wantSpectrum;
    for (const [name, value] of [["spectrum", spectrum], ["live", o.live]]) {
      if (value !== undefined && typeof value !== "boolean") throw new TypeError(name + " must be true or false, not " + String(value));
    }
    const columns = chosen.notes * chosen.binsPerNote;
    const rows = Math.max(frames, 1);
    if (rows * columns > INT32_MAX) {
      throw new RangeError("frames x notes x binsPerNote = " + rows * columns + " exceeds the library's limit of " +
                           INT32_MAX + " spectrum values");
    }
    const heap = heapScope();
    try {
      const wave = writeSamples(heap, input, chosen.channel);
      // The rows are read also without the spectrum wanted: the melody's pitch reads them.
      const spectrumAt = heap.alloc(rows * columns * 2);
      const pitchAt = heap.alloc(rows * 4), levelAt = heap.alloc(rows * 4), harmonicAt = heap.alloc(rows * 4);
      const record = heap.alloc(48);
      new Int32Array(buffer(), record, 12).set([wave.frames, sampleRate, 16, wave.channels, chosen.lowest, chosen.notes,
        chosen.binsPerNote, chosen.levelWindow, chosen.channelMode, 0, step, frames]);
      const result = e.MK_AnalyzeWaveDataEx(wave.at, spectrumAt, pitchAt, levelAt, harmonicAt, record, chosen.ref);
      if (result === RESULT_MEMORY) throw memoryError("morvik");
      if (result !== 0) throw new RangeError("morvik rejected the arguments (result " + result + ")");
      const [frameStart, frameStep, frameCount] = new Int32Array(buffer(), record + 36, 3);
      const coreCents = new Int32Array(buffer(), pitchAt, frameCount).slice();
      const level = new Int32Array(buffer(), levelAt, frameCount).slice();
      const harmonic = new Int32Array(buffer(), harmonicAt, frameCount).slice();
      const spectrumOut = spectrum ? new Uint16Array(buffer(), spectrumAt, frameCount * columns).slice() : undefined;
      // The voicing rule runs on the hop (frames: 0 leaves the record's step 0).
      // The melody's pitch, which the voicing reads.
      const cents = melodyOf(heap, pitchAt, spectrumAt, frameCount, sampleRate, step, chosen);
      const melodyAt = heap.copyIn(cents);
      const {voiced, confidence} = voicingOf(heap, levelAt, harmonicAt, melodyAt, frameCount, sampleRate, step,
                                             chosen.voicingThreshold, o.live === true);
      const rawFrequency = centsToHz(cents, chosen.ref);
      const frequency = rawFrequency.map((hz, k) => voiced[k] ? hz : NaN);
      // Centre k is frameStart + k * frameStep in wrapping signed 32-bit
      // arithmetic, as the library computes it.
      const times = new Float64Array(frameCount);
      for (let k = 0; k < frameCount; k++) times[k] = ((frameStart + Math.imul(k, frameStep)) | 0) / sampleRate;
      // The pitch of each bin in notes, the companion's (the middle bin of a note on it).
      const binNotesAt = heap.alloc(columns * 8);
      if (e.MKT_GetBinNotes(chosen.lowest, chosen.binsPerNote, 0, columns, binNotesAt) !== 0) {
        throw new RangeError("morvik_track refused the grid's bins (result 2)");
      }
      const binNotes = new Float64Array(buffer(), binNotesAt, columns).slice();
      return {
        times, cents, coreCents, frequency, rawFrequency, voiced, confidence, level, harmonic, spectrum: spectrumOut,
        frameCount, sampleRate, hopLength: step, ref: chosen.ref, lowest: chosen.lowest, notes: chosen.notes,
        binsPerNote: chosen.binsPerNote, binNotes,
      };
    } finally {
      heap.release();
    }
  }

  const ANALYZE_OPTIONS = [...ANALYSIS_OPTIONS, "live", "frames", "spectrum"];
  const NOTES_OPTIONS = [...ANALYSIS_OPTIONS, "live"];

  /** analyze(samples, sampleRate, options): one result of typed arrays. */
  function analyze(samples, sampleRate, options) {
    return analyzeChecked(samples, sampleRate, options, ANALYZE_OPTIONS, undefined);
  }

  // ---- Notes -------------------------------------------------------------------------
  const NOTE_BYTES = 48;
  const PIECE = 1 << 16;  // frames per push, so that the room for notes stays small

  function notesOfAnalysis(result) {
    if (!result || !(result.cents instanceof Int32Array) || !(result.spectrum instanceof Uint16Array)) {
      throw new TypeError("notes() takes samples and a sample rate, or a result of analyze() with spectrum: true");
    }
    const count = result.frameCount;
    // The result's settings passed the companion's check when it was made;
    // the note tracker's own rule (a hop of at least 1 ms) is asked of it too.
    resolveOptions(settingsLib, {hopLength: result.hopLength, lowest: result.lowest, notes: result.notes,
                                 binsPerNote: result.binsPerNote, ref: result.ref}, result.sampleRate, FOR_NOTES);
    const heap = heapScope();
    const found = [];
    let tracker = 0;
    try {
      const param = heap.alloc(32), trackerAt = heap.alloc(4), written = heap.alloc(4);
      const v = view();
      [result.sampleRate, result.hopLength, result.lowest, result.notes, result.binsPerNote, 0]
        .forEach((x, i) => v.setInt32(param + 4 * i, x, true));
      v.setFloat64(param + 24, count ? result.times[0] : 0, true);
      const code = e.MKT_CreateNoteTracker(param, trackerAt);
      if (code === RESULT_MEMORY) throw memoryError("morvik_track");
      if (code !== 0) throw new RangeError("morvik_track rejected the note settings (result " + code + ")");
      tracker = view().getUint32(trackerAt, true);
      const piece = Math.min(count, PIECE);
      const voicedAt = heap.alloc(piece), pitchAt = heap.alloc(piece * 4), levelAt = heap.alloc(piece * 4);
      const columns = result.notes * result.binsPerNote;
      const spectrumAt = heap.alloc(piece * columns * 2);
      const room = piece + 2, roomAt = heap.alloc(room * NOTE_BYTES);
      const collect = () => {
        const n = view().getInt32(written, true);
        const w = view();
        for (let i = 0; i < n; i++) {
          const at = roomAt + i * NOTE_BYTES;
          found.push([w.getFloat64(at, true), w.getFloat64(at + 8, true), Number(w.getBigInt64(at + 16, true)),
                      Number(w.getBigInt64(at + 24, true)), w.getInt32(at + 32, true), w.getInt32(at + 36, true),
                      w.getInt32(at + 40, true)]);
        }
      };
      for (let start = 0; start < count; start += PIECE) {
        const n = Math.min(PIECE, count - start);
        new Uint8Array(buffer(), voicedAt, n).set(result.voiced.subarray(start, start + n));
        new Int32Array(buffer(), pitchAt, n).set(result.cents.subarray(start, start + n));
        new Int32Array(buffer(), levelAt, n).set(result.level.subarray(start, start + n));
        new Uint16Array(buffer(), spectrumAt, n * columns).set(result.spectrum.subarray(start * columns, (start + n) * columns));
        const pushed = e.MKT_PushNoteFrames(tracker, voicedAt, pitchAt, levelAt, spectrumAt, n, roomAt, room, written);
        if (pushed !== 0) throw new RangeError("morvik_track refused the frames (result " + pushed + ")");
        collect();
      }
      const finished = e.MKT_FinishNotes(tracker, roomAt, room, written);
      if (finished !== 0) throw new RangeError("morvik_track refused to finish (result " + finished + ")");
      collect();
    } finally {
      if (tracker) e.MKT_DestroyNoteTracker(tracker);
      heap.release();
    }
    const column = (i, Type) => Type.from(found, (row) => row[i]);
    const note = column(4, Int32Array);
    return {
      onset: column(0, Float64Array), offset: column(1, Float64Array), onsetFrame: column(2, Float64Array),
      offsetFrame: column(3, Float64Array), note, cent: column(5, Int32Array), velocity: column(6, Int32Array),
      name: Array.from(note, noteName), length: found.length,
    };
  }

  /** notes(samples, sampleRate, options), or notes(analyze(..., {spectrum: true})). */
  function notes(samples, sampleRate, options) {
    if (samples && samples.cents instanceof Int32Array && sampleRate === undefined) return notesOfAnalysis(samples);
    const o = checkOptionNames(options, NOTES_OPTIONS);
    return notesOfAnalysis(analyzeChecked(samples, sampleRate, o, NOTES_OPTIONS, true));
  }

  // ---- The core's own calls, with no checks beyond the library's -----------------------
  function coreCall(wave, record, refFreq, outputs, fields, call) {
    if (!(wave instanceof Uint8Array)) throw new TypeError("wave must be a Uint8Array of the sample bytes");
    if (!(record instanceof Int32Array) || record.length !== fields) throw new TypeError("record must be an Int32Array of " + fields + " fields");
    const heap = heapScope();
    try {
      const waveAt = heap.copyIn(wave), recordAt = heap.copyIn(record);
      const at = {};
      for (const name of ["spectrum", "pitch", "level", "harmonic"]) at[name] = outputs && outputs[name] ? heap.copyIn(outputs[name]) : 0;
      const result = call(waveAt, at, recordAt);
      record.set(new Int32Array(buffer(), recordAt, fields));
      for (const name of Object.keys(at)) {
        if (at[name]) outputs[name].set(new outputs[name].constructor(buffer(), at[name], outputs[name].length));
      }
      return result;
    } finally {
      heap.release();
    }
  }
  const core = Object.freeze({
    /** MK_AnalyzeWaveDataEx over the sample bytes and a 12-field record
     * (written back); outputs {spectrum, pitch, level, harmonic} are the
     * caller's arrays (absent ones are not wanted). Returns the result code. */
    analyzeWaveDataEx: (wave, record, refFreq, outputs) => coreCall(wave, record, refFreq, outputs, 12,
      (w, at, r) => e.MK_AnalyzeWaveDataEx(w, at.spectrum, at.pitch, at.level, at.harmonic, r, refFreq)),
    /** MK_AnalyzeWaveData with a 9-field record (not written). */
    analyzeWaveData: (wave, record, refFreq, outputs) => coreCall(wave, record, refFreq, outputs, 9,
      (w, at, r) => e.MK_AnalyzeWaveData(w, at.spectrum, at.pitch, at.level, r, refFreq)),
    getDllVer: () => e.MK_GetDllVer(),
  });

  const versions = e.MorvikPackageVersions();
  const {defaults, limits} = readDefaults();
  settingsLib.limits = limits;
  const api = {
    defaults, limits,
    version: Object.freeze({library: Math.floor(versions / 1000), companion: versions % 1000}),
    analyze, notes, cent2freq, nnum2freq, freq2cent, freq2nnum, noteName, noteWithCents, parseNote,
    CHANNELS, core, wasmModule, wasmMemory: e.memory,
  };
  api.Stream = defineStream(settingsLib, {e, buffer, view, heapScope, int16Of, folder, centsToHz, memoryError});
  return Object.freeze(api);
}
