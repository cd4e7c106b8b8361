// The signal pyramid: level 0 is the mono signal (borrowed), each level j of
// 1..7 halves the rate of level j - 1 by averaging sample pairs. Levels 1..7
// are zero-filled buffers owned by the call's Analysis.
#include "engine/engine.h"
#include "engine/formulas.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mk {

namespace {

void HalveRange(const int16_t* src, int32_t first, int32_t last, int16_t* dst) {
    for (int32_t k = first; k < last; ++k) {
        // Signed division truncates toward zero: (-3 + 0) / 2 is -1.
        dst[k] = static_cast<int16_t>((src[2 * k] + src[2 * k + 1]) / 2);
    }
}

}  // namespace

void HalveLevelReference(const int16_t* src, int32_t srcLength, int16_t* dst) {
    HalveRange(src, 0, srcLength / 2, dst);  // an odd last sample is dropped
}

void HalveLevel(const int16_t* src, int32_t srcLength, int16_t* dst) {
    const int32_t dstLength = srcLength / 2;
    int32_t k = 0;
#if defined(__SSE2__)
    // Eight outputs per step: madd with ones forms each pair's int32 sum
    // exactly; adding the sign bit before the arithmetic shift makes the
    // halving truncate toward zero, as the scalar division does.
    const __m128i ones = _mm_set1_epi16(1);
    for (; k + 8 <= dstLength; k += 8) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * k));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * k + 8));
        __m128i sumLo = _mm_madd_epi16(lo, ones), sumHi = _mm_madd_epi16(hi, ones);
        sumLo = _mm_srai_epi32(_mm_add_epi32(sumLo, _mm_srli_epi32(sumLo, 31)), 1);
        sumHi = _mm_srai_epi32(_mm_add_epi32(sumHi, _mm_srli_epi32(sumHi, 31)), 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), _mm_packs_epi32(sumLo, sumHi));
    }
#endif
    HalveRange(src, k, dstLength, dst);
}

bool BuildPyramid(Analysis& a, const int16_t* mono) {
    const int32_t sampleRate = a.param->sampleRate;
    a.levels[0] = PyramidLevel{mono, a.param->sampleCount, static_cast<double>(sampleRate)};
    for (int j = 1; j < kPyramidLevels; ++j) {
        const PyramidLevel& below = a.levels[j - 1];
        const int32_t length = below.length / 2;
        if (!AllocBuffer(a.levelStore[j], static_cast<size_t>(length))) return false;
        HalveLevel(below.samples, below.length, a.levelStore[j].get());
        a.levels[j] = PyramidLevel{a.levelStore[j].get(), length, LevelRate(sampleRate, j)};
    }
    return true;
}

}  // namespace mk
