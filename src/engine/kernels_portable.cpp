// The portable kernels: plain C++ with the lanes interleaved in scalar
// accumulators, for targets without a vector unit the library knows. Each
// lane repeats the plain probe's operations in the plain order.
#include "fast_engine.h"
#include "numeric.h"

namespace mk {

namespace {

// coef holds three doubles per step: the weight, then the cosine and sine factors. Samples are
// interleaved, so step n keeps its kFrameLanes values side by side and one pass serves every lane.
// The bounds must satisfy 0 <= riseEnd <= flatEnd <= length.
void FrameProbePortable(const double* samples, const double* coef, int32_t length, int32_t riseEnd,
                        int32_t flatEnd, double* cosSums, double* sinSums) {
    // Sums build up locally and are stored once at the end, so the output arrays are overwritten,
    // not added to.
    double c[kFrameLanes] = {}, s[kFrameLanes] = {};
    int32_t n = 0;
    for (; n < riseEnd; ++n) {
        const double* x = samples + static_cast<int64_t>(n) * kFrameLanes;
        const double w = coef[3 * n], ct = coef[3 * n + 1], st = coef[3 * n + 2];
        for (int f = 0; f < kFrameLanes; ++f) {
            // The sample is weighted first and then multiplied by each factor. Folding w into ct
            // and st beforehand could round differently.
            const double xw = x[f] * w;
            c[f] = c[f] + xw * ct;
            s[f] = s[f] + xw * st;
        }
    }
    // The weight slot coef[3 * n] is not read here.
    for (; n < flatEnd; ++n) {  // weight 1.0: x * 1.0 is x itself
        const double* x = samples + static_cast<int64_t>(n) * kFrameLanes;
        const double ct = coef[3 * n + 1], st = coef[3 * n + 2];
        for (int f = 0; f < kFrameLanes; ++f) {
            c[f] = c[f] + x[f] * ct;
            s[f] = s[f] + x[f] * st;
        }
    }
    for (; n < length; ++n) {
        const double* x = samples + static_cast<int64_t>(n) * kFrameLanes;
        const double w = coef[3 * n], ct = coef[3 * n + 1], st = coef[3 * n + 2];
        for (int f = 0; f < kFrameLanes; ++f) {
            const double xw = x[f] * w;
            c[f] = c[f] + xw * ct;
            s[f] = s[f] + xw * st;
        }
    }
    for (int f = 0; f < kFrameLanes; ++f) {
        cosSums[f] = c[f];
        sinSums[f] = s[f];
    }
}

// Same sums as FrameProbePortable, but the factors come from a 1024-entry sine table. Entries of
// phaseIndex must be below 1024, because the sine lookup uses k unmasked.
void IndexedProbePortable(const double* samples, const double* weights, const uint16_t* phaseIndex,
                          const double* sineTable, int32_t length, int32_t riseEnd, int32_t flatEnd, double* cosSums,
                          double* sinSums) {
    double c[kFrameLanes] = {}, s[kFrameLanes] = {};
    for (int32_t n = 0; n < length; ++n) {
        const double* x = samples + static_cast<int64_t>(n) * kFrameLanes;
        const uint32_t k = phaseIndex[n];
        // Cosine is sine a quarter turn (256 entries) ahead; the mask wraps it, so k = 900 reads
        // entry 132.
        const double ct = sineTable[(k + 256u) & 1023u], st = sineTable[k];
        if (n >= riseEnd && n < flatEnd) {  // weight 1.0: x * 1.0 is x itself
            for (int f = 0; f < kFrameLanes; ++f) {
                c[f] = c[f] + x[f] * ct;
                s[f] = s[f] + x[f] * st;
            }
            continue;
        }
        const double w = weights[n];
        for (int f = 0; f < kFrameLanes; ++f) {
            const double xw = x[f] * w;
            c[f] = c[f] + xw * ct;
            s[f] = s[f] + xw * st;
        }
    }
    for (int f = 0; f < kFrameLanes; ++f) {
        cosSums[f] = c[f];
        sinSums[f] = s[f];
    }
}

// Reads count + 1 values from lagged but count from reference. With t = 64, u = 192, a lagged pair
// 10, 20 and reference 12, the term is 1280 + 1920 - 3072 = 128.
uint64_t LagSumPortable(const int16_t* lagged, const int16_t* reference, int64_t count, int32_t t, int32_t u) {
    uint64_t sum = 0;
    for (int64_t k = 0; k < count; ++k) {
        const int32_t term = WrapSub32(WrapAdd32(WrapMul32(t, lagged[k + 1]), WrapMul32(u, lagged[k])),
                                       WrapMul32(256, reference[k]));
        // Widening before the negation keeps INT32_MIN defined: it adds 2147483648.
        sum += term < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(term)) : static_cast<uint64_t>(term);
    }
    return sum;
}

void ProbeLanesPortable(const double* sineTable, ProbeLane* lanes, int32_t steps) {
    for (int32_t n = 0; n < steps; ++n) {
        for (int l = 0; l < kProbeLanes; ++l) StepProbeLane(sineTable, lanes[l], n);
    }
}

}  // namespace

// Weight and phase carry over between calls, so each lane must be stepped once per n, in ascending
// order from 0. The ramp moves before use: from weight 0 with step 0.25 and riseEnd 4, the weights
// are 0.25, 0.5, 0.75, 1.0, and the fall then begins at 0.75.
void StepProbeLane(const double* sineTable, ProbeLane& lane, int32_t n) {
    double w;
    if (n < lane.riseEnd) {
        lane.weight = lane.weight + lane.weightStep;
        w = lane.weight;
    } else if (n < lane.flatEnd) {
        w = 1.0;
    } else {
        lane.weight = lane.weight - lane.weightStep;
        w = lane.weight;
    }
    // Phase counts table entries and is never reduced; the masks below wrap it. Phase 1030.7 gives
    // k = 1030, so sine entry 6 and cosine entry 262.
    const uint32_t k = static_cast<uint32_t>(TruncToInt32(lane.phase));
    const double xw = static_cast<double>(lane.x[n]) * w;
    lane.cosSum = lane.cosSum + xw * sineTable[(k + 256u) & 1023u];
    lane.sinSum = lane.sinSum + xw * sineTable[k & 1023u];
    lane.phase = lane.phase + lane.phaseStep;
}

KernelSet PortableKernels() {
    // The initialisers are positional and must follow the field order of KernelSet.
    return KernelSet{FrameProbePortable, LagSumPortable, ProbeLanesPortable, IndexedProbePortable};
}

}  // namespace mk
