// The signal pyramid: level 0 is the mono signal (borrowed), each level j of
// 1..7 halves the rate of level j - 1 by averaging sample pairs. Levels 1..7
// are buffers owned by the call's Analysis: whole levels written in full by
// the halving, the window's zero-filled.
#include "engine/engine.h"
#include "engine/formulas.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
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
#elif defined(__aarch64__)
    // The same with NEON: pairwise widening adds, the sign bit added by a
    // shift-and-accumulate, the arithmetic shift, the saturating narrowing.
    auto halve = [](int32x4_t sum) {
        const uint32x4_t bits = vreinterpretq_u32_s32(sum);
        return vshrq_n_s32(vreinterpretq_s32_u32(vsraq_n_u32(bits, bits, 31)), 1);
    };
    for (; k + 8 <= dstLength; k += 8) {
        const int32x4_t sumLo = vpaddlq_s16(vld1q_s16(src + 2 * k)), sumHi = vpaddlq_s16(vld1q_s16(src + 2 * k + 8));
        vst1q_s16(dst + k, vcombine_s16(vqmovn_s32(halve(sumLo)), vqmovn_s32(halve(sumHi))));
    }
#endif
    HalveRange(src, k, dstLength, dst);
}

bool BuildPyramid(Analysis& a, const int16_t* mono) {
    const int32_t sampleRate = a.param->sampleRate;
    a.levels[0] = PyramidLevel{mono, a.param->sampleCount, static_cast<double>(sampleRate), 0};
    for (int j = 1; j < kPyramidLevels; ++j) {
        const PyramidLevel& below = a.levels[j - 1];
        const int32_t length = below.length / 2;
        // HalveLevel writes every sample of the level: no zero fill first.
        if (!AllocUnfilledBuffer(a.levelStore[j], static_cast<size_t>(length))) return false;
        HalveLevel(below.samples, below.length, a.levelStore[j].get());
        a.levels[j] = PyramidLevel{a.levelStore[j].get(), length, LevelRate(sampleRate, j), 0};
    }
    return true;
}

namespace {

// Level j's full length: sampleCount halved j times, as BuildPyramid has it.
int64_t LevelLength(int32_t sampleCount, int j) { return static_cast<int64_t>(sampleCount) >> j; }

}  // namespace

bool AllocPyramidWindow(Analysis& a, const int16_t* mono, int64_t span) {
    const int32_t sampleRate = a.param->sampleRate;
    a.levels[0] = PyramidLevel{mono, a.param->sampleCount, static_cast<double>(sampleRate), 0};
    // A window of span samples widened at both ends to multiples of 2^7.
    const int64_t widened = span + 2 * kCoarsestLevelStep;
    for (int j = 1; j < kPyramidLevels; ++j) {
        int64_t capacity = (widened >> j) + 1;
        const int64_t length = LevelLength(a.param->sampleCount, j);
        if (capacity > length) capacity = length;
        if (!AllocBuffer(a.levelStore[j], static_cast<size_t>(capacity))) return false;
        a.levels[j] = PyramidLevel{a.levelStore[j].get(), 0, LevelRate(sampleRate, j), 0};
    }
    return true;
}

void FillPyramidWindow(Analysis& a, int64_t lo, int64_t hi) {
    // Floor and ceiling to multiples of 2^7: then the part of level j is
    // exactly the halving of the part of level j - 1 (before the clamping to
    // the levels, which keeps that: twice a level's length fits the one below).
    const int64_t alignedLo = (lo >= 0 ? lo : lo - (kCoarsestLevelStep - 1)) / kCoarsestLevelStep * kCoarsestLevelStep;
    const int64_t alignedHi = (hi >= 0 ? hi + (kCoarsestLevelStep - 1) : hi) / kCoarsestLevelStep * kCoarsestLevelStep;
    for (int j = 1; j < kPyramidLevels; ++j) {
        const int64_t length = LevelLength(a.param->sampleCount, j);
        int64_t first = alignedLo / (int64_t{1} << j), end = alignedHi / (int64_t{1} << j);
        if (first < 0) first = 0;
        if (end > length) end = length;
        if (end < first) end = first;
        const PyramidLevel& below = a.levels[j - 1];
        // Level j - 1 holds at least samples 2 first .. 2 end - 1 here.
        const int16_t* src = below.samples + (2 * first - below.first);
        int16_t* dst = a.levelStore[j].get();
        HalveLevel(src, static_cast<int32_t>(2 * (end - first)), dst);
        a.levels[j].samples = dst;
        a.levels[j].first = static_cast<int32_t>(first);
        a.levels[j].length = static_cast<int32_t>(end - first);
    }
}

}  // namespace mk
