// Integer semantics of the analysis: real-to-integer truncation and signed
// 32-bit arithmetic with wraparound, each defined for every input. Every
// conversion and every 32-bit operation the algorithms describe goes through
// these helpers.
#pragma once

#include <cstdint>
#include <cstring>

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

// Signed division truncating toward zero; INT32_MIN / -1 wraps to INT32_MIN.
inline int32_t Div32(int32_t a, int32_t b) {
    if (b == -1) return WrapSub32(0, a);
    return a / b;
}

// A non-negative 64-bit integer below 2^53 as the double of the same value.
// Its three pieces (21, 16 and 16 bits) convert through int32 (SSE2 on 32-bit x86,
// where an int64 conversion would use the x87 unit) and their sum is exact.
inline double ExactInt64ToDouble(int64_t v) {
    const double high = static_cast<double>(static_cast<int32_t>(v >> 32)) * 4294967296.0;
    const double middle = static_cast<double>(static_cast<int32_t>((v >> 16) & 0xffff)) * 65536.0;
    const double low = static_cast<double>(static_cast<int32_t>(v & 0xffff));
    return high + middle + low;
}

// The product a * b, whose NaN for an invalid product (zero times infinity)
// is the one x86's SSE2 makes: the "default NaN" with the sign bit set, bits
// fff8000000000000. ARM makes it without the sign; both pass on a lone NaN
// factor alike (quieted, sign and payload kept), so that case is left to the
// multiplication.
inline double MulX86Nan(double a, double b) {
    const double p = a * b;
    if (p == p || a != a || b != b) return p;
    const uint64_t bits = 0xfff8000000000000u;
    double x86Nan;
    std::memcpy(&x86Nan, &bits, sizeof x86Nan);
    return x86Nan;
}

}  // namespace mk
