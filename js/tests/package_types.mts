// The declarations against a use of every entry (tsc --strict over the
// installed package, js_package_Types); node_stream.d.ts needs Node's own
// types, which are not installed, and is left out.
import morvik, {analyze, notes, Stream, cent2freq, type Analysis} from "morvik";
import {createMorvik} from "morvik/worklet";
const x = new Float32Array(44100);
const r: Analysis = analyze(x, 44100, {fmin: "C2", fmax: 1000, hop: 0.01, binsPerNote: 2, spectrum: true, live: true});
const f: Float64Array = r.frequency;
const n = notes(r);
const n2 = notes([x, x], 44100, {channel: "side"});
const s = new Stream(44100, {live: true, channels: 2});
const fr = s.feed([x, x]); fr.firstFrame.toFixed(); s.finish(); s.close();
const hz: number = cent2freq(6900); const arr: Float64Array = cent2freq([6900]);
const m = createMorvik(morvik.wasmModule); m.analyze(x, 1);
console.log(f.length, n.length, n2.name[0], hz, arr);
