// Conversions of the companion library between durations, frame counts and
// doubles, each defined for every input: no real-to-integer conversion of a
// NaN, an infinity or an out-of-range value is ever attempted.
#pragma once

#include <cstdint>

namespace mkt {

// Frames of step sample frames at rate Hz that cover seconds (rounded up),
// for seconds >= 0, rate > 0 and step > 0; limited to 0..limit.
inline int64_t FramesCovering(double seconds, int32_t rate, int32_t step, int64_t limit) {
    const double frames = seconds * static_cast<double>(rate) / static_cast<double>(step);
    if (!(frames > 0.0)) return 0;                          // also NaN
    if (frames >= static_cast<double>(limit)) return limit;  // before converting: no overflow
    const int64_t whole = static_cast<int64_t>(frames);      // truncation of a value in 0..limit
    return static_cast<double>(whole) < frames ? whole + 1 : whole;
}

// A per-frame output of the core as an amplitude 0..65535: values outside
// the range the core writes are clamped, so every input has a meaning.
inline double AmplitudeOf(int32_t value) {
    if (value < 0) return 0.0;
    if (value > 65535) return 65535.0;
    return static_cast<double>(value);
}

}  // namespace mkt
