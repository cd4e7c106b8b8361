// Measurement build only: Pow2, LogE and Sine as the platform's libm gives
// them (std::pow(2, x), std::log, std::sin, as the library once called
// them), recording every argument. At exit it prints, for each function,
// how many calls and distinct arguments the run made, on how many the libm
// result differs from the library's own function, and which of the two MPFR
// says is correctly rounded. Linked with the golden generator, the run's
// outputs can then be compared with those of the library's own functions.
#include <cmath>
#include <cstdio>
#include <map>

#include "math/math_fns.h"
#include "mpfr_reference.h"

// The library's own functions, compiled into this program under other names.
namespace mk {
double OwnPow2(double);
double OwnLogE(double);
double OwnSine(double);
}  // namespace mk

namespace {

struct Recorder {
    const char* name;
    double (*own)(double);
    double (mktest::MpfrDouble::*reference)(double);
    unsigned long long calls = 0;
    std::map<unsigned long long, unsigned long long> arguments;  // bits -> calls

    ~Recorder() {
        mktest::MpfrDouble mpfr;
        unsigned long long differ = 0, differCalls = 0, libmWrong = 0, ownWrong = 0;
        double worstExample = 0.0;
        for (const auto& entry : arguments) {
            const double x = mktest::DoubleOf(entry.first);
            const double libm = Libm(x);
            const double mine = own(x);
            if (mktest::SameDouble(libm, mine)) continue;
            ++differ;
            differCalls += entry.second;
            const double exact = (mpfr.*reference)(x);
            if (mktest::SameDouble(mine, exact)) {
                ++libmWrong;
                if (libmWrong == 1) worstExample = x;
            } else {
                ++ownWrong;
                std::fprintf(stderr, "  OWN %s MISROUNDED at %a\n", name, x);
            }
        }
        std::fprintf(stderr,
                     "%s: %llu calls, %llu distinct arguments; libm and own differ on %llu arguments "
                     "(%llu calls): libm misrounded %llu, own misrounded %llu",
                     name, calls, static_cast<unsigned long long>(arguments.size()), differ, differCalls, libmWrong,
                     ownWrong);
        if (libmWrong) std::fprintf(stderr, "; e.g. x = %a", worstExample);
        std::fprintf(stderr, "\n");
    }
    double Libm(double x) const {
        if (own == mk::OwnPow2) return std::pow(2.0, x);
        if (own == mk::OwnLogE) return std::log(x);
        return std::sin(x);
    }
    double Call(double x) {
        ++calls;
        ++arguments[mktest::BitsOf(x)];
        return Libm(x);
    }
};

Recorder pow2Recorder{"Pow2", mk::OwnPow2, &mktest::MpfrDouble::Exp2};
Recorder logRecorder{"LogE", mk::OwnLogE, &mktest::MpfrDouble::Log};
Recorder sineRecorder{"Sine", mk::OwnSine, &mktest::MpfrDouble::Sin};

}  // namespace

namespace mk {
double Pow2(double exponent) { return pow2Recorder.Call(exponent); }
double LogE(double x) { return logRecorder.Call(x); }
double Sine(double radians) { return sineRecorder.Call(radians); }
}  // namespace mk
