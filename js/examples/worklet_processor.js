// An AudioWorkletProcessor that tracks the pitch of its input live. The page
// (worklet_page.html) hands it the package's compiled module as
// processorOptions.wasmModule; each frame is posted to the page as soon as
// it is final. Load it with audioWorklet.addModule("worklet_processor.js")
// from where it can import the package (a bundler, or the folder layout of
// node_modules/morvik/examples/).
import {createMorvik} from "../worklet.js";

class PitchProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const morvik = createMorvik(options.processorOptions.wasmModule);
    // sampleRate is the AudioWorkletGlobalScope's; the live voicing rule
    // decides each frame after a short look-ahead (about 0.1 s with the
    // analysis reach), as a tuner needs.
    this.stream = new morvik.Stream(sampleRate, {live: true, batchFrames: 8, fmin: "C2", fmax: "C7"});
    this.port.postMessage({latencySeconds: this.stream.latencySeconds});
  }

  process(inputs) {
    const input = inputs[0];
    if (input && input.length) {
      const frames = this.stream.feed(input[0]);
      if (frames.frameCount) {
        this.port.postMessage({times: frames.times, cents: frames.cents, voiced: frames.voiced, level: frames.level});
      }
    }
    return true;
  }
}

registerProcessor("morvik-pitch", PitchProcessor);
