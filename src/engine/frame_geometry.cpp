// Where a frame is and which pyramid level a frequency is measured on: frame
// centres, the level choice, the probe's inputs on that level, and the
// frequency of a cent value.
#include "engine/engine.h"
#include "math/math_fns.h"
#include "math/numeric.h"

namespace mk {

int32_t FrameCentre(const MK_WaveParamEx& param, int32_t frame) {
    // Signed 32-bit arithmetic as the record defines it: wraps, never traps.
    return WrapAdd32(WrapMul32(frame, param.frameStep), param.frameStart);
}

int32_t ChooseLevel(int32_t sampleRate, double freqHz) {
    // First level whose integer rate, read as a real, is below 20 x f: 10 to 20
    // samples per period on the chosen level. The shift is arithmetic.
    const double twentyF = 20.0 * freqHz;
    for (int32_t j = 0; j < kPyramidLevels - 1; ++j) {
        if (static_cast<double>(sampleRate >> j) < twentyF) return j;
    }
    return kPyramidLevels - 1;
}

ProbeSite SiteForLevel(const Analysis& a, int32_t level, int32_t centre) {
    const PyramidLevel& l = a.levels[level];
    // Division truncating toward zero, not an arithmetic shift: -1 stays 0.
    // Relative to the part of the level held (first is 0 for a whole level;
    // for a part, |centre / 2^level| and first are at most 2^30).
    return ProbeSite{l.samples, l.length, LevelCentre(l, level, centre), l.rateHz};
}

double CentToFreq(double refFreq, int32_t cent) {
    // c - 6900 is an integer subtraction before the real division.
    return refFreq * Pow2(static_cast<double>(WrapSub32(cent, 6900)) / 1200.0);
}

}  // namespace mk
