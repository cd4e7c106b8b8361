// morvik for browsers: the WebAssembly module shipped beside this file,
// fetched relative to it (bundlers copy it through new URL(...,
// import.meta.url)) and instantiated once when the package is imported.
import {bindInstance, wasmImports} from "./lib/engine.js";

const wasmUrl = new URL("./morvik.wasm", import.meta.url);

async function compile() {
  const response = await fetch(wasmUrl);
  if (!response.ok) throw new Error("morvik: cannot load " + wasmUrl + " (" + response.status + ")");
  if (WebAssembly.compileStreaming && (response.headers.get("content-type") || "").startsWith("application/wasm")) {
    return WebAssembly.compileStreaming(response);
  }
  return WebAssembly.compile(await response.arrayBuffer());
}

const wasmModule = await compile();
const morvik = bindInstance(await WebAssembly.instantiate(wasmModule, wasmImports), wasmModule);

export default morvik;
export const {analyze, notes, Stream, cent2freq, nnum2freq, freq2cent, freq2nnum, noteName, noteWithCents, parseNote,
  defaults, limits, version, CHANNELS, core} = morvik;
export {wasmModule};
