import type {Transform} from "node:stream";
import type {StreamOptions} from "./index.js";
/** A Transform: raw interleaved PCM Buffers in, StreamFrames objects out. */
export declare function createAnalysisStream(sampleRate: number,
                                             options?: StreamOptions & {format?: "s16le" | "f32le"}): Transform;
