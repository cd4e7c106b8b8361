import type {Morvik} from "./index.js";
/** The package's API over a compiled module (the main entry's wasmModule), instantiated synchronously. */
export declare function createMorvik(wasmModule: WebAssembly.Module): Morvik;
