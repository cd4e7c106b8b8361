// The portable kernels: plain C++ with the lanes interleaved in scalar
// accumulators, for targets without a vector unit the library knows. Each
// lane repeats the plain probe's operations in the plain order.
#include "engine/fast/fast_engine.h"
#include "engine/fast/kernel_coefs.h"
#include "engine/formulas.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace mk {

namespace {

// Eight lanes over the window: x * w first, then times the cosine and the
// sine, in the plain order; the flat middle uses x itself (x * 1.0 is x).
template <typename Coefs>
void ProbeEightLanes(const double* samples, int32_t length, int32_t riseEnd, int32_t flatEnd, const Coefs& coefs,
                     double* cosSums, double* sinSums) {
    double c[kFrameLanes] = {}, s[kFrameLanes] = {};
    for (int32_t n = 0; n < length; ++n) {
        const double* x = samples + static_cast<int64_t>(n) * kFrameLanes;
        const double ct = coefs.Cos(n), st = coefs.Sin(n);
        if (n >= riseEnd && n < flatEnd) {
            for (int f = 0; f < kFrameLanes; ++f) {
                c[f] = c[f] + x[f] * ct;
                s[f] = s[f] + x[f] * st;
            }
            continue;
        }
        const double w = coefs.Weight(n);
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

void FrameProbePortable(const double* samples, const double* coef, int32_t length, int32_t riseEnd,
                    int32_t flatEnd, double* cosSums, double* sinSums) {
    ProbeEightLanes(samples, length, riseEnd, flatEnd, PlannedCoefs{coef}, cosSums, sinSums);
}

void IndexedProbePortable(const double* samples, const double* weights, const uint16_t* phaseIndex,
                      const double* sineTable, int32_t length, int32_t riseEnd, int32_t flatEnd, double* cosSums,
                      double* sinSums) {
    ProbeEightLanes(samples, length, riseEnd, flatEnd, IndexedCoefs{weights, phaseIndex, sineTable}, cosSums,
                    sinSums);
}

uint64_t LagSumPortable(const int16_t* lagged, const int16_t* reference, int64_t count, int32_t t, int32_t u) {
    uint64_t sum = 0;
    for (int64_t k = 0; k < count; ++k) {
        const int32_t term = LagTerm(t, u, lagged[k + 1], lagged[k], reference[k]);
        sum += term < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(term)) : static_cast<uint64_t>(term);
    }
    return sum;
}

uint64_t LagSumSmallPortable(const int16_t* lagged, const int16_t* reference, int64_t count, int32_t t) {
    return LagSumPortable(lagged, reference, count, t, 256 - t);
}

void InterleavePortable(const int16_t* const* rows, int32_t width, double* out) {
    for (int32_t f = 0; f < kFrameLanes; ++f) {
        for (int32_t r = 0; r < width; ++r) out[static_cast<int64_t>(r) * kFrameLanes + f] = rows[f][r];
    }
}

void ProbeLanesPortable(const double* sineTable, ProbeLane* lanes, int32_t steps) {
    for (int32_t n = 0; n < steps; ++n) {
        for (int l = 0; l < kProbeLanes; ++l) StepProbeLane(sineTable, lanes[l], n);
    }
}

}  // namespace

void RunCachedLanes(const double* cosSin, CachedLane* lanes, int32_t count) {
    // Lanes of similar length go together, so that little is left for each
    // lane after the common part; a short last group repeats its first lane
    // in the spare places and drops what they compute.
    constexpr int32_t kWidth = 8;
    for (int32_t i = 1; i < count; ++i) {
        const CachedLane lane = lanes[i];
        int32_t at = i;
        while (at > 0 && lanes[at - 1].length > lane.length) {
            lanes[at] = lanes[at - 1];
            --at;
        }
        lanes[at] = lane;
    }
#if defined(__x86_64__) || defined(_M_X64)
    // The cosine and sine sums of a lane in one register, the table pair of
    // its phase read at once: the same two products and sums, side by side.
    using Sums = __m128d;
    auto step = [cosSin](const int16_t* x, const double* w, const uint16_t* index, int32_t n, Sums& sums) {
        const double xw = static_cast<double>(x[n]) * w[n];  // the flat middle's weight 1.0 leaves x as it is
        sums = _mm_add_pd(sums, _mm_mul_pd(_mm_set1_pd(xw), _mm_loadu_pd(cosSin + 2 * index[n])));
    };
    auto start = [](const CachedLane& lane) { return _mm_set_pd(lane.sinSum, lane.cosSum); };
    auto finish = [](Sums sums, CachedLane& lane) {
        lane.cosSum = _mm_cvtsd_f64(sums);
        lane.sinSum = _mm_cvtsd_f64(_mm_unpackhi_pd(sums, sums));
    };
#else
    struct Sums {
        double c, s;
    };
    auto step = [cosSin](const int16_t* x, const double* w, const uint16_t* index, int32_t n, Sums& sums) {
        const uint32_t k = index[n];
        const double xw = static_cast<double>(x[n]) * w[n];  // the flat middle's weight 1.0 leaves x as it is
        sums.c = sums.c + xw * cosSin[2 * k];
        sums.s = sums.s + xw * cosSin[2 * k + 1];
    };
    auto start = [](const CachedLane& lane) { return Sums{lane.cosSum, lane.sinSum}; };
    auto finish = [](Sums sums, CachedLane& lane) {
        lane.cosSum = sums.c;
        lane.sinSum = sums.s;
    };
#endif
    for (int32_t first = 0; first < count; first += kWidth) {
        const int32_t used = count - first < kWidth ? count - first : kWidth;
        CachedLane* group = lanes + first;
        const int16_t* x[kWidth];
        const double* w[kWidth];
        const uint16_t* index[kWidth];
        int32_t length[kWidth];
        Sums sums[kWidth];
        for (int32_t l = 0; l < kWidth; ++l) {
            const CachedLane& lane = group[l < used ? l : 0];
            x[l] = lane.x;
            w[l] = lane.weights;
            index[l] = lane.phaseIndex;
            length[l] = l < used ? lane.length : 0;
            sums[l] = start(lane);
        }
        const int32_t common = group[0].length;  // the shortest
        for (int32_t n = 0; n < common; ++n) {
            for (int32_t l = 0; l < kWidth; ++l) step(x[l], w[l], index[l], n, sums[l]);
        }
        const int32_t longest = group[used - 1].length;
        for (int32_t n = common; n < longest; ++n) {
            for (int32_t l = 0; l < kWidth; ++l) {
                if (n < length[l]) step(x[l], w[l], index[l], n, sums[l]);
            }
        }
        for (int32_t l = 0; l < used; ++l) {
            finish(sums[l], group[l]);
        }
    }
}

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
    const uint32_t k = PhaseIndex(lane.phase);
    const double xw = static_cast<double>(lane.x[n]) * w;
    lane.cosSum = lane.cosSum + xw * sineTable[CosineIndex(k)];
    lane.sinSum = lane.sinSum + xw * sineTable[k];
    lane.phase = lane.phase + lane.phaseStep;
}

KernelSet PortableKernels() {
    return KernelSet{FrameProbePortable, LagSumPortable, ProbeLanesPortable, IndexedProbePortable, LagSumSmallPortable,
                     InterleavePortable};
}

}  // namespace mk
