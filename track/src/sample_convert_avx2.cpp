// The float conversion on four samples per register, compiled with -mavx2
// for this file alone and called only on a CPU that has AVX2 (see
// sample_convert.cpp, which holds the rule and the leftover samples). No
// fused multiply-add is used (the file is not built with -mfma), and no
// inline function of a shared header is compiled here: a copy built for
// AVX2 could be merged with, and replace, the baseline one.
#include "sample_convert.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace mkt {

namespace {

// Four samples as doubles to four 32-bit samples: x * 32767 + 0.5, NaN and
// everything below to -32768 (maxpd gives its second operand where the
// first is NaN), clipped above, then the floor, exact for every value.
inline __m128i Pcm16Four(__m256d x) {
    const __m256d v = _mm256_add_pd(_mm256_mul_pd(x, _mm256_set1_pd(32767.0)), _mm256_set1_pd(0.5));
    const __m256d low = _mm256_max_pd(v, _mm256_set1_pd(-32768.0));
    const __m256d clipped = _mm256_min_pd(low, _mm256_set1_pd(32767.0));
    const __m256d down = _mm256_round_pd(clipped, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    return _mm256_cvttpd_epi32(down);  // a whole number in range: exact
}

}  // namespace

int64_t ConvertFloatBlocksAvx2(const float* in, int64_t count, int16_t* out) {
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i first = Pcm16Four(_mm256_cvtps_pd(_mm_loadu_ps(in + i)));
        const __m128i second = Pcm16Four(_mm256_cvtps_pd(_mm_loadu_ps(in + i + 4)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(first, second));
    }
    return i;
}

int64_t ConvertDoubleBlocksAvx2(const double* in, int64_t count, int16_t* out) {
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i first = Pcm16Four(_mm256_loadu_pd(in + i));
        const __m128i second = Pcm16Four(_mm256_loadu_pd(in + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(first, second));
    }
    return i;
}

}  // namespace mkt

#else

namespace mkt {

// Built without AVX2: nothing done here, the baseline loop does it all.
int64_t ConvertFloatBlocksAvx2(const float*, int64_t, int16_t*) { return 0; }
int64_t ConvertDoubleBlocksAvx2(const double*, int64_t, int16_t*) { return 0; }

}  // namespace mkt

#endif
