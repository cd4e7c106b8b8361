// Gathering the page's data: per-frame measures and voicing straight from
// the chunks, the spectrum as one byte per bin (grouped into columns of
// several frames when the file is long), and each frame's frequency.
#include "pictures/view_model.h"

#include <algorithm>
#include <cmath>

#include "morvik.h"
#include "output/spectrum_writers.h"

namespace morvik_cli {

// Turns analysis chunks into the flat arrays of one ViewModel. StartViewModel comes first: it
// fixes the size of the per-frame arrays and picks how many frames share a spectrum column.
// AddToViewModel then writes each frame at its absolute index, so the frame count given at the
// start must cover every frame added. It passes each amplitude through SpectrumByte and keeps the
// largest byte per column and bin. BuildViewModel goes last, as it derives the frequencies from
// the finished pitches.
uint8_t SpectrumByte(uint16_t amplitude) {
    if (amplitude == 0) return 0;
    // log10 of 1..65535 is 0..4.82, so the byte stays in 1..242.
    const double db = 20.0 * std::log10(static_cast<double>(amplitude));
    return static_cast<uint8_t>(1 + static_cast<int>(db * kViewBytesPerDb + 0.5));
}

void StartViewModel(ViewModel& model, int64_t frameCount, int32_t lowestNote, int32_t noteCount,
                    int32_t binsPerNote, double refFreq) {
    model.frameCount = frameCount;
    model.lowestNote = lowestNote;
    model.noteCount = noteCount;
    model.binsPerNote = binsPerNote;
    model.refFreq = refFreq;
    model.lowNote = BinNote(lowestNote, binsPerNote, 0) - 0.5 / binsPerNote;
    model.spectrumRows = noteCount * binsPerNote;
    const size_t frames = static_cast<size_t>(frameCount);
    model.pitch.assign(frames, 0);
    model.level.assign(frames, 0);
    model.harmonic.assign(frames, 0);
    model.track.voiced.assign(frames, 0);
    model.track.confidence.assign(frames, 0.0);
    model.spectrumStep = 1;
    const int64_t rows = model.spectrumRows;
    // Doubles the step until the columns fit. With 640 rows, 100000 frames need 64000000 bytes at
    // step 1 and 32000000 at step 2; step 4 gives 25000 columns, 16000000 bytes, which is under
    // the limit of 16777216.
    while (((frameCount + model.spectrumStep - 1) / model.spectrumStep) * rows > kMaxViewSpectrumBytes) {
        model.spectrumStep *= 2;
    }
    model.spectrumColumns = (frameCount + model.spectrumStep - 1) / model.spectrumStep;
    model.spectrum.assign(static_cast<size_t>(model.spectrumColumns * rows), 0);
}

void AddToViewModel(ViewModel& model, const ChunkResult& chunk) {
    const size_t rows = static_cast<size_t>(model.spectrumRows);
    for (int64_t k = 0; k < chunk.frameCount; ++k) {
        const int64_t frame = chunk.firstFrame + k;
        const size_t f = static_cast<size_t>(frame);
        model.pitch[f] = chunk.pitch[k];
        model.level[f] = chunk.level[k];
        model.harmonic[f] = chunk.harmonic[k];
        // A chunk without voicing leaves the zeros from StartViewModel, so its frames count as
        // unvoiced.
        if (!chunk.voiced.empty()) {
            model.track.voiced[f] = chunk.voiced[k];
            model.track.confidence[f] = chunk.confidence[k];
        }
        const uint16_t* in = chunk.spectrum.data() + static_cast<size_t>(k) * rows;
        uint8_t* out = model.spectrum.data() + static_cast<size_t>(frame / model.spectrumStep) * rows;
        // Frames of one column may arrive in different chunks; the maximum starts from the zeros
        // assigned in StartViewModel.
        for (size_t i = 0; i < rows; ++i) out[i] = std::max(out[i], SpectrumByte(in[i]));
    }
}

void BuildViewModel(ViewModel& model) {
    model.freqHz.resize(model.pitch.size());
    for (size_t k = 0; k < model.pitch.size(); ++k) model.freqHz[k] = MK_Cent2Freq(model.pitch[k], model.refFreq);
}

}  // namespace morvik_cli
