// The analysis run: allocates the working spectrum rows, the pyramid and the
// note profile up front (only what the wanted outputs need), walks the frames
// in order, copies the spectrum out unless it was written in place, and
// releases everything (the Analysis owns it) on every path.
#include <cstring>

#include "engine/engine.h"
#include "engine/formulas.h"

namespace mk {

void AnalyzeFrame(Analysis& a, int32_t frame, int32_t* pitchOut, int32_t* levelOut,
                  int32_t* harmonicOut) {
    const NoteEstimate note = EstimateNote(a, frame);
    const int32_t c0 = StartingCent(note, a.param->lowestNote);
    const int32_t c1 = WrapSub32(RefinePitchSpectral(a, frame, c0), OctaveShift(note.harmonicClass));
    const int32_t c2 = RefinePitchAmdf(a, frame, c1);
    if (pitchOut) pitchOut[frame] = c2;
    if (levelOut) levelOut[frame] = MeasurePeakLevel(a, frame, c2);
    if (harmonicOut) harmonicOut[frame] = MeasureHarmonicSum(a, frame, c2);
}

bool Overlaps(const void* a, size_t aBytes, const void* b, size_t bBytes) {
    if (a == nullptr || b == nullptr || aBytes == 0 || bBytes == 0) return false;
    const uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x < y ? y - x < aBytes : x - y < bBytes;
}

size_t WaveBytes(const MK_WaveParamEx& param) {
    return static_cast<size_t>(param.sampleCount) * static_cast<size_t>(param.channels) *
           static_cast<size_t>(param.bitsPerSample / 8);
}

RunShape ShapeFor(const void* raw, const MK_WaveParamEx& param, uint16_t* spectrumOut, const int32_t* pitchOut,
                  const int32_t* levelOut, const int32_t* harmonicOut, int32_t ringRows) {
    RunShape shape;
    shape.perFrame = pitchOut || levelOut || harmonicOut;
    if (spectrumOut == nullptr) {
        shape.ringRows = ringRows;
        return shape;
    }
    const size_t spectrumBytes = static_cast<size_t>(SpectrumSize(param)) * sizeof(uint16_t);
    const size_t frameBytes = static_cast<size_t>(param.frameCount) * sizeof(int32_t);
    const bool apart = !Overlaps(spectrumOut, spectrumBytes, raw, WaveBytes(param)) &&
                       !Overlaps(spectrumOut, spectrumBytes, pitchOut, frameBytes) &&
                       !Overlaps(spectrumOut, spectrumBytes, levelOut, frameBytes) &&
                       !Overlaps(spectrumOut, spectrumBytes, harmonicOut, frameBytes);
    if (apart) shape.spectrumOut = spectrumOut;
    return shape;
}

bool PrepareAnalysis(Analysis& a, const int16_t* mono, const void* raw, const MK_WaveParamEx& param,
                     double refFreq, const RunShape& shape) {
    a.param = &param;
    a.refFreq = refFreq;
    a.raw = static_cast<const uint8_t*>(raw);
    a.rowLength = param.noteCount * param.binsPerNote;  // the caller checked the total fits
    a.ringRows = 0;
    a.spectrum = shape.spectrumOut;
    if (a.spectrum == nullptr) {
        const int32_t kept = shape.ringRows > 0 && shape.ringRows < param.frameCount ? shape.ringRows
                                                                                     : param.frameCount;
        const size_t rows = static_cast<size_t>(kept);
        if (!AllocBuffer(a.spectrumStore, rows * static_cast<size_t>(a.rowLength))) return false;
        a.spectrum = a.spectrumStore.get();
        a.ringRows = shape.ringRows;
    }
    if (shape.wholePyramid && !BuildPyramid(a, mono)) return false;
    if (shape.perFrame && !AllocBuffer(a.noteProfile, static_cast<size_t>(param.noteCount))) return false;
    BuildSineTable(a.sineTable);
    return true;
}

int32_t RunAnalysisPlain(const int16_t* mono, const void* raw, uint16_t* spectrumOut,
                         int32_t* pitchOut, int32_t* levelOut, int32_t* harmonicOut,
                         const MK_WaveParamEx& param, double refFreq) {
    const int64_t total = SpectrumSize(param);
    if (total < 0) return MK_ERR_MEMORY;
    const bool perFrame = pitchOut || levelOut || harmonicOut;
    if (spectrumOut == nullptr && !perFrame) return MK_OK;  // nothing asked, nothing to do

    // Every allocation happens before the first frame, so a failure leaves
    // every output untouched. Without a spectrum output one row is kept, for
    // the frame's note estimate.
    Analysis a{};
    const RunShape shape = ShapeFor(raw, param, spectrumOut, pitchOut, levelOut, harmonicOut, 1);
    if (!PrepareAnalysis(a, mono, raw, param, refFreq, shape)) return MK_ERR_MEMORY;

    for (int32_t frame = 0; frame < param.frameCount; ++frame) {
        ComputeSpectrumFrame(a, frame);
        if (perFrame) AnalyzeFrame(a, frame, pitchOut, levelOut, harmonicOut);
    }
    if (spectrumOut && a.spectrum != spectrumOut && total > 0) {
        std::memcpy(spectrumOut, a.spectrum, static_cast<size_t>(total) * sizeof(uint16_t));
    }
    return MK_OK;
}

}  // namespace mk
