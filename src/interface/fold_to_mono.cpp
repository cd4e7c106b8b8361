// Folding 8/16-bit mono/stereo input to the engine's 16-bit mono signal.
// Writes into the mono buffer the entry point owns; allocates nothing.
#include "fold_to_mono.h"

#include <cstring>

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

void FoldToMono(const void* wave, const MK_WaveParamEx& param, int16_t* mono) {
    const uint8_t* bytes = static_cast<const uint8_t*>(wave);
    const int32_t n = param.sampleCount;
    const int32_t mode = param.channelMode;
    if (param.bitsPerSample == 16) {
        if (param.channels == 1) {
            for (int32_t i = 0; i < n; ++i) mono[i] = static_cast<int16_t>(Read16(bytes, i));
        } else {
            for (int32_t i = 0; i < n; ++i) {
                const int64_t frame = 2 * static_cast<int64_t>(i);
                mono[i] = static_cast<int16_t>(Fold16Stereo(Read16(bytes, frame), Read16(bytes, frame + 1), mode));
            }
        }
    } else if (param.channels == 1) {
        for (int32_t i = 0; i < n; ++i) mono[i] = static_cast<int16_t>((bytes[i] - 128) * 256);
    } else {
        for (int32_t i = 0; i < n; ++i) {
            const int64_t frame = 2 * static_cast<int64_t>(i);
            mono[i] = static_cast<int16_t>(Fold8Stereo(bytes[frame], bytes[frame + 1], mode));
        }
    }
}

bool UsableInPlace(const void* wave, const MK_WaveParamEx& param) {
    return param.bitsPerSample == 16 && param.channels == 1 && LittleEndianHost() &&
           reinterpret_cast<uintptr_t>(wave) % alignof(int16_t) == 0;
}

}  // namespace mk
