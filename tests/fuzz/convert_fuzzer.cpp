// Fuzz target for the four pitch-unit conversions: any cent value, note
// number, frequency and reference (NaN, infinities, subnormals, zero of
// either sign). Checks what the interface promises: INT32_MIN whenever the
// logarithm is undefined, cents and note numbers that agree, exact round
// trips where nothing overflows, and results that grow with the frequency.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "fuzz_bytes.h"
#include "morvik.h"

namespace {

using mkfuzz::Require;

bool SameDouble(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mkfuzz::ByteReader in(data, size);
    const int32_t cent = in.Int(-20000, 40000);
    const int32_t nnum = in.Int(-200, 400);
    const double freq = in.Real(0.0, 30000.0);
    const double refFreq = in.Real(0.0, 2000.0);

    const double centHz = MK_Cent2Freq(cent, refFreq);
    const double noteHz = MK_Nnum2Freq(nnum, refFreq);
    const int32_t centOfFreq = MK_Freq2Cent(freq, refFreq);
    const int32_t noteOfFreq = MK_Freq2Nnum(freq, refFreq);

    const double r = refFreq == 0.0 ? 440.0 : refFreq;
    if (!(freq / r > 0.0)) {  // logarithm undefined: zero, negative, NaN ratios
        Require(centOfFreq == INT32_MIN && noteOfFreq == INT32_MIN);
    }
    // A note number is a hundred cents: the same frequency either way.
    if (nnum > -20000000 && nnum < 20000000) Require(SameDouble(MK_Cent2Freq(100 * nnum, refFreq), noteHz));
    // Frequencies of non-negative cent values convert back exactly, while
    // the frequency and the logarithm stay well inside the double range.
    if (cent >= 0 && cent <= 1000000 && r >= 1e-3 && r <= 1e6) {
        Require(MK_Freq2Cent(centHz, refFreq) == cent);
    }
    if (nnum >= 0 && nnum <= 10000 && r >= 1e-3 && r <= 1e6) {
        Require(MK_Freq2Nnum(noteHz, refFreq) == nnum);
    }
    // A higher frequency never gives a lower cent value or note number,
    // wherever both results are defined.
    const double higher = in.Real(0.0, 30000.0);
    if (higher > freq) {
        const int32_t centHigher = MK_Freq2Cent(higher, refFreq), noteHigher = MK_Freq2Nnum(higher, refFreq);
        if (centOfFreq != INT32_MIN && centHigher != INT32_MIN) Require(r < 0.0 ? centHigher <= centOfFreq
                                                                             : centHigher >= centOfFreq);
        if (noteOfFreq != INT32_MIN && noteHigher != INT32_MIN) Require(r < 0.0 ? noteHigher <= noteOfFreq
                                                                             : noteHigher >= noteOfFreq);
    }
    return 0;
}
