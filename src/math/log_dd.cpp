// ln x rounded to nearest, for every double x. x = 2^e * m with m in
// [sqrt(2)/2, sqrt(2)); c = 1 + j/128 is the grid point nearest m and
// z = m / c - 1, taken as m * RN(1/c) - 1 in exact double-double, so that
// ln x = e ln 2 - ln(RN(1/c)) + ln(1 + z) with |z| <= 2^-7.4, all in
// double-double (relative error below 2^-100), one rounding at the end.
// Within 1/256 of 1, ln x = z + z^2 P(z) is rounded once as a sum of three.
#include <limits>

#include "math/dd_constants.h"
#include "math/double_double.h"
#include "math/math_fns.h"
#include "math/numeric.h"

namespace mk {
namespace {

using namespace dd;

DD Log1p(DD z) {
    DD p = ddconst::kLog1pPoly[ddconst::kLog1pDegree - 1];
    for (int i = ddconst::kLog1pDegree - 2; i >= 0; --i) p = Add(Mul(p, z), ddconst::kLog1pPoly[i]);
    return Mul(p, z);
}

}  // namespace

double LogE(double x) {
    if (x != x) return x + x;  // NaN stays NaN
    if (x < 0.0) return std::numeric_limits<double>::quiet_NaN();
    if (x == 0.0) return -std::numeric_limits<double>::infinity();
    if (x == std::numeric_limits<double>::infinity()) return x;

    int32_t e = 0;
    if (x < 2.2250738585072014e-308) {  // subnormal: scale into the normal range (exact)
        x *= 18014398509481984.0;         // 2^54
        e = -54;
    }
    const uint64_t bits = Bits(x);
    e += static_cast<int32_t>(bits >> 52) - 1023;
    double m = FromBits((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);  // [1, 2)
    if (m >= 1.4142135623730951) {
        m *= 0.5;  // exact; keeps ln x near 0 free of cancellation between e ln 2 and ln m
        e += 1;
    }
    // j = round((m - 1) * 128), both steps exact; j in -37..53.
    constexpr double kShifter = 6755399441055744.0;  // 1.5 * 2^52
    const double jReal = ((m - 1.0) * 128.0 + kShifter) - kShifter;
    const int32_t index = TruncToInt32(jReal) + ddconst::kLogTableOffset;

    if (index == ddconst::kLogTableOffset && e == 0) {
        // x within 1/256 of 1: ln x = z + z^2 P(z) with z = x - 1 exact, the
        // correction known to about 2^-100 of itself and rounded once with z,
        // so that the results next to 1 (where the hard cases cluster) are
        // decided on a value good to far more than 106 bits.
        const double z0 = m - 1.0;
        DD p = ddconst::kLog1pPoly[ddconst::kLog1pDegree - 1];
        for (int i = ddconst::kLog1pDegree - 2; i >= 1; --i) p = Add(MulDouble(p, z0), ddconst::kLog1pPoly[i]);
        const DD correction = Mul(p, TwoProd(z0, z0));
        return RoundSum3(z0, correction.hi, correction.lo);
    }

    const DD q = TwoProd(m, ddconst::kLogInverse[index]);  // within 2^-7.4 of 1
    const DD z = TwoSum(q.hi - 1.0, q.lo);                   // q.hi - 1 is exact (Sterbenz)

    const double eReal = static_cast<double>(e);
    DD eLn2 = TwoProd(eReal, ddconst::kLn2.hi);
    eLn2 = FastTwoSum(eLn2.hi, eLn2.lo + eReal * ddconst::kLn2.lo);
    const DD sum = Add(Add(eLn2, ddconst::kLogOfCentre[index]), Log1p(z));
    return sum.hi;
}

}  // namespace mk
