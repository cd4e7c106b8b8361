// The analysis options of analyze(), notes() and Stream, checked and turned
// into the settings of the library's records. Every message names the
// option as the caller wrote it; the checks and their order are those of
// the Python module, against the companion library's defaults and limits.

import {INT32_MAX, INT32_MIN, noteName, parseNote} from "./note_names.js";

/** The options every analysis takes, beside those of one call. */
export const ANALYSIS_OPTIONS = ["fmin", "fmax", "lowest", "notes", "binsPerNote", "ref", "hop", "hopLength",
  "channel", "levelWindow", "voicingThreshold"];

/** channel names and the channelMode each selects for stereo input. */
export const CHANNELS = {mix: 0, side: 1, left: 2, right: 3};

const show = (value) => typeof value === "string" ? JSON.stringify(value) : String(value);
const isNumber = (value) => typeof value === "number";

function rangeText(minimum, maximum) {
  if (maximum === INT32_MAX) return minimum !== INT32_MIN ? "at least " + minimum : "a signed 32-bit number";
  return minimum + ".." + maximum;
}

/** A whole number (a number without a fraction) within minimum..maximum. */
export function wholeNumber(name, value, minimum = INT32_MIN, maximum = INT32_MAX, what = null) {
  if (!isNumber(value)) throw new TypeError(name + " must be a whole number, not " + show(value));
  if (!Number.isInteger(value)) throw new RangeError(name + " must be a whole number, not " + show(value));
  if (!(value >= minimum && value <= maximum)) {
    throw new RangeError(name + " must be " + (what || rangeText(minimum, maximum)) + ", not " + value);
  }
  return value;
}

function positiveFinite(name, value) {
  if (!isNumber(value)) throw new TypeError(name + " must be a number, not " + show(value));
  if (!(Number.isFinite(value) && value > 0)) throw new RangeError(name + " must be a finite number > 0, not " + value);
  return value;
}

/** Refuses option names the call does not know (a misspelt option would
 * otherwise be silently ignored). */
export function checkOptionNames(options, known) {
  if (options === undefined || options === null) return {};
  if (typeof options !== "object" || Array.isArray(options)) {
    throw new TypeError("options must be an object, not " + show(options));
  }
  for (const key of Object.keys(options)) {
    if (!known.includes(key)) throw new TypeError("unknown option " + show(key) + " (options: " + known.join(", ") + ")");
  }
  return options;
}

function noteNumber(name, value) {
  if (typeof value === "string") {
    const parsed = parseNote(value);
    if (parsed === null) throw new RangeError(name + " must be a note name (like C2 or F#3) or a note number, not " + show(value));
    return parsed;
  }
  return wholeNumber(name, value);
}

// fmin/fmax: a note name, or Hz mapped to the nearest note on the grid of
// ref (the note number MK_Freq2Nnum gives: half-way rounds up).
function frequencyNote(lib, name, value, ref) {
  if (typeof value === "string") return noteNumber(name, value);
  if (!isNumber(value)) throw new TypeError(name + " must be a frequency in Hz or a note name, not " + show(value));
  if (!(Number.isFinite(value) && value > 0)) throw new RangeError(name + " must be a finite frequency in Hz > 0, not " + value);
  const note = lib.freq2nnum(value, ref);
  if (note === INT32_MIN) throw new RangeError(name + " " + value + " Hz is too far from ref " + ref + " Hz for a note number");
  return note;
}

const given = (value) => value !== undefined && value !== null;

/**
 * The checked settings of the options (an object with the names of
 * ANALYSIS_OPTIONS; others are the caller's to check): lowest, notes,
 * binsPerNote, ref, channel (null when not given), levelWindow, hop (s, or
 * null with hopLength), hopLength (or null) and voicingThreshold. Throws a
 * TypeError or RangeError that names the option.
 */
export function resolveOptions(lib, options) {
  const {defaults, limits} = lib;
  const ref = positiveFinite("ref", given(options.ref) ? options.ref : defaults.ref);
  if (!(ref >= limits.refMin && ref <= limits.refMax)) {
    throw new RangeError("ref must be between " + limits.refMin + " and " + limits.refMax + " Hz, not " + ref);
  }
  const {fmin, fmax} = options;
  if (given(fmin) && given(options.lowest)) throw new TypeError("give fmin or lowest, not both");
  if (given(fmax) && given(options.notes)) throw new TypeError("give fmax or notes, not both");
  const lowest = given(fmin) ? frequencyNote(lib, "fmin", fmin, ref)
                             : noteNumber("lowest", given(options.lowest) ? options.lowest : defaults.lowest);
  let notes;
  if (given(fmax)) {
    const high = frequencyNote(lib, "fmax", fmax, ref);
    if (high < lowest) throw new RangeError("fmax " + show(fmax) + " lies below the lowest note " + noteName(lowest) + " (" + lowest + ")");
    notes = high - lowest + 1;
    if (notes > INT32_MAX) throw new RangeError("fmax " + show(fmax) + " is too far above the lowest note");
  } else {
    notes = wholeNumber("notes", given(options.notes) ? options.notes : defaults.notes, 1, INT32_MAX, "> 0");
  }
  if (!(lowest >= limits.lowestMin && lowest <= limits.lowestMax)) {
    throw new RangeError((given(fmin) ? "fmin" : "lowest") + " must be a note from " + limits.lowestMin + " to " +
                         limits.lowestMax + " (the grid's lowest note), not " + lowest);
  }
  if (!(notes >= limits.notesMin && notes <= limits.notesMax)) {
    throw new RangeError((given(fmax) ? "fmax" : "notes") + " must give a grid of " + limits.notesMin + " to " +
                         limits.notesMax + " notes, not " + notes);
  }
  const binsPerNote = wholeNumber("binsPerNote", given(options.binsPerNote) ? options.binsPerNote : defaults.binsPerNote, 1, 20);
  const levelWindow = wholeNumber("levelWindow", given(options.levelWindow) ? options.levelWindow : defaults.levelWindow);
  const channel = given(options.channel) ? options.channel : null;
  if (channel !== null && !(typeof channel === "string" && Object.hasOwn(CHANNELS, channel))) {
    throw new RangeError("channel must be one of " + Object.keys(CHANNELS).join(", ") + ", not " + show(channel));
  }
  let hop = given(options.hop) ? options.hop : null;
  let hopLength = given(options.hopLength) ? options.hopLength : null;
  if (hop !== null && hopLength !== null) throw new TypeError("give hop (seconds) or hopLength (samples), not both");
  if (hopLength !== null) {
    hopLength = wholeNumber("hopLength", hopLength, 1, INT32_MAX, "at least one sample");
    if (hopLength > limits.hopLengthMax) {
      throw new RangeError("hopLength must be at most " + limits.hopLengthMax + " samples, not " + hopLength);
    }
  } else {
    if (hop === null) hop = defaults.hopSeconds;
    if (!isNumber(hop)) throw new TypeError("hop must be a number of seconds, not " + show(hop));
    if (!(Number.isFinite(hop) && hop > 0)) throw new RangeError("hop must be a finite number of seconds > 0, not " + hop);
    if (hop > limits.hopMaxSeconds) throw new RangeError("hop must be at most " + limits.hopMaxSeconds + " s, not " + hop);
  }
  const threshold = given(options.voicingThreshold) ? options.voicingThreshold : defaults.voicingThreshold;
  if (!isNumber(threshold)) throw new TypeError("voicingThreshold must be a number between 0 and 1, not " + show(threshold));
  if (!(threshold >= 0 && threshold <= 1)) throw new RangeError("voicingThreshold must be between 0 and 1, not " + threshold);
  return {lowest, notes, binsPerNote, ref, channel, levelWindow, hop, hopLength, voicingThreshold: threshold};
}

/** The stereo fold of the settings as the record's channelMode. */
export const channelMode = (chosen) => CHANNELS[chosen.channel || "mix"];

/** Refuses a level window longer than the shared limit at sampleRate (a
 * count of windows per second from 1 up is always within it). */
export function checkRate(lib, chosen, sampleRate) {
  const most = Math.floor(lib.limits.levelWindowMaxSeconds * sampleRate);
  if (-chosen.levelWindow > most) {
    throw new RangeError("levelWindow must be at most " + lib.limits.levelWindowMaxSeconds + " s, -" + most +
                         "..0 samples at sampleRate " + sampleRate + ", not " + chosen.levelWindow);
  }
}

/** The hop in whole sample frames at sampleRate. */
export function hopSamples(chosen, sampleRate) {
  if (chosen.hopLength !== null) return chosen.hopLength;
  // As the tool's --hop in milliseconds: floor(ms * rate / 1000 + 0.5).
  const samples = chosen.hop * 1000 * sampleRate / 1000;
  if (samples >= INT32_MAX) throw new RangeError("hop is longer than a signed 32-bit count of samples");
  const step = Math.floor(samples + 0.5);  // half up
  if (step < 1) throw new RangeError("hop is shorter than one sample at sampleRate " + sampleRate);
  return step;
}
