// SSE2 kernels, the x86-64 baseline: two frames per register, four registers
// per sum. Multiplications and additions stay separate (no fused forms), so
// every lane rounds as the plain probe does.
#include "engine/fast/kernels.h"
#include "engine/fast/cached_lanes.h"
#include "engine/fast/kernel_coefs.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>

namespace mk {

namespace {

static_assert(kFrameLanes == 8, "the SSE2 kernel holds eight lanes in four registers");

// Two lanes' samples as doubles (exact).
inline __m128d LoadPair(const LaneSample* x) {
    return _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x)));
}

// Eight lanes in four registers of two: x * w first, then times the cosine
// and the sine, in the plain order; the flat middle uses x itself.
template <typename Coefs>
void ProbeEightLanes(const LaneSample* samples, int32_t length, int32_t riseEnd, int32_t flatEnd, const Coefs& coefs,
                     double* cosSums, double* sinSums) {
    __m128d c[4], s[4];
    for (int r = 0; r < 4; ++r) c[r] = s[r] = _mm_setzero_pd();
    auto accumulate = [&](int r, __m128d xr, __m128d ct, __m128d st) {
        c[r] = _mm_add_pd(c[r], _mm_mul_pd(xr, ct));
        s[r] = _mm_add_pd(s[r], _mm_mul_pd(xr, st));
    };
    auto weighted = [&](int32_t from, int32_t to) {
        for (int32_t n = from; n < to; ++n) {
            const LaneSample* x = samples + static_cast<int64_t>(n) * kFrameLanes;
            const __m128d w = _mm_set1_pd(coefs.Weight(n));
            const __m128d ct = _mm_set1_pd(coefs.Cos(n)), st = _mm_set1_pd(coefs.Sin(n));
            for (int r = 0; r < 4; ++r) accumulate(r, _mm_mul_pd(LoadPair(x + 2 * r), w), ct, st);
        }
    };
    weighted(0, riseEnd);
    for (int32_t n = riseEnd; n < flatEnd; ++n) {
        const LaneSample* x = samples + static_cast<int64_t>(n) * kFrameLanes;
        const __m128d ct = _mm_set1_pd(coefs.Cos(n)), st = _mm_set1_pd(coefs.Sin(n));
        for (int r = 0; r < 4; ++r) accumulate(r, LoadPair(x + 2 * r), ct, st);
    }
    weighted(flatEnd, length);
    for (int r = 0; r < 4; ++r) {
        _mm_storeu_pd(cosSums + 2 * r, c[r]);
        _mm_storeu_pd(sinSums + 2 * r, s[r]);
    }
}

void FrameProbeSse2(const LaneSample* samples, const double* coef, int32_t length, int32_t riseEnd,
                    int32_t flatEnd, double* cosSums, double* sinSums) {
    ProbeEightLanes(samples, length, riseEnd, flatEnd, PlannedCoefs{coef}, cosSums, sinSums);
}

void IndexedProbeSse2(const LaneSample* samples, const double* weights, const uint16_t* phaseIndex,
                      const double* cosSin, int32_t length, int32_t riseEnd, int32_t flatEnd, double* cosSums,
                      double* sinSums) {
    ProbeEightLanes(samples, length, riseEnd, flatEnd, IndexedCoefs{weights, phaseIndex, cosSin}, cosSums,
                    sinSums);
}

// Sixteen terms per step: the pairs (later, lagged) times (t, u) and
// (reference, reference) times (-128, -128) by pmaddwd, exact in 32 bits for
// these weights; magnitudes gathered in 32-bit lanes (each at most 2^24, two
// per lane and step) and moved into 64-bit sums every 64 steps. The sum of
// integers does not depend on the order the terms are added in.
uint64_t LagSumSmallSse2(const int16_t* lagged, const int16_t* reference, int64_t count, int32_t t) {
    const __m128i tu = _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(256 - t) << 16) | static_cast<uint32_t>(t)));
    const __m128i minus128 = _mm_set1_epi16(-128), zero = _mm_setzero_si128();
    __m128i wide = zero;
    int64_t k = 0;
    while (k + 16 <= count) {
        __m128i acc = zero;
        for (int32_t r = 0; r < 64 && k + 16 <= count; ++r, k += 16) {
            for (int half = 0; half < 16; half += 8) {
                const __m128i later = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lagged + k + half + 1));
                const __m128i lag = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lagged + k + half));
                const __m128i ref = _mm_loadu_si128(reinterpret_cast<const __m128i*>(reference + k + half));
                const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(later, lag), tu),
                                                 _mm_madd_epi16(_mm_unpacklo_epi16(ref, ref), minus128));
                const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(later, lag), tu),
                                                 _mm_madd_epi16(_mm_unpackhi_epi16(ref, ref), minus128));
                const __m128i loSign = _mm_srai_epi32(lo, 31), hiSign = _mm_srai_epi32(hi, 31);
                acc = _mm_add_epi32(acc, _mm_sub_epi32(_mm_xor_si128(lo, loSign), loSign));
                acc = _mm_add_epi32(acc, _mm_sub_epi32(_mm_xor_si128(hi, hiSign), hiSign));
            }
        }
        wide = _mm_add_epi64(wide, _mm_add_epi64(_mm_unpacklo_epi32(acc, zero), _mm_unpackhi_epi32(acc, zero)));
    }
    alignas(16) uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), wide);
    uint64_t sum = lanes[0] + lanes[1];
    const int32_t u = 256 - t;
    for (; k < count; ++k) {
        const int32_t term = t * lagged[k + 1] + u * lagged[k] - 256 * reference[k];
        sum += static_cast<uint64_t>(term < 0 ? -term : term);
    }
    return sum;
}

// Up to four candidates of the waveform comparison side by side, eight
// terms of each per step, without unpacking: the 32-bit pairs of samples
// read at k (lagged[k], lagged[k+1] for every even offset) and at k + 1 (the
// odd offsets) go straight into pmaddwd with the weights (u, t); 256 x the
// reference, read once for the group, is its even and odd 16-bit halves
// shifted into place and sign-extended. Exact in 32 bits for these weights
// (|u a + t b| and |256 c| are at most 2^23); each lane gathers two terms of
// at most 2^24 - 256 a step and is moved into 64-bit sums every 64 steps.
template <int N>
void LagSumsGroupSse2(const int16_t* reference, const int16_t* const* lagged, const int32_t* laterWeights,
                      int64_t count, uint64_t* sums) {
    const __m128i highHalves = _mm_set1_epi32(static_cast<int32_t>(0xffff0000u));
    const __m128i zero = _mm_setzero_si128();
    __m128i ut[N], wide[N];
    for (int c = 0; c < N; ++c) {
        const uint32_t t = static_cast<uint32_t>(laterWeights[c]);
        ut[c] = _mm_set1_epi32(static_cast<int32_t>((t << 16) | (256u - t)));
        wide[c] = zero;
    }
    auto magnitude = [](__m128i v) {
        const __m128i sign = _mm_srai_epi32(v, 31);
        return _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
    };
    int64_t k = 0;
    while (k + 8 <= count) {
        __m128i acc[N];
        for (int c = 0; c < N; ++c) acc[c] = zero;
        for (int32_t r = 0; r < 64 && k + 8 <= count; ++r, k += 8) {
            const __m128i ref = _mm_loadu_si128(reinterpret_cast<const __m128i*>(reference + k));
            const __m128i even = _mm_srai_epi32(_mm_slli_epi32(ref, 16), 8);
            const __m128i odd = _mm_srai_epi32(_mm_and_si128(ref, highHalves), 8);
            for (int c = 0; c < N; ++c) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lagged[c] + k));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lagged[c] + k + 1));
                acc[c] = _mm_add_epi32(acc[c], magnitude(_mm_sub_epi32(_mm_madd_epi16(a, ut[c]), even)));
                acc[c] = _mm_add_epi32(acc[c], magnitude(_mm_sub_epi32(_mm_madd_epi16(b, ut[c]), odd)));
            }
        }
        for (int c = 0; c < N; ++c) {
            wide[c] = _mm_add_epi64(wide[c], _mm_add_epi64(_mm_unpacklo_epi32(acc[c], zero), _mm_unpackhi_epi32(acc[c], zero)));
        }
    }
    for (int c = 0; c < N; ++c) {
        alignas(16) uint64_t lanes[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), wide[c]);
        uint64_t sum = lanes[0] + lanes[1];
        const int32_t t = laterWeights[c], u = 256 - t;
        for (int64_t j = k; j < count; ++j) {
            const int32_t term = t * lagged[c][j + 1] + u * lagged[c][j] - 256 * reference[j];
            sum += static_cast<uint64_t>(term < 0 ? -term : term);
        }
        sums[c] = sum;
    }
}

void LagSumsSmallSse2(const int16_t* reference, const int16_t* const* lagged, const int32_t* laterWeights,
                      int32_t candidates, int64_t count, uint64_t* sums) {
    int32_t c = 0;
    for (; c + 4 <= candidates; c += 4) LagSumsGroupSse2<4>(reference, lagged + c, laterWeights + c, count, sums + c);
    switch (candidates - c) {
        case 3: LagSumsGroupSse2<3>(reference, lagged + c, laterWeights + c, count, sums + c); break;
        case 2: LagSumsGroupSse2<2>(reference, lagged + c, laterWeights + c, count, sums + c); break;
        case 1: LagSumsGroupSse2<1>(reference, lagged + c, laterWeights + c, count, sums + c); break;
        default: break;
    }
}

// A cached lane's cosine and sine sums in one register, the table pair of its
// phase read at once: the same two products and sums, side by side.
struct RegisterSums {
    using Value = __m128d;
    static void Products(const int16_t* x, const double* w, const uint16_t* index, const double* cosSin,
                         int32_t count, double* out) {
        for (int32_t n = 0; n < count; ++n) {
            const __m128d xw = _mm_set1_pd(static_cast<double>(x[n]) * w[n]);
            _mm_store_pd(out + 2 * n, _mm_mul_pd(xw, _mm_loadu_pd(cosSin + 2 * static_cast<uint32_t>(index[n]))));
        }
    }
    static Value Start(const CachedLane& lane) { return _mm_set_pd(lane.sinSum, lane.cosSum); }
    static void Add(Value& sums, const double* productPair) { sums = _mm_add_pd(sums, _mm_load_pd(productPair)); }
    static void Finish(const Value& sums, CachedLane& lane) {
        lane.cosSum = _mm_cvtsd_f64(sums);
        lane.sinSum = _mm_cvtsd_f64(_mm_unpackhi_pd(sums, sums));
    }
};

void CachedLanesSse2(const double* cosSin, CachedLane* lanes, int32_t count) {
    RunCachedLanes<RegisterSums>(cosSin, lanes, count);
}

// Two blocks of frames: the eight-lane probe once for each.
void FramePairProbeSse2(const LaneSample* samples, const LaneSample* others, const double* coef, int32_t length,
                      int32_t riseEnd, int32_t flatEnd, double* cosSums, double* sinSums) {
    FrameProbeSse2(samples, coef, length, riseEnd, flatEnd, cosSums, sinSums);
    FrameProbeSse2(others, coef, length, riseEnd, flatEnd, cosSums + kFrameLanes, sinSums + kFrameLanes);
}

// ProbeAmplitude two lanes at a time: the same operations in the same order;
// square root and division are correctly rounded in every lane.
void AmplitudesSse2(const double* cosSums, const double* sinSums, int32_t length, double* out) {
    const __m128d two = _mm_set1_pd(2.0), four = _mm_set1_pd(4.0), three = _mm_set1_pd(3.0);
    const __m128d L = _mm_set1_pd(static_cast<double>(length));
    for (int32_t f = 0; f < kFrameLanes; f += 2) {
        const __m128d c = _mm_loadu_pd(cosSums + f), s = _mm_loadu_pd(sinSums + f);
        const __m128d root = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(c, c), _mm_mul_pd(s, s)));
        _mm_storeu_pd(out + f, _mm_div_pd(_mm_mul_pd(_mm_div_pd(_mm_mul_pd(two, root), L), four), three));
    }
}

}  // namespace

KernelSet Sse2Kernels() {
    // The general waveform sum needs SSE4.1 multiplies and the lane probe
    // gathers: portable kernels for those.
    KernelSet k = PortableKernels();
    k.frameProbe = FrameProbeSse2;
    k.indexedProbe = IndexedProbeSse2;
    k.lagSumSmall = LagSumSmallSse2;
    k.cachedLanes = CachedLanesSse2;
    k.amplitudes = AmplitudesSse2;
    k.framePairProbe = FramePairProbeSse2;
    k.lagSumsSmall = LagSumsSmallSse2;
    return k;
}

}  // namespace mk

#endif
