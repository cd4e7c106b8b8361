// A Node.js Transform stream over morvik's Stream: raw PCM in (Buffers of
// 16-bit little-endian or 32-bit float samples, channels interleaved), the
// frames out as objects, as soon as each is final.
import {Transform} from "node:stream";
import {Stream} from "./node.js";

const FORMATS = {s16le: 2, f32le: 4};

/**
 * createAnalysisStream(sampleRate, options): options of Stream, and
 * format "s16le" (default) or "f32le". Each chunk read out is the result of
 * one Stream.feed() or the final finish() (frames with firstFrame, times,
 * cents, frequency, voiced, confidence, level, harmonic); chunks that
 * complete no frame give nothing.
 */
export function createAnalysisStream(sampleRate, options = {}) {
  const {format = "s16le", ...streamOptions} = options;
  if (!Object.hasOwn(FORMATS, format)) throw new RangeError("format must be s16le or f32le, not " + String(format));
  const stream = new Stream(sampleRate, streamOptions);
  const frameBytes = FORMATS[format] * stream.channels;
  let rest = Buffer.alloc(0);
  const blockOf = (bytes) => {
    // A copy, aligned for the typed array whatever the chunk's offset.
    const copy = new Uint8Array(bytes);
    return format === "s16le" ? new Int16Array(copy.buffer) : new Float32Array(copy.buffer);
  };
  return new Transform({
    readableObjectMode: true,
    transform(chunk, encoding, done) {
      try {
        const all = rest.length ? Buffer.concat([rest, chunk]) : chunk;
        const whole = all.length - (all.length % frameBytes);
        rest = Buffer.from(all.subarray(whole));
        const frames = stream.feed(blockOf(all.subarray(0, whole)));
        if (frames.frameCount) this.push(frames);
        done();
      } catch (error) {
        stream.close();
        done(error);
      }
    },
    flush(done) {
      try {
        const frames = stream.finish();
        if (frames.frameCount) this.push(frames);
        done();
      } catch (error) {
        done(error);
      } finally {
        stream.close();
      }
    },
  });
}
