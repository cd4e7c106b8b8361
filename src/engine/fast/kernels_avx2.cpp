// AVX2 kernels, compiled with -mavx2 for this file alone and chosen at run
// time when the CPU has AVX2: four frames per register, and the waveform sum
// in eight 32-bit lanes widened into 64-bit accumulators. No fused
// multiply-add is used (the file is not built with -mfma), so every lane
// rounds as the plain code does.
// Built with -mavx2: the baseline-only headers must stay out (see engine/formulas.h).
#define MK_INSTRUCTION_SET_FILE
#include "engine/fast/kernels.h"
#include "engine/fast/kernel_coefs.h"
#include "engine/fast/cached_lanes.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>

namespace mk {

namespace {

// The scalar tail's term, in wrapping 32-bit arithmetic. Written out here
// rather than taken from numeric.h: an inline function of a shared header
// compiled in this file could be merged with, and replace, the baseline copy.
inline uint64_t TailMagnitude(int32_t t, int32_t u, int32_t later, int32_t lagged, int32_t reference) {
    const uint32_t bits = static_cast<uint32_t>(t) * static_cast<uint32_t>(later) +
                          static_cast<uint32_t>(u) * static_cast<uint32_t>(lagged) -
                          256u * static_cast<uint32_t>(reference);
    const int32_t term = static_cast<int32_t>(bits);
    return term < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(term)) : static_cast<uint64_t>(term);
}

static_assert(kFrameLanes == 8, "the AVX2 kernel holds eight lanes in two registers");

// Four lanes' samples as doubles (exact).
inline __m256d LoadQuad(const LaneSample* x) {
    return _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x)));
}

// Eight lanes in two registers of four: x * w first, then times the cosine
// and the sine, in the plain order; the flat middle uses x itself.
template <typename Coefs>
void ProbeEightLanes(const LaneSample* samples, int32_t length, int32_t riseEnd, int32_t flatEnd, const Coefs& coefs,
                     double* cosSums, double* sinSums) {
    __m256d c0 = _mm256_setzero_pd(), c1 = c0, s0 = c0, s1 = c0;
    auto accumulate = [&](__m256d x0, __m256d x1, __m256d ct, __m256d st) {
        c0 = _mm256_add_pd(c0, _mm256_mul_pd(x0, ct));
        s0 = _mm256_add_pd(s0, _mm256_mul_pd(x0, st));
        c1 = _mm256_add_pd(c1, _mm256_mul_pd(x1, ct));
        s1 = _mm256_add_pd(s1, _mm256_mul_pd(x1, st));
    };
    auto weighted = [&](int32_t from, int32_t to) {
        for (int32_t n = from; n < to; ++n) {
            const LaneSample* x = samples + static_cast<int64_t>(n) * kFrameLanes;
            const __m256d w = _mm256_set1_pd(coefs.Weight(n));
            accumulate(_mm256_mul_pd(LoadQuad(x), w), _mm256_mul_pd(LoadQuad(x + 4), w),
                       _mm256_set1_pd(coefs.Cos(n)), _mm256_set1_pd(coefs.Sin(n)));
        }
    };
    weighted(0, riseEnd);
    for (int32_t n = riseEnd; n < flatEnd; ++n) {
        const LaneSample* x = samples + static_cast<int64_t>(n) * kFrameLanes;
        accumulate(LoadQuad(x), LoadQuad(x + 4), _mm256_set1_pd(coefs.Cos(n)),
                   _mm256_set1_pd(coefs.Sin(n)));
    }
    weighted(flatEnd, length);
    _mm256_storeu_pd(cosSums, c0);
    _mm256_storeu_pd(cosSums + 4, c1);
    _mm256_storeu_pd(sinSums, s0);
    _mm256_storeu_pd(sinSums + 4, s1);
}

void FrameProbeAvx2(const LaneSample* samples, const double* coef, int32_t length, int32_t riseEnd,
                    int32_t flatEnd, double* cosSums, double* sinSums) {
    ProbeEightLanes(samples, length, riseEnd, flatEnd, PlannedCoefs{coef}, cosSums, sinSums);
}

// Sixteen lanes in four registers of four per sum: eight chains of
// additions in flight instead of four, each lane's products and sums as in
// ProbeEightLanes, the coefficients read once for both blocks.
void FramePairProbeAvx2(const LaneSample* samples, const LaneSample* others, const double* coef, int32_t length,
                        int32_t riseEnd, int32_t flatEnd, double* cosSums, double* sinSums) {
    __m256d c0 = _mm256_setzero_pd(), c1 = c0, c2 = c0, c3 = c0, s0 = c0, s1 = c0, s2 = c0, s3 = c0;
    auto accumulate = [&](__m256d x0, __m256d x1, __m256d x2, __m256d x3, int32_t n) {
        const __m256d ct = _mm256_set1_pd(coef[3 * n + 1]), st = _mm256_set1_pd(coef[3 * n + 2]);
        c0 = _mm256_add_pd(c0, _mm256_mul_pd(x0, ct));
        s0 = _mm256_add_pd(s0, _mm256_mul_pd(x0, st));
        c1 = _mm256_add_pd(c1, _mm256_mul_pd(x1, ct));
        s1 = _mm256_add_pd(s1, _mm256_mul_pd(x1, st));
        c2 = _mm256_add_pd(c2, _mm256_mul_pd(x2, ct));
        s2 = _mm256_add_pd(s2, _mm256_mul_pd(x2, st));
        c3 = _mm256_add_pd(c3, _mm256_mul_pd(x3, ct));
        s3 = _mm256_add_pd(s3, _mm256_mul_pd(x3, st));
    };
    auto weighted = [&](int32_t from, int32_t to) {
        for (int32_t n = from; n < to; ++n) {
            const LaneSample* x = samples + static_cast<int64_t>(n) * kFrameLanes;
            const LaneSample* y = others + static_cast<int64_t>(n) * kFrameLanes;
            const __m256d w = _mm256_set1_pd(coef[3 * n]);
            accumulate(_mm256_mul_pd(LoadQuad(x), w), _mm256_mul_pd(LoadQuad(x + 4), w), _mm256_mul_pd(LoadQuad(y), w),
                       _mm256_mul_pd(LoadQuad(y + 4), w), n);
        }
    };
    weighted(0, riseEnd);
    for (int32_t n = riseEnd; n < flatEnd; ++n) {
        const LaneSample* x = samples + static_cast<int64_t>(n) * kFrameLanes;
        const LaneSample* y = others + static_cast<int64_t>(n) * kFrameLanes;
        accumulate(LoadQuad(x), LoadQuad(x + 4), LoadQuad(y), LoadQuad(y + 4), n);
    }
    weighted(flatEnd, length);
    _mm256_storeu_pd(cosSums, c0);
    _mm256_storeu_pd(cosSums + 4, c1);
    _mm256_storeu_pd(cosSums + 8, c2);
    _mm256_storeu_pd(cosSums + 12, c3);
    _mm256_storeu_pd(sinSums, s0);
    _mm256_storeu_pd(sinSums + 4, s1);
    _mm256_storeu_pd(sinSums + 8, s2);
    _mm256_storeu_pd(sinSums + 12, s3);
}

void IndexedProbeAvx2(const LaneSample* samples, const double* weights, const uint16_t* phaseIndex,
                      const double* cosSin, int32_t length, int32_t riseEnd, int32_t flatEnd, double* cosSums,
                      double* sinSums) {
    ProbeEightLanes(samples, length, riseEnd, flatEnd, IndexedCoefs{weights, phaseIndex, cosSin}, cosSums,
                    sinSums);
}

uint64_t LagSumAvx2(const int16_t* lagged, const int16_t* reference, int64_t count, int32_t t, int32_t u) {
    const __m256i vt = _mm256_set1_epi32(t), vu = _mm256_set1_epi32(u);
    __m256i acc0 = _mm256_setzero_si256(), acc1 = acc0;
    int64_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m256i later = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lagged + k + 1)));
        const __m256i lag = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lagged + k)));
        const __m256i ref = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(reference + k)));
        // The low 32 bits of each product and sum: the wrapping arithmetic of
        // WrapMul32 / WrapAdd32 / WrapSub32; 256 x ref is ref shifted by 8.
        const __m256i term = _mm256_sub_epi32(_mm256_add_epi32(_mm256_mullo_epi32(vt, later), _mm256_mullo_epi32(vu, lag)),
                                              _mm256_slli_epi32(ref, 8));
        // |INT32_MIN| stays 0x80000000, which read unsigned is 2^31: exact.
        const __m256i magnitude = _mm256_abs_epi32(term);
        acc0 = _mm256_add_epi64(acc0, _mm256_cvtepu32_epi64(_mm256_castsi256_si128(magnitude)));
        acc1 = _mm256_add_epi64(acc1, _mm256_cvtepu32_epi64(_mm256_extracti128_si256(magnitude, 1)));
    }
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), _mm256_add_epi64(acc0, acc1));
    uint64_t sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    for (; k < count; ++k) sum += TailMagnitude(t, u, lagged[k + 1], lagged[k], reference[k]);
    return sum;
}

// As LagSumSmallSse2, thirty-two terms per step.
uint64_t LagSumSmallAvx2(const int16_t* lagged, const int16_t* reference, int64_t count, int32_t t) {
    const __m256i tu =
        _mm256_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(256 - t) << 16) | static_cast<uint32_t>(t)));
    const __m256i minus128 = _mm256_set1_epi16(-128), zero = _mm256_setzero_si256();
    __m256i wide = zero;
    int64_t k = 0;
    while (k + 32 <= count) {
        __m256i acc = zero;
        for (int32_t r = 0; r < 32 && k + 32 <= count; ++r, k += 32) {
            for (int half = 0; half < 32; half += 16) {
                const __m256i later = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lagged + k + half + 1));
                const __m256i lag = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lagged + k + half));
                const __m256i ref = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(reference + k + half));
                const __m256i lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(later, lag), tu),
                                                    _mm256_madd_epi16(_mm256_unpacklo_epi16(ref, ref), minus128));
                const __m256i hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(later, lag), tu),
                                                    _mm256_madd_epi16(_mm256_unpackhi_epi16(ref, ref), minus128));
                acc = _mm256_add_epi32(acc, _mm256_abs_epi32(lo));
                acc = _mm256_add_epi32(acc, _mm256_abs_epi32(hi));
            }
        }
        wide = _mm256_add_epi64(wide, _mm256_add_epi64(_mm256_unpacklo_epi32(acc, zero), _mm256_unpackhi_epi32(acc, zero)));
    }
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), wide);
    uint64_t sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    for (; k < count; ++k) sum += TailMagnitude(t, 256 - t, lagged[k + 1], lagged[k], reference[k]);
    return sum;
}

// As LagSumsGroupSse2, sixteen terms of each candidate per step.
template <int N>
void LagSumsGroupAvx2(const int16_t* reference, const int16_t* const* lagged, const int32_t* laterWeights,
                      int64_t count, uint64_t* sums) {
    const __m256i highHalves = _mm256_set1_epi32(static_cast<int32_t>(0xffff0000u));
    const __m256i zero = _mm256_setzero_si256();
    __m256i ut[N], wide[N];
    for (int c = 0; c < N; ++c) {
        const uint32_t t = static_cast<uint32_t>(laterWeights[c]);
        ut[c] = _mm256_set1_epi32(static_cast<int32_t>((t << 16) | (256u - t)));
        wide[c] = zero;
    }
    int64_t k = 0;
    while (k + 16 <= count) {
        __m256i acc[N];
        for (int c = 0; c < N; ++c) acc[c] = zero;
        for (int32_t r = 0; r < 64 && k + 16 <= count; ++r, k += 16) {
            const __m256i ref = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(reference + k));
            const __m256i even = _mm256_srai_epi32(_mm256_slli_epi32(ref, 16), 8);
            const __m256i odd = _mm256_srai_epi32(_mm256_and_si256(ref, highHalves), 8);
            for (int c = 0; c < N; ++c) {
                const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lagged[c] + k));
                const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lagged[c] + k + 1));
                acc[c] = _mm256_add_epi32(acc[c], _mm256_abs_epi32(_mm256_sub_epi32(_mm256_madd_epi16(a, ut[c]), even)));
                acc[c] = _mm256_add_epi32(acc[c], _mm256_abs_epi32(_mm256_sub_epi32(_mm256_madd_epi16(b, ut[c]), odd)));
            }
        }
        for (int c = 0; c < N; ++c) {
            wide[c] = _mm256_add_epi64(wide[c], _mm256_add_epi64(_mm256_unpacklo_epi32(acc[c], zero),
                                                                 _mm256_unpackhi_epi32(acc[c], zero)));
        }
    }
    for (int c = 0; c < N; ++c) {
        alignas(32) uint64_t lanes[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), wide[c]);
        uint64_t sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
        const int32_t t = laterWeights[c];
        for (int64_t j = k; j < count; ++j) sum += TailMagnitude(t, 256 - t, lagged[c][j + 1], lagged[c][j], reference[j]);
        sums[c] = sum;
    }
}

void LagSumsSmallAvx2(const int16_t* reference, const int16_t* const* lagged, const int32_t* laterWeights,
                      int32_t candidates, int64_t count, uint64_t* sums) {
    int32_t c = 0;
    for (; c + 4 <= candidates; c += 4) LagSumsGroupAvx2<4>(reference, lagged + c, laterWeights + c, count, sums + c);
    switch (candidates - c) {
        case 3: LagSumsGroupAvx2<3>(reference, lagged + c, laterWeights + c, count, sums + c); break;
        case 2: LagSumsGroupAvx2<2>(reference, lagged + c, laterWeights + c, count, sums + c); break;
        case 1: LagSumsGroupAvx2<1>(reference, lagged + c, laterWeights + c, count, sums + c); break;
        default: break;
    }
}

// Eight rows of sixteen, then of eight samples at a time: a transpose of
// 16-bit values, then each column widened to 32 bits; the rest one by one.
void InterleaveAvx2(const int16_t* const* rows, int32_t width, LaneSample* out) {
    static_assert(kFrameLanes == 8, "eight rows make one 8 x 8 transpose");
    int32_t r = 0;
    // Sixteen samples of each row at a time: the unpacks work in each 128-bit
    // half, so one network transposes samples r .. r+7 in the low halves and
    // r+8 .. r+15 in the high ones.
    for (; r + 16 <= width; r += 16) {
        __m256i v[8];
        for (int f = 0; f < 8; ++f) v[f] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[f] + r));
        const __m256i a0 = _mm256_unpacklo_epi16(v[0], v[1]), a1 = _mm256_unpackhi_epi16(v[0], v[1]);
        const __m256i a2 = _mm256_unpacklo_epi16(v[2], v[3]), a3 = _mm256_unpackhi_epi16(v[2], v[3]);
        const __m256i a4 = _mm256_unpacklo_epi16(v[4], v[5]), a5 = _mm256_unpackhi_epi16(v[4], v[5]);
        const __m256i a6 = _mm256_unpacklo_epi16(v[6], v[7]), a7 = _mm256_unpackhi_epi16(v[6], v[7]);
        const __m256i b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
        const __m256i b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
        const __m256i b4 = _mm256_unpacklo_epi32(a4, a6), b5 = _mm256_unpackhi_epi32(a4, a6);
        const __m256i b6 = _mm256_unpacklo_epi32(a5, a7), b7 = _mm256_unpackhi_epi32(a5, a7);
        // Column c: sample r + c of rows 0..7 below, sample r + 8 + c above.
        const __m256i col[8] = {_mm256_unpacklo_epi64(b0, b4), _mm256_unpackhi_epi64(b0, b4),
                                _mm256_unpacklo_epi64(b1, b5), _mm256_unpackhi_epi64(b1, b5),
                                _mm256_unpacklo_epi64(b2, b6), _mm256_unpackhi_epi64(b2, b6),
                                _mm256_unpacklo_epi64(b3, b7), _mm256_unpackhi_epi64(b3, b7)};
        for (int c = 0; c < 8; ++c) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + static_cast<int64_t>(r + c) * 8),
                                _mm256_cvtepi16_epi32(_mm256_castsi256_si128(col[c])));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + static_cast<int64_t>(r + 8 + c) * 8),
                                _mm256_cvtepi16_epi32(_mm256_extracti128_si256(col[c], 1)));
        }
    }
    for (; r + 8 <= width; r += 8) {
        __m128i v[8];
        for (int f = 0; f < 8; ++f) v[f] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[f] + r));
        const __m128i a0 = _mm_unpacklo_epi16(v[0], v[1]), a1 = _mm_unpackhi_epi16(v[0], v[1]);
        const __m128i a2 = _mm_unpacklo_epi16(v[2], v[3]), a3 = _mm_unpackhi_epi16(v[2], v[3]);
        const __m128i a4 = _mm_unpacklo_epi16(v[4], v[5]), a5 = _mm_unpackhi_epi16(v[4], v[5]);
        const __m128i a6 = _mm_unpacklo_epi16(v[6], v[7]), a7 = _mm_unpackhi_epi16(v[6], v[7]);
        const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
        const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
        const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
        const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
        // Column c holds sample r + c of rows 0..7.
        const __m128i col[8] = {_mm_unpacklo_epi64(b0, b4), _mm_unpackhi_epi64(b0, b4),
                                _mm_unpacklo_epi64(b1, b5), _mm_unpackhi_epi64(b1, b5),
                                _mm_unpacklo_epi64(b2, b6), _mm_unpackhi_epi64(b2, b6),
                                _mm_unpacklo_epi64(b3, b7), _mm_unpackhi_epi64(b3, b7)};
        for (int c = 0; c < 8; ++c) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + static_cast<int64_t>(r + c) * 8),
                                _mm256_cvtepi16_epi32(col[c]));
        }
    }
    for (; r < width; ++r) {
        for (int f = 0; f < 8; ++f) out[static_cast<int64_t>(r) * 8 + f] = rows[f][r];
    }
}

// Unrelated probes, four to a register, two registers interleaved. The
// weight follows each lane's own edges by blending: up by the step on the
// rise, down on the fall, unchanged (and replaced by 1.0) in the middle, as
// the plain loops do. cvttpd2dq gives INT32_MIN for a phase out of range, as
// TruncToInt32 does.
struct LaneQuad {
    __m256d riseEnd, flatEnd, weightStep, phaseStep, weight, phase, cosSum, sinSum;
    const int16_t *xa, *xb, *xc, *xd;

    explicit LaneQuad(const ProbeLane* l) {
        riseEnd = _mm256_setr_pd(l[0].riseEnd, l[1].riseEnd, l[2].riseEnd, l[3].riseEnd);
        flatEnd = _mm256_setr_pd(l[0].flatEnd, l[1].flatEnd, l[2].flatEnd, l[3].flatEnd);
        weightStep = _mm256_setr_pd(l[0].weightStep, l[1].weightStep, l[2].weightStep, l[3].weightStep);
        phaseStep = _mm256_setr_pd(l[0].phaseStep, l[1].phaseStep, l[2].phaseStep, l[3].phaseStep);
        weight = _mm256_setr_pd(l[0].weight, l[1].weight, l[2].weight, l[3].weight);
        phase = _mm256_setr_pd(l[0].phase, l[1].phase, l[2].phase, l[3].phase);
        cosSum = _mm256_setr_pd(l[0].cosSum, l[1].cosSum, l[2].cosSum, l[3].cosSum);
        sinSum = _mm256_setr_pd(l[0].sinSum, l[1].sinSum, l[2].sinSum, l[3].sinSum);
        xa = l[0].x; xb = l[1].x; xc = l[2].x; xd = l[3].x;
    }

    inline void Step(const double* sineTable, int32_t n, __m256d position) {
        const __m256d one = _mm256_set1_pd(1.0);
        const __m128i mask = _mm_set1_epi32(1023), quarter = _mm_set1_epi32(256);
        const __m256d rising = _mm256_cmp_pd(position, riseEnd, _CMP_LT_OQ);
        const __m256d falling = _mm256_cmp_pd(position, flatEnd, _CMP_GE_OQ);
        weight = _mm256_blendv_pd(weight, _mm256_add_pd(weight, weightStep), rising);
        weight = _mm256_blendv_pd(weight, _mm256_sub_pd(weight, weightStep), falling);
        const __m256d w = _mm256_blendv_pd(one, weight, _mm256_or_pd(rising, falling));
        const __m128i k = _mm256_cvttpd_epi32(phase);
        // Table reads one by one: on the CPUs measured, faster than a gather.
        alignas(16) int32_t si[4], ci[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(si), _mm_and_si128(k, mask));
        _mm_store_si128(reinterpret_cast<__m128i*>(ci), _mm_and_si128(_mm_add_epi32(k, quarter), mask));
        const __m256d sine = _mm256_setr_pd(sineTable[si[0]], sineTable[si[1]], sineTable[si[2]], sineTable[si[3]]);
        const __m256d cosine = _mm256_setr_pd(sineTable[ci[0]], sineTable[ci[1]], sineTable[ci[2]], sineTable[ci[3]]);
        const __m256d x = _mm256_cvtepi32_pd(_mm_setr_epi32(xa[n], xb[n], xc[n], xd[n]));
        const __m256d xw = _mm256_mul_pd(x, w);
        cosSum = _mm256_add_pd(cosSum, _mm256_mul_pd(xw, cosine));
        sinSum = _mm256_add_pd(sinSum, _mm256_mul_pd(xw, sine));
        phase = _mm256_add_pd(phase, phaseStep);
    }

    void Store(ProbeLane* l) const {
        alignas(32) double out[4][4];
        _mm256_store_pd(out[0], weight);
        _mm256_store_pd(out[1], phase);
        _mm256_store_pd(out[2], cosSum);
        _mm256_store_pd(out[3], sinSum);
        for (int i = 0; i < 4; ++i) {
            l[i].weight = out[0][i];
            l[i].phase = out[1][i];
            l[i].cosSum = out[2][i];
            l[i].sinSum = out[3][i];
        }
    }
};

static_assert(kProbeLanes == 8, "the AVX2 lane kernel holds eight lanes in two quads");

void ProbeLanesAvx2(const double* sineTable, ProbeLane* lanes, int32_t steps) {
    LaneQuad low(lanes), high(lanes + 4);
    __m256d position = _mm256_setzero_pd();  // n as a real: exact for any window length
    const __m256d one = _mm256_set1_pd(1.0);
    for (int32_t n = 0; n < steps; ++n) {
        low.Step(sineTable, n, position);
        high.Step(sineTable, n, position);
        position = _mm256_add_pd(position, one);
    }
    low.Store(lanes);
    high.Store(lanes + 4);
}

// A cached lane's cosine and sine sums in one register, as in the SSE2 set;
// the products four samples at a time: x x w for four samples in one
// register, each doubled against its cosine and sine pair.
struct RegisterSums {
    using Value = __m128d;
    static void Products(const int16_t* x, const double* w, const uint16_t* index, const double* cosSin,
                         int32_t count, double* out) {
        auto pair = [cosSin, index](int32_t n) { return _mm_loadu_pd(cosSin + 2 * static_cast<uint32_t>(index[n])); };
        int32_t n = 0;
        for (; n + 4 <= count; n += 4) {
            const __m256d xv = _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x + n))));
            const __m256d xw = _mm256_mul_pd(xv, _mm256_loadu_pd(w + n));
            // Samples n and n+2 in one register, n+1 and n+3 in the other.
            const __m256d even = _mm256_mul_pd(_mm256_unpacklo_pd(xw, xw),
                                               _mm256_insertf128_pd(_mm256_castpd128_pd256(pair(n)), pair(n + 2), 1));
            const __m256d odd = _mm256_mul_pd(_mm256_unpackhi_pd(xw, xw),
                                              _mm256_insertf128_pd(_mm256_castpd128_pd256(pair(n + 1)), pair(n + 3), 1));
            _mm256_store_pd(out + 2 * n, _mm256_permute2f128_pd(even, odd, 0x20));
            _mm256_store_pd(out + 2 * n + 4, _mm256_permute2f128_pd(even, odd, 0x31));
        }
        for (; n < count; ++n) {
            const __m128d xw = _mm_set1_pd(static_cast<double>(x[n]) * w[n]);
            _mm_store_pd(out + 2 * n, _mm_mul_pd(xw, pair(n)));
        }
    }
    static Value Start(const CachedLane& lane) { return _mm_set_pd(lane.sinSum, lane.cosSum); }
    static void Add(Value& sums, const double* productPair) { sums = _mm_add_pd(sums, _mm_load_pd(productPair)); }
    static void Finish(const Value& sums, CachedLane& lane) {
        lane.cosSum = _mm_cvtsd_f64(sums);
        lane.sinSum = _mm_cvtsd_f64(_mm_unpackhi_pd(sums, sums));
    }
};

void CachedLanesAvx2(const double* cosSin, CachedLane* lanes, int32_t count) {
    RunCachedLanes<RegisterSums>(cosSin, lanes, count);
}

// ProbeAmplitude four lanes at a time, as AmplitudesSse2.
void AmplitudesAvx2(const double* cosSums, const double* sinSums, int32_t length, double* out) {
    const __m256d two = _mm256_set1_pd(2.0), four = _mm256_set1_pd(4.0), three = _mm256_set1_pd(3.0);
    const __m256d L = _mm256_set1_pd(static_cast<double>(length));
    for (int32_t f = 0; f < kFrameLanes; f += 4) {
        const __m256d c = _mm256_loadu_pd(cosSums + f), s = _mm256_loadu_pd(sinSums + f);
        const __m256d root = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(c, c), _mm256_mul_pd(s, s)));
        _mm256_storeu_pd(out + f, _mm256_div_pd(_mm256_mul_pd(_mm256_div_pd(_mm256_mul_pd(two, root), L), four), three));
    }
}

}  // namespace

KernelSet Avx2Kernels() {
    KernelSet k = Sse2Kernels();
    k.cachedLanes = CachedLanesAvx2;
    k.amplitudes = AmplitudesAvx2;
    k.framePairProbe = FramePairProbeAvx2;
    k.frameProbe = FrameProbeAvx2;
    k.lagSum = LagSumAvx2;
    k.probeLanes = ProbeLanesAvx2;
    k.indexedProbe = IndexedProbeAvx2;
    k.lagSumSmall = LagSumSmallAvx2;
    k.interleave = InterleaveAvx2;
    k.lagSumsSmall = LagSumsSmallAvx2;
    return k;
}

}  // namespace mk

#endif
