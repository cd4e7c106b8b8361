// NEON (Advanced SIMD) kernels, the aarch64 baseline: two frames per
// register, four registers per sum, as the SSE2 kernels. Multiplications and
// additions stay separate (vmulq then vaddq, never vfmaq or vmlaq on doubles,
// and the file is built with -ffp-contract=off like every other), so every
// lane rounds as the plain probe does. The integer sums are exact in any order.
#include "engine/fast/kernels.h"
#include "engine/fast/cached_lanes.h"
#include "engine/fast/kernel_coefs.h"
#include "math/numeric.h"

#if defined(__aarch64__)
#include <arm_neon.h>

namespace mk {

namespace {

static_assert(kFrameLanes == 8, "the NEON kernel holds eight lanes in four registers");

// Two lanes' samples as doubles (exact).
inline float64x2_t LoadPair(const LaneSample* x) { return vcvtq_f64_s64(vmovl_s32(vld1_s32(x))); }

// Eight lanes in four registers of two: x * w first, then times the cosine
// and the sine, in the plain order; the flat middle uses x itself.
template <typename Coefs>
void ProbeEightLanes(const LaneSample* samples, int32_t length, int32_t riseEnd, int32_t flatEnd, const Coefs& coefs,
                     double* cosSums, double* sinSums) {
    float64x2_t c[4], s[4];
    for (int r = 0; r < 4; ++r) c[r] = s[r] = vdupq_n_f64(0.0);
    auto accumulate = [&](int r, float64x2_t xr, float64x2_t ct, float64x2_t st) {
        c[r] = vaddq_f64(c[r], vmulq_f64(xr, ct));
        s[r] = vaddq_f64(s[r], vmulq_f64(xr, st));
    };
    auto weighted = [&](int32_t from, int32_t to) {
        for (int32_t n = from; n < to; ++n) {
            const LaneSample* x = samples + static_cast<int64_t>(n) * kFrameLanes;
            const float64x2_t w = vdupq_n_f64(coefs.Weight(n));
            const float64x2_t ct = vdupq_n_f64(coefs.Cos(n)), st = vdupq_n_f64(coefs.Sin(n));
            for (int r = 0; r < 4; ++r) accumulate(r, vmulq_f64(LoadPair(x + 2 * r), w), ct, st);
        }
    };
    weighted(0, riseEnd);
    for (int32_t n = riseEnd; n < flatEnd; ++n) {
        const LaneSample* x = samples + static_cast<int64_t>(n) * kFrameLanes;
        const float64x2_t ct = vdupq_n_f64(coefs.Cos(n)), st = vdupq_n_f64(coefs.Sin(n));
        for (int r = 0; r < 4; ++r) accumulate(r, LoadPair(x + 2 * r), ct, st);
    }
    weighted(flatEnd, length);
    for (int r = 0; r < 4; ++r) {
        vst1q_f64(cosSums + 2 * r, c[r]);
        vst1q_f64(sinSums + 2 * r, s[r]);
    }
}

void FrameProbeNeon(const LaneSample* samples, const double* coef, int32_t length, int32_t riseEnd,
                    int32_t flatEnd, double* cosSums, double* sinSums) {
    ProbeEightLanes(samples, length, riseEnd, flatEnd, PlannedCoefs{coef}, cosSums, sinSums);
}

void IndexedProbeNeon(const LaneSample* samples, const double* weights, const uint16_t* phaseIndex,
                      const double* cosSin, int32_t length, int32_t riseEnd, int32_t flatEnd, double* cosSums,
                      double* sinSums) {
    ProbeEightLanes(samples, length, riseEnd, flatEnd, IndexedCoefs{weights, phaseIndex, cosSin}, cosSums,
                    sinSums);
}

// The scalar tail's term, in wrapping 32-bit arithmetic.
inline uint64_t TailMagnitude(int32_t t, int32_t u, int32_t later, int32_t lagged, int32_t reference) {
    const int32_t term = WrapSub32(WrapAdd32(WrapMul32(t, later), WrapMul32(u, lagged)), WrapMul32(256, reference));
    return term < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(term)) : static_cast<uint64_t>(term);
}

// Eight terms per step in two registers of four 32-bit lanes: the products'
// low 32 bits (the wrapping arithmetic of WrapMul32 / WrapAdd32 / WrapSub32;
// 256 x ref is ref shifted by 8), their magnitudes added pairwise into 64-bit
// sums. |INT32_MIN| stays 0x80000000, which read unsigned is 2^31: exact.
uint64_t LagSumNeon(const int16_t* lagged, const int16_t* reference, int64_t count, int32_t t, int32_t u) {
    const int32x4_t vt = vdupq_n_s32(t), vu = vdupq_n_s32(u);
    uint64x2_t acc0 = vdupq_n_u64(0), acc1 = acc0;
    int64_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const int16x8_t later = vld1q_s16(lagged + k + 1), lag = vld1q_s16(lagged + k), ref = vld1q_s16(reference + k);
        const int32x4_t lo = vsubq_s32(vaddq_s32(vmulq_s32(vt, vmovl_s16(vget_low_s16(later))),
                                                 vmulq_s32(vu, vmovl_s16(vget_low_s16(lag)))),
                                       vshll_n_s16(vget_low_s16(ref), 8));
        const int32x4_t hi = vsubq_s32(vaddq_s32(vmulq_s32(vt, vmovl_high_s16(later)), vmulq_s32(vu, vmovl_high_s16(lag))),
                                       vshll_high_n_s16(ref, 8));
        acc0 = vpadalq_u32(acc0, vreinterpretq_u32_s32(vabsq_s32(lo)));
        acc1 = vpadalq_u32(acc1, vreinterpretq_u32_s32(vabsq_s32(hi)));
    }
    uint64_t sum = vaddvq_u64(vaddq_u64(acc0, acc1));
    for (; k < count; ++k) sum += TailMagnitude(t, u, lagged[k + 1], lagged[k], reference[k]);
    return sum;
}

// Sixteen terms per step: t x later + u x lagged by 16-bit multiplies
// widening to 32 bits (exact for these weights, |sum| <= 2^23), and the
// magnitude of its difference from 256 x reference added by one
// absolute-difference-and-accumulate, the low and high four terms into
// accumulators of their own (two chains of additions, not one); each 32-bit
// lane gathers two terms of at most 2^24 - 256 a step and is moved into
// 64-bit sums every 64 steps (128 terms stay below 2^32). The sum of
// integers does not depend on the order the terms are added in.
uint64_t LagSumSmallNeon(const int16_t* lagged, const int16_t* reference, int64_t count, int32_t t) {
    const int16x8_t vt = vdupq_n_s16(static_cast<int16_t>(t)), vu = vdupq_n_s16(static_cast<int16_t>(256 - t));
    uint64x2_t wide = vdupq_n_u64(0);
    int64_t k = 0;
    while (k + 16 <= count) {
        int32x4_t accLo = vdupq_n_s32(0), accHi = accLo;  // read unsigned: below 2^32
        for (int32_t r = 0; r < 64 && k + 16 <= count; ++r, k += 16) {
            for (int half = 0; half < 16; half += 8) {
                const int16x8_t later = vld1q_s16(lagged + k + half + 1);
                const int16x8_t lag = vld1q_s16(lagged + k + half);
                const int16x8_t ref = vld1q_s16(reference + k + half);
                const int32x4_t lo = vmlal_s16(vmull_s16(vget_low_s16(later), vget_low_s16(vt)), vget_low_s16(lag),
                                               vget_low_s16(vu));
                const int32x4_t hi = vmlal_high_s16(vmull_high_s16(later, vt), lag, vu);
                accLo = vabaq_s32(accLo, lo, vshll_n_s16(vget_low_s16(ref), 8));
                accHi = vabaq_s32(accHi, hi, vshll_high_n_s16(ref, 8));
            }
        }
        wide = vpadalq_u32(wide, vreinterpretq_u32_s32(accLo));
        wide = vpadalq_u32(wide, vreinterpretq_u32_s32(accHi));
    }
    uint64_t sum = vaddvq_u64(wide);
    for (; k < count; ++k) sum += TailMagnitude(t, 256 - t, lagged[k + 1], lagged[k], reference[k]);
    return sum;
}

// Up to four candidates as LagSumSmallNeon side by side, the reference read
// and shifted once for the group.
template <int N>
void LagSumsGroupNeon(const int16_t* reference, const int16_t* const* lagged, const int32_t* laterWeights,
                      int64_t count, uint64_t* sums) {
    int16x8_t vt[N], vu[N];
    uint64x2_t wide[N];
    for (int c = 0; c < N; ++c) {
        vt[c] = vdupq_n_s16(static_cast<int16_t>(laterWeights[c]));
        vu[c] = vdupq_n_s16(static_cast<int16_t>(256 - laterWeights[c]));
        wide[c] = vdupq_n_u64(0);
    }
    int64_t k = 0;
    while (k + 8 <= count) {
        int32x4_t accLo[N], accHi[N];  // read unsigned: below 2^32
        for (int c = 0; c < N; ++c) accLo[c] = accHi[c] = vdupq_n_s32(0);
        for (int32_t r = 0; r < 64 && k + 8 <= count; ++r, k += 8) {
            const int16x8_t ref = vld1q_s16(reference + k);
            const int32x4_t refLo = vshll_n_s16(vget_low_s16(ref), 8), refHi = vshll_high_n_s16(ref, 8);
            for (int c = 0; c < N; ++c) {
                const int16x8_t later = vld1q_s16(lagged[c] + k + 1);
                const int16x8_t lag = vld1q_s16(lagged[c] + k);
                const int32x4_t lo = vmlal_s16(vmull_s16(vget_low_s16(later), vget_low_s16(vt[c])), vget_low_s16(lag),
                                               vget_low_s16(vu[c]));
                const int32x4_t hi = vmlal_high_s16(vmull_high_s16(later, vt[c]), lag, vu[c]);
                accLo[c] = vabaq_s32(accLo[c], lo, refLo);
                accHi[c] = vabaq_s32(accHi[c], hi, refHi);
            }
        }
        for (int c = 0; c < N; ++c) {
            wide[c] = vpadalq_u32(wide[c], vreinterpretq_u32_s32(accLo[c]));
            wide[c] = vpadalq_u32(wide[c], vreinterpretq_u32_s32(accHi[c]));
        }
    }
    for (int c = 0; c < N; ++c) {
        uint64_t sum = vaddvq_u64(wide[c]);
        const int32_t t = laterWeights[c];
        for (int64_t j = k; j < count; ++j) sum += TailMagnitude(t, 256 - t, lagged[c][j + 1], lagged[c][j], reference[j]);
        sums[c] = sum;
    }
}

void LagSumsSmallNeon(const int16_t* reference, const int16_t* const* lagged, const int32_t* laterWeights,
                      int32_t candidates, int64_t count, uint64_t* sums) {
    int32_t c = 0;
    for (; c + 4 <= candidates; c += 4) LagSumsGroupNeon<4>(reference, lagged + c, laterWeights + c, count, sums + c);
    switch (candidates - c) {
        case 3: LagSumsGroupNeon<3>(reference, lagged + c, laterWeights + c, count, sums + c); break;
        case 2: LagSumsGroupNeon<2>(reference, lagged + c, laterWeights + c, count, sums + c); break;
        case 1: LagSumsGroupNeon<1>(reference, lagged + c, laterWeights + c, count, sums + c); break;
        default: break;
    }
}

// Eight rows of eight samples at a time: a transpose of 16-bit values by
// zips, then each column widened to 32 bits; the rest one by one.
void InterleaveNeon(const int16_t* const* rows, int32_t width, LaneSample* out) {
    static_assert(kFrameLanes == 8, "eight rows make one 8 x 8 transpose");
    int32_t r = 0;
    for (; r + 8 <= width; r += 8) {
        int16x8_t v[8];
        for (int f = 0; f < 8; ++f) v[f] = vld1q_s16(rows[f] + r);
        const int32x4_t a0 = vreinterpretq_s32_s16(vzip1q_s16(v[0], v[1])), a1 = vreinterpretq_s32_s16(vzip2q_s16(v[0], v[1]));
        const int32x4_t a2 = vreinterpretq_s32_s16(vzip1q_s16(v[2], v[3])), a3 = vreinterpretq_s32_s16(vzip2q_s16(v[2], v[3]));
        const int32x4_t a4 = vreinterpretq_s32_s16(vzip1q_s16(v[4], v[5])), a5 = vreinterpretq_s32_s16(vzip2q_s16(v[4], v[5]));
        const int32x4_t a6 = vreinterpretq_s32_s16(vzip1q_s16(v[6], v[7])), a7 = vreinterpretq_s32_s16(vzip2q_s16(v[6], v[7]));
        const int64x2_t b0 = vreinterpretq_s64_s32(vzip1q_s32(a0, a2)), b1 = vreinterpretq_s64_s32(vzip2q_s32(a0, a2));
        const int64x2_t b2 = vreinterpretq_s64_s32(vzip1q_s32(a1, a3)), b3 = vreinterpretq_s64_s32(vzip2q_s32(a1, a3));
        const int64x2_t b4 = vreinterpretq_s64_s32(vzip1q_s32(a4, a6)), b5 = vreinterpretq_s64_s32(vzip2q_s32(a4, a6));
        const int64x2_t b6 = vreinterpretq_s64_s32(vzip1q_s32(a5, a7)), b7 = vreinterpretq_s64_s32(vzip2q_s32(a5, a7));
        // Column c holds sample r + c of rows 0..7.
        const int64x2_t col[8] = {vzip1q_s64(b0, b4), vzip2q_s64(b0, b4), vzip1q_s64(b1, b5), vzip2q_s64(b1, b5),
                                  vzip1q_s64(b2, b6), vzip2q_s64(b2, b6), vzip1q_s64(b3, b7), vzip2q_s64(b3, b7)};
        for (int c = 0; c < 8; ++c) {
            const int16x8_t samples = vreinterpretq_s16_s64(col[c]);
            LaneSample* o = out + static_cast<int64_t>(r + c) * 8;
            vst1q_s32(o, vmovl_s16(vget_low_s16(samples)));
            vst1q_s32(o + 4, vmovl_high_s16(samples));
        }
    }
    for (; r < width; ++r) {
        for (int f = 0; f < 8; ++f) out[static_cast<int64_t>(r) * 8 + f] = rows[f][r];
    }
}

inline float64x2_t Pair(double low, double high) { return vcombine_f64(vdup_n_f64(low), vdup_n_f64(high)); }

// TruncToInt32 of both lanes, as the low 32 bits of 64-bit lanes: the
// truncation where it fits in 32 bits, else (NaN included) INT32_MIN. fcvtzs
// alone would saturate instead.
inline uint64x2_t TruncToInt32Pair(float64x2_t x) {
    const uint64x2_t fits = vandq_u64(vcgtq_f64(x, vdupq_n_f64(-2147483649.0)), vcltq_f64(x, vdupq_n_f64(2147483648.0)));
    return vbslq_u64(fits, vreinterpretq_u64_s64(vcvtq_s64_f64(x)), vdupq_n_u64(0x80000000u));
}

// Unrelated probes, two to a register; the eight lanes run as two
// independent passes of two pairs, whose state stays in registers. The
// weight follows each lane's own edges as the plain loop does: up by the step
// on the rise, down on the fall, unchanged (and replaced by 1.0) in the
// middle. The table reads one by one.
struct LanePair {
    float64x2_t riseEnd, flatEnd, weightStep, phaseStep, weight, phase, cosSum, sinSum;
    const int16_t *xa, *xb;

    explicit LanePair(const ProbeLane* l)
        : riseEnd(Pair(l[0].riseEnd, l[1].riseEnd)),
          flatEnd(Pair(l[0].flatEnd, l[1].flatEnd)),
          weightStep(Pair(l[0].weightStep, l[1].weightStep)),
          phaseStep(Pair(l[0].phaseStep, l[1].phaseStep)),
          weight(Pair(l[0].weight, l[1].weight)),
          phase(Pair(l[0].phase, l[1].phase)),
          cosSum(Pair(l[0].cosSum, l[1].cosSum)),
          sinSum(Pair(l[0].sinSum, l[1].sinSum)),
          xa(l[0].x),
          xb(l[1].x) {}

    inline void Step(const double* sineTable, int32_t n, float64x2_t position) {
        const uint64x2_t rising = vcltq_f64(position, riseEnd);
        const uint64x2_t falling = vbicq_u64(vcgeq_f64(position, flatEnd), rising);
        weight = vbslq_f64(rising, vaddq_f64(weight, weightStep),
                           vbslq_f64(falling, vsubq_f64(weight, weightStep), weight));
        const float64x2_t w = vbslq_f64(vorrq_u64(rising, falling), weight, vdupq_n_f64(1.0));
        const uint64x2_t k = TruncToInt32Pair(phase);
        const uint32_t ka = static_cast<uint32_t>(vgetq_lane_u64(k, 0)), kb = static_cast<uint32_t>(vgetq_lane_u64(k, 1));
        const float64x2_t sine = Pair(sineTable[ka & 1023u], sineTable[kb & 1023u]);
        const float64x2_t cosine = Pair(sineTable[(ka + 256u) & 1023u], sineTable[(kb + 256u) & 1023u]);
        const float64x2_t xw = vmulq_f64(Pair(xa[n], xb[n]), w);
        cosSum = vaddq_f64(cosSum, vmulq_f64(xw, cosine));
        sinSum = vaddq_f64(sinSum, vmulq_f64(xw, sine));
        phase = vaddq_f64(phase, phaseStep);
    }

    void Store(ProbeLane* l) const {
        l[0].weight = vgetq_lane_f64(weight, 0);
        l[1].weight = vgetq_lane_f64(weight, 1);
        l[0].phase = vgetq_lane_f64(phase, 0);
        l[1].phase = vgetq_lane_f64(phase, 1);
        l[0].cosSum = vgetq_lane_f64(cosSum, 0);
        l[1].cosSum = vgetq_lane_f64(cosSum, 1);
        l[0].sinSum = vgetq_lane_f64(sinSum, 0);
        l[1].sinSum = vgetq_lane_f64(sinSum, 1);
    }
};

static_assert(kProbeLanes == 8, "the NEON lane kernel runs eight lanes as two passes of two pairs");

void ProbeLanesNeon(const double* sineTable, ProbeLane* lanes, int32_t steps) {
    const float64x2_t one = vdupq_n_f64(1.0);
    for (int first = 0; first < kProbeLanes; first += 4) {
        LanePair low(lanes + first), high(lanes + first + 2);
        float64x2_t position = vdupq_n_f64(0.0);  // n as a real: exact for any window length
        for (int32_t n = 0; n < steps; ++n) {
            low.Step(sineTable, n, position);
            high.Step(sineTable, n, position);
            position = vaddq_f64(position, one);
        }
        low.Store(lanes + first);
        high.Store(lanes + first + 2);
    }
}

// A cached lane's cosine and sine sums in one register, the table pair of its
// phase read at once: the same two products and sums, side by side.
struct RegisterSums {
    using Value = float64x2_t;
    static void Products(const int16_t* x, const double* w, const uint16_t* index, const double* cosSin,
                         int32_t count, double* out) {
        for (int32_t n = 0; n < count; ++n) {
            const float64x2_t xw = vdupq_n_f64(static_cast<double>(x[n]) * w[n]);
            vst1q_f64(out + 2 * n, vmulq_f64(xw, vld1q_f64(cosSin + 2 * static_cast<uint32_t>(index[n]))));
        }
    }
    static Value Start(const CachedLane& lane) { return vcombine_f64(vdup_n_f64(lane.cosSum), vdup_n_f64(lane.sinSum)); }
    static void Add(Value& sums, const double* productPair) { sums = vaddq_f64(sums, vld1q_f64(productPair)); }
    static void Finish(const Value& sums, CachedLane& lane) {
        lane.cosSum = vgetq_lane_f64(sums, 0);
        lane.sinSum = vgetq_lane_f64(sums, 1);
    }
};

void CachedLanesNeon(const double* cosSin, CachedLane* lanes, int32_t count) {
    RunCachedLanes<RegisterSums>(cosSin, lanes, count);
}

// Two blocks of frames: the eight-lane probe once for each.
void FramePairProbeNeon(const LaneSample* samples, const LaneSample* others, const double* coef, int32_t length,
                      int32_t riseEnd, int32_t flatEnd, double* cosSums, double* sinSums) {
    FrameProbeNeon(samples, coef, length, riseEnd, flatEnd, cosSums, sinSums);
    FrameProbeNeon(others, coef, length, riseEnd, flatEnd, cosSums + kFrameLanes, sinSums + kFrameLanes);
}

// ProbeAmplitude two lanes at a time: the same operations in the same order
// (separate multiplies and adds; square root and division correctly rounded).
void AmplitudesNeon(const double* cosSums, const double* sinSums, int32_t length, double* out) {
    const float64x2_t two = vdupq_n_f64(2.0), four = vdupq_n_f64(4.0), three = vdupq_n_f64(3.0);
    const float64x2_t L = vdupq_n_f64(static_cast<double>(length));
    for (int32_t f = 0; f < kFrameLanes; f += 2) {
        const float64x2_t c = vld1q_f64(cosSums + f), s = vld1q_f64(sinSums + f);
        const float64x2_t root = vsqrtq_f64(vaddq_f64(vmulq_f64(c, c), vmulq_f64(s, s)));
        vst1q_f64(out + f, vdivq_f64(vmulq_f64(vdivq_f64(vmulq_f64(two, root), L), four), three));
    }
}

}  // namespace

KernelSet NeonKernels() {
    KernelSet k = PortableKernels();
    k.frameProbe = FrameProbeNeon;
    k.indexedProbe = IndexedProbeNeon;
    k.lagSum = LagSumNeon;
    k.lagSumSmall = LagSumSmallNeon;
    k.interleave = InterleaveNeon;
    k.probeLanes = ProbeLanesNeon;
    k.cachedLanes = CachedLanesNeon;
    k.amplitudes = AmplitudesNeon;
    k.framePairProbe = FramePairProbeNeon;
    k.lagSumsSmall = LagSumsSmallNeon;
    return k;
}

}  // namespace mk

#endif
