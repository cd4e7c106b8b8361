// The analysis run: allocates the working spectrum, the pyramid and the note
// profile up front, walks the frames in order, copies the spectrum out and
// releases everything (the Analysis owns it) on every path.
#include <cstring>

#include "engine/engine.h"
#include "math/numeric.h"

namespace mk {

void AnalyzeFrame(Analysis& a, int32_t frame, int32_t* pitchOut, int32_t* levelOut,
                  int32_t* harmonicOut) {
    const NoteEstimate note = EstimateNote(a, frame);
    // Class 2 and 4 mean the octave or double octave is the strongest: refine
    // there, where the spectrum is, then shift back.
    const int32_t shift = note.harmonicClass == 2 ? 1200 : note.harmonicClass == 4 ? 2400 : 0;
    const int32_t c0 = WrapAdd32(WrapMul32(WrapAdd32(note.noteIndex, a.param->lowestNote), 100), shift);
    const int32_t c1 = WrapSub32(RefinePitchSpectral(a, frame, c0), shift);
    const int32_t c2 = RefinePitchAmdf(a, frame, c1);
    if (pitchOut) pitchOut[frame] = c2;
    if (levelOut) levelOut[frame] = MeasurePeakLevel(a, frame, c2);
    if (harmonicOut) harmonicOut[frame] = MeasureHarmonicSum(a, frame, c2);
}

bool PrepareAnalysis(Analysis& a, const int16_t* mono, const void* raw, const MK_WaveParamEx& param,
                     double refFreq) {
    a.param = &param;
    a.refFreq = refFreq;
    a.raw = static_cast<const uint8_t*>(raw);
    a.rowLength = param.noteCount * param.binsPerNote;  // the caller checked the total fits
    const size_t total = static_cast<size_t>(param.frameCount) * static_cast<size_t>(a.rowLength);
    if (!AllocBuffer(a.spectrum, total)) return false;
    if (!BuildPyramid(a, mono)) return false;
    if (!AllocBuffer(a.noteProfile, static_cast<size_t>(param.noteCount))) return false;
    BuildSineTable(a.sineTable);
    return true;
}

int32_t RunAnalysisPlain(const int16_t* mono, const void* raw, uint16_t* spectrumOut,
                         int32_t* pitchOut, int32_t* levelOut, int32_t* harmonicOut,
                         const MK_WaveParamEx& param, double refFreq) {
    // The spectrum size must be a non-negative signed 32-bit count; the
    // product is formed in 64 bits (frameCount x noteCount fits, and is
    // checked before the factor of at most 20).
    if (param.frameCount < 0) return MK_ERR_MEMORY;
    const int64_t framesByNotes = static_cast<int64_t>(param.frameCount) * param.noteCount;
    if (framesByNotes > INT32_MAX) return MK_ERR_MEMORY;
    const int64_t total = framesByNotes * param.binsPerNote;
    if (total > INT32_MAX) return MK_ERR_MEMORY;

    // Every allocation happens before the first frame, so a failure leaves
    // every output untouched.
    Analysis a{};
    if (!PrepareAnalysis(a, mono, raw, param, refFreq)) return MK_ERR_MEMORY;

    const bool perFrame = pitchOut || levelOut || harmonicOut;
    for (int32_t frame = 0; frame < param.frameCount; ++frame) {
        ComputeSpectrumFrame(a, frame);
        if (perFrame) AnalyzeFrame(a, frame, pitchOut, levelOut, harmonicOut);
    }
    if (spectrumOut && total > 0) {
        std::memcpy(spectrumOut, a.spectrum.get(), static_cast<size_t>(total) * sizeof(uint16_t));
    }
    return MK_OK;
}

}  // namespace mk
