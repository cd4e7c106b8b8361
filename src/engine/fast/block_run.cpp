// The fast analysis run: plans the grid once, then walks the frames in blocks
// of kFrameLanes, filling the block's spectrum rows together and then running
// the block's pitch sequence (pitch_blocks.cpp). Frames share nothing but the
// pyramid, the sine table and the working spectrum, so the outputs are those
// of the plain run. Long calls whose frames move forward hold levels 1..7
// only around a window of frames, rebuilt as the frames move on, which covers
// every window their probes read (ProbeReach); other calls build the whole
// pyramid first. If the plan cannot be allocated the call is the plain run.
#include <cstring>

#include "engine/fast/block_stages.h"
#include "engine/formulas.h"

namespace mk {

namespace {

// The frames' centres as one increasing (non-decreasing) run, with no wrap:
// frameStart + frameStep x (frameCount - 1) computed in 64 bits fits int32.
bool CentresAscend(const MK_WaveParamEx& p) {
    if (p.frameStep < 0) return false;
    const int64_t last = static_cast<int64_t>(p.frameStart) + static_cast<int64_t>(p.frameStep) * (p.frameCount - 1);
    return last <= INT32_MAX;
}

}  // namespace

PyramidWindow ChoosePyramidWindow(const FastPlan& plan, const MK_WaveParamEx& p, double refFreq, bool perFrame,
                                  int64_t windowSpan) {
    PyramidWindow w{0, 0, 0};
    // Levels 1..7 of the whole signal hold about sampleCount values; a window
    // pays off only when it is much smaller. (Calls whose per-frame outputs
    // share bytes with the signal never get here: they take the plain run.)
    if (!CentresAscend(p) || p.sampleCount < 4 * windowSpan) return w;
    const int64_t reach = ProbeReach(plan, p, refFreq, perFrame);
    if (reach < 0) return w;
    // Whole groups of blocks per window (the run's unit of frames).
    const int64_t step = p.frameStep > 0 ? p.frameStep : 1;
    const int64_t groupFrames = static_cast<int64_t>(kFrameLanes) * plan.blocksPerGroup;
    int64_t groups = windowSpan / (step * groupFrames);
    if (groups < 1) groups = 1;
    const int64_t frames = groups * groupFrames;
    const int64_t span = static_cast<int64_t>(p.frameStep) * (frames - 1) + 2 * reach + 1;
    if (span > p.sampleCount / 2) return w;
    w.frames = frames < INT32_MAX ? static_cast<int32_t>(frames) : INT32_MAX - (INT32_MAX % groupFrames);
    w.reach = reach;
    w.span = span;
    return w;
}

int32_t RunAnalysisFast(const int16_t* mono, const void* raw, uint16_t* spectrumOut, int32_t* pitchOut,
                        int32_t* levelOut, int32_t* harmonicOut, const MK_WaveParamEx& param, double refFreq,
                        KernelSet kernels, int64_t windowSpan) {
    // The size check of the plain run, before anything is allocated.
    const int64_t total = SpectrumSize(param);
    if (total < 0) return MK_ERR_MEMORY;
    const bool perFrame = pitchOut || levelOut || harmonicOut;
    if (spectrumOut == nullptr && !perFrame) return MK_OK;  // nothing asked, nothing to do

    auto plain = [&] {
        return RunAnalysisPlain(mono, raw, spectrumOut, pitchOut, levelOut, harmonicOut, param, refFreq);
    };
    // Per-frame outputs that share bytes with the signal or with each other:
    // the plain run writes each frame's outputs before it reads anything for
    // the next frame, so what it reads and which write lands last follow that
    // order; the blocks compute several frames before writing. Such calls
    // take the plain run.
    const size_t frameBytes = static_cast<size_t>(param.frameCount) * sizeof(int32_t);
    const size_t waveBytes = WaveBytes(param);
    const bool outputsMeetInput = Overlaps(pitchOut, frameBytes, raw, waveBytes) ||
                                  Overlaps(levelOut, frameBytes, raw, waveBytes) ||
                                  Overlaps(harmonicOut, frameBytes, raw, waveBytes);
    const bool outputsMeetEachOther = Overlaps(pitchOut, frameBytes, levelOut, frameBytes) ||
                                      Overlaps(pitchOut, frameBytes, harmonicOut, frameBytes) ||
                                      Overlaps(levelOut, frameBytes, harmonicOut, frameBytes);
    if (outputsMeetInput || outputsMeetEachOther) return plain();
    FastPlan plan{};
    if (!BuildPlan(plan, param, refFreq, kernels, perFrame)) return plain();  // the plan's memory is released first

    // Frames go in groups of blocks (several only for grids whose
    // coefficients overflow the cache); without a spectrum output only the
    // current group's rows are kept.
    const int32_t groupFrames = kFrameLanes * plan.blocksPerGroup;
    RunShape shape = ShapeFor(raw, param, spectrumOut, pitchOut, levelOut, harmonicOut, groupFrames);
    const PyramidWindow window = ChoosePyramidWindow(plan, param, refFreq, perFrame, windowSpan);
    shape.wholePyramid = window.frames == 0;
    Analysis a{};
    if (!PrepareAnalysis(a, mono, raw, param, refFreq, shape) ||
        (!shape.wholePyramid && !AllocPyramidWindow(a, mono, window.span))) {
        // Perhaps only for want of what the plan holds: give it back and let
        // the plain run decide.
        a = Analysis{};
        plan = FastPlan{};
        return plain();
    }

    int32_t windowEnd = 0;  // the first frame past the current window of levels 1..7
    for (int32_t first = 0; first < param.frameCount; first += groupFrames) {
        if (!shape.wholePyramid && first >= windowEnd) {
            const int32_t last = param.frameCount - first <= window.frames ? param.frameCount - 1
                                                                           : first + window.frames - 1;
            // A window that starts before the signal is shifted to read from
            // its first sample on: the part held then always starts at 0 and
            // reaches at least as far as such a window can.
            int64_t lo = static_cast<int64_t>(FrameCentre(param, first)) - window.reach;
            int64_t hi = static_cast<int64_t>(FrameCentre(param, last)) + window.reach + 1;
            if (lo < 0) lo = 0;
            if (hi < window.reach) hi = window.reach;
            FillPyramidWindow(a, lo, hi);
            windowEnd = last + 1;
        }
        FrameBlock blocks[kMaxBlocksPerGroup];
        int32_t blockCount = 0;
        for (int32_t b = first; b < param.frameCount && b - first < groupFrames; b += kFrameLanes, ++blockCount) {
            const int32_t lanes = param.frameCount - b < kFrameLanes ? param.frameCount - b : kFrameLanes;
            int32_t frames[kFrameLanes];
            for (int32_t f = 0; f < lanes; ++f) frames[f] = b + f;
            SetUpFrameBlock(a, frames, lanes, blocks[blockCount], blockCount);
        }
        ComputeSpectrumBlocks(a, plan, blocks, blockCount);
        if (perFrame) {
            for (int32_t b = 0; b < blockCount; ++b) AnalyzeFramesFast(a, plan, blocks[b], pitchOut, levelOut, harmonicOut);
        }
    }
    if (spectrumOut && a.spectrum != spectrumOut && total > 0) {
        std::memcpy(spectrumOut, a.spectrum, static_cast<size_t>(total) * sizeof(uint16_t));
    }
    return MK_OK;
}

// Below this many frames a call takes the plain run; the outputs are the
// same either way. A single frame gains from the fast path too (the probes
// of its stages run side by side, its windows unplanned; the figures are in
// docs/performance.md).
constexpr int32_t kFastPathMinFrames = 1;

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
