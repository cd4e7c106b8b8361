// Declarations of the morvik package (the entry for Node.js and browsers).

/** Samples: one channel, or a channel each (the same type and length).
 * Floats are full scale +-1.0 (converted to 16-bit as the morvik tool
 * converts float files); Int16Array is taken as it is. */
export type Channel = Float32Array | Float64Array | Int16Array;
export type Samples = Channel | Channel[];

/** A frequency in Hz or a note name ("C2", "F#3", "Bb1"). */
export type FrequencyLike = number | string;
/** A note number (60 is C4) or a note name. */
export type NoteLike = number | string;
export type ChannelName = "mix" | "side" | "left" | "right";

/** The analysis options; every option left out takes the shared default
 * (`defaults`), the morvik tool's and the Python module's. */
export interface AnalysisOptions {
  /** The grid's lowest note: Hz (mapped to the nearest note) or a name; in place of `lowest`. */
  fmin?: FrequencyLike;
  /** The grid's highest note (included): Hz or a name; in place of `notes`. */
  fmax?: FrequencyLike;
  /** Note number or name of the grid's lowest note (default C2, 36), 0..127. */
  lowest?: NoteLike;
  /** Semitones in the grid (default 60), 1..128. */
  notes?: number;
  /** Spectrum bins per semitone (default 1), 1..20. */
  binsPerNote?: number;
  /** Hz of note 69 (A4), 200..1000 (default 440). */
  ref?: number;
  /** Seconds between frame centres (default 0.01), rounded half up to whole samples; or */
  hop?: number;
  /** sample frames between frame centres. */
  hopLength?: number;
  /** Stereo fold: "mix" (average), "side" (half of left minus right), "left", "right";
   * more than two channels need "mix", "left" or "right". */
  channel?: ChannelName;
  /** Peak-level window: > 0 windows per second (default 100), <= 0 minus a length in samples, at most 1 s. */
  levelWindow?: number;
  /** Confidence (0..1) from which a frame counts as voiced (default 0.5). */
  voicingThreshold?: number;
}

export interface AnalyzeOptions extends AnalysisOptions {
  /** Voicing by the live rule (the tool's --live): each frame decided from the frames before it and a short look-ahead. */
  live?: boolean;
  /** Number of frames; left out: the whole sound with the hop; 0: one frame at the middle. */
  frames?: number;
  /** Return the semitone spectrum (frames x notes x binsPerNote amplitudes). */
  spectrum?: boolean;
}

/** One entry per frame in every array. */
export interface Frames {
  /** Frame centres in seconds. */
  times: Float64Array;
  /**
   * The pitch of the dominant tone in cents (6900 sounds at ref), on every frame: the melody's (the core's,
   * moved up by an octave, a twelfth or two octaves where a louder accompaniment below took it), as the
   * tool's cent column; a Stream with corePitch: true gives the core's own.
   */
  cents: Int32Array;
  /** That pitch in Hz where the frame is voiced, NaN where not. */
  frequency: Float64Array;
  /** That pitch in Hz on every frame (the tool's freq_hz column). */
  rawFrequency: Float64Array;
  /** 1 where the frame holds a pitched tone (the companion library's voicing rule), else 0. */
  voiced: Uint8Array;
  /** 0..1, how sure the voicing rule is. */
  confidence: Float64Array;
  /** Peak level of the raw samples, 0..65535. */
  level: Int32Array;
  /** Summed amplitude of eight harmonics, 0..65535. */
  harmonic: Int32Array;
  /** With spectrum: frameCount x notes x binsPerNote amplitudes, frame after frame. */
  spectrum?: Uint16Array;
  frameCount: number;
}

export interface Analysis extends Frames {
  /** The core's own pitch in cents on every frame. */
  coreCents: Int32Array;
  sampleRate: number;
  /** Sample frames between frame centres. */
  hopLength: number;
  ref: number;
  lowest: number;
  notes: number;
  binsPerNote: number;
  /** The note number each spectrum column sits at. */
  binNotes: Float64Array;
}

export interface StreamFrames extends Frames {
  /** Index of the first frame handed back. */
  firstFrame: number;
}

/** One entry per note in every array, in time order. */
export interface Notes {
  /** Onset and offset in seconds (frame centres). */
  onset: Float64Array;
  offset: Float64Array;
  /** The analysis frame of the onset; the frame after the note's last one. */
  onsetFrame: Float64Array;
  offsetFrame: Float64Array;
  /** MIDI note number. */
  note: Int32Array;
  /** Its name, "A4" for 69. */
  name: string[];
  /** The note's own pitch in cents (6900 = A4 at ref). */
  cent: Int32Array;
  /** 1..127 from the note's loudest level. */
  velocity: Int32Array;
  length: number;
}

export interface StreamOptions extends AnalysisOptions {
  /** Channels of every block, 1..64 (default 1). */
  channels?: number;
  /** Compute voiced and confidence (default true); frames then wait for the voicing rule's context (about 3 s). */
  voicing?: boolean;
  /** The live voicing rule: frames final after its short look-ahead (about 70 ms at a 10 ms hop); implies voicing. */
  live?: boolean;
  /** Hand back the spectrum rows (default false). */
  spectrum?: boolean;
  /** 0: run on every block that completes a frame; n > 1: wait for n frames (fewer calls on small blocks). */
  batchFrames?: number;
  /** cents gives the core's own pitch instead of the melody's (default false). */
  corePitch?: boolean;
}

/** A sound analysed block by block; the frames equal those of analyze() over all the blocks. */
export declare class Stream {
  constructor(sampleRate: number, options?: StreamOptions);
  readonly sampleRate: number;
  readonly channels: number;
  readonly hopLength: number;
  /** Sample frames after a frame's centre until it is handed back. */
  readonly latency: number;
  readonly latencySeconds: number;
  readonly voicing: boolean;
  readonly live: boolean;
  /** A typed array (mono, or the channels interleaved) or an array of channels; returns the frames now final. */
  feed(block: Samples): StreamFrames;
  /** The frames final but waiting for their batch (batchFrames > 1), at once. */
  flush(): StreamFrames;
  /** The end of the sound: the frames still open. */
  finish(): StreamFrames;
  /** Releases the stream's memory in the WebAssembly module. */
  close(): void;
}

export interface Defaults {
  hopSeconds: number; ref: number; voicingThreshold: number; lowest: number; notes: number;
  binsPerNote: number; levelWindow: number; channel: ChannelName;
}
export interface Limits {
  refMin: number; refMax: number; levelWindowMaxSeconds: number; hopMaxSeconds: number; hopLengthMax: number;
  lowestMin: number; lowestMax: number; notesMin: number; notesMax: number;
  /** the largest `batchFrames` and the most `channels` of a Stream */
  batchFramesMax: number; blockChannelsMax: number;
}

/** The C core's own calls with no checks beyond the library's (for hosts that build the records themselves). */
export interface Core {
  /** MK_AnalyzeWaveDataEx: the sample bytes, a 12-field record (written back), the outputs wanted. Returns the result code. */
  analyzeWaveDataEx(wave: Uint8Array, record: Int32Array, refFreq: number,
                    outputs?: {spectrum?: Uint16Array; pitch?: Int32Array; level?: Int32Array; harmonic?: Int32Array}): number;
  /** MK_AnalyzeWaveData: a 9-field record. */
  analyzeWaveData(wave: Uint8Array, record: Int32Array, refFreq: number,
                  outputs?: {spectrum?: Uint16Array; pitch?: Int32Array; level?: Int32Array}): number;
  getDllVer(): number;
}

export interface Morvik {
  analyze(samples: Samples, sampleRate: number, options?: AnalyzeOptions): Analysis;
  notes(samples: Samples, sampleRate: number, options?: AnalysisOptions & {live?: boolean}): Notes;
  notes(analysis: Analysis): Notes;
  Stream: typeof Stream;
  /** Hz of a cent value (6900 sounds at ref; ref 0 stands for 440). */
  cent2freq(cent: number, ref?: number): number;
  cent2freq(cent: ArrayLike<number>, ref?: number): Float64Array;
  nnum2freq(nnum: number, ref?: number): number;
  nnum2freq(nnum: ArrayLike<number>, ref?: number): Float64Array;
  /** Cent value of a frequency, rounded by adding 0.5 and truncating; -2147483648 where undefined. */
  freq2cent(freq: number, ref?: number): number;
  freq2cent(freq: ArrayLike<number>, ref?: number): Int32Array;
  freq2nnum(freq: number, ref?: number): number;
  freq2nnum(freq: ArrayLike<number>, ref?: number): Int32Array;
  noteName(note: number): string;
  /** "A4+03" for 6903. */
  noteWithCents(cent: number): string;
  /** The note number of a name or number text, or null. */
  parseNote(text: string): number | null;
  readonly defaults: Defaults;
  readonly limits: Limits;
  readonly version: {library: number; companion: number};
  readonly CHANNELS: Readonly<Record<ChannelName, number>>;
  readonly core: Core;
  /** The compiled module, for createMorvik() in an AudioWorklet or worker. */
  readonly wasmModule: WebAssembly.Module;
  /** The instance's memory (its size shows what the calls take). */
  readonly wasmMemory: WebAssembly.Memory;
}

declare const morvik: Morvik;
export default morvik;
export declare const analyze: Morvik["analyze"];
export declare const notes: Morvik["notes"];
export declare const cent2freq: Morvik["cent2freq"];
export declare const nnum2freq: Morvik["nnum2freq"];
export declare const freq2cent: Morvik["freq2cent"];
export declare const freq2nnum: Morvik["freq2nnum"];
export declare const noteName: Morvik["noteName"];
export declare const noteWithCents: Morvik["noteWithCents"];
export declare const parseNote: Morvik["parseNote"];
export declare const defaults: Defaults;
export declare const limits: Limits;
export declare const version: Morvik["version"];
export declare const CHANNELS: Morvik["CHANNELS"];
export declare const core: Core;
export declare const wasmModule: WebAssembly.Module;
