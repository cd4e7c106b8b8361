// The transcendental functions the analysis uses, in one place, so that every
// 2^x, ln x and sin x of the algorithms goes through the same implementation.
#pragma once

#include <cmath>

namespace mk {

inline double Pow2(double exponent) { return std::pow(2.0, exponent); }
inline double LogE(double x) { return std::log(x); }
inline double Sine(double radians) { return std::sin(radians); }

}  // namespace mk
