// 2^x rounded to nearest, for every double x. x = e + j/256 + r with |r| <=
// 1/512: 2^x = 2^e * 2^(j/256) * (1 + q), q = 2^r - 1 from its Taylor series in
// double-double. With the table entry T = Th + Tl + Trest (triple-double),
// 2^x / 2^e = Th + (Tl + Trest + T q): the correction is known to about 2^-110
// of the result, and the sum is rounded once (RoundSum3), so only a result
// within that distance of a midpoint between doubles could be misrounded.
#include <limits>

#include "math/dd_constants.h"
#include "math/double_double.h"
#include "math/math_fns.h"
#include "math/numeric.h"

namespace mk {
namespace {

using namespace dd;

// v * 2^e for a result that is normal or overflows; exact unless it overflows.
double ScaleNormal(double v, int32_t e) {
    if (e > 1000) return v * PowerOfTwo(e - 100) * PowerOfTwo(100);
    if (e < -1000) return v * PowerOfTwo(e + 100) * PowerOfTwo(-100);
    return v * PowerOfTwo(e);
}

}  // namespace

double Pow2(double x) {
    if (x != x) return x + x;  // NaN stays NaN
    if (x >= 1024.0) return std::numeric_limits<double>::infinity();  // 2^1024 overflows
    if (x <= -1075.0) return 0.0;  // below half the least subnormal (a tie at -1075 goes to 0)

    // k = x * 256 rounded to an integer (x * 256 is exact); r = x - k/256 is
    // exact: either x is a multiple of 1/256 or its ulp divides 1/256.
    constexpr double kShifter = 6755399441055744.0;  // 1.5 * 2^52
    const double kReal = (x * 256.0 + kShifter) - kShifter;
    const double r = x - kReal * 0.00390625;
    const int32_t k = TruncToInt32(kReal);
    const int32_t j = static_cast<int32_t>(static_cast<uint32_t>(k) & 255u);
    const int32_t e = (k - j) / 256;

    // q = 2^r - 1 = sum over i >= 1 of (r ln 2)^i / i! (|r ln 2| <= 2^-9.5; the
    // first term left out is below 2^-116). Terms from i = 5 on are below
    // 2^-54 and need no more than double; below that each Horner step adds a
    // term far larger than the rest, so no cancellation.
    double tail = ddconst::kExp2Poly[ddconst::kExp2Degree].hi;
    for (int i = ddconst::kExp2Degree - 1; i >= 5; --i) tail = tail * r + ddconst::kExp2Poly[i].hi;
    DD p{tail, 0.0};
    for (int i = 4; i >= 1; --i) p = AddDominant(ddconst::kExp2Poly[i], MulDouble(p, r));
    const DD q = MulDouble(p, r);
    const DD& t = ddconst::kExp2Table[j];
    // 2^x / 2^e - Th. Both parts are below 2^-8, so even with cancellation
    // the error of the one-TwoSum addition stays below 2^-114.
    const DD correction = AddDominant(Mul(t, q), DD{t.lo, ddconst::kExp2TableRest[j]});

    if (e >= -1020) return ScaleNormal(RoundSum3(t.hi, correction.hi, correction.lo), e);

    // The result may be subnormal: round on the subnormal grid. Scaled by
    // 2^1000, the grid below C = 2^-22 is the one of [C, 2C), so adding C
    // rounds to it, and subtracting C again is exact.
    const double scale = PowerOfTwo(e + 1000);
    const double h = t.hi * scale;
    const double b = correction.hi * scale;
    const double c = correction.lo * scale;
    constexpr double kC = 1.0 / 4194304.0;  // 2^-22
    const double normal = RoundSum3(h, b, c);
    // A result rounded to 2^-1022 or above is the same on either grid.
    if (normal >= kC) return normal * PowerOfTwo(-1000);
    const DD s = TwoSum(kC, h);
    const DD u = TwoSum(s.lo, b);
    const double rounded = RoundSum3(s.hi, u.hi, u.lo + c);
    return (rounded - kC) * PowerOfTwo(-1000);
}

}  // namespace mk
