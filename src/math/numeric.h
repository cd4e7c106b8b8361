// Integer semantics of the analysis: real-to-integer truncation and signed
// 32-bit arithmetic with wraparound, each defined for every input. Every
// conversion and every 32-bit operation the algorithms describe goes through
// these helpers.
#pragma once

#include <cstdint>
#include <cstring>
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#if defined(__FAST_MATH__)
#error "morvik's outputs are defined by strict IEEE arithmetic: do not build with -ffast-math"
#endif

namespace mk {

// Truncation toward zero of a double into a signed 32-bit integer. NaN and
// values whose truncation lies outside the int32 range give INT32_MIN, the
// "integer indefinite" value x86's cvttsd2si returns, so every platform
// agrees with the hardware the results were first defined on.
inline int32_t TruncToInt32(double x) {
    // -2147483649.0 < x < 2147483648.0 is exactly the set whose truncation fits.
    if (x > -2147483649.0 && x < 2147483648.0) return static_cast<int32_t>(x);
    return INT32_MIN;
}

// TruncToInt32 for loops over many values: on x86 with SSE2 the hardware's
// own truncation, which gives exactly its results (cvttsd2si returns
// INT32_MIN for NaN and out of range) without a test and branch per value;
// elsewhere TruncToInt32 itself.
inline int32_t TruncToInt32Unbranched(double x) {
#if defined(__SSE2__) || defined(_M_X64)
    return _mm_cvttsd_si32(_mm_set_sd(x));
#else
    return TruncToInt32(x);
#endif
}

// Truncation of a non-negative amplitude into 0..65535, replacing anything
// that exceeds 65535 by 65535. Comparing before truncating keeps amplitudes
// beyond the int32 range saturated instead of wrapping.
inline int32_t TruncSaturate16(double x) {
    if (x > 65535.0) return 65535;
    const int32_t t = TruncToInt32(x);
    return t < 0 ? 0 : t;
}

// Signed 32-bit arithmetic that wraps modulo 2^32 instead of overflowing.
inline int32_t Wrap32(uint32_t bits) {
    return static_cast<int32_t>(bits);  // modular since C++20, and on every supported compiler
}
inline int32_t WrapAdd32(int32_t a, int32_t b) {
    return Wrap32(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t WrapSub32(int32_t a, int32_t b) {
    return Wrap32(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t WrapMul32(int32_t a, int32_t b) {
    return Wrap32(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// The bit pattern of a double and the double of a bit pattern.
inline uint64_t Bits(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}
inline double FromBits(uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// The product a * b, whose NaN for an invalid product (zero times infinity)
// is the one x86's SSE2 makes: the "default NaN" with the sign bit set, bits
// fff8000000000000. ARM makes it without the sign; both pass on a lone NaN
// factor alike (quieted, sign and payload kept), so that case is left to the
// multiplication.
inline double MulX86Nan(double a, double b) {
    const double p = a * b;
    if (p == p || a != a || b != b) return p;
    return FromBits(0xfff8000000000000u);
}

}  // namespace mk
