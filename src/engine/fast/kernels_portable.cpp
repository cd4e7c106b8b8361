// The portable kernels: plain C++ with the lanes interleaved in scalar
// accumulators. They are the set of every target without kernels of its own,
// the part of the SSE2 set that has no vector form, and the reference the
// vector sets are tested against. Each lane repeats the plain probe's
// operations in the plain order.
#include "engine/fast/kernels.h"
#include "engine/fast/kernel_coefs.h"
#include "engine/fast/cached_lanes.h"
#include "engine/formulas.h"

namespace mk {

namespace {

// Eight lanes over the window: x * w first, then times the cosine and the
// sine, in the plain order; the flat middle uses x itself (x * 1.0 is x).
template <typename Coefs>
void ProbeEightLanes(const LaneSample* samples, int32_t length, int32_t riseEnd, int32_t flatEnd, const Coefs& coefs,
                     double* cosSums, double* sinSums) {
    // The sums gather in locals and are stored once after the loop, so the outputs are overwritten
    // rather than added to, and a length of 0 yields zeros.
    double c[kFrameLanes] = {}, s[kFrameLanes] = {};
    for (int32_t n = 0; n < length; ++n) {
        // Samples are interleaved by time: sample n of lane f sits at n * kFrameLanes + f.
        // Widening n first keeps the product out of 32-bit arithmetic.
        const LaneSample* x = samples + static_cast<int64_t>(n) * kFrameLanes;
        const double ct = coefs.Cos(n), st = coefs.Sin(n);
        // Weight(n) is not asked for in this range; if riseEnd equals flatEnd, every sample takes
        // the weighted path.
        if (n >= riseEnd && n < flatEnd) {
            for (int f = 0; f < kFrameLanes; ++f) {
                const double xf = static_cast<double>(x[f]);
                c[f] = c[f] + xf * ct;
                s[f] = s[f] + xf * st;
            }
            continue;
        }
        const double w = coefs.Weight(n);
        for (int f = 0; f < kFrameLanes; ++f) {
            const double xw = static_cast<double>(x[f]) * w;
            c[f] = c[f] + xw * ct;
            s[f] = s[f] + xw * st;
        }
    }
    for (int f = 0; f < kFrameLanes; ++f) {
        cosSums[f] = c[f];
        sinSums[f] = s[f];
    }
}

void FrameProbePortable(const LaneSample* samples, const double* coef, int32_t length, int32_t riseEnd,
                    int32_t flatEnd, double* cosSums, double* sinSums) {
    ProbeEightLanes(samples, length, riseEnd, flatEnd, PlannedCoefs{coef}, cosSums, sinSums);
}

void IndexedProbePortable(const LaneSample* samples, const double* weights, const uint16_t* phaseIndex,
                      const double* cosSin, int32_t length, int32_t riseEnd, int32_t flatEnd, double* cosSums,
                      double* sinSums) {
    ProbeEightLanes(samples, length, riseEnd, flatEnd, IndexedCoefs{weights, phaseIndex, cosSin}, cosSums,
                    sinSums);
}

// Reads count samples of reference but count + 1 of lagged, since each term pairs lagged[k] with
// its successor. A count of 0 gives 0.
uint64_t LagSumPortable(const int16_t* lagged, const int16_t* reference, int64_t count, int32_t t, int32_t u) {
    uint64_t sum = 0;
    for (int64_t k = 0; k < count; ++k) {
        const int32_t term = LagTerm(t, u, lagged[k + 1], lagged[k], reference[k]);
        // The term is widened before it is negated: -2147483648 has no positive counterpart in 32
        // bits.
        sum += term < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(term)) : static_cast<uint64_t>(term);
    }
    return sum;
}

// The two weights always add up to 256, so only t is passed: t = 64 gives u = 192. LagSum picks
// this kernel only for t from 0 to 256.
uint64_t LagSumSmallPortable(const int16_t* lagged, const int16_t* reference, int64_t count, int32_t t) {
    return LagSumPortable(lagged, reference, count, t, 256 - t);
}

// Candidates share the reference, while each has its own lagged pointer and weight; sums[c] is
// overwritten with the full sum of candidate c.
void LagSumsSmallPortable(const int16_t* reference, const int16_t* const* lagged, const int32_t* laterWeights,
                          int32_t candidates, int64_t count, uint64_t* sums) {
    for (int32_t c = 0; c < candidates; ++c) sums[c] = LagSumSmallPortable(lagged[c], reference, count, laterWeights[c]);
}

// Transposes kFrameLanes separate rows into the layout the eight-lane probes read: with eight
// lanes, sample 3 of row 2 lands at out[3 * 8 + 2] = out[26]. Every row must hold width samples.
void InterleavePortable(const int16_t* const* rows, int32_t width, LaneSample* out) {
    for (int32_t f = 0; f < kFrameLanes; ++f) {
        for (int32_t r = 0; r < width; ++r) out[static_cast<int64_t>(r) * kFrameLanes + f] = rows[f][r];
    }
}

// Steps must run upwards from 0, because each lane carries its weight and phase from one step to
// the next. Lanes share only the read-only table.
void ProbeLanesPortable(const double* sineTable, ProbeLane* lanes, int32_t steps) {
    for (int32_t n = 0; n < steps; ++n) {
        for (int l = 0; l < kProbeLanes; ++l) StepProbeLane(sineTable, lanes[l], n);
    }
}

// A cached lane's two sums as two scalars.
struct ScalarSums {
    struct Value {
        double c, s;
    };
    static void Products(const int16_t* x, const double* w, const uint16_t* index, const double* cosSin,
                         int32_t count, double* out) {
        ScalarCachedProducts(x, w, index, cosSin, count, out);
    }
    // Starts from the sums already in the lane, so a run continues them; clearing them is left to
    // whoever sets up the lane.
    static Value Start(const CachedLane& lane) { return Value{lane.cosSum, lane.sinSum}; }
    // The pair holds the cosine product first, then the sine product.
    static void Add(Value& sums, const double* productPair) {
        sums.c = sums.c + productPair[0];
        sums.s = sums.s + productPair[1];
    }
    static void Finish(const Value& sums, CachedLane& lane) {
        lane.cosSum = sums.c;
        lane.sinSum = sums.s;
    }
};

void CachedLanesPortable(const double* cosSin, CachedLane* lanes, int32_t count) {
    RunCachedLanes<ScalarSums>(cosSin, lanes, count);
}

// Two blocks of frames: the eight-lane probe once for each.
void FramePairProbePortable(const LaneSample* samples, const LaneSample* others, const double* coef, int32_t length,
                      int32_t riseEnd, int32_t flatEnd, double* cosSums, double* sinSums) {
    FrameProbePortable(samples, coef, length, riseEnd, flatEnd, cosSums, sinSums);
    // The second block's results follow the first's, so both output arrays need 2 * kFrameLanes
    // entries.
    FrameProbePortable(others, coef, length, riseEnd, flatEnd, cosSums + kFrameLanes, sinSums + kFrameLanes);
}

// For sums 3 and 4 and a length of 10, the root is 5, and 2 * 5 / 10 * 4 / 3 gives about 1.333.
void AmplitudesPortable(const double* cosSums, const double* sinSums, int32_t length, double* out) {
    for (int32_t f = 0; f < kFrameLanes; ++f) out[f] = ProbeAmplitude(cosSums[f], sinSums[f], length);
}

}  // namespace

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
    // The phase is read before it advances, so the first sample uses the lane's starting phase.
    // One table serves both sums, the cosine being read at a converted index.
    const uint32_t k = PhaseIndex(lane.phase);
    const double xw = static_cast<double>(lane.x[n]) * w;
    lane.cosSum = lane.cosSum + xw * sineTable[CosineIndex(k)];
    lane.sinSum = lane.sinSum + xw * sineTable[k];
    lane.phase = lane.phase + lane.phaseStep;
}

KernelSet PortableKernels() {
    // The entries are positional and must follow the field order of KernelSet. Sse2Kernels starts
    // from this set and replaces seven entries, keeping lagSum, the lane probe and the
    // interleaving from here.
    return KernelSet{FrameProbePortable,  LagSumPortable,     ProbeLanesPortable, IndexedProbePortable,
                     LagSumSmallPortable, InterleavePortable, CachedLanesPortable, AmplitudesPortable,
                     FramePairProbePortable, LagSumsSmallPortable};
}

}  // namespace mk
