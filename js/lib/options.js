// The analysis options of analyze(), notes() and Stream, turned into the
// companion library's settings request and resolved by it
// (MKT_ResolveSettings), so this package refuses and rounds exactly the
// values the tool and the Python module do. Here only what JavaScript adds:
// the types of the values, options given twice, and the words of the
// messages, which name the option as the caller wrote it.

export const INT32_MIN = -2147483648;
export const INT32_MAX = 2147483647;

/** The options every analysis takes, beside those of one call. */
export const ANALYSIS_OPTIONS = ["fmin", "fmax", "lowest", "notes", "binsPerNote", "ref", "hop", "hopLength",
  "channel", "levelWindow", "voicingThreshold"];


// The request's units and flags, and the refusals (morvik_track.h).
export const UNIT = {SAMPLES: 0, SECONDS: 1, MILLISECONDS: 2, PER_SECOND: 3, RECORD: 4, NOTE: 5, HZ: 6, COUNT: 7};
export const FOR_NOTES = 2;
const REFUSED = {NOT_A_NUMBER: 16, NOT_WHOLE: 17, TOO_SMALL: 18, TOO_LARGE: 19, ABOVE_NOTE_127: 20, BELOW_LOWEST: 21,
  ABOVE_NYQUIST: 22, UNDER_ONE_SAMPLE: 23, HOP_UNDER_1MS: 24};
const FIELD = {SAMPLE_RATE: 1, HOP: 2, LOWEST: 3, HIGHEST: 4, BINS: 5, REF: 6, LEVEL_WINDOW: 7, CHANNEL_MODE: 8,
  VOICING_THRESHOLD: 9};

const show = (value) => typeof value === "string" ? JSON.stringify(value) : String(value);
const given = (value) => value !== undefined && value !== null;

function rangeText(minimum, maximum) {
  if (maximum === INT32_MAX) return minimum !== INT32_MIN ? "at least " + minimum : "a signed 32-bit number";
  return minimum + ".." + maximum;
}

/** A whole number within minimum..maximum (the options the companion does not see). */
export function wholeNumber(name, value, minimum = INT32_MIN, maximum = INT32_MAX, what = null) {
  if (typeof value !== "number") throw new TypeError(name + " must be a whole number, not " + show(value));
  if (!Number.isInteger(value)) throw new RangeError(name + " must be a whole number, not " + show(value));
  if (!(value >= minimum && value <= maximum)) {
    throw new RangeError(name + " must be " + (what || rangeText(minimum, maximum)) + ", not " + value);
  }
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

function number(name, value, what) {
  if (typeof value !== "number") throw new TypeError(name + " must be " + what + ", not " + show(value));
  return value;
}

// A grid bound: a note name (parsed by the companion) or a number in `unit`.
function gridValue(lib, name, value, unit, what) {
  if (typeof value === "string") {
    const note = lib.parseNote(value);
    if (note === null) throw new RangeError(name + "=" + show(value) + ": not a note name (like C2 or F#3) or a note number");
    return [note, UNIT.NOTE];
  }
  return [number(name, value, what), unit];
}

// The words of a refusal, as the Python module and the tool word it: the
// option as given, the rule it broke and the range, "binsPerNote=25: too
// large: 1 to 20 bins per note".
const RULES = {
  [REFUSED.NOT_A_NUMBER]: "not a number", [REFUSED.NOT_WHOLE]: "not a whole number", [REFUSED.TOO_SMALL]: "too small",
  [REFUSED.TOO_LARGE]: "too large", [REFUSED.ABOVE_NOTE_127]: "the grid passes note 127 (G9)",
  [REFUSED.BELOW_LOWEST]: "below the lowest note of the grid",
  [REFUSED.ABOVE_NYQUIST]: "the grid's top bin lies above half the sample rate",
  [REFUSED.UNDER_ONE_SAMPLE]: "comes to less than one sample", [REFUSED.HOP_UNDER_1MS]: "notes need a hop of at least 1 ms",
};

function rangeOf(field, names, least, most, lib) {
  const note = (value) => value + " (" + lib.noteName(value) + ")";
  switch (field) {
    case FIELD.SAMPLE_RATE: return "sample rates are whole numbers from " + least + " to " + most + " Hz";
    case FIELD.HOP:
      return names[FIELD.HOP] === "hopLength" ? "a whole number of samples from " + least + " to " + most
                                             : "the hop must be above 0 and at most " + most + " s";
    case FIELD.LOWEST: return "the grid's lowest note must be from " + note(least) + " to " + note(most);
    case FIELD.HIGHEST:
      return names[FIELD.HIGHEST] === "notes" ? "the grid has " + least + " to " + most + " notes"
                                              : "the grid's top note must be from " + note(least) + " to " + note(most);
    case FIELD.BINS: return least + " to " + most + " bins per note";
    case FIELD.REF: return "the frequency of A4 must be from " + least + " to " + most + " Hz";
    case FIELD.LEVEL_WINDOW:
      return "windows per second (> 0, at most " + most + ") or minus a window of at most " +
             lib.limits.levelWindowMaxSeconds + " s in samples (" + least + "..0 at this sampleRate)";
    case FIELD.VOICING_THRESHOLD: return "a confidence from " + least + " to " + most;
    default: return "from " + least + " to " + most;
  }
}

function refusal(lib, code, settings, names, values, request) {
  const {field, least, most} = settings;
  if (!names[field] || !RULES[code]) return new RangeError("morvik_track refused the settings (result " + code + ")");
  const name = names[field];
  const head = name + "=" + show(values[field]) + ": " + RULES[code];
  const rate = request.sampleRate;
  const notesGiven = names[FIELD.HIGHEST] === "notes";
  let text;
  if (code <= REFUSED.TOO_LARGE) {
    text = head + ": " + rangeOf(field, names, least, most, lib);
  } else if (code === REFUSED.ABOVE_NOTE_127) {
    text = head + (notesGiven ? ": at most " + most + " notes from " + lib.noteName(128 - most) : "");
  } else if (code === REFUSED.BELOW_LOWEST) {
    text = head + ", " + least + " (" + lib.noteName(least) + ")";
  } else if (code === REFUSED.ABOVE_NYQUIST) {
    text = head + " (" + rate / 2 + " Hz at sampleRate " + rate + ")";
    if (notesGiven && most >= 1) {
      text += "; at most " + most + " notes from " + lib.noteName(request.lowestUnit === UNIT.NOTE ? request.lowest : least);
    } else if (!notesGiven && most >= least) {
      text += "; the top note at most " + most + " (" + lib.noteName(most) + ")";
    }
  } else if (code === REFUSED.UNDER_ONE_SAMPLE) {
    text = head + " at sampleRate " + rate;
  } else {
    text = head + (names[FIELD.HOP] === "hopLength" ? ", " + least + " samples at sampleRate " + rate : " (0.001 s)");
  }
  const error = new RangeError(text);
  error.field = name;
  return error;
}

/**
 * The checked settings of the options (an object with the names of
 * ANALYSIS_OPTIONS; others are the caller's to check) at sampleRate:
 * {lowest, notes, binsPerNote, ref, channel (null when not given),
 * channelMode, levelWindow, hopLength (samples), voicingThreshold}. `lib`
 * gives the companion's calls (resolveSettings, parseNote, noteName) and
 * its channel words (channels: word to channelMode) and limits (MKT_GetLimits).
 * Throws a TypeError or RangeError that names the option.
 */
export function resolveOptions(lib, options, sampleRate, flags = 0) {
  const request = lib.defaultRequest();
  const names = {}, values = {};
  const take = (field, name, value) => { names[field] = name; values[field] = value; };
  if (typeof sampleRate !== "number") throw new TypeError("sampleRate must be a whole number of Hz, not " + show(sampleRate));
  request.sampleRate = sampleRate;
  take(FIELD.SAMPLE_RATE, "sampleRate", sampleRate);
  if (given(options.ref)) request.refFreq = number("ref", options.ref, "a number");
  take(FIELD.REF, "ref", request.refFreq);
  const {fmin, fmax} = options;
  if (given(fmin) && given(options.lowest)) throw new TypeError("give fmin or lowest, not both");
  if (given(fmax) && given(options.notes)) throw new TypeError("give fmax or notes, not both");
  if (given(fmin)) {
    [request.lowest, request.lowestUnit] = gridValue(lib, "fmin", fmin, UNIT.HZ, "a frequency in Hz or a note name");
    take(FIELD.LOWEST, "fmin", fmin);
  } else if (given(options.lowest)) {
    [request.lowest, request.lowestUnit] = gridValue(lib, "lowest", options.lowest, UNIT.NOTE, "a note number or name");
    take(FIELD.LOWEST, "lowest", options.lowest);
  } else {
    take(FIELD.LOWEST, "lowest", request.lowest);
  }
  if (given(fmax)) {
    [request.highest, request.highestUnit] = gridValue(lib, "fmax", fmax, UNIT.HZ, "a frequency in Hz or a note name");
    take(FIELD.HIGHEST, "fmax", fmax);
  } else {
    if (given(options.notes)) request.highest = number("notes", options.notes, "a whole number");
    take(FIELD.HIGHEST, "notes", request.highest);
  }
  if (given(options.binsPerNote)) request.binsPerNote = number("binsPerNote", options.binsPerNote, "a whole number");
  take(FIELD.BINS, "binsPerNote", request.binsPerNote);
  const channel = given(options.channel) ? options.channel : null;
  if (channel !== null && !(typeof channel === "string" && Object.hasOwn(lib.channels, channel))) {
    throw new RangeError("channel must be one of " + Object.keys(lib.channels).join(", ") + ", not " + show(channel));
  }
  if (channel !== null) request.channelMode = lib.channels[channel];
  take(FIELD.CHANNEL_MODE, "channel", channel);
  if (given(options.hop) && given(options.hopLength)) throw new TypeError("give hop (seconds) or hopLength (samples), not both");
  if (given(options.hopLength)) {
    request.hop = number("hopLength", options.hopLength, "a whole number of samples");
    request.hopUnit = UNIT.SAMPLES;
    take(FIELD.HOP, "hopLength", options.hopLength);
  } else {
    if (given(options.hop)) {
      request.hop = number("hop", options.hop, "a number of seconds");
      request.hopUnit = UNIT.SECONDS;
    }
    take(FIELD.HOP, "hop", request.hop);
  }
  if (given(options.levelWindow)) {
    request.levelWindow = number("levelWindow", options.levelWindow, "a whole number");
    request.levelWindowUnit = UNIT.RECORD;
  }
  take(FIELD.LEVEL_WINDOW, "levelWindow", request.levelWindow);
  if (given(options.voicingThreshold)) {
    request.voicingThreshold = number("voicingThreshold", options.voicingThreshold, "a number between 0 and 1");
  }
  take(FIELD.VOICING_THRESHOLD, "voicingThreshold", request.voicingThreshold);
  request.flags = flags;
  const {code, settings} = lib.resolveSettings(request);
  if (code !== 0) throw refusal(lib, code, settings, names, values, request);
  return {lowest: settings.lowestNote, notes: settings.noteCount, binsPerNote: settings.binsPerNote, ref: settings.refFreq,
          channel, channelMode: settings.channelMode, levelWindow: settings.levelWindow, hopLength: settings.frameStep,
          voicingThreshold: settings.voicingThreshold, sampleRate: settings.sampleRate};
}
