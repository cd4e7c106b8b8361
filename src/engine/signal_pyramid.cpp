// The signal pyramid: level 0 is the mono signal (borrowed), each level j of
// 1..7 halves the rate of level j - 1 by averaging sample pairs. Levels 1..7
// are zero-filled buffers owned by the call's Analysis.
#include "engine.h"

namespace mk {

void HalveLevel(const int16_t* src, int32_t srcLength, int16_t* dst) {
    const int32_t dstLength = srcLength / 2;  // an odd last sample is dropped
    for (int32_t k = 0; k < dstLength; ++k) {
        // Signed division truncates toward zero: (-3 + 0) / 2 is -1.
        dst[k] = static_cast<int16_t>((src[2 * k] + src[2 * k + 1]) / 2);
    }
}

bool BuildPyramid(Analysis& a, const int16_t* mono) {
    const int32_t sampleRate = a.param->sampleRate;
    a.levels[0] = PyramidLevel{mono, a.param->sampleCount, static_cast<double>(sampleRate)};
    for (int j = 1; j < kPyramidLevels; ++j) {
        const PyramidLevel& below = a.levels[j - 1];
        const int32_t length = below.length / 2;
        if (!AllocBuffer(a.levelStore[j], static_cast<size_t>(length))) return false;
        HalveLevel(below.samples, below.length, a.levelStore[j].get());
        // The rate stays real: sampleRate / 2^j, never rounded.
        a.levels[j] = PyramidLevel{a.levelStore[j].get(), length,
                                   static_cast<double>(sampleRate) / static_cast<double>(1 << j)};
    }
    return true;
}

}  // namespace mk
