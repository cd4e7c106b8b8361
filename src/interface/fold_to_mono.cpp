// Folding 8/16-bit mono/stereo input to the engine's 16-bit mono signal.
// Writes into the mono buffer the entry point owns; allocates nothing.
#include "interface/fold_to_mono.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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
#endif

}  // namespace

void FoldToMonoReference(const void* wave, const MK_WaveParamEx& param, int16_t* mono) {
    FoldRange(static_cast<const uint8_t*>(wave), param, 0, param.sampleCount, mono);
}

void FoldToMono(const void* wave, const MK_WaveParamEx& param, int16_t* mono) {
    const uint8_t* bytes = static_cast<const uint8_t*>(wave);
    int32_t done = 0;
#if defined(__SSE2__)
    done = FoldVector(bytes, param, mono);
#endif
    FoldRange(bytes, param, done, param.sampleCount, mono);
}

bool UsableInPlace(const void* wave, const MK_WaveParamEx& param) {
    return param.bitsPerSample == 16 && param.channels == 1 && LittleEndianHost() &&
           reinterpret_cast<uintptr_t>(wave) % alignof(int16_t) == 0;
}

}  // namespace mk
