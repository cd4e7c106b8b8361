// Conversions of the companion library between durations, frame counts and
// doubles, each defined for every input: no real-to-integer conversion of a
// NaN, an infinity or an out-of-range value is ever attempted.
#pragma once

#include <cmath>
#include <cstdint>

namespace mkt {

// floor(a / b) for b > 0: the division truncates toward zero, so one less
// for a negative a that leaves a remainder.
inline int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Frames of step sample frames at rate Hz that cover seconds (rounded up),
// for seconds >= 0, rate > 0 and step > 0; limited to 0..limit (limit
// below 2^31). The conversions go through int32 (SSE2 on 32-bit x86, where
// an int64 conversion would use the x87 unit).
inline int32_t FramesCovering(double seconds, int32_t rate, int32_t step, int32_t limit) {
    const double frames = seconds * static_cast<double>(rate) / static_cast<double>(step);
    if (!(frames > 0.0)) return 0;                          // also NaN
    if (frames >= static_cast<double>(limit)) return limit;  // before converting: no overflow
    const int32_t whole = static_cast<int32_t>(frames);      // truncation of a value in 0..limit
    return static_cast<double>(whole) < frames ? whole + 1 : whole;
}

// A frame index |v| < 2^53 as the double of the same value. Its pieces
// (the arithmetic shift's high part, then two 16-bit parts; v is their
// exact sum in two's complement) convert through int32 (SSE2 on 32-bit x86, where an
// int64 conversion would use the x87 unit) and their sum is exact.
inline double FrameIndexToDouble(int64_t v) {
    const int32_t high = static_cast<int32_t>(v >> 32);
    const int32_t middle = static_cast<int32_t>((v >> 16) & 0xffff);
    const int32_t low = static_cast<int32_t>(v & 0xffff);
    return static_cast<double>(high) * 4294967296.0 + static_cast<double>(middle) * 65536.0 +
           static_cast<double>(low);
}

// A whole number 0 <= v < 4e18 as an int64, exactly. Its pieces (the
// quotient by 2^32, then two 16-bit parts of the rest) convert through
// int32 (SSE2 on 32-bit x86, where an int64 conversion would use the x87
// unit); each division by a power of two and each subtraction is exact.
inline int64_t WholeToInt64(double v) {
    const int32_t high = static_cast<int32_t>(v / 4294967296.0);  // truncation: below 2^30
    const double rest = v - static_cast<double>(high) * 4294967296.0;
    const int32_t middle = static_cast<int32_t>(rest / 65536.0);
    const int32_t low = static_cast<int32_t>(rest - static_cast<double>(middle) * 65536.0);
    return (static_cast<int64_t>(high) << 32) + (static_cast<int64_t>(middle) << 16) + low;
}

// A per-frame output of the core as an amplitude 0..65535: values outside
// the range the core writes are clamped, so every input has a meaning.
inline double AmplitudeOf(int32_t value) {
    if (value < 0) return 0.0;
    if (value > 65535) return 65535.0;
    return static_cast<double>(value);
}

// A float sample (full scale +-1.0) as a 16-bit sample: floor(x * 32767 +
// 0.5) (halves round up), clipped to -32768..32767; NaN fails every
// comparison and lands on -32768. Clipping before the floor gives the same
// values and keeps the truncation in range; truncation toward zero, one
// down where it rounded a negative value up, is the floor without a call.
inline int16_t Pcm16FromFullScale(double x) {
    // Selections rather than branches: a loop over varied samples runs
    // without mispredicted jumps.
    double v = x * 32767.0 + 0.5;
    v = v > 32767.0 ? 32767.0 : v;
    v = v >= -32768.0 ? v : -32768.0;  // also NaN
    const int32_t whole = static_cast<int32_t>(v);  // v in -32768..32767: defined
    return static_cast<int16_t>(whole - (static_cast<double>(whole) > v ? 1 : 0));
}

// A reach in sample frames (>= 0, or NaN or infinity for settings no call
// accepts) as a whole count, rounded up and limited to 4e18, beyond any
// sound the core takes.
inline int64_t SamplesCovering(double reach) {
    const double up = std::ceil(reach);
    if (!(up < 4e18)) return INT64_C(4000000000000000000);  // also NaN
    if (!(up > 0.0)) return 0;
    return WholeToInt64(up);
}

// floor(v) in double arithmetic alone, with no call to the C library (whose
// results could differ between platforms): adding and taking away 2^52
// rounds a |v| < 2^52 to a whole number (to nearest), one less where that
// went up. Values of 2^52 and more (already whole), infinities and NaN come
// back as they are; -0 as +0.
inline double FloorOf(double v) {
    const double big = 4503599627370496.0;  // 2^52
    if (!(v > -big && v < big)) return v;
    double t = v >= 0.0 ? (v + big) - big : (v - big) + big;
    if (t > v) t -= 1.0;
    return t;
}

// v as an int32 when it is a whole number within least..most (both within
// int32); false for a fraction, NaN, an infinity or a value out of the
// range, which is never converted.
inline bool WholeInt32Within(double v, int32_t least, int32_t most, int32_t* out) {
    if (!(v >= static_cast<double>(least) && v <= static_cast<double>(most))) return false;  // also NaN
    if (v != FloorOf(v)) return false;
    *out = static_cast<int32_t>(v);  // whole and in range: exact
    return true;
}

// floor(v + 0.5): halves round up (toward +inf) whatever the sign, the
// rounding of a time to whole samples. No conversion: NaN stays NaN.
inline double RoundHalfUp(double v) { return FloorOf(v + 0.5); }

}  // namespace mkt
