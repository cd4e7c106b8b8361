// sin x rounded to nearest for |x| <= 3 pi / 4, the range of the sine table's
// angles with room to spare. |x| <= pi/4: the Taylor series of sin; above,
// sin x = cos(x - pi/2) with the reduction in double-double. Series in
// double-double, one rounding at the end.
#include <limits>

#include "math/dd_constants.h"
#include "math/double_double.h"
#include "math/math_fns.h"

namespace mk {
namespace {

using namespace dd;

// Sum of poly[k] * s^k, k = 0..terms-1.
DD SeriesInSquare(const DD* poly, int terms, DD s) {
    DD p = poly[terms - 1];
    for (int k = terms - 2; k >= 0; --k) p = Add(Mul(p, s), poly[k]);
    return p;
}

}  // namespace

double Sine(double x) {
    if (x != x || x == 0.0) return x + x;  // NaN stays NaN, +-0 stays +-0
    const double ax = x < 0.0 ? -x : x;
    if (!(ax <= 2.356194490192345)) return std::numeric_limits<double>::quiet_NaN();  // outside the supported range
    if (ax < 1.0 / 67108864.0) return x;  // |x| < 2^-26: sin x rounds to x

    // sin x = x + x^3 P(x^2), cos r = 1 + r^2 Q(r^2): the corrections in
    // double-double, each rounded once together with x or 1 (RoundSum3).
    const double halfPi = ddconst::kHalfPi.hi;
    if (ax <= halfPi * 0.5) {
        const DD s = TwoProd(x, x);
        const DD p = SeriesInSquare(ddconst::kSinPoly + 1, ddconst::kSinTerms - 1, s);
        const DD correction = MulDouble(Mul(p, s), x);
        return RoundSum3(x, correction.hi, correction.lo);
    }
    // r = |x| - pi/2: |x| - hi is exact (Sterbenz), then the low part of pi/2.
    const DD r = TwoSum(ax - halfPi, -ddconst::kHalfPi.lo);
    const DD s = Mul(r, r);
    const DD correction = Mul(SeriesInSquare(ddconst::kCosPoly + 1, ddconst::kCosTerms - 1, s), s);
    const double c = RoundSum3(1.0, correction.hi, correction.lo);
    return x < 0.0 ? -c : c;
}

}  // namespace mk
