// More than two channels folded to the one the analysis reads: a picked
// channel, or the average of all truncated toward zero.
#include <cstdint>
#include <cstring>

#include "morvik_track.h"

namespace {

constexpr int64_t kValuesLimit = int64_t{1} << 62;

// A sample of the library's format as a 16-bit value: 8-bit samples are
// unsigned, 128 the silence; 16-bit ones little-endian, whatever the host.
inline int64_t Wide(const uint8_t* in, int32_t bits, int64_t i) {
    if (bits == 8) return (static_cast<int64_t>(in[i]) - 128) * 256;
    const int64_t u = static_cast<int64_t>(in[2 * i]) | (static_cast<int64_t>(in[2 * i + 1]) << 8);
    return u >= 32768 ? u - 65536 : u;
}

}  // namespace

extern "C" {

MKT_API int32_t MKT_CALL MKT_FoldChannels(const void* in, int32_t bitsPerSample, int64_t frames, int32_t channels,
                                          int32_t channelMode, void* out) {
    if (frames < 0 || channels < 3 || frames > kValuesLimit / channels) return MKT_ERR_ARGUMENT;
    if (bitsPerSample != 8 && bitsPerSample != 16) return MKT_ERR_ARGUMENT;
    if (channelMode != 0 && channelMode != 2 && channelMode != 3) return MKT_ERR_ARGUMENT;
    if (frames > 0 && (in == nullptr || out == nullptr)) return MKT_ERR_ARGUMENT;
    const auto* src = static_cast<const uint8_t*>(in);
    auto* dst = static_cast<uint8_t*>(out);
    if (channelMode != 0) {
        const int64_t pick = channelMode == 2 ? 0 : 1;
        const int64_t bytes = bitsPerSample / 8;
        for (int64_t f = 0; f < frames; ++f) {
            std::memcpy(dst + f * bytes, src + (f * channels + pick) * bytes, static_cast<size_t>(bytes));
        }
        return MKT_OK;
    }
    for (int64_t f = 0; f < frames; ++f) {
        int64_t sum = 0;  // |sum| <= 32768 x channels: far inside int64
        for (int64_t c = 0; c < channels; ++c) sum += Wide(src, bitsPerSample, f * channels + c);
        const int64_t mixed = sum / channels;  // truncates toward zero; within -32768..32767
        const uint16_t bits = static_cast<uint16_t>(mixed < 0 ? mixed + 65536 : mixed);
        dst[2 * f] = static_cast<uint8_t>(bits & 0xff);
        dst[2 * f + 1] = static_cast<uint8_t>(bits >> 8);
    }
    return MKT_OK;
}

}  // extern "C"
