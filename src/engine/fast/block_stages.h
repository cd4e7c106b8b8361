// The fast path's stages, each over a block of up to kFrameLanes frames at
// once: the block's lanes, the spectrum rows, the probes of the pitch stages,
// the waveform comparison, and the run that drives them. out[f] is always the
// plain stage's result for the frame of block lane f.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/engine.h"
#include "engine/fast/grid_plan.h"
#include "engine/fast/kernels.h"

#if defined(_MSC_VER) && !defined(__clang__) && (defined(_M_X64) || defined(_M_IX86))
#include <xmmintrin.h>
#endif

namespace mk {

// Asks the memory system for the lines of bytes [p, p + bytes) ahead of their
// use: a hint, which reads nothing and on which no value depends.
inline void PrefetchBytes(const void* p, size_t bytes) {
    constexpr size_t kLine = 64;
    const char* at = static_cast<const char*>(p);
    for (size_t i = 0; i < bytes; i += kLine) {
#if defined(__GNUC__) || defined(__clang__)
        __builtin_prefetch(at + i, 0, 3);
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
        _mm_prefetch(at + i, _MM_HINT_T0);
#else
        (void)at;
#endif
    }
}

// The frames of one block, lane by lane, and their centres on every level.
// Each level's lanes are filled into the plan's frameSamples when first read
// (frame_block.cpp).
struct FrameBlock {
    int32_t count;                                   // 1 .. kFrameLanes
    int32_t frames[kFrameLanes];
    int32_t centres[kFrameLanes];
    int32_t levelCentres[kPyramidLevels][kFrameLanes];  // as SiteForLevel: in the part of the level held
    bool filled[kPyramidLevels];
    // Whether every sample the lanes of a level can read is 0 (1), not (0),
    // or not looked at yet (-1): see LevelSilent.
    int8_t silent[kPyramidLevels];
    int32_t slot;  // which of the plan's blocksPerGroup lane stores it uses
};
void SetUpFrameBlock(const Analysis& a, const int32_t* frames, int32_t count, FrameBlock& block, int32_t slot = 0);
// The block's samples of a used level, interleaved lane by lane from the
// level span's first offset; filled on the first call for the level.
const LaneSample* LevelLanes(const Analysis& a, FastPlan& plan, FrameBlock& block, int32_t level);

// True when x[0 .. count-1] are all 0 (count 0 included); stops at the first
// piece that holds another value.
bool AllZero(const int16_t* x, int64_t count);
// True when every sample that a regular window of the block's lanes on a
// used level reads (one inside the level and inside the level's span around
// its centre, unshifted and uncut) is 0: every product of such a window is
// then 0 and its sums stay +0.0, so its amplitude is exactly 0.0 without
// summing. Found once per block and level (FindLevelSilence), then read.
void FindLevelSilence(const Analysis& a, const FastPlan& plan, FrameBlock& block, int32_t level);
inline bool LevelSilent(const Analysis& a, const FastPlan& plan, FrameBlock& block, int32_t level) {
    if (block.silent[level] < 0) FindLevelSilence(a, plan, block, level);
    return block.silent[level] == 1;
}

// The spectrum rows of the block's frames (spectrum_blocks.cpp); of several
// blocks, two at a time in each bin's kernel run, and for fine grids each
// group of bins over every block before the next group.
void ComputeSpectrumBlock(Analysis& a, FastPlan& plan, FrameBlock& block);
void ComputeSpectrumBlocks(Analysis& a, FastPlan& plan, FrameBlock* blocks, int32_t count);

// Probes of a block's frames (probe_cache.cpp): out[i] = ProbeMagnitude of
// frequency freqs[i] on level levels[i] at the centre of block lane lanes[i],
// for i < count (at most kMaxProbeBatch). Probes sharing a frequency and level
// run together in the spectrum's kernel on cached windows; windows the edges
// move or cut, and any the cache cannot take, go through ProbeBatch.
constexpr int32_t kMaxProbeBatch = 8 * kFrameLanes;
void ProbeFrameBlock(const Analysis& a, FastPlan& plan, FrameBlock& block, const int32_t* lanes,
                     const int32_t* levels, const double* freqs, int32_t count, double* out);

// Several unrelated probes at once (probe_blocks.cpp): out[i] =
// ProbeMagnitude(sineTable, sites[i], freqs[i]) for i < count, count at most
// kMaxProbeBatch.
void ProbeBatch(const KernelSet& kernels, const double* sineTable, const ProbeSite* sites, const double* freqs,
                int32_t count, double* out);

// The waveform comparison's sum for one candidate (pitch_amdf_sums.cpp): over
// k = 0 .. segment-1 the magnitude of
//   laterWeight x[s+lag+k+1] + laggedWeight x[s+lag+k] - 256 x[s+k]
// (s = referenceStart, lag = lagSamples) with reads outside x[0 .. length-1]
// as silence, visiting only the k where a read meets the signal. Exact in 64 bits. The terms are never negative, so
// the running sum only grows: once it reaches limit the rest is not summed
// and a partial sum >= limit is returned (the full sum whenever that stays
// below limit).
uint64_t LagSum(const KernelSet& kernels, const int16_t* x, int64_t length, int64_t referenceStart,
                int64_t lagSamples, int64_t segment, int32_t laterWeight, int32_t laggedWeight,
                uint64_t limit = UINT64_MAX);
int32_t RefinePitchAmdfFast(const Analysis& a, FastPlan& plan, int32_t frame, int32_t c1);

// EstimateNote on the plan's padded profile, every note's score first and
// then the strongest, strictly (pitch_blocks.cpp).
NoteEstimate EstimateNoteFast(const Analysis& a, FastPlan& plan, int32_t frame);

// The spectral refinement and the harmonic sum of the block's frames, from
// the cent value given for each (pitch_blocks.cpp).
void RefinePitchSpectralBlock(const Analysis& a, FastPlan& plan, FrameBlock& block, const int32_t* c0,
                              int32_t* out);
void MeasureHarmonicSumBlock(const Analysis& a, FastPlan& plan, FrameBlock& block, const int32_t* cents,
                             int32_t* out);
// AnalyzeFrame for the block's frames, with the probes of all of them
// batched stage by stage (pitch_blocks.cpp).
void AnalyzeFramesFast(Analysis& a, FastPlan& plan, FrameBlock& block, int32_t* pitchOut, int32_t* levelOut,
                       int32_t* harmonicOut);

// Level-0 samples between the first and last frame centre of one window of
// pyramid levels 1..7 (at least one block of frames is always taken); calls
// on fewer than four times as many samples build the whole pyramid.
constexpr int64_t kPyramidWindowSpan = int64_t{1} << 20;

// How a call holds pyramid levels 1..7 (block_run.cpp): frames per window (a
// multiple of kFrameLanes) and the level-0 reach around their centres; frames
// 0 when the whole pyramid is built (frames not in increasing order, no
// bound on the reach, short signals).
struct PyramidWindow {
    int32_t frames;
    int64_t reach;
    int64_t span;  // level-0 samples a window covers at most
};
PyramidWindow ChoosePyramidWindow(const FastPlan& plan, const MK_WaveParamEx& param, double refFreq, bool perFrame,
                                  int64_t windowSpan);

// The fast run (block_run.cpp); falls back to RunAnalysisPlain when its plan
// cannot be had. Tests give a smaller windowSpan to move the pyramid window
// on short signals.
int32_t RunAnalysisFast(const int16_t* mono, const void* raw, uint16_t* spectrumOut, int32_t* pitchOut,
                        int32_t* levelOut, int32_t* harmonicOut, const MK_WaveParamEx& param,
                        double refFreq, KernelSet kernels, int64_t windowSpan = kPyramidWindowSpan);

}  // namespace mk
