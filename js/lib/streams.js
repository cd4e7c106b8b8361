// Stream: a sound analysed block by block (an audio callback, a file read in
// pieces). The companion library's stream keeps the samples a frame's
// analysis reads and hands each frame back once they have all arrived; the
// values are those analyze() gives for the whole sound. A stream holds
// memory inside the module until close() (or until it is garbage-collected).

import {ANALYSIS_OPTIONS, INT32_MAX, checkOptionNames, resolveOptions, wholeNumber} from "./options.js";
import {channelsOf, deinterleave, foldChannels, interleave} from "./samples.js";

const RESULT_MEMORY = 1;
const STREAM_SPECTRUM = 1;
const STREAM_VOICING = 2;
const STREAM_LIVE = 4;
const STREAM_MELODY = 8;
const FINISH_PIECE = 4096;
const STREAM_OPTIONS = [...ANALYSIS_OPTIONS, "channels", "voicing", "live", "spectrum", "batchFrames", "corePitch"];

function flag(name, value, fallback) {
  if (value === undefined || value === null) return fallback;
  if (typeof value !== "boolean") throw new TypeError(name + " must be true or false, not " + String(value));
  return value;
}

export function defineStream(settingsLib, {e, buffer, view, heapScope, int16Of, folder, centsToHz, memoryError}) {
  // Streams dropped without close() release their memory in the module.
  const registry = typeof FinalizationRegistry === "function"
    ? new FinalizationRegistry((held) => { e.MKT_DestroyStream(held.handle); for (const at of held.blocks) e.free(at); })
    : null;

  class Stream {
    /**
     * new Stream(sampleRate, options): options of analyze() (fmin, fmax,
     * lowest, notes, binsPerNote, ref, hop, hopLength, channel, levelWindow,
     * voicingThreshold) and channels (1..64), voicing (true), live (false:
     * the live voicing rule, frames final after its short look-ahead),
     * spectrum (false), batchFrames (0..4096), corePitch (false: cents is
     * the melody's pitch, as analyze()'s; true: the core's own).
     */
    constructor(sampleRate, options) {
      const o = checkOptionNames(options, STREAM_OPTIONS);
      const chosen = resolveOptions(settingsLib, o, sampleRate);
      this.sampleRate = chosen.sampleRate;
      this.channels = wholeNumber("channels", o.channels === undefined ? 1 : o.channels, 1, settingsLib.limits.blockChannelsMax);
      if (this.channels > 2 && !["mix", "left", "right"].includes(chosen.channel)) {
        throw new RangeError("blocks of " + this.channels + " channels need channel 'mix', 'left' or 'right'");
      }
      this.hopLength = chosen.hopLength;
      this.live = flag("live", o.live, false);
      this.voicing = this.live || flag("voicing", o.voicing, true);
      this.spectrum = flag("spectrum", o.spectrum, false);
      this.corePitch = flag("corePitch", o.corePitch, false);
      const batchFrames = wholeNumber("batchFrames", o.batchFrames === undefined ? 0 : o.batchFrames, 0,
                                      settingsLib.limits.batchFramesMax);
      this._chosen = chosen;
      this._columns = chosen.notes * chosen.binsPerNote;
      this._libChannels = this.channels === 2 ? 2 : 1;
      const heap = heapScope();
      try {
        const param = heap.alloc(80), latencyAt = heap.alloc(8), handleAt = heap.alloc(4);
        const v = view();
        new Uint8Array(buffer(), param, 80).fill(0);
        v.setFloat64(param + 16, chosen.ref, true);
        v.setFloat64(param + 24, chosen.voicingThreshold, true);
        [this.sampleRate, 16, this._libChannels, chosen.channelMode, chosen.lowest, chosen.notes, chosen.binsPerNote,
          chosen.levelWindow, this.hopLength, (this.spectrum ? STREAM_SPECTRUM : 0) | (this.voicing ? STREAM_VOICING : 0) |
          (this.live ? STREAM_LIVE : 0) | (this.corePitch ? 0 : STREAM_MELODY),
          batchFrames].forEach((x, i) => v.setInt32(param + 32 + 4 * i, x, true));
        if (e.MKT_GetStreamLatency(param, latencyAt) !== 0) throw new RangeError("morvik_track refused the stream's settings");
        /** Sample frames after a frame's centre until it is handed back. */
        this.latency = Number(view().getBigInt64(latencyAt, true));
        const result = e.MKT_CreateStream(param, handleAt);
        if (result === RESULT_MEMORY) throw memoryError("morvik_track");
        if (result !== 0) throw new RangeError("morvik_track refused the stream's settings (result " + result + ")");
        this._handle = view().getUint32(handleAt, true);
      } finally {
        heap.release();
      }
      this._held = {handle: this._handle, blocks: []};
      this._room = {capacity: 0, at: null};
      this._finished = false;
      if (registry) registry.register(this, this._held, this);
    }

    get latencySeconds() { return this.latency / this.sampleRate; }

    /** Releases the stream's memory in the module. */
    close() {
      if (!this._handle) return;
      if (registry) registry.unregister(this);
      e.MKT_DestroyStream(this._handle);
      for (const at of this._held.blocks) e.free(at);
      this._held.blocks = [];
      this._handle = 0;
    }

    // Kept output arrays (and the frames record) for `capacity` frames.
    _roomFor(capacity) {
      if (this._room.capacity >= capacity && this._room.at) return this._room.at;
      for (const at of this._held.blocks) e.free(at);
      this._held.blocks = [];
      const take = (bytes) => {
        const at = e.malloc(Math.max(1, bytes));
        if (!at) throw memoryError("morvik_track");
        this._held.blocks.push(at);
        return at;
      };
      const n = Math.max(capacity, 1);
      const at = {frames: take(40), spectrum: this.spectrum ? take(n * this._columns * 2) : 0, pitch: take(n * 4),
                  level: take(n * 4), harmonic: take(n * 4), confidence: this.voicing ? take(n * 8) : 0,
                  voiced: this.voicing ? take(n) : 0};
      this._room = {capacity: n, at};
      return at;
    }

    _prepare(at, capacity) {
      const v = view();
      ["spectrum", "pitch", "level", "harmonic", "confidence", "voiced"].forEach((name, i) => v.setUint32(at.frames + 4 * i, at[name], true));
      v.setBigInt64(at.frames + 24, 0n, true);
      v.setInt32(at.frames + 32, capacity, true);
      v.setInt32(at.frames + 36, 0, true);
    }

    _take(at) {
      const v = view();
      const first = Number(v.getBigInt64(at.frames + 24, true)), n = v.getInt32(at.frames + 36, true);
      const copy = (name, Type, per = 1) => at[name] ? new Type(buffer(), at[name], n * per).slice() : new Type(0);
      return {first, n, cents: copy("pitch", Int32Array), level: copy("level", Int32Array), harmonic: copy("harmonic", Int32Array),
              confidence: this.voicing ? copy("confidence", Float64Array) : new Float64Array(n),
              voiced: this.voicing ? copy("voiced", Uint8Array) : new Uint8Array(n),
              spectrum: this.spectrum ? copy("spectrum", Uint16Array, this._columns) : undefined};
    }

    _frames(pieces) {
      const first = pieces.length ? pieces[0].first : 0;
      const join = (name, Type) => {
        const total = pieces.reduce((s, p) => s + p[name].length, 0);
        const out = new Type(total);
        let at = 0;
        for (const p of pieces) { out.set(p[name], at); at += p[name].length; }
        return out;
      };
      const cents = join("cents", Int32Array), voiced = join("voiced", Uint8Array);
      const rawFrequency = centsToHz(cents, this._chosen.ref);
      const times = new Float64Array(cents.length);
      for (let k = 0; k < cents.length; k++) times[k] = (first + k) * this.hopLength / this.sampleRate;
      return {firstFrame: first, frameCount: cents.length, times, cents, rawFrequency,
              frequency: rawFrequency.map((hz, k) => voiced[k] ? hz : NaN), voiced,
              confidence: join("confidence", Float64Array), level: join("level", Int32Array),
              harmonic: join("harmonic", Int32Array), spectrum: this.spectrum ? join("spectrum", Uint16Array) : undefined};
    }

    _check(result) {
      if (result === RESULT_MEMORY) throw memoryError("morvik");
      if (result !== 0) throw new RangeError("morvik_track refused the block (result " + result + ")");
    }

    /**
     * Takes the next block (any length): a typed array (mono, or the
     * channels interleaved) or an array of typed arrays (a channel each),
     * Float32Array, Float64Array or Int16Array. Returns the frames that
     * became final.
     */
    feed(block) {
      if (!this._handle) throw new Error("the stream is closed");
      if (this._finished) throw new Error("the stream is finished");
      const heap = heapScope();
      try {
        let channels = Array.isArray(block) ? block : null;
        if (!channels) {
          channelsOf(block, "block");
          channels = this.channels === 1 ? [block] : deinterleave(block, this.channels);
        }
        const input = channelsOf(channels, "block");
        if (input.channels.length !== this.channels) {
          throw new RangeError("this stream takes blocks of " + this.channels + " channels, not " + input.channels.length);
        }
        let data;
        if (this.channels > 2) {
          data = foldChannels(input.channels.map((c) => int16Of(heap, c)), this._chosen.channel, settingsLib.channels,
                              folder(heap));
        }
        else data = this.channels === 2 ? interleave(int16Of(heap, channels[0]), int16Of(heap, channels[1])) : int16Of(heap, channels[0]);
        const samplesAt = data.length ? heap.copyIn(data) : 0;
        const frames = input.frames;
        const capacityAt = heap.alloc(8);
        e.MKT_GetStreamCapacity(this._handle, BigInt(frames), capacityAt);
        const capacity = Math.min(Number(view().getBigInt64(capacityAt, true)), INT32_MAX);
        const at = this._roomFor(capacity);
        this._prepare(at, capacity);
        this._check(e.MKT_FeedStream(this._handle, samplesAt, BigInt(frames), at.frames));
        return this._frames([this._take(at)]);
      } finally {
        heap.release();
      }
    }

    /** Returns at once the frames that are final but wait for their batch
     * (batchFrames > 1), with the values they would have had later: call it
     * when the input has caught up. */
    flush() {
      if (!this._handle) throw new Error("the stream is closed");
      if (this._finished) throw new Error("the stream is finished");
      const heap = heapScope();
      try {
        const capacityAt = heap.alloc(8);
        e.MKT_GetStreamCapacity(this._handle, 0n, capacityAt);
        const capacity = Math.min(Number(view().getBigInt64(capacityAt, true)), INT32_MAX);
        const at = this._roomFor(capacity);
        this._prepare(at, capacity);
        this._check(e.MKT_FlushStream(this._handle, at.frames));
        return this._frames([this._take(at)]);
      } finally {
        heap.release();
      }
    }

    /** Ends the sound and returns the frames still open; the stream takes
     * no more blocks (close() it when done). */
    finish() {
      if (!this._handle) throw new Error("the stream is closed");
      this._finished = true;
      const pieces = [];
      const at = this._roomFor(FINISH_PIECE);
      for (;;) {
        this._prepare(at, FINISH_PIECE);
        this._check(e.MKT_FinishStream(this._handle, at.frames));
        const piece = this._take(at);
        pieces.push(piece);
        if (piece.n < FINISH_PIECE) break;
      }
      return this._frames(pieces);
    }
  }
  return Stream;
}
