// The analysis run: allocates the working spectrum, the pyramid and the note
// profile up front, walks the frames in order, copies the spectrum out and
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
    const int64_t total = SpectrumSize(param);
    if (total < 0) return MK_ERR_MEMORY;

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
