// 2^x rounded to nearest, for every double x. x = e + j/64 + r with |r| <=
// 1/128: 2^x = 2^e * 2^(j/64) * 2^r, the table entry and the Taylor series of
// 2^r in double-double (relative error below 2^-100), one rounding at the end.
#include <limits>

#include "dd_constants.h"
#include "double_double.h"
#include "math_fns.h"
#include "numeric.h"

namespace mk {
namespace {

using namespace dd;

// 2^x / 2^e with x = e + j/64 + r; value in [0.99, 2.02].
DD Exp2Mantissa(int32_t j, double r) {
    DD p = ddconst::kExp2Poly[ddconst::kExp2Degree];
    for (int i = ddconst::kExp2Degree - 1; i >= 0; --i) p = Add(MulDouble(p, r), ddconst::kExp2Poly[i]);
    return Mul(ddconst::kExp2Table[j], p);
}

// v * 2^e for a result that is normal or overflows; exact unless it overflows.
double ScaleNormal(double v, int32_t e) {
    if (e > 1000) return v * PowerOfTwo(e - 100) * PowerOfTwo(100);
    if (e < -1000) return v * PowerOfTwo(e + 100) * PowerOfTwo(-100);
    return v * PowerOfTwo(e);
}

}  // namespace

double Pow2(double x) {
    if (x != x) return x + x;       // NaN stays NaN
    if (x >= 1024.0) return std::numeric_limits<double>::infinity();  // 2^1024 overflows
    if (x <= -1075.0) return 0.0;   // below half the least subnormal (a tie at -1075 goes to 0)

    // k = x * 64 rounded to an integer (x * 64 is exact); r = x - k/64 is exact:
    // either x is a multiple of 1/64 or its ulp divides 1/64.
    constexpr double kShifter = 6755399441055744.0;  // 1.5 * 2^52
    const double kReal = (x * 64.0 + kShifter) - kShifter;
    const double r = x - kReal * 0.015625;
    const int32_t k = TruncToInt32(kReal);
    const int32_t j = static_cast<int32_t>(static_cast<uint32_t>(k) & 63u);
    const int32_t e = (k - j) / 64;
    const DD m = Exp2Mantissa(j, r);

    if (e >= -1020) return ScaleNormal(m.hi, e);  // hi is already RN(hi + lo)

    // The result may be subnormal: round on the subnormal grid. Scaled by
    // 2^1000, the grid below C = 2^-22 is the one of [C, 2C), so adding C
    // rounds hi + lo to it, and subtracting C again is exact.
    const double h = m.hi * PowerOfTwo(e + 1000);
    const double l = m.lo * PowerOfTwo(e + 1000);
    constexpr double kC = 1.0 / 4194304.0;  // 2^-22
    if (h >= kC) return ScaleNormal(m.hi, e);
    const DD s = TwoSum(kC, h);
    const double rounded = s.hi + (s.lo + l);
    return (rounded - kC) * PowerOfTwo(-1000);
}

}  // namespace mk
