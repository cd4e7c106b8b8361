// The fast analysis run: plans the grid once, then walks the frames in blocks
// of kFrameLanes, filling the block's spectrum rows together and then running
// each frame's pitch sequence. Frames share nothing but the pyramid, the sine
// table and the working spectrum, so the outputs are those of the plain run.
// If the plan cannot be allocated the call is the plain run.
#include <cstring>

#include "engine/fast/fast_engine.h"
#include "engine/formulas.h"

namespace mk {

void AnalyzeFramesFast(Analysis& a, FastPlan& plan, FrameBlock& block, int32_t* pitchOut, int32_t* levelOut,
                       int32_t* harmonicOut) {
    const int32_t count = block.count;
    const int32_t* frames = block.frames;
    int32_t shifts[kFrameLanes] = {}, c0[kFrameLanes] = {}, refined[kFrameLanes] = {}, c2[kFrameLanes] = {};
    for (int32_t f = 0; f < count; ++f) {
        const NoteEstimate note = EstimateNote(a, frames[f]);
        shifts[f] = OctaveShift(note.harmonicClass);
        c0[f] = StartingCent(note, a.param->lowestNote);
    }
    RefinePitchSpectralBlock(a, plan, block, c0, refined);
    for (int32_t f = 0; f < count; ++f) {
        const int32_t c1 = WrapSub32(refined[f], shifts[f]);
        c2[f] = RefinePitchAmdfFast(a, plan, frames[f], c1);
        if (pitchOut) pitchOut[frames[f]] = c2[f];
        if (levelOut) levelOut[frames[f]] = MeasurePeakLevel(a, frames[f], c2[f]);
    }
    if (harmonicOut) {
        int32_t sums[kFrameLanes];
        MeasureHarmonicSumBlock(a, plan, block, c2, sums);
        for (int32_t f = 0; f < count; ++f) harmonicOut[frames[f]] = sums[f];
    }
}

int32_t RunAnalysisFast(const int16_t* mono, const void* raw, uint16_t* spectrumOut, int32_t* pitchOut,
                        int32_t* levelOut, int32_t* harmonicOut, const MK_WaveParamEx& param, double refFreq,
                        KernelSet kernels) {
    // The size check of the plain run, before anything is allocated.
    const int64_t total = SpectrumSize(param);
    if (total < 0) return MK_ERR_MEMORY;

    auto plain = [&] {
        return RunAnalysisPlain(mono, raw, spectrumOut, pitchOut, levelOut, harmonicOut, param, refFreq);
    };
    FastPlan plan{};
    if (!BuildPlan(plan, param, refFreq, kernels)) return plain();  // the plan's memory is released first
    Analysis a{};
    if (!PrepareAnalysis(a, mono, raw, param, refFreq)) {
        // Perhaps only for want of what the plan holds: give it back and let
        // the plain run decide.
        a = Analysis{};
        plan = FastPlan{};
        return plain();
    }

    const bool perFrame = pitchOut || levelOut || harmonicOut;
    for (int32_t first = 0; first < param.frameCount; first += kFrameLanes) {
        const int32_t lanes = param.frameCount - first < kFrameLanes ? param.frameCount - first : kFrameLanes;
        int32_t frames[kFrameLanes];
        for (int32_t f = 0; f < lanes; ++f) frames[f] = first + f;
        FrameBlock block;
        SetUpFrameBlock(a, frames, lanes, block);
        ComputeSpectrumBlock(a, plan, block);
        if (perFrame) AnalyzeFramesFast(a, plan, block, pitchOut, levelOut, harmonicOut);
    }
    if (spectrumOut && total > 0) {
        std::memcpy(spectrumOut, a.spectrum.get(), static_cast<size_t>(total) * sizeof(uint16_t));
    }
    return MK_OK;
}

// Below this many frames the plan and the frame blocks cost more than they
// save (a single MK_AnalyzeWaveData call measured about 0.8x), so such calls
// take the plain run; the outputs are the same either way.
constexpr int32_t kFastPathMinFrames = 4;

int32_t RunAnalysis(const int16_t* mono, const void* raw, uint16_t* spectrumOut,
                    int32_t* pitchOut, int32_t* levelOut, int32_t* harmonicOut,
                    const MK_WaveParamEx& param, double refFreq, EnginePath path) {
    if (path == EnginePath::kPlain || param.frameCount < kFastPathMinFrames) {
        return RunAnalysisPlain(mono, raw, spectrumOut, pitchOut, levelOut, harmonicOut, param, refFreq);
    }
    return RunAnalysisFast(mono, raw, spectrumOut, pitchOut, levelOut, harmonicOut, param, refFreq,
                           SelectKernels());
}

}  // namespace mk
