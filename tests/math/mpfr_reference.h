// Correctly rounded reference values from MPFR, with the exponent range of
// IEEE double so that overflow, subnormals and underflow round as a double
// would. Test-only: the library never links MPFR.
#pragma once

#include <mpfr.h>

#include <cstdint>
#include <cstring>

namespace mktest {

// One MPFR evaluation context per thread (the exponent range is global).
class MpfrDouble {
public:
    MpfrDouble() {
        mpfr_set_emin(-1073);  // 2^-1074 = 0.5 * 2^-1073, the least subnormal
        mpfr_set_emax(1024);
        mpfr_init2(in_, 53);
        mpfr_init2(out_, 53);
    }
    ~MpfrDouble() {
        mpfr_clear(in_);
        mpfr_clear(out_);
    }
    MpfrDouble(const MpfrDouble&) = delete;
    MpfrDouble& operator=(const MpfrDouble&) = delete;

    double Exp2(double x) { return Apply(mpfr_exp2, x); }
    double Log(double x) { return Apply(mpfr_log, x); }
    double Sin(double x) { return Apply(mpfr_sin, x); }

private:
    double Apply(int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t), double x) {
        mpfr_set_d(in_, x, MPFR_RNDN);  // exact: 53 bits
        int inexact = f(out_, in_, MPFR_RNDN);
        inexact = mpfr_subnormalize(out_, inexact, MPFR_RNDN);
        return mpfr_get_d(out_, MPFR_RNDN);
    }
    mpfr_t in_, out_;
};

inline uint64_t BitsOf(double x) {
    uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

inline double DoubleOf(uint64_t u) {
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

// Same double, bit for bit (+0 and -0 differ); every NaN counts as the same.
inline bool SameDouble(double a, double b) {
    if (a != a && b != b) return true;
    return BitsOf(a) == BitsOf(b);
}

}  // namespace mktest
