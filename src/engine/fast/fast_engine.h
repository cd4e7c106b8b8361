// Internal interface of the fast path: the per-call plan (whatever is the
// same for every frame, computed once with the plain path's own expressions),
// the batched stages, and the kernels they run on, chosen by the CPU. Every
// function here gives bit for bit what its plain counterpart gives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/engine.h"

namespace mk {

// Frames whose spectrum rows are computed together, one lane each.
constexpr int kFrameLanes = 8;
// Longest window whose per-sample weights and table values are planned; a
// longer one (very low notes on the coarsest level) is probed as usual.
constexpr int32_t kMaxPlannedWindow = 4096;
// Ceiling of the plan's precomputed data; bins beyond it are probed as usual.
// The largest grid (128 notes x 20 bins) needs about 16 MiB at 44.1 kHz.
constexpr size_t kPlanCoefficientBudget = size_t{48} << 20;

// ---- Kernels (kernels_*.cpp) -------------------------------------------------

// One planned probe over kFrameLanes frames: samples[n * kFrameLanes + f] is
// sample n of frame f's window, coef[3n .. 3n+2] the weight, cosine and sine
// of sample n. Writes each lane's cosine and sine sums, formed in the plain
// probe's order (the weight of the flat middle is 1.0 and not multiplied).
using FrameProbeKernel = void (*)(const double* samples, const double* coef, int32_t length,
                                  int32_t riseEnd, int32_t flatEnd, double* cosSums, double* sinSums);

// The same over a window given compactly: weights[n] is sample n's weight
// (1.0 in the flat middle, not multiplied), phaseIndex[n] the sine's table
// index k & 1023 of its phase, the cosine read at (k + 256) & 1023.
using IndexedProbeKernel = void (*)(const double* samples, const double* weights, const uint16_t* phaseIndex,
                                    const double* sineTable, int32_t length, int32_t riseEnd, int32_t flatEnd,
                                    double* cosSums, double* sinSums);

// Sum over k = 0 .. count-1 of |t x[lagged+k+1] + u x[lagged+k] - 256 x[ref+k]|
// in 32-bit wrapping terms, as an exact 64-bit integer. Every read is inside
// the signal.
using LagSumKernel = uint64_t (*)(const int16_t* lagged, const int16_t* reference, int64_t count,
                                  int32_t t, int32_t u);

// out[r * kFrameLanes + f] = rows[f][r] for r < width and every lane f: the
// samples of kFrameLanes windows, interleaved, as doubles (exact).
using InterleaveKernel = void (*)(const int16_t* const* rows, int32_t width, double* out);

// The same sum for interpolation weights 0 <= t <= 256 and u = 256 - t, where
// no term wraps: |t a + u b| <= 2^23 and |256 c| <= 2^23.
using LagSumSmallKernel = uint64_t (*)(const int16_t* lagged, const int16_t* reference, int64_t count, int32_t t);

// One of several unrelated probes run side by side: its window as the plain
// probe sets it up, and its running state (weight, phase, sums).
struct ProbeLane {
    const int16_t* x;   // the window's first sample
    int32_t length;     // samples in the window, at least 4
    int32_t riseEnd;    // offsets from the window's start
    int32_t flatEnd;
    double phaseStep;
    double weightStep;
    double weight, phase, cosSum, sinSum;
};
constexpr int kProbeLanes = 8;

// Advances kProbeLanes lanes, each at sample 0, over samples 0 .. steps-1
// (steps is at most every lane's length), each lane exactly as the plain
// probe would.
using ProbeLanesKernel = void (*)(const double* sineTable, ProbeLane* lanes, int32_t steps);

struct KernelSet {
    FrameProbeKernel frameProbe;
    LagSumKernel lagSum;
    ProbeLanesKernel probeLanes;
    IndexedProbeKernel indexedProbe;
    LagSumSmallKernel lagSumSmall;
    InterleaveKernel interleave;
};

// A probe of its own on a cached window: the window's samples, weights and
// phase table indices, and its sums. RunCachedLanes runs any number of them,
// eight side by side, each in the plain probe's order
// (kernels_portable.cpp; on x86-64 and aarch64 each lane keeps its two sums
// in one SSE2 or NEON register, elsewhere in scalars: the same products and
// sums either way).
struct CachedLane {
    const int16_t* x;
    const double* weights;
    const uint16_t* phaseIndex;
    int32_t length;
    int32_t tag;  // the caller's, kept through the reordering
    double cosSum, sinSum;
};
// Reorders lanes[0 .. count-1] (by length). cosSin[2k], cosSin[2k + 1] are
// the cosine and sine a phase of table index k reads (FastPlan::cosSin).
void RunCachedLanes(const double* cosSin, CachedLane* lanes, int32_t count);

// One plain probe step of a lane at sample n (kernels_portable.cpp); the
// kernels use it for what they leave over.
void StepProbeLane(const double* sineTable, ProbeLane& lane, int32_t n);

KernelSet PortableKernels();
#if defined(__x86_64__) || defined(_M_X64)
KernelSet Sse2Kernels();
KernelSet Avx2Kernels();
#endif
#if defined(__aarch64__)
KernelSet NeonKernels();
#endif
// The best set the running CPU supports (kernel_select.cpp).
KernelSet SelectKernels();

// ---- The plan (fast_plan.cpp) ------------------------------------------------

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

// Probe windows of the pitch stages (refinement candidates, harmonics) met
// during the call, keyed by frequency bits and level: the table index of
// every sample's phase as ProbeMagnitude forms it, and the weights of the
// window's length (shared by every window of that length), so that the frames
// of a block that probe the same frequency on the same level run in the lanes
// of one kernel run. Bounded: when it is full it is emptied and refilled.
struct CachedWindow {
    uint64_t freqBits;
    int32_t level;        // -1: the slot is free
    int32_t length, riseEnd, flatEnd;
    int64_t indexOffset;  // in WindowCache::phaseIndex
    int64_t batch;        // the ProbeFrameBlock call that last met it, and its group there
    int32_t group;
};
// The cache is sized for the call: about what its frames can meet, within
// kMaxCacheSlots slots (at most half of them filled) and kCacheIndexBudget
// bytes of phase indices.
constexpr int32_t kMaxCacheSlotBits = 16;
constexpr int32_t kMaxCachedWindow = 512;       // longer windows are probed as usual
constexpr size_t kCacheIndexBudget = size_t{16} << 20;
struct WindowCache {
    Buffer<CachedWindow> slots;  // 2^slotBits, or null: no cache for this call
    int32_t slotBits;
    int32_t filled;
    Buffer<uint16_t> phaseIndex;
    int64_t indexCapacity, indexUsed;
    // Weights of window length L at weights[weightOffset[L]], 0 .. L-1; the
    // offsets are fixed, the values filled when the length is first met.
    Buffer<double> weights;
    Buffer<uint8_t> weightsKnown;  // kMaxCachedWindow + 1 flags
    int64_t batches;
    int64_t hits, misses, flushes;  // for the benchmarks and tests
};

struct FastPlan {
    Buffer<PlannedBin> bins;
    int32_t binCount;
    Buffer<double> coef;
    LevelSpan spans[kPyramidLevels];
    Buffer<double> frameSamples;   // sum over used levels of (hi - lo) x kFrameLanes
    // Frequencies of the cent values the pitch stages can reach, filled as met.
    Buffer<double> centFreq;
    Buffer<uint8_t> centKnown;
    int32_t centLo;
    int32_t centCount;
    WindowCache cache;
    KernelSet kernels;
    // sineTable[(k + 256) & 1023] and sineTable[k] side by side for k < 1024.
    double cosSin[2 * kSineTableSize];
    size_t bytes;                  // everything the plan allocated
};

// The frames of one block, lane by lane, and their centres on every level.
// Each level's lanes are filled into the plan's frameSamples when first read.
struct FrameBlock {
    int32_t count;                                   // 1 .. kFrameLanes
    int32_t frames[kFrameLanes];
    int32_t centres[kFrameLanes];
    int32_t levelCentres[kPyramidLevels][kFrameLanes];  // truncated toward zero, as SiteForLevel
    bool filled[kPyramidLevels];
};
void SetUpFrameBlock(const Analysis& a, const int32_t* frames, int32_t count, FrameBlock& block);
// The block's samples of a used level, interleaved lane by lane from the
// level span's first offset; filled on the first call for the level.
const double* LevelLanes(const Analysis& a, FastPlan& plan, FrameBlock& block, int32_t level);

// Plans the grid of param; false when an allocation fails (the call then
// takes the plain path). The plan depends on the record's grid and rate only.
bool BuildPlan(FastPlan& plan, const MK_WaveParamEx& param, double refFreq, KernelSet kernels);

// Fills 3 x length coefficients exactly as ProbeMagnitude walks a window of
// that length and phase step: the weight it multiplies by, then the table
// entries of the phase.
void PlanWindow(const double* sineTable, double phaseStep, int32_t length, int32_t riseEnd, int32_t flatEnd,
                double* coef);

// CentToFreq(refFreq, cent), remembered for the cents of the grid's reach.
double PlanCentToFreq(FastPlan& plan, double refFreq, int32_t cent);

// ---- The batched stages ------------------------------------------------------

// The spectrum rows of the block's frames (fast_spectrum.cpp).
void ComputeSpectrumBlock(Analysis& a, FastPlan& plan, FrameBlock& block);

// Probes of a block's frames (probe_cache.cpp): out[i] = ProbeMagnitude of
// frequency freqs[i] on level levels[i] at the centre of block lane lanes[i],
// for i < count (at most kMaxProbeBatch). Probes sharing a frequency and level
// run together in the spectrum's kernel on cached windows; windows the edges
// move or cut, and any the cache cannot take, go through ProbeBatch.
void ProbeFrameBlock(const Analysis& a, FastPlan& plan, FrameBlock& block, const int32_t* lanes,
                     const int32_t* levels, const double* freqs, int32_t count, double* out);

// Several probes at once (probe_batch.cpp): out[i] = ProbeMagnitude(sineTable,
// sites[i], freqs[i]) for i < count, count at most kMaxProbeBatch.
constexpr int32_t kMaxProbeBatch = 8 * kFrameLanes;
void ProbeBatch(const KernelSet& kernels, const double* sineTable, const ProbeSite* sites, const double* freqs,
                int32_t count, double* out);

// The waveform comparison's sum for one candidate (pitch_amdf_fast.cpp): over
// k = 0 .. g-1, |t x[d+lag+k+1] + u x[d+lag+k] - 256 x[d+k]| with reads
// outside x[0 .. length-1] as silence, visiting only the k where a read meets
// the signal. Exact in 64 bits. The terms are never negative, so the running
// sum only grows: once it reaches limit the rest is not summed and a partial
// sum >= limit is returned (the full sum whenever that stays below limit).
uint64_t LagSum(const KernelSet& kernels, const int16_t* x, int64_t length, int64_t d, int64_t lag, int64_t g,
                int32_t t, int32_t u, uint64_t limit = UINT64_MAX);

// The per-frame stages on the fast path, for count frames at once (count at
// most kFrameLanes): out[f] is the plain stage's result for frames[f] and
// the cent value given for it.
// out[f] for the frame of block lane f, f < block.count.
void RefinePitchSpectralBlock(const Analysis& a, FastPlan& plan, FrameBlock& block, const int32_t* c0,
                              int32_t* out);
void MeasureHarmonicSumBlock(const Analysis& a, FastPlan& plan, FrameBlock& block, const int32_t* cents,
                             int32_t* out);
int32_t RefinePitchAmdfFast(const Analysis& a, FastPlan& plan, int32_t frame, int32_t c1);
// AnalyzeFrame for the block's frames, with the probes of all of them
// batched stage by stage.
void AnalyzeFramesFast(Analysis& a, FastPlan& plan, FrameBlock& block, int32_t* pitchOut, int32_t* levelOut,
                       int32_t* harmonicOut);

// The fast run; falls back to RunAnalysisPlain when its plan cannot be had.
int32_t RunAnalysisFast(const int16_t* mono, const void* raw, uint16_t* spectrumOut, int32_t* pitchOut,
                        int32_t* levelOut, int32_t* harmonicOut, const MK_WaveParamEx& param,
                        double refFreq, KernelSet kernels);

}  // namespace mk
