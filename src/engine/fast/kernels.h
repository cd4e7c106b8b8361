// The fast path's kernels: the loops that run several lanes side by side,
// one set per instruction set (kernels_portable.cpp, kernels_sse2.cpp,
// kernels_avx2.cpp, kernels_neon.cpp), chosen by the CPU at each call. Every kernel gives bit
// for bit the sums the plain probe or waveform comparison forms, in its order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mk {

// Frames whose spectrum rows are computed together, one lane each.
constexpr int kFrameLanes = 8;

// The lanes hold samples as 32-bit integers, interleaved frame by frame; the
// kernels convert them to doubles (exactly) as they read them, which halves
// the bytes each probe step reads against doubles kept in the lanes.
using LaneSample = int32_t;

// One planned probe over kFrameLanes frames: samples[n * kFrameLanes + f] is
// sample n of frame f's window, coef[3n .. 3n+2] the weight, cosine and sine
// of sample n. Writes each lane's cosine and sine sums, formed in the plain
// probe's order (the weight of the flat middle is 1.0 and not multiplied).
using FrameProbeKernel = void (*)(const LaneSample* samples, const double* coef, int32_t length,
                                  int32_t riseEnd, int32_t flatEnd, double* cosSums, double* sinSums);

// The same for two blocks of frames at once (the lanes of the first block at
// samples, of the second at others): cosSums[0..7] and sinSums[0..7] for the
// first, [8..15] for the second; each lane exactly as frameProbe gives it.
using FramePairProbeKernel = void (*)(const LaneSample* samples, const LaneSample* others, const double* coef,
                                      int32_t length, int32_t riseEnd, int32_t flatEnd, double* cosSums,
                                      double* sinSums);

// The same over a window given compactly: weights[n] is sample n's weight
// (1.0 in the flat middle, not multiplied), phaseIndex[n] the table index
// k & 1023 of its phase, whose cosine and sine are cosSin[2k] and
// cosSin[2k + 1] (FastPlan::cosSin: the sine table read at (k + 256) & 1023
// and at k, side by side).
using IndexedProbeKernel = void (*)(const LaneSample* samples, const double* weights, const uint16_t* phaseIndex,
                                    const double* cosSin, int32_t length, int32_t riseEnd, int32_t flatEnd,
                                    double* cosSums, double* sinSums);

// Sum over k = 0 .. count-1 of the magnitude of
//   laterWeight lagged[k+1] + laggedWeight lagged[k] - 256 reference[k]
// in 32-bit wrapping terms (LagTerm), as an exact 64-bit integer. Every read
// is inside the signal.
using LagSumKernel = uint64_t (*)(const int16_t* lagged, const int16_t* reference, int64_t count,
                                  int32_t laterWeight, int32_t laggedWeight);

// The same sum for interpolation weights 0 <= laterWeight <= 256 and
// laggedWeight = 256 - laterWeight, where no term wraps: each product of a
// weight and a sample sum is at most 2^23 in magnitude, as is 256 x reference.
using LagSumSmallKernel = uint64_t (*)(const int16_t* lagged, const int16_t* reference, int64_t count,
                                       int32_t laterWeight);

// The waveform comparison of several candidates over one reference:
// sums[c] = LagSumSmall(lagged[c], reference, count, laterWeights[c]) for
// c < candidates, each weight within 0 .. 256. The reference is read once
// for a group of candidates; each sum is the same exact integer.
using LagSumsSmallKernel = void (*)(const int16_t* reference, const int16_t* const* lagged,
                                    const int32_t* laterWeights, int32_t candidates, int64_t count, uint64_t* sums);

// out[r * kFrameLanes + f] = rows[f][r] for r < width and every lane f: the
// samples of kFrameLanes windows, interleaved.
using InterleaveKernel = void (*)(const int16_t* const* rows, int32_t width, LaneSample* out);

// out[f] = ProbeAmplitude(cosSums[f], sinSums[f], length) for every lane f:
// 2 sqrt(c c + s s) / length x 4 / 3, in that order, each operation rounded
// once (as the plain scalar expression is).
using AmplitudesKernel = void (*)(const double* cosSums, const double* sinSums, int32_t length, double* out);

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

// A probe of its own on a cached window: the window's samples, weights and
// phase table indices, and its sums.
struct CachedLane {
    const int16_t* x;
    const double* weights;
    const uint16_t* phaseIndex;
    int32_t length;
    int32_t tag;  // the caller's, kept through the reordering
    double cosSum, sinSum;
};
// Runs lanes[0 .. count-1], eight side by side, each in the plain probe's
// order, reordering them (by length). cosSin[2k], cosSin[2k + 1] are the
// cosine and sine a phase of table index k reads (FastPlan::cosSin).
using CachedLanesKernel = void (*)(const double* cosSin, CachedLane* lanes, int32_t count);

struct KernelSet {
    FrameProbeKernel frameProbe;
    LagSumKernel lagSum;
    ProbeLanesKernel probeLanes;
    IndexedProbeKernel indexedProbe;
    LagSumSmallKernel lagSumSmall;
    InterleaveKernel interleave;
    CachedLanesKernel cachedLanes;
    AmplitudesKernel amplitudes;
    FramePairProbeKernel framePairProbe;
    LagSumsSmallKernel lagSumsSmall;
};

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

}  // namespace mk
