// The interactive view of one analysed sound file. Reads the page's data
// blocks (a JSON record and base64 arrays written by `morvik view`), draws
// the spectrum from cached tiles at a level of detail fitting the zoom, the
// pitch line and the note boxes, plays the embedded sound with a cursor, and
// reports what it drew in window.morvikView.
(function () {
  "use strict";

  // ---- Data ----------------------------------------------------------------

  function blockBytes(id) {
    const element = document.getElementById(id);
    const text = element ? element.textContent.trim() : "";
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  // Little-endian arrays, whatever the machine's byte order.
  function readArray(id, Type, size, getter) {
    const bytes = blockBytes(id);
    const count = Math.floor(bytes.length / size);
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const out = new Type(count);
    for (let i = 0; i < count; i++) out[i] = view[getter](i * size, true);
    return out;
  }

  // The page's data, as written by the tool or made by the page's own
  // analysis of a dropped file: the record and one array per block.
  function readPageData() {
    return {
      meta: JSON.parse(document.getElementById("morvik-meta").textContent),
      spectrum: blockBytes("morvik-spectrum"),
      pitch: readArray("morvik-pitch", Int32Array, 4, "getInt32"),
      freq: readArray("morvik-freq", Float64Array, 8, "getFloat64"),
      level: readArray("morvik-level", Uint16Array, 2, "getUint16"),
      harmonic: readArray("morvik-harmonic", Uint16Array, 2, "getUint16"),
      voiced: blockBytes("morvik-voiced"),
      confidence: readArray("morvik-confidence", Float64Array, 8, "getFloat64"),
      source: "native",
    };
  }

  // What is shown; setData replaces it all.
  let meta, frames, spectrum, pitch, freq, level, harmonic, voiced, confidence, notes;
  let rows, columns, step, bins, hopSeconds, startTime, endTime, lowNote, highNote, voicedCount;
  // Frame k is centred at frameTime(k) and spans half a hop either side.
  function frameTime(k) {
    return (meta.firstCentre + k * meta.hopSamples) / meta.sampleRate;
  }

  // ---- Names and numbers ---------------------------------------------------

  // Every name is the companion's (MKT_FormatNoteName): the names of notes
  // as the tool wrote them into the page, a cent value ("A4+03") by the
  // page's module (or, in a page without it, from the tool's names of the
  // grid's cent values).
  function noteName(n) {
    const table = meta.noteNames;
    const name = table.names[n - table.first];
    return name === undefined ? "?" : name;
  }

  function noteWithCents(cents) {
    const lib = pageLibrary();
    if (!lib) {  // a page without the module: the names the tool wrote
      const name = meta.centNames ? meta.centNames.names[cents - meta.centNames.first] : undefined;
      return name === undefined ? "?" : name;
    }
    const e = lib.e;
    if (e.MKT_FormatNoteName(cents, 1, lib.nameAt, 16) !== 0) return "?";
    const bytes = new Uint8Array(lib.heap(), lib.nameAt, 16);
    return String.fromCharCode(...bytes.subarray(0, bytes.indexOf(0)));
  }

  function tickStep(span, maxTicks) {
    let base = 0.001;
    for (;;) {
      for (const m of [1, 2, 5]) {
        if (span / (base * m) <= maxTicks) return base * m;
      }
      base *= 10;
    }
  }

  function timeLabel(seconds, tick) {
    if (tick >= 60 || seconds >= 600) {
      const total = Math.round(seconds);
      const s = total % 60;
      return Math.floor(total / 60) + ":" + (s < 10 ? "0" : "") + s;
    }
    if (tick >= 1) return seconds.toFixed(0) + " s";
    if (tick >= 0.1) return seconds.toFixed(1) + " s";
    if (tick >= 0.01) return seconds.toFixed(2) + " s";
    return seconds.toFixed(3) + " s";
  }

  function clockText(seconds) {
    const m = Math.floor(seconds / 60);
    const s = seconds - m * 60;
    return m + ":" + (s < 10 ? "0" : "") + s.toFixed(2);
  }

  // ---- Colours ------------------------------------------------------------

  const littleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
  function packRgb(r, g, b) {
    r = Math.round(r * 255); g = Math.round(g * 255); b = Math.round(b * 255);
    return littleEndian ? ((255 << 24) | (b << 16) | (g << 8) | r) >>> 0
                        : ((r << 24) | (g << 16) | (b << 8) | 255) >>> 0;
  }

  function heatColour(x) {
    const stops = meta.colourStops;
    const last = stops.length - 1;
    x = Math.min(Math.max(x, 0), 1) * last;
    const i = Math.min(Math.floor(x), last - 1);
    const f = x - i;
    const a = stops[i], b = stops[i + 1];
    return [a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1]), a[2] + f * (b[2] - a[2])];
  }

  // The loudest bin of the file is at 0 dB, as in the plot.
  let loudestByte = 1;
  const palette = new Uint32Array(256);
  let rangeDb = 60;  // decibels from the loudest bin to the darkest colour
  function makePalette() {
    loudestByte = 1;
    for (let i = 0; i < spectrum.length; i++) if (spectrum[i] > loudestByte) loudestByte = spectrum[i];
    for (let q = 0; q < 256; q++) {
      const db = q === 0 ? -1000 : (q - loudestByte) / meta.bytesPerDb;
      const c = heatColour(1 + db / rangeDb);
      palette[q] = packRgb(c[0], c[1], c[2]);
    }
  }
  // The legend in the bar: loud (left) to the darkest colour (right).
  function drawScale() {
    const bar = document.getElementById("mv-scale-bar");
    const c = bar.getContext("2d");
    for (let i = 0; i < bar.width; i++) {
      const rgb = heatColour(1 - i / (bar.width - 1));
      c.fillStyle = "rgb(" + rgb.map(v => Math.round(v * 255)).join(",") + ")";
      c.fillRect(i, 0, 1, bar.height);
    }
    document.getElementById("mv-scale-text").textContent = "\u2212" + rangeDb + " dB";
  }

  function spectrumDb(q) {
    return q === 0 ? -Infinity : (q - loudestByte) / meta.bytesPerDb;
  }
  let darkestCss = "#000";

  // ---- Spectrum tiles --------------------------------------------------------

  // Level of detail L holds ceil(columns / 2^L) columns, each the loudest of
  // two of level L - 1; made when first needed. A tile of level L holds
  // kTile of its columns as an image, made when first drawn and kept up to
  // a pixel budget.
  let levels = [];
  function levelColumns(l) {
    return Math.ceil(columns / 2 ** l);
  }
  function levelData(l) {
    while (levels.length <= l) {
      const finer = levels[levels.length - 1];
      const finerColumns = levelColumns(levels.length - 1);
      const count = levelColumns(levels.length);
      const coarse = new Uint8Array(count * rows);
      for (let c = 0; c < count; c++) {
        const a = 2 * c * rows, b = a + rows, out = c * rows;
        if (2 * c + 1 < finerColumns) {
          for (let r = 0; r < rows; r++) coarse[out + r] = Math.max(finer[a + r], finer[b + r]);
        } else {
          coarse.set(finer.subarray(a, a + rows), out);
        }
      }
      levels.push(coarse);
    }
    return levels[l];
  }

  const kTile = 256;
  const kTilePixelBudget = 48 * 1024 * 1024;
  const tiles = new Map();
  let tilePixels = 0;

  function makeCanvas(w, h) {
    if (typeof OffscreenCanvas === "function") return new OffscreenCanvas(w, h);
    const c = document.createElement("canvas");
    c.width = w;
    c.height = h;
    return c;
  }

  function tile(levelOfDetail, index) {
    const key = levelOfDetail + ":" + index;
    let t = tiles.get(key);
    if (t) {
      tiles.delete(key);  // most recently used goes last
      tiles.set(key, t);
      return t;
    }
    const data = levelData(levelOfDetail);
    const group = 2 ** levelOfDetail;
    const firstColumn = index * kTile;  // of this level
    const width = Math.min(kTile, levelColumns(levelOfDetail) - firstColumn);
    const canvas = makeCanvas(width, rows);
    const context = canvas.getContext("2d");
    const image = context.createImageData(width, rows);
    const pixels = new Uint32Array(image.data.buffer);
    for (let j = 0; j < width; j++) {
      const base = (firstColumn + j) * rows;
      for (let r = 0; r < rows; r++) pixels[(rows - 1 - r) * width + j] = palette[data[base + r]];
    }
    context.putImageData(image, 0, 0);
    t = {canvas, first: firstColumn * group, width, group};
    tiles.set(key, t);
    tilePixels += width * rows;
    for (const [oldKey, old] of tiles) {
      if (tilePixels <= kTilePixelBudget || old === t) break;
      tiles.delete(oldKey);
      tilePixels -= old.width * rows;
    }
    return t;
  }

  // ---- Layout and view -------------------------------------------------------

  let hoveredNote = -1;

  const stage = document.getElementById("mv-stage");
  const canvas = document.getElementById("mv-canvas");
  const overlay = document.getElementById("mv-overlay");
  const hoverBox = document.getElementById("mv-hover");
  const audio = document.getElementById("mv-audio");
  const playButton = document.getElementById("mv-play");
  const clock = document.getElementById("mv-clock");
  const ctx = canvas.getContext("2d");
  const octx = overlay.getContext("2d");

  let width = 0, height = 0, ratio = 1;
  const plot = {x: 0, y: 0, w: 1, h: 1};
  const strip = {x: 0, y: 0, w: 1, h: 1};

  function layout() {
    const box = stage.getBoundingClientRect();
    width = Math.max(200, Math.floor(box.width));
    height = Math.max(200, Math.floor(box.height));
    ratio = window.devicePixelRatio || 1;
    for (const c of [canvas, overlay]) {
      c.width = Math.round(width * ratio);
      c.height = Math.round(height * ratio);
    }
    plot.x = 62;
    plot.y = 10;
    plot.w = Math.max(40, width - plot.x - 58);  // the right margin holds the Hz and dB scales
    strip.h = 46;
    plot.h = Math.max(60, height - plot.y - 10 - strip.h - 30);
    strip.x = plot.x;
    strip.w = plot.w;
    strip.y = plot.y + plot.h + 10;
  }

  let fullSpan = 1, minSpan = 1, minNotes = 1;
  const view = {t0: 0, t1: 1, n0: 0, n1: 1};

  const state = {
    notes: 0,
    pitchPoints: 0,
    drawnPitchPoints: 0,
    drawMs: 0,
    frames: 0,
    visible: {t0: 0, t1: 1, note0: 0, note1: 1},
    ready: false,
    source: "native",
    trackSource: "",
    hzLabels: [],    // the frequency axis as last drawn
    levelScale: [],  // the level strip's scale
    file: "",
    analysing: false,
    analysisError: null,
    hover: null,
    audio: {present: false, ready: false, duration: 0, playing: false, error: null},
    plot: {left: 0, top: 0, width: 0, height: 0},
    frameInfo: k => frameInfo(k),
    noteWithCents: cents => noteWithCents(cents),
    noteList: () => notes.map(n => ({t0: n.t0, t1: n.t1, cents: n.cents, velocity: n.velocity, name: n.name})),
    spectrumBytes: () => spectrum,
    xOfTime: t => stage.getBoundingClientRect().left + xOf(t),
    yOfNote: n => stage.getBoundingClientRect().top + yOf(n),
  };
  window.morvikView = state;

  function setView(t0, t1, n0, n1) {
    let span = Math.min(Math.max(t1 - t0, minSpan), fullSpan);
    t0 = Math.min(Math.max(t0, startTime), endTime - span);
    let noteSpan = Math.min(Math.max(n1 - n0, minNotes), highNote - lowNote);
    n0 = Math.min(Math.max(n0, lowNote), highNote - noteSpan);
    view.t0 = t0;
    view.t1 = t0 + span;
    view.n0 = n0;
    view.n1 = n0 + noteSpan;
    state.visible = {t0: view.t0, t1: view.t1, note0: view.n0, note1: view.n1};
    requestDraw();
  }

  // Shows new data: derived values, caches and the view start afresh.
  function setData(d) {
    meta = d.meta;
    frames = meta.frameCount;
    spectrum = d.spectrum;
    pitch = d.pitch;
    freq = d.freq;
    level = d.level;
    harmonic = d.harmonic;
    voiced = d.voiced;
    confidence = d.confidence;
    notes = meta.notes;
    rows = meta.spectrumRows;
    columns = meta.spectrumColumns;
    step = meta.spectrumStep;
    bins = meta.binsPerNote;
    hopSeconds = meta.hopSamples / meta.sampleRate;
    startTime = frameTime(0) - 0.5 * hopSeconds;
    endTime = startTime + frames * hopSeconds;
    lowNote = meta.lowNote;
    highNote = lowNote + rows / bins;
    voicedCount = 0;
    for (let k = 0; k < frames; k++) voicedCount += voiced[k] ? 1 : 0;
    rangeDb = meta.rangeDb;
    state.rangeDb = rangeDb;
    makePalette();
    drawScale();
    darkestCss = "rgb(" + heatColour(0).map(v => Math.round(v * 255)).join(",") + ")";
    levels = [spectrum];
    tiles.clear();
    tilePixels = 0;
    fullSpan = endTime - startTime;
    minSpan = Math.min(fullSpan, Math.max(8 * hopSeconds, 0.02));
    minNotes = Math.min(highNote - lowNote, 2);
    hoveredNote = -1;
    state.notes = notes.length;
    state.pitchPoints = voicedCount;
    state.frames = frames;
    state.source = d.source;
    state.trackSource = meta.trackSource;
    state.file = meta.file;
    state.hover = null;
    hoverBox.hidden = true;
    document.title = meta.title;
    document.getElementById("mv-title").textContent = meta.title;
    document.getElementById("mv-source").textContent =
      frames + " frames, " + notes.length + " notes; " +
      (d.source === "native" ? "analysed by the native morvik library" :
        "analysed in this browser by the morvik library compiled to WebAssembly" + (d.note ? " (" + d.note + ")" : "")) +
      "; " + meta.trackSource + (step > 1 ? "; spectrum columns of " + step + " frames" : "");
    setView(startTime, endTime, lowNote, highNote);
  }

  function xOf(t) { return plot.x + (t - view.t0) / (view.t1 - view.t0) * plot.w; }
  function tOf(x) { return view.t0 + (x - plot.x) / plot.w * (view.t1 - view.t0); }
  function yOf(n) { return plot.y + (view.n1 - n) / (view.n1 - view.n0) * plot.h; }
  function nOf(y) { return view.n1 - (y - plot.y) / plot.h * (view.n1 - view.n0); }
  function frameAt(t) {
    return Math.min(frames - 1, Math.max(0, Math.floor((t - startTime) / hopSeconds)));
  }

  // ---- Drawing ------------------------------------------------------------

  let drawPending = false;
  function requestDraw() {
    if (drawPending) return;
    drawPending = true;
    requestAnimationFrame(() => {
      drawPending = false;
      draw();
    });
  }

  function drawSpectrum() {
    ctx.fillStyle = darkestCss;
    ctx.fillRect(plot.x, plot.y, plot.w, plot.h);
    const columnSeconds = step * hopSeconds;
    const c0 = Math.max(0, Math.floor((view.t0 - startTime) / columnSeconds));
    const c1 = Math.min(columns, Math.ceil((view.t1 - startTime) / columnSeconds));
    const perPixel = (c1 - c0) / (plot.w * ratio);
    // The finest level with at most one column per device pixel: every
    // pixel shows the loudest of all the frames under it, none is skipped.
    const levelOfDetail = perPixel > 1 ? Math.ceil(Math.log2(perPixel)) : 0;
    const group = 2 ** levelOfDetail;
    const span = kTile * group;
    // Rows of the visible note range, in tile pixels (row 0 at the top).
    const rowTop = (highNote - view.n1) * bins;
    const rowBottom = (highNote - view.n0) * bins;
    ctx.imageSmoothingEnabled = false;
    for (let i = Math.floor(c0 / span); i * span < c1; i++) {
      const t = tile(levelOfDetail, i);
      const tileStart = startTime + t.first * columnSeconds;
      const pixelSeconds = group * columnSeconds;
      // The visible part of the tile, in its pixels.
      const sx0 = Math.max(0, (view.t0 - tileStart) / pixelSeconds);
      const sx1 = Math.min(t.width, (view.t1 - tileStart) / pixelSeconds);
      if (sx1 <= sx0) continue;
      const dx0 = xOf(tileStart + sx0 * pixelSeconds);
      const dx1 = xOf(tileStart + sx1 * pixelSeconds);
      ctx.drawImage(t.canvas, sx0, rowTop, sx1 - sx0, rowBottom - rowTop, dx0, plot.y, dx1 - dx0, plot.h);
    }
  }

  function drawNoteGrid() {
    const perNote = plot.h / (view.n1 - view.n0);
    const hzLabels = [];
    state.hzLabels = hzLabels;
    ctx.font = "11px system-ui, 'DejaVu Sans', sans-serif";
    ctx.textAlign = "right";
    ctx.textBaseline = "middle";
    for (let n = Math.ceil(view.n0); n <= Math.floor(view.n1); n++) {
      const y = Math.round(yOf(n)) + 0.5;
      const isC = ((n % 12) + 12) % 12 === 0;
      ctx.strokeStyle = "#333";
      ctx.lineWidth = 1;
      ctx.beginPath();
      ctx.moveTo(plot.x - (isC ? 7 : 3), y);
      ctx.lineTo(plot.x, y);
      ctx.stroke();
      if (isC || perNote >= 10) {
        ctx.font = (isC ? "bold " : "") + Math.min(11, isC ? 11 : perNote - 1) + "px system-ui, 'DejaVu Sans', sans-serif";
        ctx.fillStyle = isC ? "#000" : "#666";
        ctx.fillText(noteName(n), plot.x - 10, y);
      }
      // The frequency axis on the right, as the PNG plot has it: every C,
      // and every A when there is room, in Hz at the page's reference.
      const isA = ((n % 12) + 12) % 12 === 9;
      if (isC || (isA && perNote >= 4)) {
        const hz = meta.refFreq * Math.pow(2, (n - 69) / 12);
        const label = hz < 100 ? hz.toFixed(1) + " Hz" : hz.toFixed(0) + " Hz";
        ctx.strokeStyle = "#333";
        ctx.beginPath();
        ctx.moveTo(plot.x + plot.w, y);
        ctx.lineTo(plot.x + plot.w + 4, y);
        ctx.stroke();
        ctx.font = "10px system-ui, 'DejaVu Sans', sans-serif";
        ctx.fillStyle = isC ? "#000" : "#666";
        ctx.textAlign = "left";
        ctx.fillText(label, plot.x + plot.w + 7, y);
        ctx.textAlign = "right";
        hzLabels.push(label);
      }
      if (isC || perNote >= 28) {
        ctx.strokeStyle = isC ? "rgba(255,255,255,0.25)" : "rgba(255,255,255,0.08)";
        ctx.beginPath();
        ctx.moveTo(plot.x, y);
        ctx.lineTo(plot.x + plot.w, y);
        ctx.stroke();
      }
    }
  }

  // Pitch points of the visible frames: every voiced frame when a pixel
  // holds at most one, else per pixel column the loudest voiced frame.
  function visiblePitchPoints() {
    const k0 = Math.max(0, frameAt(view.t0) - 1);
    const k1 = Math.min(frames - 1, frameAt(view.t1) + 1);
    const points = [];
    const perPixel = (k1 - k0 + 1) / plot.w;
    if (perPixel <= 1) {
      for (let k = k0; k <= k1; k++) {
        if (voiced[k]) points.push({k, slot: k, x: xOf(frameTime(k))});
      }
      return {points, joinGap: 1};
    }
    let slot = -1, best = -1;
    for (let k = k0; k <= k1; k++) {
      if (!voiced[k]) continue;
      const s = Math.floor(xOf(frameTime(k)));
      if (s !== slot) {
        if (best >= 0) points.push({k: best, slot, x: slot + 0.5});
        slot = s;
        best = k;
      } else if (level[k] > level[best]) {
        best = k;
      }
    }
    if (best >= 0) points.push({k: best, slot, x: slot + 0.5});
    return {points, joinGap: 1};
  }

  function drawPitchLine() {
    const {points, joinGap} = visiblePitchPoints();
    state.drawnPitchPoints = points.length;
    // Segments (and lone points) grouped by opacity, one path per group.
    const kLevels = 16;
    const paths = [];
    for (let i = 0; i <= kLevels; i++) paths.push(new Path2D());
    const used = new Uint8Array(kLevels + 1);
    for (let i = 0; i < points.length; i++) {
      const p = points[i];
      const y = yOf(pitch[p.k] / 100);
      const next = points[i + 1];
      const prev = points[i - 1];
      const joinsNext = next && next.slot - p.slot <= joinGap && Math.abs(pitch[next.k] - pitch[p.k]) <= 150;
      const joinsPrev = prev && p.slot - prev.slot <= joinGap && Math.abs(pitch[p.k] - pitch[prev.k]) <= 150;
      if (joinsNext) {
        const alpha = (confidence[p.k] + confidence[next.k]) / 2;
        const bucket = Math.round(alpha * kLevels);
        paths[bucket].moveTo(p.x, y);
        paths[bucket].lineTo(next.x, yOf(pitch[next.k] / 100));
        used[bucket] = 1;
      } else if (!joinsPrev) {
        const bucket = Math.round(confidence[p.k] * kLevels);
        paths[bucket].moveTo(p.x, y);
        paths[bucket].lineTo(p.x + 0.01, y);
        used[bucket] = 1;
      }
    }
    ctx.save();
    ctx.beginPath();
    ctx.rect(plot.x, plot.y, plot.w, plot.h);
    ctx.clip();
    ctx.lineJoin = "round";
    ctx.lineCap = "round";
    // A dark outline under a bright line keeps the line visible on any colour.
    for (const [colour, lineWidth] of [["#000", 4.5], ["rgb(77,255,242)", 2]]) {
      ctx.strokeStyle = colour;
      ctx.lineWidth = lineWidth;
      for (let b = 1; b <= kLevels; b++) {
        if (!used[b]) continue;
        ctx.globalAlpha = b / kLevels;
        ctx.stroke(paths[b]);
      }
    }
    ctx.restore();
  }

  function drawNotes() {
    ctx.save();
    ctx.beginPath();
    ctx.rect(plot.x, plot.y, plot.w, plot.h);
    ctx.clip();
    const perNote = plot.h / (view.n1 - view.n0);
    ctx.font = "11px system-ui, 'DejaVu Sans', sans-serif";
    ctx.textAlign = "left";
    ctx.textBaseline = "bottom";
    for (let i = 0; i < notes.length; i++) {
      const n = notes[i];
      if (n.t1 < view.t0 || n.t0 > view.t1) continue;
      const x0 = xOf(n.t0), x1 = xOf(n.t1);
      const y0 = yOf(n.cents / 100 + 0.5), y1 = yOf(n.cents / 100 - 0.5);
      const hovered = i === hoveredNote;
      ctx.fillStyle = hovered ? "rgba(255,236,120,0.22)" : "rgba(255,255,255,0.10)";
      ctx.fillRect(x0, y0, x1 - x0, y1 - y0);
      ctx.strokeStyle = hovered ? "rgb(255,236,120)" : "rgba(255,255,255,0.85)";
      ctx.lineWidth = hovered ? 2.5 : 1.25;
      ctx.strokeRect(x0, y0, x1 - x0, y1 - y0);
      if (x1 - x0 > 34 && perNote > 5) {
        ctx.fillStyle = "#fff";
        ctx.shadowColor = "#000";
        ctx.shadowBlur = 3;
        ctx.fillText(n.name, Math.max(x0, plot.x) + 2, y0 - 2);
        ctx.shadowBlur = 0;
      }
    }
    ctx.restore();
  }

  function drawLevelStrip() {
    ctx.fillStyle = "#eee";
    ctx.fillRect(strip.x, strip.y, strip.w, strip.h);
    // One filled outline of steps: a frame's level over its hop, or the
    // loudest level of a pixel column when frames are denser than pixels.
    const k0 = frameAt(view.t0), k1 = frameAt(view.t1);
    const perPixel = (k1 - k0 + 1) / strip.w;
    const base = strip.y + strip.h;
    const area = new Path2D();
    area.moveTo(strip.x, base);
    const stepTo = (xa, xb, value) => {
      const y = base - strip.h * value / 65535;
      area.lineTo(xa, y);
      area.lineTo(xb, y);
    };
    if (perPixel <= 1) {
      for (let k = k0; k <= k1; k++) {
        stepTo(xOf(frameTime(k) - 0.5 * hopSeconds), xOf(frameTime(k) + 0.5 * hopSeconds), level[k]);
      }
    } else {
      let slot = -1, loudest = 0;
      for (let k = k0; k <= k1; k++) {
        const s = Math.floor(xOf(frameTime(k)));
        if (s !== slot) {
          if (slot >= 0) stepTo(slot, slot + 1, loudest);
          slot = s;
          loudest = 0;
        }
        if (level[k] > loudest) loudest = level[k];
      }
      if (slot >= 0) stepTo(slot, slot + 1, loudest);
    }
    area.lineTo(strip.x + strip.w, base);
    area.closePath();
    ctx.save();
    ctx.beginPath();
    ctx.rect(strip.x, strip.y, strip.w, strip.h);
    ctx.clip();
    ctx.fillStyle = "rgb(38,115,77)";
    ctx.fill(area);
    ctx.restore();
    ctx.strokeStyle = "#333";
    ctx.lineWidth = 1;
    ctx.strokeRect(strip.x + 0.5, strip.y + 0.5, strip.w - 1, strip.h - 1);
    ctx.fillStyle = "#000";
    ctx.textAlign = "right";
    ctx.textBaseline = "middle";
    ctx.font = "11px system-ui, 'DejaVu Sans', sans-serif";
    ctx.fillText("level", strip.x - 10, strip.y + strip.h / 2);
    // Its scale on the right: the peak level in dB of full scale (the
    // strip is linear in the sample value).
    ctx.textAlign = "left";
    ctx.font = "10px system-ui, 'DejaVu Sans', sans-serif";
    state.levelScale = [];
    for (const db of [0, -6, -20]) {
      const y = Math.round(strip.y + strip.h * (1 - Math.pow(10, db / 20))) + 0.5;
      ctx.beginPath();
      ctx.moveTo(strip.x + strip.w, y);
      ctx.lineTo(strip.x + strip.w + 4, y);
      ctx.stroke();
      const label = (db === 0 ? "0" : "\u2212" + (-db)) + " dB";
      ctx.fillText(label, strip.x + strip.w + 7, Math.max(strip.y + 5, y));
      state.levelScale.push(label);
    }
  }

  function drawTimeAxis() {
    const tick = tickStep(view.t1 - view.t0, Math.max(2, Math.floor(plot.w / 90)));
    const y = strip.y + strip.h;
    ctx.strokeStyle = "#333";
    ctx.fillStyle = "#000";
    ctx.lineWidth = 1;
    ctx.textAlign = "center";
    ctx.textBaseline = "top";
    for (let t = Math.ceil(view.t0 / tick) * tick; t <= view.t1 + 1e-9; t += tick) {
      const x = Math.round(xOf(t)) + 0.5;
      if (x < plot.x - 0.5 || x > plot.x + plot.w + 0.5) continue;
      ctx.beginPath();
      ctx.moveTo(x, y);
      ctx.lineTo(x, y + 5);
      ctx.stroke();
      // Labels at the window's edge are kept inside it.
      const label = timeLabel(t + 0, tick);
      const half = ctx.measureText(label).width / 2;
      ctx.fillText(label, Math.min(Math.max(x, half + 2), width - half - 2), y + 8);
    }
  }

  function draw() {
    const started = performance.now();
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.clearRect(0, 0, width, height);
    drawSpectrum();
    drawNoteGrid();
    drawPitchLine();
    drawNotes();
    ctx.strokeStyle = "#333";
    ctx.lineWidth = 1;
    ctx.strokeRect(plot.x + 0.5, plot.y + 0.5, plot.w - 1, plot.h - 1);
    drawLevelStrip();
    drawTimeAxis();
    drawOverlay();
    state.drawMs = performance.now() - started;
  }

  // The overlay: the play cursor and the hover mark, redrawn alone while
  // the sound plays or the mouse moves.
  function drawOverlay() {
    octx.setTransform(ratio, 0, 0, ratio, 0, 0);
    octx.clearRect(0, 0, width, height);
    if (state.hover) {
      const x = xOf(frameTime(state.hover.frame));
      octx.strokeStyle = "rgba(255,255,255,0.55)";
      octx.setLineDash([3, 3]);
      octx.lineWidth = 1;
      octx.beginPath();
      octx.moveTo(x, plot.y);
      octx.lineTo(x, strip.y + strip.h);
      octx.stroke();
      octx.setLineDash([]);
      if (voiced[state.hover.frame]) {
        octx.strokeStyle = "#fff";
        octx.lineWidth = 1.5;
        octx.beginPath();
        octx.arc(x, yOf(pitch[state.hover.frame] / 100), 4.5, 0, 2 * Math.PI);
        octx.stroke();
      }
    }
    if (state.audio.present) {
      const t = meta.audioStart + audio.currentTime;
      if (t >= view.t0 && t <= view.t1) {
        const x = Math.round(xOf(t)) + 0.5;
        octx.strokeStyle = "rgb(255,64,64)";
        octx.lineWidth = 2;
        octx.beginPath();
        octx.moveTo(x, plot.y);
        octx.lineTo(x, strip.y + strip.h);
        octx.stroke();
      }
    }
  }

  // ---- Hover ----------------------------------------------------------------

  function noteAt(x, y) {
    const t = tOf(x), n = nOf(y);
    for (let i = 0; i < notes.length; i++) {
      const note = notes[i];
      if (t >= note.t0 && t <= note.t1 && Math.abs(n - note.cents / 100) <= 0.5) return i;
    }
    return -1;
  }

  // What the page says about frame k (shown on hover, read by tests).
  function frameInfo(k) {
    return {frame: k, time: frameTime(k), pitch: pitch[k], name: noteWithCents(pitch[k]), freqHz: freq[k],
            level: level[k], harmonic: harmonic[k], confidence: confidence[k], voiced: !!voiced[k]};
  }

  function hover(x, y) {
    const inside = x >= plot.x && x <= plot.x + plot.w && y >= plot.y && y <= strip.y + strip.h;
    const previousNote = hoveredNote;
    if (!inside) {
      state.hover = null;
      hoverBox.hidden = true;
      hoveredNote = -1;
    } else {
      const t = tOf(x);
      const k = frameAt(t);
      const lines = [];
      lines.push(frameTime(k).toFixed(3) + " s   frame " + k);
      lines.push("pitch " + noteWithCents(pitch[k]) + "   " + pitch[k] + " cents   " + freq[k].toFixed(2) + " Hz");
      lines.push("level " + level[k] + "   harmonic " + harmonic[k]);
      lines.push((voiced[k] ? "voiced" : "unvoiced") + "   confidence " + confidence[k].toFixed(3));
      const info = frameInfo(k);
      info.note = null;
      if (y <= plot.y + plot.h) {
        const n = nOf(y);
        const cents = Math.round(n * 100);
        const column = Math.floor(k / step);
        const row = Math.floor((n - lowNote) * bins);
        if (row >= 0 && row < rows) {
          const db = spectrumDb(spectrum[column * rows + row]);
          lines.push("at " + noteWithCents(cents) + "   spectrum " + (isFinite(db) ? db.toFixed(1) + " dB" : "silent"));
        }
        hoveredNote = noteAt(x, y);
        if (hoveredNote >= 0) {
          const note = notes[hoveredNote];
          lines.push("note " + note.name + "   " + note.t0.toFixed(3) + "\u2013" + note.t1.toFixed(3) + " s   " +
                     note.freqHz.toFixed(2) + " Hz" + (note.velocity ? "   velocity " + note.velocity : "") +
                     "   (click to play)");
          info.note = {index: hoveredNote, name: note.name, t0: note.t0, t1: note.t1, cents: note.cents};
        }
      } else {
        hoveredNote = -1;
      }
      state.hover = info;
      hoverBox.textContent = lines.join("\n");
      hoverBox.hidden = false;
      const boxWidth = hoverBox.offsetWidth, boxHeight = hoverBox.offsetHeight;
      let left = x + 16, top = y + 16;
      if (left + boxWidth > width - 4) left = x - 16 - boxWidth;
      if (top + boxHeight > height - 4) top = y - 16 - boxHeight;
      hoverBox.style.left = Math.max(4, left) + "px";
      hoverBox.style.top = Math.max(4, top) + "px";
    }
    if (hoveredNote !== previousNote) requestDraw();
    drawOverlay();
  }

  // ---- Sound ------------------------------------------------------------------

  let audioUrl = null;
  // The sound to play: a Blob (the page's own, or the dropped file), or null.
  function setSound(blob) {
    audio.pause();
    if (audioUrl) URL.revokeObjectURL(audioUrl);
    audioUrl = null;
    state.audio = {present: false, ready: false, duration: 0, playing: false, error: null};
    playButton.disabled = true;
    clock.title = "";
    if (blob) {
      state.audio.present = true;
      audioUrl = URL.createObjectURL(blob);
      audio.src = audioUrl;
    } else {
      audio.removeAttribute("src");
      audio.load();
    }
    updateClock();
    drawOverlay();
  }

  function setupAudio() {
    audio.addEventListener("loadedmetadata", () => {
      state.audio.ready = true;
      state.audio.duration = audio.duration;
      playButton.disabled = false;
      updateClock();
    });
    audio.addEventListener("error", () => {
      if (!state.audio.present) return;
      // A stream the browser has no decoder for (a very low sample rate, say).
      state.audio.error = audio.error ? audio.error.message || "code " + audio.error.code : "unknown";
      playButton.disabled = true;
      clock.textContent = "this browser cannot play the sound";
      clock.title = state.audio.error;
    });
    audio.addEventListener("play", () => {
      state.audio.playing = true;
      playButton.innerHTML = "&#10074;&#10074;";
      playButton.setAttribute("aria-label", "Pause");
      follow();
    });
    audio.addEventListener("pause", () => {
      state.audio.playing = false;
      playButton.innerHTML = "&#9654;";
      playButton.setAttribute("aria-label", "Play");
      updateClock();
      drawOverlay();
    });
    audio.addEventListener("seeked", () => {
      updateClock();
      drawOverlay();
    });
    playButton.addEventListener("click", togglePlay);
  }

  function togglePlay() {
    if (!state.audio.ready) return;
    if (audio.paused) audio.play().catch(() => {}); else audio.pause();
  }

  function playFrom(t) {
    if (!state.audio.ready) return;
    audio.currentTime = Math.max(0, t - meta.audioStart);
    audio.play().catch(() => {});
  }

  function seekTo(t) {
    if (!state.audio.ready) return;
    audio.currentTime = Math.max(0, Math.min(audio.duration || 0, t - meta.audioStart));
  }

  function updateClock() {
    if (state.audio.error) return;
    if (!state.audio.present) {
      clock.textContent = "no sound in this page";
      return;
    }
    const t = meta.audioStart + (state.audio.present ? audio.currentTime : 0);
    clock.textContent = clockText(t) + (state.audio.ready ? " / " + clockText(meta.audioStart + audio.duration) : "");
  }

  // While playing: the cursor moves, and the view turns a page when the
  // cursor leaves it.
  function follow() {
    if (audio.paused) return;
    const t = meta.audioStart + audio.currentTime;
    const span = view.t1 - view.t0;
    if (t > view.t1 || t < view.t0) setView(t - 0.05 * span, t + 0.95 * span, view.n0, view.n1);
    updateClock();
    drawOverlay();
    requestAnimationFrame(follow);
  }

  // ---- Zoom and pan --------------------------------------------------------

  // A new span of the colour scale: the tiles are drawn again.
  function setRange(db) {
    rangeDb = Math.min(200, Math.max(10, db));
    state.rangeDb = rangeDb;
    makePalette();
    drawScale();
    tiles.clear();
    tilePixels = 0;
    requestDraw();
  }

  function zoomTime(factor, t) {
    setView(t - (t - view.t0) * factor, t + (view.t1 - t) * factor, view.n0, view.n1);
  }

  function zoomPitch(factor, n) {
    setView(view.t0, view.t1, n - (n - view.n0) * factor, n + (view.n1 - n) * factor);
  }

  function panTime(fraction) {
    const d = (view.t1 - view.t0) * fraction;
    setView(view.t0 + d, view.t1 + d, view.n0, view.n1);
  }

  function panPitch(fraction) {
    const d = (view.n1 - view.n0) * fraction;
    setView(view.t0, view.t1, view.n0 + d, view.n1 + d);
  }

  function localPoint(event) {
    const box = overlay.getBoundingClientRect();
    return {x: event.clientX - box.left, y: event.clientY - box.top};
  }

  overlay.addEventListener("wheel", event => {
    event.preventDefault();
    const p = localPoint(event);
    const unit = event.deltaMode === 1 ? 40 : event.deltaMode === 2 ? 400 : 1;
    const dx = event.deltaX * unit, dy = event.deltaY * unit;
    const clampX = Math.min(Math.max(p.x, plot.x), plot.x + plot.w);
    const clampY = Math.min(Math.max(p.y, plot.y), plot.y + plot.h);
    if (event.shiftKey || p.x < plot.x) {
      zoomPitch(Math.exp((dy || dx) * 0.0015), nOf(clampY));
    } else if (Math.abs(dx) > Math.abs(dy)) {
      panTime(dx / plot.w);
    } else {
      zoomTime(Math.exp(dy * 0.0015), tOf(clampX));
    }
    hover(p.x, p.y);
  }, {passive: false});

  let drag = null;
  overlay.addEventListener("pointerdown", event => {
    if (event.button !== 0) return;
    overlay.setPointerCapture(event.pointerId);
    const p = localPoint(event);
    drag = {x: p.x, y: p.y, view: Object.assign({}, view), moved: false};
  });
  overlay.addEventListener("pointermove", event => {
    const p = localPoint(event);
    if (drag) {
      if (Math.abs(p.x - drag.x) + Math.abs(p.y - drag.y) > 3) {
        drag.moved = true;
        overlay.classList.add("mv-dragging");
      }
      if (drag.moved) {
        const dt = -(p.x - drag.x) / plot.w * (drag.view.t1 - drag.view.t0);
        const dn = (p.y - drag.y) / plot.h * (drag.view.n1 - drag.view.n0);
        setView(drag.view.t0 + dt, drag.view.t1 + dt, drag.view.n0 + dn, drag.view.n1 + dn);
      }
    }
    hover(p.x, p.y);
  });
  function endDrag(event, cancelled) {
    if (!drag) return;
    const p = localPoint(event);
    const clicked = !drag.moved && !cancelled;
    drag = null;
    overlay.classList.remove("mv-dragging");
    if (!clicked) return;
    if (p.x < plot.x || p.x > plot.x + plot.w || p.y < plot.y || p.y > strip.y + strip.h) return;
    const index = p.y <= plot.y + plot.h ? noteAt(p.x, p.y) : -1;
    if (index >= 0) playFrom(notes[index].t0); else seekTo(tOf(p.x));
  }
  overlay.addEventListener("pointerup", event => endDrag(event, false));
  overlay.addEventListener("pointercancel", event => endDrag(event, true));
  overlay.addEventListener("pointerleave", () => {
    if (drag) return;
    state.hover = null;
    hoverBox.hidden = true;
    if (hoveredNote >= 0) {
      hoveredNote = -1;
      requestDraw();
    }
    drawOverlay();
  });

  document.addEventListener("keydown", event => {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    const pitchKeys = event.shiftKey;
    let handled = true;
    switch (event.key) {
      case "ArrowLeft": panTime(-0.1); break;
      case "ArrowRight": panTime(0.1); break;
      case "ArrowUp": panPitch(0.1); break;
      case "ArrowDown": panPitch(-0.1); break;
      case "+": case "=":
        if (pitchKeys) zoomPitch(0.8, (view.n0 + view.n1) / 2); else zoomTime(0.8, (view.t0 + view.t1) / 2);
        break;
      case "-": case "_":
        if (pitchKeys) zoomPitch(1.25, (view.n0 + view.n1) / 2); else zoomTime(1.25, (view.t0 + view.t1) / 2);
        break;
      case "0": case "Home": setView(startTime, endTime, lowNote, highNote); break;
      case " ": togglePlay(); break;
      case "[": case "]": setRange(rangeDb + (event.key === "]" ? 10 : -10)); break;
      default: handled = false;
    }
    if (handled) event.preventDefault();
  });

  document.getElementById("mv-reset").addEventListener("click", () => setView(startTime, endTime, lowNote, highNote));
  const help = document.getElementById("mv-help");
  const helpButton = document.getElementById("mv-help-button");
  helpButton.addEventListener("click", () => {
    help.hidden = !help.hidden;
    helpButton.setAttribute("aria-expanded", String(!help.hidden));
  });
  // Buttons keep no focus, so that space always plays and pauses.
  for (const b of document.querySelectorAll("#mv-bar button")) b.addEventListener("mouseup", () => b.blur());

  // ---- The page's own analysis (WebAssembly) -----------------------------------

  // The module holds the core and companion libraries as the native build
  // compiles them; a file dropped onto the page (or opened) is analysed with
  // the settings the tool used for this page, nothing leaves the browser.
  // Made when first asked for (names of cent values, an analysis); null in
  // a page without the module.
  let library;

  function pageLibrary() {
    if (library !== undefined) return library;
    const bytes = blockBytes("morvik-wasm");
    library = null;
    if (!bytes.length) return library;
    let memory = null;
    const instance = new WebAssembly.Instance(new WebAssembly.Module(bytes), {
      env: {emscripten_notify_memory_growth: () => { memory = null; }},
    });
    const e = instance.exports;
    if (e._initialize) e._initialize();
    const heap = () => memory || (memory = e.memory.buffer);
    library = {e, heap, versions: e.MorvikPageVersions(), nameAt: e.malloc(16)};
    return library;
  }

  // 16-bit samples of float ones (full scale +-1.0) as the tool converts
  // them: the companion's MKT_ConvertFloatSamples.
  function convertFloats(lib, floats) {
    const e = lib.e;
    const from = e.malloc(Math.max(1, floats.length * 4)), to = e.malloc(Math.max(1, floats.length * 2));
    try {
      if (!from || !to) throw new Error("not enough memory for " + floats.length + " samples");
      new Float32Array(lib.heap(), from, floats.length).set(floats);
      if (e.MKT_ConvertFloatSamples(from, BigInt(floats.length), to) !== 0) throw new Error("the samples could not be converted");
      return new Int16Array(lib.heap(), to, floats.length).slice();
    } finally {
      e.free(from);
      e.free(to);
    }
  }

  // The average of the channels of interleaved 16-bit samples, truncated
  // toward zero: the companion's MKT_FoldChannels (mode 0, mix).
  function mixChannels(lib, all, count, channels) {
    const e = lib.e;
    const from = e.malloc(Math.max(1, all.length * 2)), to = e.malloc(Math.max(1, count * 2));
    try {
      if (!from || !to) throw new Error("not enough memory for " + all.length + " samples");
      new Int16Array(lib.heap(), from, all.length).set(all);
      if (e.MKT_FoldChannels(from, 16, BigInt(count), channels, 0, to) !== 0) throw new Error("the channels could not be mixed");
      return new Int16Array(lib.heap(), to, count).slice();
    } finally {
      e.free(from);
      e.free(to);
    }
  }

  // Samples as the library takes them (8-bit unsigned or 16-bit signed,
  // mono or stereo) from a WAV file, converted as the tool converts them:
  // 24- and 32-bit integers keep their top 16 bits, floats scale +-1.0 to
  // 32767 (rounded, clipped), more than two channels are averaged.
  function readWav(bytes, lib) {
    const v = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const tag = at => String.fromCharCode(bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]);
    if (bytes.length < 12 || tag(0) !== "RIFF" || tag(8) !== "WAVE") return null;
    let format = null, data = null;
    for (let at = 12; at + 8 <= bytes.length;) {
      const id = tag(at), size = v.getUint32(at + 4, true);
      const body = at + 8;
      if (id === "fmt " && size >= 16) {
        let code = v.getUint16(body, true);
        if (code === 0xfffe && size >= 26) code = v.getUint16(body + 24, true);
        format = {code, channels: v.getUint16(body + 2, true), rate: v.getUint32(body + 4, true),
                  bits: v.getUint16(body + 14, true)};
      } else if (id === "data") {
        data = {at: body, size: Math.min(size, bytes.length - body)};
      }
      at = body + size + (size & 1);
    }
    if (!format || !data || format.channels < 1 || format.rate < 1) return null;
    const {code, channels, rate, bits} = format;
    const width = bits / 8;
    if (!((code === 1 && [8, 16, 24, 32].includes(bits)) || (code === 3 && (bits === 32 || bits === 64)))) return null;
    const count = Math.floor(data.size / (width * channels));
    // Float samples are read as single floats (as the tool reads them) and
    // converted by the companion.
    let converted = null;
    if (code === 3) {
      const floats = new Float32Array(count * channels);
      for (let k = 0; k < floats.length; k++) {
        const at = data.at + k * width;
        floats[k] = bits === 32 ? v.getFloat32(at, true) : v.getFloat64(at, true);
      }
      converted = convertFloats(lib, floats);
    }
    const top16 = (k) => {
      const at = data.at + k * width;
      if (converted) return converted[k];
      if (bits === 8) return (bytes[at] - 128) * 256;
      if (bits === 16) return v.getInt16(at, true);
      if (bits === 24) return v.getInt16(at + 1, true);
      return v.getInt16(at + 2, true);
    };
    const outChannels = channels <= 2 ? channels : 1;
    if (bits === 8 && code === 1 && channels <= 2) {
      return {rate, channels, bits: 8, count, samples: bytes.slice(data.at, data.at + count * channels), note: ""};
    }
    const all = new Int16Array(count * channels);
    for (let k = 0; k < all.length; k++) all[k] = top16(k);
    // More than two channels: their mix, as the tool folds such a file.
    const out = channels <= 2 ? all : mixChannels(lib, all, count, channels);
    const notes = [];
    if (bits !== 16 || code !== 1) notes.push((code === 3 ? "float" : bits + "-bit") + " samples converted to 16-bit");
    if (channels > 2) notes.push(channels + " channels mixed to mono");
    return {rate, channels: outChannels, bits: 16, count, samples: new Uint8Array(out.buffer), note: notes.join(", ")};
  }

  // Any other format the browser decodes: at the rate it decodes to.
  async function decodeWithBrowser(bytes, lib) {
    const context = new OfflineAudioContext(1, 1, 48000);
    const buffer = await context.decodeAudioData(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
    const channels = Math.min(2, buffer.numberOfChannels), count = buffer.length;
    const floats = new Float32Array(count * channels);
    for (let c = 0; c < channels; c++) {
      const data = buffer.getChannelData(c);
      for (let f = 0; f < count; f++) floats[f * channels + c] = data[f];
    }
    const out = convertFloats(lib, floats);
    return {rate: buffer.sampleRate, channels, bits: 16, count, samples: new Uint8Array(out.buffer),
            note: "decoded by the browser at " + buffer.sampleRate + " Hz, not read as the tool reads it"};
  }

  // MKT_SettingsRequest (88 bytes) and MKT_Settings (64 bytes), by offset.
  const kUnitSeconds = 1, kUnitPerSecond = 3, kUnitNote = 5, kUnitCount = 7;
  const kRefusals = {16: "not a number", 17: "not a whole number", 18: "too small", 19: "too large",
                     20: "the grid passes note 127 (G9)", 21: "below the lowest note of the grid",
                     22: "the grid's top bin lies above half the sample rate",
                     23: "the hop comes to less than one sample", 24: "the hop is under 1 ms"};

  // [frameStep, levelWindow] of this page's settings at rate, or an error
  // naming the setting and the rule it breaks there.
  function resolveAtRate(lib, alloc, rate, channels) {
    const e = lib.e;
    const request = alloc(88), settings = alloc(64);
    if (e.MKT_GetDefaultRequest(request) !== 0) throw new Error("the settings check is missing");
    const q = new DataView(lib.heap(), request, 88);
    const perSecond = meta.levelWindow > 0;
    [rate, meta.hopSamples / meta.sampleRate, meta.lowestNote, meta.noteCount, meta.refFreq,
     perSecond ? meta.levelWindow : -meta.levelWindow / meta.sampleRate, meta.binsPerNote,
     meta.voicingThreshold].forEach((v, i) => q.setFloat64(8 * i, v, true));
    [kUnitSeconds, kUnitNote, kUnitCount, perSecond ? kUnitPerSecond : kUnitSeconds,
     channels === 2 ? meta.channelMode : 0, 0].forEach((v, i) => q.setInt32(64 + 4 * i, v, true));
    const code = e.MKT_ResolveSettings(request, settings);
    const r = new DataView(lib.heap(), settings, 64);
    if (code !== 0) {
      const name = new Uint8Array(lib.heap(), e.MKT_SettingsFieldName(r.getInt32(60, true)), 32);
      const field = String.fromCharCode(...name.slice(0, name.indexOf(0)));
      throw new Error("this page's " + field + " does not fit a file at " + rate + " Hz: " +
                      (kRefusals[code] || "refused (" + code + ")") +
                      (code === 22 ? " (" + rate / 2 + " Hz)" : ""));
    }
    return [r.getInt32(56, true), r.getInt32(48, true)];
  }

  // The tool's byte of every amplitude, from the runs it wrote into the page.
  function spectrumByteTable() {
    const table = new Uint8Array(65536);
    const runs = meta.spectrumByteRuns;
    for (let r = 0; r < runs.length; r++) table.fill(runs[r][1], runs[r][0], r + 1 < runs.length ? runs[r + 1][0] : 65536);
    return table;
  }

  async function analyse(file) {
    const lib = pageLibrary();
    const e = lib.e;
    const bytes = new Uint8Array(await file.arrayBuffer());
    const sound = readWav(bytes, lib) || await decodeWithBrowser(bytes, lib);
    const rate = sound.rate;
    const allocations = [];
    const alloc = size => {
      const at = e.malloc(Math.max(1, size));
      if (!at) throw new Error("not enough memory for " + size + " bytes");
      allocations.push(at);
      return at;
    };
    try {
      // This page's settings at the file's rate, checked and rounded by the
      // companion library (MKT_ResolveSettings) as the tool checks its own:
      // the hop and a level window in samples as times.
      const [hop, levelWindow] = resolveAtRate(lib, alloc, rate, sound.channels);
      const frameCount = Math.ceil(sound.count / hop);
      const rowLength = meta.noteCount * meta.binsPerNote;
      if (frameCount < 1) throw new Error("the file holds no samples");
      const wave = alloc(sound.samples.length);
      const spectrumAt = alloc(frameCount * rowLength * 2);
      const pitchAt = alloc(frameCount * 4), levelAt = alloc(frameCount * 4), harmonicAt = alloc(frameCount * 4);
      const record = alloc(48);
      new Uint8Array(lib.heap()).set(sound.samples, wave);
      new Int32Array(lib.heap(), record, 12).set([sound.count, rate, sound.bits, sound.channels, meta.lowestNote,
        meta.noteCount, meta.binsPerNote, levelWindow, sound.channels === 2 ? meta.channelMode : 0, 0, hop, frameCount]);
      let result = e.MK_AnalyzeWaveDataEx(wave, spectrumAt, pitchAt, levelAt, harmonicAt, record, meta.refFreq);
      if (result !== 0) throw new Error("the library returned " + result);
      const levelOut = new Int32Array(lib.heap(), levelAt, frameCount).slice();
      const harmonicOut = new Int32Array(lib.heap(), harmonicAt, frameCount).slice();

      // The track's pitch is the melody's (the core's, moved up where a louder accompaniment below
      // took it), and the voicing reads it.
      const melodyParam = alloc(32), melodyAt = alloc(frameCount * 4);
      new Int32Array(lib.heap(), melodyParam, 8).set([rate, hop, meta.lowestNote, meta.noteCount, meta.binsPerNote, 0, 0, 0]);
      result = e.MKT_ComputeMelodyPitch(pitchAt, spectrumAt, frameCount, 0, frameCount, melodyParam, melodyAt);
      if (result !== 0) throw new Error("the melody's pitch returned " + result);
      const pitchOut = new Int32Array(lib.heap(), melodyAt, frameCount).slice();

      const param = alloc(16), confidenceAt = alloc(frameCount * 8), voicedAt = alloc(frameCount);
      new Int32Array(lib.heap(), param, 2).set([rate, hop]);
      new Float64Array(lib.heap(), param + 8, 1)[0] = meta.voicingThreshold;
      result = e.MKT_ComputeVoicing(levelAt, harmonicAt, melodyAt, frameCount, 0, frameCount, param, confidenceAt, voicedAt);
      if (result !== 0) throw new Error("the voicing returned " + result);
      const confidenceOut = new Float64Array(lib.heap(), confidenceAt, frameCount).slice();
      const voicedOut = new Uint8Array(lib.heap(), voicedAt, frameCount).slice();

      // The notes: every frame pushed at once, then the end of the run.
      const noteParam = alloc(32), trackerAt = alloc(4), written = alloc(4);
      new Int32Array(lib.heap(), noteParam, 6).set([rate, hop, meta.lowestNote, meta.noteCount, meta.binsPerNote, 0]);
      new Float64Array(lib.heap(), noteParam + 24, 1)[0] = 0;
      if (e.MKT_CreateNoteTracker(noteParam, trackerAt) !== 0) throw new Error("the note tracker refused the grid");
      const tracker = new Uint32Array(lib.heap(), trackerAt, 1)[0];
      const found = [];
      const collect = (at, count) => {
        const v = new DataView(lib.heap(), at, count * 48);
        for (let i = 0; i < count; i++) {
          found.push({t0: v.getFloat64(i * 48, true), t1: v.getFloat64(i * 48 + 8, true),
                      cents: v.getInt32(i * 48 + 36, true), velocity: v.getInt32(i * 48 + 40, true)});
        }
      };
      try {
        const noteRoom = alloc((frameCount + 2) * 48);
        result = e.MKT_PushNoteFrames(tracker, voicedAt, melodyAt, levelAt, spectrumAt, frameCount, noteRoom,
                                      frameCount + 2, written);
        if (result !== 0) throw new Error("the note tracker returned " + result);
        collect(noteRoom, new Int32Array(lib.heap(), written, 1)[0]);
        if (e.MKT_FinishNotes(tracker, noteRoom, 2, written) !== 0) throw new Error("the note tracker did not finish");
        collect(noteRoom, new Int32Array(lib.heap(), written, 1)[0]);
      } finally {
        e.MKT_DestroyNoteTracker(tracker);
      }

      // The spectrum as the tool writes it: a byte per bin, columns of
      // spectrumStep frames when the file is long.
      let spectrumStep = 1;
      while (Math.ceil(frameCount / spectrumStep) * rowLength > meta.maxSpectrumBytes) spectrumStep *= 2;
      const spectrumColumns = Math.ceil(frameCount / spectrumStep);
      const amplitudes = new Uint16Array(lib.heap(), spectrumAt, frameCount * rowLength);
      const spectrumOut = new Uint8Array(spectrumColumns * rowLength);
      const byteOf = spectrumByteTable();
      for (let k = 0; k < frameCount; k++) {
        const out = Math.floor(k / spectrumStep) * rowLength;
        for (let i = 0; i < rowLength; i++) {
          const q = byteOf[amplitudes[k * rowLength + i]];
          if (q > spectrumOut[out + i]) spectrumOut[out + i] = q;
        }
      }
      const freqOut = new Float64Array(frameCount);
      for (let k = 0; k < frameCount; k++) freqOut[k] = e.MK_Cent2Freq(pitchOut[k], meta.refFreq);
      const clamp16 = values => Uint16Array.from(values, x => x < 0 ? 0 : x > 65535 ? 65535 : x);
      const bins = meta.binsPerNote;
      const title = file.name + "  (" + noteName(meta.lowestNote) + " to " + noteName(meta.lowestNote + meta.noteCount - 1) +
        ", " + bins + " bin" + (bins === 1 ? "" : "s") + " per note, hop " + (hop / rate * 1000).toFixed(1) +
        " ms, A4 = " + meta.refFreq + " Hz)";
      const versions = lib.versions;
      const newMeta = Object.assign({}, meta, {
        file: file.name, title, sampleRate: rate, firstCentre: 0, hopSamples: hop, frameCount,
        spectrumStep, spectrumColumns, spectrumRows: rowLength, levelWindow,
        notes: found.map(n => Object.assign(n, {name: noteWithCents(n.cents), freqHz: e.MK_Cent2Freq(n.cents, meta.refFreq)})),
        trackSource: "voicing and notes by morvik_track " + (versions % 1000) + " in WebAssembly",
        audioMime: file.type, audioStart: 0,
      });
      return {meta: newMeta, spectrum: spectrumOut, pitch: pitchOut, freq: freqOut, level: clamp16(levelOut),
              harmonic: clamp16(harmonicOut), voiced: voicedOut, confidence: confidenceOut, source: "webassembly",
              note: "morvik " + Math.floor(versions / 1000) + (sound.note ? "; " + sound.note : "")};
    } finally {
      for (const at of allocations) e.free(at);
    }
  }

  async function openFile(file) {
    if (!file || state.analysing) return;
    state.analysing = true;
    state.analysisError = null;
    const label = document.getElementById("mv-source");
    label.textContent = "analysing " + file.name + " in this browser\u2026";
    try {
      const data = await analyse(file);
      setData(data);
      setSound(file);
    } catch (error) {
      state.analysisError = String(error && error.message || error);
      label.textContent = "cannot analyse " + file.name + ": " + state.analysisError;
    } finally {
      state.analysing = false;
    }
  }

  function setupOwnAnalysis() {
    const picker = document.getElementById("mv-open");
    if (!document.getElementById("morvik-wasm").textContent.trim()) return;  // a tool built without it
    picker.hidden = false;
    const input = document.getElementById("mv-file");
    input.addEventListener("change", () => {
      openFile(input.files[0]);
      input.value = "";
    });
    document.addEventListener("dragover", event => event.preventDefault());
    document.addEventListener("drop", event => {
      event.preventDefault();
      openFile(event.dataTransfer && event.dataTransfer.files[0]);
    });
  }

  // ---- Start --------------------------------------------------------------------

  function resize() {
    layout();
    state.plot = {left: plot.x, top: plot.y, width: plot.w, height: plot.h};
    draw();
  }
  layout();
  setData(readPageData());
  setupAudio();
  setSound(meta.audioMime ? new Blob([blockBytes("morvik-audio")], {type: meta.audioMime}) : null);
  new ResizeObserver(resize).observe(stage);
  resize();
  setupOwnAnalysis();
  state.ready = true;
})();
