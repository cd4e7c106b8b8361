// The samples a Vamp host hands over (floats, full scale +-1.0) as the
// core's 16-bit samples.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvik_vamp {

// Hosts decode a 16-bit file's sample s as s / 32768 (libsndfile, and so
// Sonic Visualiser, Audacity and vamp-simple-host), so the plugin scales by
// 32768: floor(x * 32768 + 0.5), clipped to -32768..32767, NaN to -32768.
// A 16-bit file reaches the core as its own samples, as the tool reads it.
inline int16_t Pcm16FromHostFloat(float sample) {
    double v = static_cast<double>(sample) * 32768.0 + 0.5;
    v = v > 32767.0 ? 32767.0 : v;
    v = v >= -32768.0 ? v : -32768.0;               // also NaN
    const int32_t whole = static_cast<int32_t>(v);  // v in -32768..32767: defined
    return static_cast<int16_t>(whole - (static_cast<double>(whole) > v ? 1 : 0));
}

// Samples [offset, offset + count) of each of channels (1 or 2) buffers,
// interleaved into out (count x channels values) by Pcm16FromHostFloat.
// With SSE2 eight samples of a channel go at a time, with the same double
// operations and so the same values; plain = true takes the one-sample
// form throughout (the tests compare the two).
void Pcm16FromHostFloats(const float* const* buffers, size_t channels, int64_t offset, int64_t count, int16_t* out,
                         bool plain = false);

}  // namespace morvik_vamp
