// The fast path's per-call plan (grid_plan.cpp): whatever is the same for
// every frame, computed once with the plain path's own expressions. It
// depends on the record's grid and rate only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/alloc.h"
#include "engine/engine.h"
#include "engine/fast/kernels.h"
#include "engine/fast/probe_cache.h"

namespace mk {

// Longest window whose per-sample weights and table values are planned; a
// longer one (very low notes on the coarsest level) is probed as usual.
constexpr int32_t kMaxPlannedWindow = 4096;
// Ceiling of the plan's precomputed data; bins beyond it are probed as usual.
// The largest grid (128 notes x 20 bins) needs about 16 MiB at 44.1 kHz.
constexpr size_t kPlanCoefficientBudget = size_t{48} << 20;

struct PlannedBin {
    double freqHz;       // the bin's frequency, as the plain spectrum computes it
    int32_t level;       // ChooseLevel of that frequency
    int32_t length;      // unclipped window length; 0 when the bin is probed as usual
    int32_t riseEnd;     // samples of the rising edge
    int32_t flatEnd;     // rising edge plus flat middle
    int64_t coefOffset;  // first of the bin's 3 x length coefficients
    bool measured;       // false above half the sampling rate: the value is 0
};

// The span of window offsets (relative to a frame's centre on the level)
// that the planned bins of one level read, and where its lanes are kept.
struct LevelSpan {
    int32_t lo, hi;      // offsets lo .. hi-1
    int64_t bufOffset;   // in FastPlan::frameSamples
    bool used;
};

// Coefficients of one group of bins that the spectrum runs over several
// blocks of frames before the next group, so that they are read from the
// cache rather than memory. Only grids with more coefficients than
// kGroupedCoefBytes (fine grids: 20 x 88 has about 16 MiB) run in groups;
// smaller ones stay in the cache anyway and run all bins for two blocks at a
// time, which keeps the pitch stages' data closer (the song's grid measured
// 10 % slower in groups). In both, two blocks share each bin's kernel run
// (sixteen lanes: eight chains of sums in flight, the coefficients read once).
constexpr size_t kBinGroupBytes = size_t{192} << 10;
constexpr size_t kGroupedCoefBytes = size_t{4} << 20;
constexpr int32_t kMaxBlocksPerGroup = 8;
constexpr int32_t kPairedBlocks = 2;  // blocks per group of smaller grids

// The plan's buffers other than its bins are parts of one block, taken at
// once: a short call's working memory in one piece, which the heap keeps for
// the next call instead of handing pieces back to the system and faulting
// them in anew (docs/performance.md).
struct FastPlan {
    Buffer<PlannedBin> bins;
    int32_t binCount;
    Buffer<uint8_t> block;
    Slice<double> coef;
    size_t coefBytes;
    LevelSpan spans[kPyramidLevels];
    // The lanes of blocksPerGroup blocks, laneStride values each: per block
    // the sum over used levels of (hi - lo) x kFrameLanes.
    Slice<LaneSample> frameSamples;
    int64_t laneStride;
    int32_t blocksPerGroup;
    // Frequencies of the cent values the pitch stages can reach, filled as met.
    Slice<double> centFreq;
    Slice<uint8_t> centKnown;
    int32_t centLo;
    int32_t centCount;
    WindowCache cache;
    // The note estimate's profile with kTemplateBelow zeros before it and
    // kTemplateAbove after, and every note's score (pitch stages only).
    Slice<int32_t> paddedProfile;
    Slice<int32_t> noteScores;
    KernelSet kernels;
    // sineTable[(k + 256) & 1023] and sineTable[k] side by side for k < 1024.
    double cosSin[2 * kSineTableSize];
    size_t bytes;                  // everything the plan allocated
};

// Plans the grid of param; false when an allocation fails (the call then
// takes the plain path).
bool BuildPlan(FastPlan& plan, const MK_WaveParamEx& param, double refFreq, KernelSet kernels,
               bool pitchStages = true);

// How far from a frame's centre, in level-0 samples, any probe of the call
// can read on any level: the spectrum's bins of the plan, and with
// pitchStages the refinement candidates and harmonics the grid's notes can
// lead to. -1 when no useful bound exists (cent values that wrap, windows
// beyond 2^30 samples): the call then builds the whole pyramid.
int64_t ProbeReach(const FastPlan& plan, const MK_WaveParamEx& param, double refFreq, bool pitchStages);

// Fills 3 x length coefficients exactly as ProbeMagnitude walks a window of
// that length and phase step: the weight it multiplies by, then the table
// entries of the phase.
void PlanWindow(const double* sineTable, double phaseStep, int32_t length, int32_t riseEnd, int32_t flatEnd,
                double* coef);

// CentToFreq(refFreq, cent), remembered for the cents of the grid's reach.
double PlanCentToFreq(FastPlan& plan, double refFreq, int32_t cent);

}  // namespace mk
