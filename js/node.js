// morvik for Node.js: the WebAssembly module shipped beside this file,
// compiled and instantiated once when the package is imported.
import {readFileSync} from "node:fs";
import {bindInstance, wasmImports} from "./lib/engine.js";

const wasmModule = new WebAssembly.Module(readFileSync(new URL("./morvik.wasm", import.meta.url)));
const morvik = bindInstance(new WebAssembly.Instance(wasmModule, wasmImports), wasmModule);

export default morvik;
export const {analyze, notes, Stream, cent2freq, nnum2freq, freq2cent, freq2nnum, noteName, noteWithCents, parseNote,
  defaults, limits, version, CHANNELS, core} = morvik;
export {wasmModule};
