// The transcendental functions the analysis uses, in one place, so that every
// 2^x, ln x and sin x of the algorithms goes through the same implementation.
// They are the library's own and correctly rounded (the exact value rounded
// to the nearest double), computed in double-double from + - * / only, so
// every platform and compiler gives the same bits; no libm function is used.
#pragma once

namespace mk {

// 2^exponent for every double: overflow gives +inf, underflow subnormals or
// +0, NaN gives NaN (exp2_dd.cpp).
double Pow2(double exponent);
// ln x for every double: +0 and -0 give -inf, x < 0 and NaN give NaN, +inf
// gives +inf (log_dd.cpp).
double LogE(double x);
// sin x for |x| <= 3 pi / 4 (2.3561944901923448); NaN outside that range
// (sine_dd.cpp). The sine table only asks for angles in [0, pi/2].
double Sine(double radians);

}  // namespace mk
