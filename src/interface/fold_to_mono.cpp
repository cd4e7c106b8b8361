// Folding 8/16-bit mono/stereo input to the engine's 16-bit mono signal.
// Writes into the mono buffer the entry point owns; allocates nothing.
#include "interface/fold_to_mono.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define MK_FOLD_VECTOR 1
#elif defined(__aarch64__) && !defined(__AARCH64EB__)
#include <arm_neon.h>
#define MK_FOLD_VECTOR 1
#endif

namespace mk {

namespace {

inline int32_t Read16(const uint8_t* bytes, int64_t index) {
    return static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8)));
}

// One stereo frame folded by channelMode; the divisions truncate toward zero.
inline int32_t Fold16Stereo(int32_t left, int32_t right, int32_t mode) {
    switch (mode) {
        case 0: return (left + right) / 2;
        case 1: return (left - right) / 2;
        case 2: return left;
        default: return right;
    }
}

// The 8-bit folds keep every result within -32768..32640.
inline int32_t Fold8Stereo(int32_t left, int32_t right, int32_t mode) {
    switch (mode) {
        case 0: return (left + right - 256) * 128;
        case 1: return (left - right) * 128;
        case 2: return (left - 128) * 256;
        default: return (right - 128) * 256;
    }
}

bool LittleEndianHost() {
    const uint16_t probe = 1;
    uint8_t first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

}  // namespace

namespace {

// Values first .. last - 1 of the mono signal, one sample frame at a time.
void FoldRange(const uint8_t* bytes, const MK_WaveParamEx& param, int32_t first, int32_t last, int16_t* mono) {
    const int32_t mode = param.channelMode;
    for (int32_t i = first; i < last; ++i) {
        const int64_t frame = 2 * static_cast<int64_t>(i);
        int32_t v;
        if (param.bitsPerSample == 16) {
            v = param.channels == 1 ? Read16(bytes, i) : Fold16Stereo(Read16(bytes, frame), Read16(bytes, frame + 1), mode);
        } else {
            v = param.channels == 1 ? (bytes[i] - 128) * 256 : Fold8Stereo(bytes[frame], bytes[frame + 1], mode);
        }
        mono[i] = static_cast<int16_t>(v);
    }
}

#if defined(__SSE2__)
// Halving of int32 lanes truncating toward zero: the sign bit is added first.
inline __m128i HalveTowardZero(__m128i v) { return _mm_srai_epi32(_mm_add_epi32(v, _mm_srli_epi32(v, 31)), 1); }

// Eight stereo frames of 32-bit lanes (left in the low half) folded by mode;
// the pair sums of madd are exact int32 values.
inline __m128i Fold16Lanes(__m128i v, int32_t mode) {
    switch (mode) {
        case 0: return HalveTowardZero(_mm_madd_epi16(v, _mm_set1_epi16(1)));
        case 1: return HalveTowardZero(_mm_madd_epi16(v, _mm_set1_epi32(0xFFFF0001)));  // (1, -1) per pair
        case 2: return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
        default: return _mm_srai_epi32(v, 16);
    }
}

// Unsigned byte pairs widened to 32-bit lanes (left in the low half).
inline __m128i Fold8Lanes(__m128i v, int32_t mode) {
    switch (mode) {
        case 0: return _mm_slli_epi32(_mm_sub_epi32(_mm_madd_epi16(v, _mm_set1_epi16(1)), _mm_set1_epi32(256)), 7);
        case 1: return _mm_slli_epi32(_mm_madd_epi16(v, _mm_set1_epi32(0xFFFF0001)), 7);
        case 2: return _mm_slli_epi32(_mm_sub_epi32(_mm_and_si128(v, _mm_set1_epi32(0xFFFF)), _mm_set1_epi32(128)), 8);
        default: return _mm_slli_epi32(_mm_sub_epi32(_mm_srli_epi32(v, 16), _mm_set1_epi32(128)), 8);
    }
}

// The vector part of the fold: returns how many values it wrote. x86 is
// little-endian, so 16-bit samples load as they lie in the buffer.
int32_t FoldVector(const uint8_t* bytes, const MK_WaveParamEx& param, int16_t* mono) {
    const int32_t n = param.sampleCount;
    const int32_t mode = param.channelMode;
    auto load = [&](int64_t byteOffset) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + byteOffset)); };
    auto store = [&](int32_t i, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(mono + i), v); };
    const __m128i zero = _mm_setzero_si128();
    int32_t i = 0;
    if (param.bitsPerSample == 16 && param.channels == 1) {
        for (; i + 8 <= n; i += 8) store(i, load(2 * static_cast<int64_t>(i)));
    } else if (param.bitsPerSample == 16) {
        for (; i + 8 <= n; i += 8) {
            const int64_t at = 4 * static_cast<int64_t>(i);
            store(i, _mm_packs_epi32(Fold16Lanes(load(at), mode), Fold16Lanes(load(at + 16), mode)));
        }
    } else if (param.channels == 1) {
        // (s - 128) x 256 is the byte s ^ 0x80, read as signed, in the high byte.
        const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
        for (; i + 16 <= n; i += 16) {
            const __m128i v = _mm_xor_si128(load(i), flip);
            store(i, _mm_unpacklo_epi8(zero, v));
            store(i + 8, _mm_unpackhi_epi8(zero, v));
        }
    } else {
        for (; i + 8 <= n; i += 8) {
            const __m128i v = load(2 * static_cast<int64_t>(i));
            store(i, _mm_packs_epi32(Fold8Lanes(_mm_unpacklo_epi8(v, zero), mode),
                                     Fold8Lanes(_mm_unpackhi_epi8(v, zero), mode)));
        }
    }
    return i;
}
#elif defined(MK_FOLD_VECTOR)
// The same with NEON on little-endian aarch64, read byte-wise (the buffer may
// be misaligned): halving of int32 lanes truncating toward zero, the sign
// bit added first.
inline int32x4_t HalveTowardZero(int32x4_t v) {
    const uint32x4_t bits = vreinterpretq_u32_s32(v);
    return vshrq_n_s32(vreinterpretq_s32_u32(vsraq_n_u32(bits, bits, 31)), 1);
}

// Eight stereo frames, left and right apart, folded by mode; the widening
// sums and differences are exact int32 values.
inline int16x8_t Fold16Frames(int16x8_t left, int16x8_t right, int32_t mode) {
    switch (mode) {
        case 0:
            return vcombine_s16(vqmovn_s32(HalveTowardZero(vaddl_s16(vget_low_s16(left), vget_low_s16(right)))),
                                vqmovn_s32(HalveTowardZero(vaddl_high_s16(left, right))));
        case 1:
            return vcombine_s16(vqmovn_s32(HalveTowardZero(vsubl_s16(vget_low_s16(left), vget_low_s16(right)))),
                                vqmovn_s32(HalveTowardZero(vsubl_high_s16(left, right))));
        case 2: return left;
        default: return right;
    }
}

// Eight unsigned byte frames folded by mode: (s - 128) x 256 is the byte
// s ^ 0x80, read as signed, in the high byte; the sums and differences
// widen to 16 bits, where (l + r - 256) x 128 and (l - r) x 128 fit.
inline int16x8_t Fold8Frames(uint8x8_t left, uint8x8_t right, int32_t mode) {
    const uint8x8_t flip = vdup_n_u8(0x80);
    switch (mode) {
        case 0:
            return vshlq_n_s16(vsubq_s16(vreinterpretq_s16_u16(vaddl_u8(left, right)), vdupq_n_s16(256)), 7);
        case 1: return vshlq_n_s16(vreinterpretq_s16_u16(vsubl_u8(left, right)), 7);
        case 2: return vreinterpretq_s16_u16(vshll_n_u8(veor_u8(left, flip), 8));
        default: return vreinterpretq_s16_u16(vshll_n_u8(veor_u8(right, flip), 8));
    }
}

int32_t FoldVector(const uint8_t* bytes, const MK_WaveParamEx& param, int16_t* mono) {
    const int32_t n = param.sampleCount;
    const int32_t mode = param.channelMode;
    auto load16 = [&](int64_t byteOffset) { return vreinterpretq_s16_u8(vld1q_u8(bytes + byteOffset)); };
    int32_t i = 0;
    if (param.bitsPerSample == 16 && param.channels == 1) {
        for (; i + 8 <= n; i += 8) vst1q_s16(mono + i, load16(2 * static_cast<int64_t>(i)));
    } else if (param.bitsPerSample == 16) {
        for (; i + 8 <= n; i += 8) {
            const int64_t at = 4 * static_cast<int64_t>(i);
            const int16x8_t a = load16(at), b = load16(at + 16);
            vst1q_s16(mono + i, Fold16Frames(vuzp1q_s16(a, b), vuzp2q_s16(a, b), mode));
        }
    } else if (param.channels == 1) {
        for (; i + 16 <= n; i += 16) {
            const uint8x16_t v = veorq_u8(vld1q_u8(bytes + i), vdupq_n_u8(0x80));
            vst1q_s16(mono + i, vreinterpretq_s16_u16(vshll_n_u8(vget_low_u8(v), 8)));
            vst1q_s16(mono + i + 8, vreinterpretq_s16_u16(vshll_high_n_u8(v, 8)));
        }
    } else {
        for (; i + 8 <= n; i += 8) {
            const uint8x8x2_t frames = vld2_u8(bytes + 2 * static_cast<int64_t>(i));
            vst1q_s16(mono + i, Fold8Frames(frames.val[0], frames.val[1], mode));
        }
    }
    return i;
}
#endif

}  // namespace

void FoldToMonoReference(const void* wave, const MK_WaveParamEx& param, int16_t* mono) {
    FoldRange(static_cast<const uint8_t*>(wave), param, 0, param.sampleCount, mono);
}

void FoldToMono(const void* wave, const MK_WaveParamEx& param, int16_t* mono) {
    const uint8_t* bytes = static_cast<const uint8_t*>(wave);
    int32_t done = 0;
#if defined(MK_FOLD_VECTOR)
    done = FoldVector(bytes, param, mono);
#endif
    FoldRange(bytes, param, done, param.sampleCount, mono);
}

bool UsableInPlace(const void* wave, const MK_WaveParamEx& param) {
    return param.bitsPerSample == 16 && param.channels == 1 && LittleEndianHost() &&
           reinterpret_cast<uintptr_t>(wave) % alignof(int16_t) == 0;
}

}  // namespace mk
