// Spectral pitch refinement: five probes around the pitch in steps of 25, 5
// and 1 cents, all on the pyramid level chosen once for the starting pitch.
#include "engine/engine.h"
#include "math/numeric.h"

namespace mk {

int32_t RefinePitchSpectral(const Analysis& a, int32_t frame, int32_t c0) {
    const int32_t level = ChooseLevel(a.param->sampleRate, CentToFreq(a.refFreq, c0));
    const ProbeSite site = SiteForLevel(a, level, FrameCentre(*a.param, frame));

    int32_t c = c0;
    for (int32_t step = 25; step > 0; step /= 5) {
        double best = 0.0;
        int32_t bestIndex = 2;  // no amplitude above 0 leaves c where it is
        for (int32_t index = 0; index < 5; ++index) {
            const int32_t candidate = WrapAdd32(WrapSub32(c, 2 * step), index * step);
            const double amplitude = ProbeMagnitude(a.sineTable, site, CentToFreq(a.refFreq, candidate));
            if (amplitude > best) {  // strictly: the lowest of equal candidates wins
                best = amplitude;
                bestIndex = index;
            }
        }
        c = WrapAdd32(c, step * (bestIndex - 2));
    }
    return c;
}

}  // namespace mk
