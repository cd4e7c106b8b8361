// Spectral pitch refinement: five probes around the pitch in steps of 25, 5
// and 1 cents, all on the pyramid level chosen once for the starting pitch.
#include "engine/engine.h"
#include "engine/formulas.h"

namespace mk {

int32_t RefinePitchSpectral(const Analysis& a, int32_t frame, int32_t c0) {
    const int32_t level = ChooseLevel(a.param->sampleRate, CentToFreq(a.refFreq, c0));
    const ProbeSite site = SiteForLevel(a, level, FrameCentre(*a.param, frame));

    int32_t c = c0;
    for (int32_t step = kSpectralSearchFirstStep; step > 0; step /= kSpectralSearchStepDivisor) {
        double amplitudes[kSearchCandidates];
        for (int32_t index = 0; index < kSearchCandidates; ++index) {
            const int32_t candidate = SearchCandidate(c, step, index);
            amplitudes[index] = ProbeMagnitude(a.sineTable, site, CentToFreq(a.refFreq, candidate));
        }
        c = SearchCandidate(c, step, StrongestCandidate(amplitudes));
    }
    return c;
}

}  // namespace mk
