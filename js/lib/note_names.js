// Note names as the morvik tool reads and writes them (note 60 is C4, 69 is
// A4): a letter A..G, any number of '#' (up) or 'b' (down) and an octave
// number ("C2", "F#3", "Db-1"); a plain number ("60", "-3") is a note number.

const INT32_MIN = -2147483648;
const INT32_MAX = 2147483647;
const SHARP_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];
const LETTER_OFFSETS = {C: 0, D: 2, E: 4, F: 5, G: 7, A: 9, B: 11};
const INTEGER = /^[+-]?[0-9]+$/;

// At most 12 characters, as the tool reads them.
function integerOf(text) {
  if (text.length > 12 || !INTEGER.test(text)) return null;
  return Number(text);
}

/** The note number of a name or of a number written out; null when text is
 * neither or the number does not fit 32 bits. */
export function parseNote(text) {
  if (typeof text !== "string") return null;
  const number = integerOf(text);
  if (number !== null) return number >= INT32_MIN && number <= INT32_MAX ? number : null;
  if (!text || !(text[0].toUpperCase() in LETTER_OFFSETS)) return null;
  let pitchClass = LETTER_OFFSETS[text[0].toUpperCase()];
  let i = 1;
  while (i < text.length && (text[i] === "#" || text[i] === "b")) pitchClass += text[i++] === "#" ? 1 : -1;
  const octave = integerOf(text.slice(i));
  if (octave === null) return null;
  const note = (octave + 1) * 12 + pitchClass;
  return note >= INT32_MIN && note <= INT32_MAX ? note : null;
}

/** "C4", "F#2", "C-1": sharps, the octave after the letter. */
export function noteName(note) {
  const octave = Math.floor(note / 12) - 1;
  return SHARP_NAMES[note - (octave + 1) * 12] + octave;
}

/** A cent value as the nearest note and the offset from it, -50..+49:
 * 6903 is "A4+03", 6897 "A4-03", 6950 "A#4-50" (the tool's note column). */
export function noteWithCents(cent) {
  const note = Math.floor((cent + 50) / 100);
  const offset = cent - note * 100;
  return noteName(note) + (offset < 0 ? "-" : "+") + String(Math.abs(offset)).padStart(2, "0");
}

export {INT32_MIN, INT32_MAX};
