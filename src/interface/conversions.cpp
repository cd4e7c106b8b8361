// Conversions between frequencies in Hz, cent values and note numbers.
// Stateless; the frequency-to-unit results round by +0.5 and truncation. An
// underflowed power of two times an infinite reference is x86's NaN on
// every CPU (MulX86Nan).
#include "math/math_fns.h"
#include "math/numeric.h"
#include "morvik.h"

namespace {

// ln 2 rounded to single precision: the conversions divide by this value,
// not by the double-precision ln 2 (18900.49998 rounds to 18900, not 18901).
constexpr double kLn2Single = 0.693147182464599609375;

double Reference(double refFreq) { return refFreq == 0.0 ? 440.0 : refFreq; }

}  // namespace

extern "C" {

MK_API double MK_CALL MK_Cent2Freq(int32_t cent, double refFreq) {
    return mk::MulX86Nan(mk::Pow2(static_cast<double>(mk::WrapSub32(cent, 6900)) / 1200.0), Reference(refFreq));
}

MK_API double MK_CALL MK_Nnum2Freq(int32_t nnum, double refFreq) {
    return mk::MulX86Nan(mk::Pow2(static_cast<double>(mk::WrapSub32(nnum, 69)) / 12.0), Reference(refFreq));
}

MK_API int32_t MK_CALL MK_Freq2Cent(double freq, double refFreq) {
    // The product with 1200 is formed before the division; +0.5 then
    // truncation toward zero, so negative results move toward zero.
    return mk::TruncToInt32(mk::LogE(freq / Reference(refFreq)) * 1200.0 / kLn2Single + 6900.0 + 0.5);
}

MK_API int32_t MK_CALL MK_Freq2Nnum(double freq, double refFreq) {
    return mk::TruncToInt32(mk::LogE(freq / Reference(refFreq)) * 12.0 / kLn2Single + 69.0 + 0.5);
}

}  // extern "C"
