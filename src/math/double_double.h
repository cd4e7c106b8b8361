// Double-double arithmetic: a value is the unevaluated sum hi + lo of two
// doubles with |lo| <= ulp(hi) / 2, about 106 significant bits. Built from
// + - * / in double only (no fused multiply-add, no long double), so the
// same bits come out wherever IEEE double arithmetic is done as written:
// the build's -ffp-contract=off keeps the compiler from fusing anything.
#pragma once

#include <cstdint>

#include "math/numeric.h"

namespace mk {

struct DD {
    double hi;
    double lo;
};

namespace dd {

// s + e == a + b exactly, s = RN(a + b); any a, b (Knuth).
inline DD TwoSum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    const double e = (a - (s - bb)) + (b - bb);
    return {s, e};
}

// As TwoSum when |a| >= |b| or a == 0 (Dekker).
inline DD FastTwoSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// p + e == a * b exactly (Dekker's product with Veltkamp's split); valid
// while |a|, |b| < 2^995 and the product does not underflow.
inline DD TwoProd(double a, double b) {
    constexpr double kSplitter = 134217729.0;  // 2^27 + 1
    const double ca = kSplitter * a;
    const double ah = ca - (ca - a);
    const double al = a - ah;
    const double cb = kSplitter * b;
    const double bh = cb - (cb - b);
    const double bl = b - bh;
    const double p = a * b;
    const double e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
    return {p, e};
}

// a + b with one TwoSum instead of two: the error stays below about
// 2^-105 max(|a|, |b|), as good as Add's unless a and b cancel (Add's error
// is relative to the sum). Horner steps, where one term dominates, use it.
inline DD AddDominant(DD a, DD b) {
    const DD s = TwoSum(a.hi, b.hi);
    return FastTwoSum(s.hi, s.lo + (a.lo + b.lo));
}

inline DD Add(DD a, DD b) {
    const DD s = TwoSum(a.hi, b.hi);
    const DD t = TwoSum(a.lo, b.lo);
    DD r = FastTwoSum(s.hi, s.lo + t.hi);
    return FastTwoSum(r.hi, r.lo + t.lo);
}

inline DD Mul(DD a, DD b) {
    const DD p = TwoProd(a.hi, b.hi);
    return FastTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

inline DD MulDouble(DD a, double b) {
    const DD p = TwoProd(a.hi, b);
    return FastTwoSum(p.hi, p.lo + a.lo * b);
}

// x + y rounded to odd: exact when representable, else whichever neighbour
// of the exact sum has an odd last significand bit.
inline double AddRoundToOdd(double x, double y) {
    const DD s = TwoSum(x, y);
    const uint64_t bits = Bits(s.hi);
    if (s.lo == 0.0 || (bits & 1u) != 0) return s.hi;
    // s.hi is even and the exact sum lies between it and its neighbour on
    // the side of s.lo: step one ulp that way.
    const bool awayFromZero = (s.lo > 0.0) == (s.hi > 0.0);
    return FromBits(awayFromZero ? bits + 1 : bits - 1);
}

// a + b + c rounded once to nearest (Boldo and Melquiond's sum of three with
// an addition rounded to odd), for the final rounding of a value known to
// much better than a double-double: a + (b + c) with |b + c| well below |a|.
inline double RoundSum3(double a, double b, double c) {
    const DD u = TwoSum(b, c);
    const DD t = TwoSum(a, u.hi);
    return t.hi + AddRoundToOdd(t.lo, u.lo);
}

// 2^e for -1022 <= e <= 1023, built from its bits.
inline double PowerOfTwo(int32_t e) {
    return FromBits(static_cast<uint64_t>(e + 1023) << 52);
}

}  // namespace dd
}  // namespace mk
