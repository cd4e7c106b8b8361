// morvik where nothing can be fetched (an AudioWorkletGlobalScope, a worker
// handed the module): createMorvik(wasmModule) instantiates a compiled
// WebAssembly.Module (the `wasmModule` export of the main entry, posted or
// passed as processorOptions) synchronously and returns the package's API.
import {bindInstance, wasmImports} from "./lib/engine.js";

export function createMorvik(wasmModule) {
  if (!(wasmModule instanceof WebAssembly.Module)) {
    throw new TypeError("createMorvik takes the WebAssembly.Module of the main entry (its wasmModule export)");
  }
  return bindInstance(new WebAssembly.Instance(wasmModule, wasmImports), wasmModule);
}
