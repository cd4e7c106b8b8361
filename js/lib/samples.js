// Samples as the library takes them: 16-bit signed, mono or interleaved
// stereo. Float samples (full scale +-1.0) become 16-bit through the
// companion library's conversion, the one the tool applies to float files:
// s = floor(x * 32767 + 0.5), clipped to -32768..32767, NaN to -32768.
// More than two channels reach the library as mono: one channel picked
// ("left" is the first, "right" the second) or the average of all ("mix")
// of the 16-bit samples, truncated toward zero, as the tool folds such files.

import {INT32_MAX} from "./options.js";

const KINDS = [[Float32Array, "float32"], [Float64Array, "float64"], [Int16Array, "int16"]];

function kindOf(array) {
  for (const [type, kind] of KINDS) if (array instanceof type) return kind;
  return null;
}

const TYPES_TEXT = "a Float32Array, Float64Array (full scale +-1.0) or Int16Array";

/**
 * The channels of `samples`: one typed array (mono) or an array of typed
 * arrays of one type and length (a channel each). Returns {kind, channels:
 * [arrays], frames}.
 */
export function channelsOf(samples, name = "samples") {
  const list = kindOf(samples) ? [samples] : Array.isArray(samples) ? samples : null;
  if (!list || (list.length && !kindOf(list[0]) && !Array.isArray(list[0]) && typeof list[0] !== "object")) {
    throw new TypeError(name + " must be " + TYPES_TEXT + ", or an array of them (a channel each)");
  }
  if (list.length === 0) throw new RangeError(name + " is an empty list of channels");
  const kind = kindOf(list[0]);
  if (!kind || list.some((c) => kindOf(c) !== kind)) {
    throw new TypeError("every channel of " + name + " must be the same one of " + TYPES_TEXT);
  }
  const frames = list[0].length;
  if (list.some((c) => c.length !== frames)) throw new RangeError("the channels of " + name + " differ in length");
  if (frames > INT32_MAX) throw new RangeError(name + " has " + frames + " frames, more than a signed 32-bit count");
  return {kind, channels: list, frames};
}

/** Interleaves two channels (left first) into one array of their type. */
export function interleave(left, right) {
  const out = new left.constructor(left.length * 2);
  for (let i = 0; i < left.length; i++) {
    out[2 * i] = left[i];
    out[2 * i + 1] = right[i];
  }
  return out;
}

/** Splits an interleaved block of `count` channels into channels. */
export function deinterleave(block, count) {
  if (block.length % count !== 0) {
    throw new RangeError("an interleaved block of " + count + " channels must hold a multiple of " + count + " samples, not " + block.length);
  }
  const frames = block.length / count;
  const out = [];
  for (let c = 0; c < count; c++) {
    const channel = new block.constructor(frames);
    for (let i = 0; i < frames; i++) channel[i] = block[i * count + c];
    out.push(channel);
  }
  return out;
}

/** More than two channels (int16 each) as one: a picked channel or the
 * average truncated toward zero, folded by the companion through
 * fold(interleaved, count, channelMode) (MKT_FoldChannels). channel must be
 * "mix", "left" or "right"; modes gives the channelMode of each word. */
export function foldChannels(channels, channel, modes, fold) {
  const count = channels.length;
  if (channel === null) throw new RangeError("samples have " + count + " channels: choose channel 'left', 'right' or 'mix'");
  if (channel === "side") throw new RangeError("samples have " + count + " channels: channel 'side' needs exactly two");
  const frames = channels[0].length;
  const all = new Int16Array(frames * count);
  for (let c = 0; c < count; c++) {
    const one = channels[c];
    for (let i = 0; i < frames; i++) all[i * count + c] = one[i];
  }
  return fold(all, count, modes[channel]);
}
