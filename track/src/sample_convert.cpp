// Float samples (full scale +-1.0) as the core's 16-bit samples, one
// definition for the tool's float files and the Python module's arrays.
//
// The rule is mkt::Pcm16FromFullScale: floor(x * 32767 + 0.5) in double,
// clipped to -32768..32767, NaN to -32768. The loops below compute it on
// several samples at once with the same double operations (a product, a
// sum, comparisons and an exact floor), so each sample gets exactly the
// value of the one-sample form; the samples left over at the end go
// through that form itself. On x86-64 with AVX2 (asked at run time) four
// samples go in a register, else two (SSE2, the baseline); NEON on
// aarch64 (two); elsewhere one at a time. The counted forms also count the
// NaN and infinite inputs, so that a caller can say how many it met.
#include "sample_convert.h"

#include <cstring>

#include "morvik_track.h"
#include "track_numeric.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define MKT_CONVERT_SSE2 1
#elif defined(__aarch64__) || defined(_M_ARM64)
#include <arm_neon.h>
#define MKT_CONVERT_NEON 1
#endif

namespace {

#if defined(MKT_CONVERT_SSE2)

// Two samples as doubles to two 32-bit samples in the low lanes.
inline __m128i Pcm16Pair(__m128d x) {
    const __m128d v = _mm_add_pd(_mm_mul_pd(x, _mm_set1_pd(32767.0)), _mm_set1_pd(0.5));
    // maxpd gives its second operand where the first is NaN: NaN (and
    // everything below) becomes -32768 before the upper clip, which then
    // sees only numbers. Both clips are exact, as in the one-sample form.
    const __m128d low = _mm_max_pd(v, _mm_set1_pd(-32768.0));
    const __m128d clipped = _mm_min_pd(low, _mm_set1_pd(32767.0));
    // Truncation toward zero of a value in range, then one down where that
    // rounded a negative value up: the floor.
    const __m128i whole = _mm_cvttpd_epi32(clipped);
    const __m128d above = _mm_cmpgt_pd(_mm_cvtepi32_pd(whole), clipped);  // all ones: -1 per 32 bits
    const __m128i down = _mm_shuffle_epi32(_mm_castpd_si128(above), _MM_SHUFFLE(3, 3, 2, 0));
    return _mm_add_epi32(whole, down);
}

// Four pairs of 32-bit samples (each pair in the low lanes of its
// argument), in order, as eight 16-bit samples; every value is in range.
inline void StoreEight(__m128i a, __m128i b, __m128i c, __m128i d, int16_t* out) {
    const __m128i first = _mm_unpacklo_epi64(a, b);
    const __m128i second = _mm_unpacklo_epi64(c, d);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(first, second));
}

int64_t ConvertBlocks(const float* in, int64_t count, int16_t* out) {
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128 f0 = _mm_loadu_ps(in + i);
        const __m128 f1 = _mm_loadu_ps(in + i + 4);
        StoreEight(Pcm16Pair(_mm_cvtps_pd(f0)), Pcm16Pair(_mm_cvtps_pd(_mm_movehl_ps(f0, f0))),
                   Pcm16Pair(_mm_cvtps_pd(f1)), Pcm16Pair(_mm_cvtps_pd(_mm_movehl_ps(f1, f1))), out + i);
    }
    return i;
}

int64_t ConvertBlocks(const double* in, int64_t count, int16_t* out) {
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        StoreEight(Pcm16Pair(_mm_loadu_pd(in + i)), Pcm16Pair(_mm_loadu_pd(in + i + 2)),
                   Pcm16Pair(_mm_loadu_pd(in + i + 4)), Pcm16Pair(_mm_loadu_pd(in + i + 6)), out + i);
    }
    return i;
}

#elif defined(MKT_CONVERT_NEON)

// Two samples as doubles to two 32-bit samples.
inline int32x2_t Pcm16Pair(float64x2_t x) {
    const float64x2_t v = vaddq_f64(vmulq_f64(x, vdupq_n_f64(32767.0)), vdupq_n_f64(0.5));
    // The comparison fails for NaN, which becomes -32768 before the upper
    // clip; the floor of a value in range is exact and converts exactly.
    const float64x2_t lowest = vdupq_n_f64(-32768.0);
    const float64x2_t low = vbslq_f64(vcgeq_f64(v, lowest), v, lowest);
    const float64x2_t clipped = vminq_f64(low, vdupq_n_f64(32767.0));
    return vmovn_s64(vcvtq_s64_f64(vrndmq_f64(clipped)));
}

inline void StoreFour(int32x2_t a, int32x2_t b, int16_t* out) { vst1_s16(out, vmovn_s32(vcombine_s32(a, b))); }

int64_t ConvertBlocks(const float* in, int64_t count, int16_t* out) {
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const float32x4_t f = vld1q_f32(in + i);
        StoreFour(Pcm16Pair(vcvt_f64_f32(vget_low_f32(f))), Pcm16Pair(vcvt_high_f64_f32(f)), out + i);
    }
    return i;
}

int64_t ConvertBlocks(const double* in, int64_t count, int16_t* out) {
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) StoreFour(Pcm16Pair(vld1q_f64(in + i)), Pcm16Pair(vld1q_f64(in + i + 2)), out + i);
    return i;
}

#else

template <typename Real>
int64_t ConvertBlocks(const Real*, int64_t, int16_t*) {
    return 0;  // every sample through the one-sample form
}

#endif

bool HasAvx2() {
#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__))
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

int64_t Avx2Blocks(const float* in, int64_t count, int16_t* out) {
    return mkt::ConvertFloatBlocksAvx2(in, count, out);
}

int64_t Avx2Blocks(const double* in, int64_t count, int16_t* out) {
    return mkt::ConvertDoubleBlocksAvx2(in, count, out);
}

template <typename Real>
int32_t Convert(mkt::ConvertPath path, const Real* in, int64_t count, int16_t* out) {
    if (count < 0 || (count > 0 && (in == nullptr || out == nullptr))) return MKT_ERR_ARGUMENT;
    int64_t done = 0;
    if (count > 0 && path == mkt::ConvertPath::kBest && HasAvx2()) done = Avx2Blocks(in, count, out);
    if (count > done && path != mkt::ConvertPath::kOneByOne)
        done += ConvertBlocks(in + done, count - done, out + done);
    for (int64_t i = done; i < count; ++i) out[i] = mkt::Pcm16FromFullScale(static_cast<double>(in[i]));
    return MKT_OK;
}

// Values whose exponent bits are all ones: the NaNs and the infinities,
// told from the bits (no comparison that a NaN could confuse).
int64_t CountNonFinite(const float* in, int64_t count) {
    int64_t found = 0;
    for (int64_t i = 0; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, in + i, sizeof bits);
        found += (bits & UINT32_C(0x7f800000)) == UINT32_C(0x7f800000);
    }
    return found;
}

int64_t CountNonFinite(const double* in, int64_t count) {
    int64_t found = 0;
    for (int64_t i = 0; i < count; ++i) {
        uint64_t bits;
        std::memcpy(&bits, in + i, sizeof bits);
        found += (bits & UINT64_C(0x7ff0000000000000)) == UINT64_C(0x7ff0000000000000);
    }
    return found;
}

template <typename Real>
int32_t ConvertCounted(const Real* in, int64_t count, int16_t* out, int64_t* nonFinite) {
    const int32_t result = Convert(mkt::ConvertPath::kBest, in, count, out);
    if (result == MKT_OK && nonFinite != nullptr) *nonFinite = CountNonFinite(in, count);
    return result;
}

}  // namespace

namespace mkt {

int32_t ConvertFloatSamplesBy(ConvertPath path, const float* in, int64_t count, int16_t* out) {
    return Convert(path, in, count, out);
}

int32_t ConvertDoubleSamplesBy(ConvertPath path, const double* in, int64_t count, int16_t* out) {
    return Convert(path, in, count, out);
}

}  // namespace mkt

extern "C" {

MKT_API int32_t MKT_CALL MKT_ConvertFloatSamples(const float* in, int64_t count, int16_t* out) {
    return Convert(mkt::ConvertPath::kBest, in, count, out);
}

MKT_API int32_t MKT_CALL MKT_ConvertDoubleSamples(const double* in, int64_t count, int16_t* out) {
    return Convert(mkt::ConvertPath::kBest, in, count, out);
}

MKT_API int32_t MKT_CALL MKT_ConvertFloatSamplesCounted(const float* in, int64_t count, int16_t* out,
                                                        int64_t* nonFinite) {
    return ConvertCounted(in, count, out, nonFinite);
}

MKT_API int32_t MKT_CALL MKT_ConvertDoubleSamplesCounted(const double* in, int64_t count, int16_t* out,
                                                         int64_t* nonFinite) {
    return ConvertCounted(in, count, out, nonFinite);
}

}  // extern "C"
