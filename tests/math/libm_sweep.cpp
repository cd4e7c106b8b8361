// Measurement, not a test: the platform libm's 2^x (as pow(2, x)), ln x and
// sin x against the library's own functions over the argument sets the
// library uses, with MPFR deciding every disagreement. Prints one line per
// set: arguments, disagreements, and whose result was misrounded.
#include <cmath>
#include <cstdio>
#include <random>

#include "engine/engine.h"
#include "math/math_fns.h"
#include "mpfr_reference.h"

namespace {

// Runs the platform's functions and the library's own side by side over generated arguments and
// tallies the disagreements. Each Sweep in main collects one argument set through Add and prints
// its line from the destructor, so the braces around a set decide when its line appears. MPFR is
// consulted only where the two results differ, so an argument both misround alike counts as
// agreement. The exit code is 0 whatever the counts.
struct Sweep {
    const char* name;
    unsigned long long count = 0, differ = 0, libmWrong = 0, ownWrong = 0;
    void Add(double x, double libm, double own, double (mktest::MpfrDouble::*ref)(double), mktest::MpfrDouble& m) {
        ++count;
        if (mktest::SameDouble(libm, own)) return;
        ++differ;
        const double exact = (m.*ref)(x);
        // When both results differ from MPFR's, the argument goes to ownWrong, so libmWrong +
        // ownWrong equals differ.
        if (mktest::SameDouble(own, exact)) ++libmWrong;
        else ++ownWrong;
    }
    ~Sweep() {
        std::printf("%-44s %10llu arguments, differ on %7llu (%.4f%%): libm misrounded %llu, own %llu\n", name, count,
                    differ, count ? 100.0 * differ / count : 0.0, libmWrong, ownWrong);
    }
};

}  // namespace

int main() {
    mktest::MpfrDouble m;
    using M = mktest::MpfrDouble;
    {
        Sweep s{"Pow2: conversions, every (int)/1200"};
        // The quotients run from about -1075.83 to 1024.17, just past the points where 2^x rounds
        // to zero or overflows.
        for (int32_t n = -1291000; n <= 1229000; ++n) {
            const double x = n / 1200.0;
            s.Add(x, std::pow(2.0, x), mk::Pow2(x), &M::Exp2, m);
        }
    }
    {
        // What a host sees: the Hz value MK_Cent2Freq returns for reference 440.
        unsigned long long changed = 0;
        for (int32_t n = -1291000; n <= 1229000; ++n) {
            const double x = n / 1200.0;
            // Compared after the product is rounded, since multiplying by 440 can hide a last-bit
            // difference in 2^x.
            changed += !mktest::SameDouble(std::pow(2.0, x) * 440.0, mk::Pow2(x) * 440.0);
        }
        // 2520001 is 1291000 + 1229000 + 1, the length of the loop above; change them together.
        std::printf("%-44s %10d cents, libm would change %llu results\n", "MK_Cent2Freq(c, 440) outputs", 2520001, changed);
    }
    {
        Sweep s{"Pow2: conversions, every (int)/12"};
        for (int32_t n = -12910; n <= 12290; ++n) {
            const double x = n / 12.0;
            s.Add(x, std::pow(2.0, x), mk::Pow2(x), &M::Exp2, m);
        }
    }
    {
        Sweep s{"Pow2: spectrum bins, B 1..20, notes -300..300"};
        for (int32_t bins = 1; bins <= 20; ++bins)
            for (int32_t lowest = -300; lowest <= 300; lowest += 6)
                for (int32_t k = -(bins / 2); k < 160 * bins; ++k) {
                    const double x = (static_cast<double>(k) / bins + lowest - 69.0) / 12.0;
                    s.Add(x, std::pow(2.0, x), mk::Pow2(x), &M::Exp2, m);
                }
    }
    // One generator with a fixed seed feeds the blocks below in turn, so reordering them or
    // changing a count alters the later arguments.
    std::mt19937_64 rng(12345);
    {
        Sweep s{"LogE: ratios f/ref, uniform in 2^-12..2^12"};
        for (int i = 0; i < 1000000; ++i) {
            const double x = std::ldexp(1.0 + static_cast<double>(rng() >> 12) * 0x1p-52, static_cast<int>(rng() % 24) - 12);
            s.Add(x, std::log(x), mk::LogE(x), &M::Log, m);
        }
    }
    {
        Sweep s{"LogE: every positive double pattern, random"};
        for (int i = 0; i < 1000000; ++i) {
            // Adding 1 skips the pattern of zero: the range starts at the least subnormal and ends
            // at the pattern of infinity.
            const double x = mktest::DoubleOf(rng() % 0x7FF0000000000000ull + 1);
            s.Add(x, std::log(x), mk::LogE(x), &M::Log, m);
        }
    }
    {
        Sweep s{"Sine: uniform in [0, pi/2]"};
        for (int i = 0; i < 1000000; ++i) {
            const double x = 1.5707963267948966 * (static_cast<double>(rng() >> 11) * 0x1p-53);
            s.Add(x, std::sin(x), mk::Sine(x), &M::Sin, m);
        }
    }
    {
        Sweep s{"Sine: the 257 accumulated table angles"};
        double angle = 0.0;
        // The angle is a running sum, so it carries the accumulated rounding; k times the step
        // could give different doubles.
        for (int k = 0; k <= 256; ++k, angle += 0.006135923151542565) s.Add(angle, std::sin(angle), mk::Sine(angle), &M::Sin, m);
    }
    return 0;
}
