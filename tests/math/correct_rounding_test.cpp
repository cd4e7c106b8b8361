// The library's own 2^x, ln x and sin x against MPFR: every argument the
// conversions can pass to 2^x, the spectrum's bin exponents, millions of
// random arguments across the ranges the analysis uses and the whole double
// range, hard cases found by search or built near the fixed points, and the
// special values. No mismatch is allowed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "engine/engine.h"
#include "hard_cases.inc"
#include "math/math_fns.h"
#include "mpfr_reference.h"

namespace {

using mktest::BitsOf;
using mktest::DoubleOf;
using mktest::MpfrDouble;
using mktest::SameDouble;

// Counts mismatches and reports the first few.
struct MismatchLog {
    const char* what;
    int64_t checked = 0;
    int64_t mismatches = 0;

    void Check(double x, double got, double expected) {
        ++checked;
        if (SameDouble(got, expected)) return;
        if (++mismatches <= 10) {
            ADD_FAILURE() << what << "(" << std::hexfloat << x << ") = " << got << ", correctly rounded "
                          << expected << std::defaultfloat;
        }
    }
    ~MismatchLog() {
        EXPECT_EQ(mismatches, 0) << what << ": " << mismatches << " of " << checked << " arguments misrounded";
    }
};

// Uniform double in [lo, hi) from 53 random bits.
double Uniform(std::mt19937_64& rng, double lo, double hi) {
    return lo + (hi - lo) * (static_cast<double>(rng() >> 11) * 0x1p-53);
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kLeastSubnormal = 4.9406564584124654e-324;

TEST(Pow2, SpecialValuesAndRangeEnds) {
    MpfrDouble ref;
    MismatchLog log{"Pow2"};
    const double cases[] = {
        0.0, -0.0, 1.0, -1.0, 0.5, 1023.0, 1023.9999999999999, 1024.0, 1e300, kInf, -kInf, kNaN,
        -1022.0, -1022.5, -1073.0, -1074.0, -1074.5, -1074.9999999999998, -1075.0, -1075.0000000000002,
        -1100.0, -1e300, kLeastSubnormal, -kLeastSubnormal, 1e-300, 0x1p-60, -0x1p-60,
        1.0 / 64, 1.0 / 128, -1.0 / 128, 0x1.fffffffffffffp-8, 1021.5, -1021.5, -1020.0078125,
    };
    for (double x : cases) log.Check(x, mk::Pow2(x), ref.Exp2(x));
    EXPECT_EQ(mk::Pow2(1024.0), kInf);
    EXPECT_EQ(mk::Pow2(-1075.0), 0.0) << "2^-1075 is the tie between 0 and the least subnormal";
    EXPECT_EQ(mk::Pow2(-1074.9), kLeastSubnormal);
    EXPECT_EQ(mk::Pow2(0.0), 1.0);
    for (int n = -1074; n <= 1023; ++n) EXPECT_EQ(mk::Pow2(n), std::ldexp(1.0, n)) << n;
}

// Cent and note conversions pass (integer) / 1200 and (integer) / 12. Every
// integer whose quotient is neither a sure overflow nor a sure underflow.
TEST(Pow2, EveryConversionExponent) {
    MpfrDouble ref;
    MismatchLog log{"Pow2"};
    for (int32_t n = -1291000; n <= 1229000; ++n) {
        const double x = static_cast<double>(n) / 1200.0;
        log.Check(x, mk::Pow2(x), ref.Exp2(x));
    }
    for (int32_t n = -12910; n <= 12290; ++n) {
        const double x = static_cast<double>(n) / 12.0;
        log.Check(x, mk::Pow2(x), ref.Exp2(x));
    }
}

// The spectrum's bin exponents: (k / B + lowestNote - 69) / 12 evaluated as
// the spectrum does, for every bin count and a wide band of grids.
TEST(Pow2, SpectrumBinExponents) {
    MpfrDouble ref;
    MismatchLog log{"Pow2"};
    for (int32_t bins = 1; bins <= 20; ++bins) {
        for (int32_t lowest = -300; lowest <= 300; lowest += 6) {
            for (int32_t k = -(bins / 2); k < 160 * bins; ++k) {
                const double semitones = static_cast<double>(k) / bins + lowest - 69.0;
                const double x = semitones / 12.0;
                log.Check(x, mk::Pow2(x), ref.Exp2(x));
            }
        }
    }
}

TEST(Pow2, RandomArguments) {
    MpfrDouble ref;
    MismatchLog log{"Pow2"};
    std::mt19937_64 rng(0x6d6f7276696b3201ull);
    struct Range { double lo, hi; int count; };
    const Range ranges[] = {
        {-1.0, 1.0, 300000},          // one octave either way
        {-1.0 / 128, 1.0 / 128, 200000},  // the series alone
        {-20.0, 20.0, 300000},        // audio frequencies over any reference
        {-1100.0, 1100.0, 300000},    // the whole finite range, overflow and underflow included
        {-1075.0, -1021.0, 200000},   // subnormal results
        {1020.0, 1024.0, 50000},      // near overflow
    };
    for (const auto& r : ranges) {
        for (int i = 0; i < r.count; ++i) {
            const double x = Uniform(rng, r.lo, r.hi);
            log.Check(x, mk::Pow2(x), ref.Exp2(x));
        }
    }
    // Tiny arguments of every magnitude, both signs.
    for (int i = 0; i < 100000; ++i) {
        const double x = DoubleOf((rng() & 0x800FFFFFFFFFFFFFull) | ((rng() % 1000 + 23) << 52));
        log.Check(x, mk::Pow2(x), ref.Exp2(x));
    }
}

TEST(LogE, SpecialValues) {
    MpfrDouble ref;
    MismatchLog log{"LogE"};
    const double cases[] = {
        1.0, 2.0, 0.5, 0.0, -0.0, -1.0, -kInf, kInf, kNaN, kLeastSubnormal, 2.2250738585072014e-308,
        2.2250738585072009e-308, 1.7976931348623157e308, 1.0000000000000002, 0.99999999999999989,
        1.4142135623730951, 1.4142135623730949, 0.70710678118654746, 440.0, 880.0, 1e-300, 1e300,
        2.718281828459045, 2.7182818284590455,
    };
    for (double x : cases) log.Check(x, mk::LogE(x), ref.Log(x));
    EXPECT_EQ(mk::LogE(0.0), -kInf);
    EXPECT_EQ(mk::LogE(-0.0), -kInf);
    EXPECT_TRUE(std::isnan(mk::LogE(-1e-300)));
    EXPECT_EQ(BitsOf(mk::LogE(1.0)), BitsOf(0.0)) << "ln 1 is +0";
}

TEST(LogE, RandomArguments) {
    MpfrDouble ref;
    MismatchLog log{"LogE"};
    std::mt19937_64 rng(0x6d6f7276696b3202ull);
    // Every positive finite double with equal weight per bit pattern:
    // subnormals and every binade.
    for (int i = 0; i < 600000; ++i) {
        const double x = DoubleOf(rng() % 0x7FF0000000000000ull + 1);
        log.Check(x, mk::LogE(x), ref.Log(x));
    }
    // Frequency ratios the conversions see, and arguments near 1 where ln x
    // is tiny, table centres and the sqrt(2) split.
    for (int i = 0; i < 400000; ++i) {
        const double x = Uniform(rng, 0.001, 1000.0);
        log.Check(x, mk::LogE(x), ref.Log(x));
    }
    for (int i = 0; i < 400000; ++i) {
        const double x = Uniform(rng, 0.5, 2.0);
        log.Check(x, mk::LogE(x), ref.Log(x));
    }
    for (int i = 0; i < 200000; ++i) {
        const double x = 1.0 + Uniform(rng, -0x1p-10, 0x1p-10);
        log.Check(x, mk::LogE(x), ref.Log(x));
    }
    // Neighbours of 1 by a few ulps, and of the table centres 1 + j/128.
    for (int64_t d = -3000; d <= 3000; ++d) {
        const double x = DoubleOf(BitsOf(1.0) + d);
        log.Check(x, mk::LogE(x), ref.Log(x));
    }
    for (int j = -64; j <= 128; ++j) {
        const double c = 1.0 + j / 128.0;
        for (int d = -50; d <= 50; ++d) {
            const double x = DoubleOf(BitsOf(c) + d);
            log.Check(x, mk::LogE(x), ref.Log(x));
        }
    }
    // Frequencies the conversions produce from cents, read back.
    for (int32_t cent = -20000; cent <= 40000; ++cent) {
        const double ratio = mk::Pow2(static_cast<double>(cent - 6900) / 1200.0);
        log.Check(ratio, mk::LogE(ratio), ref.Log(ratio));
    }
}

TEST(Sine, SpecialValuesAndRangeEnds) {
    MpfrDouble ref;
    MismatchLog log{"Sine"};
    const double cases[] = {
        0.0, -0.0, kLeastSubnormal, 1e-300, 0x1p-26, 0x1.fffffffffffffp-27, 0x1p-25, 0.7853981633974483,
        0.78539816339744839, 1.5707963267948966, 1.5707963267948968, 1.5707963267948963, 2.356194490192345,
        -1.5707963267948966, 1.0, -1.0, 0.5,
    };
    for (double x : cases) log.Check(x, mk::Sine(x), ref.Sin(x));
    EXPECT_TRUE(std::signbit(mk::Sine(-0.0)));
    EXPECT_TRUE(std::isnan(mk::Sine(2.4))) << "outside the supported range";
    EXPECT_TRUE(std::isnan(mk::Sine(kInf)));
    EXPECT_TRUE(std::isnan(mk::Sine(kNaN)));
}

TEST(Sine, RandomArguments) {
    MpfrDouble ref;
    MismatchLog log{"Sine"};
    std::mt19937_64 rng(0x6d6f7276696b3203ull);
    for (int i = 0; i < 500000; ++i) {
        const double x = Uniform(rng, -2.356194490192345, 2.356194490192345);
        log.Check(x, mk::Sine(x), ref.Sin(x));
    }
    for (int i = 0; i < 200000; ++i) {
        const double x = Uniform(rng, 1.5, 1.6);  // near pi/2, where the table ends
        log.Check(x, mk::Sine(x), ref.Sin(x));
    }
    for (int i = 0; i < 100000; ++i) {  // small angles of every magnitude
        const double x = DoubleOf((rng() & 0x800FFFFFFFFFFFFFull) | ((rng() % 1022 + 1) << 52));
        if (x > -2.3 && x < 2.3) log.Check(x, mk::Sine(x), ref.Sin(x));
    }
}

// The hardest arguments a search found (find_hard_cases.cpp): among every
// conversion exponent, the spectrum's bin exponents and tens of millions of
// random arguments, those whose exact result lies closest to a midpoint.
TEST(HardCases, FoundBySearch) {
    MpfrDouble ref;
    MismatchLog log{"hard case"};
    for (double x : kPow2HardCases) log.Check(x, mk::Pow2(x), ref.Exp2(x));
    for (double x : kLogEHardCases) log.Check(x, mk::LogE(x), ref.Log(x));
    for (double x : kSineHardCases) log.Check(x, mk::Sine(x), ref.Sin(x));
}

// Families built to lie extremely close to midpoints: near the fixed points
// 2^0 = 1, ln 1 = 0 and sin x ~ x the exact results hug simple values.
// 2^x for x next to (2j+1) 2^-53 / ln 2 lands within about 2^-55 ulp of the
// midpoint 1 + (2j+1) 2^-53 (and below 1 likewise); ln(1 + k 2^-52) and
// ln(1 - k 2^-53) carry the same structure in their z^2 / 2 term; sin x near
// the x where x^3/6 is half an ulp of x.
TEST(HardCases, ConstructedNearFixedPoints) {
    MpfrDouble ref;
    MismatchLog log{"constructed hard case"};
    mpfr_t v;
    mpfr_init2(v, 200);
    for (int j = 0; j < 2000; ++j) {
        for (int side = 0; side < 2; ++side) {
            mpfr_const_log2(v, MPFR_RNDN);
            mpfr_ui_div(v, static_cast<unsigned long>(2 * j + 1), v, MPFR_RNDN);
            mpfr_mul_2si(v, v, side == 0 ? -53 : -54, MPFR_RNDN);
            const double centre = side == 0 ? mpfr_get_d(v, MPFR_RNDN) : -mpfr_get_d(v, MPFR_RNDN);
            for (int d = -2; d <= 2; ++d) {
                const double x = DoubleOf(BitsOf(centre) + d);
                log.Check(x, mk::Pow2(x), ref.Exp2(x));
            }
        }
    }
    mpfr_clear(v);
    for (int64_t k = 1; k <= 200000; ++k) {
        const double above = 1.0 + static_cast<double>(k) * 0x1p-52;
        const double below = 1.0 - static_cast<double>(k) * 0x1p-53;
        log.Check(above, mk::LogE(above), ref.Log(above));
        log.Check(below, mk::LogE(below), ref.Log(below));
    }
    for (int e = -28; e <= -22; ++e) {
        for (int i = 0; i < 60000; ++i) {
            const double x = std::ldexp(1.0 + i * 0x1p-16, e);
            log.Check(x, mk::Sine(x), ref.Sin(x));
        }
    }
}

// The sine table: 257 angles accumulated by repeated addition of the step,
// each entry the correctly rounded sine of its angle, then mirrored and negated.
TEST(Sine, TableEntriesAreCorrectlyRoundedSinesOfTheAccumulatedAngles) {
    MpfrDouble ref;
    double table[mk::kSineTableSize];
    mk::BuildSineTable(table);
    double angle = 0.0;
    for (int k = 0; k <= 256; ++k) {
        EXPECT_EQ(BitsOf(table[k]), BitsOf(ref.Sin(angle))) << "entry " << k << ", angle " << std::hexfloat << angle;
        angle += 0.006135923151542565;
    }
    EXPECT_EQ(BitsOf(table[512]), BitsOf(-0.0));
    EXPECT_EQ(table[256], 1.0) << "the 256th accumulated angle lies within the rounding of pi/2";
}

}  // namespace
