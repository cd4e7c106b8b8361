// The host's float samples as 16-bit samples, eight at a time with SSE2
// (the baseline of x86-64), else one by one.
#include "host_samples.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define MORVIK_VAMP_SSE2 1
#endif

namespace morvik_vamp {

namespace {

#if defined(MORVIK_VAMP_SSE2)

// Two samples as doubles to two 32-bit samples in the low lanes: the
// one-sample form's product, sum, clips and floor.
inline __m128i Pcm16Pair(__m128d x) {
    const __m128d v = _mm_add_pd(_mm_mul_pd(x, _mm_set1_pd(32768.0)), _mm_set1_pd(0.5));
    // maxpd gives its second operand where the first is NaN: NaN (and all
    // below) becomes -32768 before the upper clip. Both clips are exact.
    const __m128d clipped = _mm_min_pd(_mm_max_pd(v, _mm_set1_pd(-32768.0)), _mm_set1_pd(32767.0));
    // Truncation of a value in range, then one down where that rounded a
    // negative value up: the floor.
    const __m128i whole = _mm_cvttpd_epi32(clipped);
    const __m128d above = _mm_cmpgt_pd(_mm_cvtepi32_pd(whole), clipped);  // all ones: -1 per 32 bits
    const __m128i down = _mm_shuffle_epi32(_mm_castpd_si128(above), _MM_SHUFFLE(3, 3, 2, 0));
    return _mm_add_epi32(whole, down);
}

// Eight samples as eight 16-bit samples (every value in range).
inline __m128i Pcm16Eight(const float* in) {
    const __m128 f0 = _mm_loadu_ps(in);
    const __m128 f1 = _mm_loadu_ps(in + 4);
    const __m128i a = _mm_unpacklo_epi64(Pcm16Pair(_mm_cvtps_pd(f0)), Pcm16Pair(_mm_cvtps_pd(_mm_movehl_ps(f0, f0))));
    const __m128i b = _mm_unpacklo_epi64(Pcm16Pair(_mm_cvtps_pd(f1)), Pcm16Pair(_mm_cvtps_pd(_mm_movehl_ps(f1, f1))));
    return _mm_packs_epi32(a, b);
}

int64_t ConvertBlocks(const float* const* buffers, size_t channels, int64_t offset, int64_t count, int16_t* out) {
    int64_t i = 0;
    if (channels == 1) {
        for (; i + 8 <= count; i += 8) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), Pcm16Eight(buffers[0] + offset + i));
        }
    } else {
        for (; i + 8 <= count; i += 8) {
            const __m128i left = Pcm16Eight(buffers[0] + offset + i);
            const __m128i right = Pcm16Eight(buffers[1] + offset + i);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi16(left, right));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 8), _mm_unpackhi_epi16(left, right));
        }
    }
    return i;
}

#else

int64_t ConvertBlocks(const float* const*, size_t, int64_t, int64_t, int16_t*) { return 0; }

#endif

}  // namespace

void Pcm16FromHostFloats(const float* const* buffers, size_t channels, int64_t offset, int64_t count, int16_t* out,
                         bool plain) {
    const int64_t done = plain ? 0 : ConvertBlocks(buffers, channels, offset, count, out);
    for (int64_t i = done; i < count; ++i) {
        for (size_t c = 0; c < channels; ++c) {
            out[static_cast<size_t>(i) * channels + c] = Pcm16FromHostFloat(buffers[c][offset + i]);
        }
    }
}

}  // namespace morvik_vamp
