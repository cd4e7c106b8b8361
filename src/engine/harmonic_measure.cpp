// Harmonic sum: the probe amplitudes of the first eight multiples of the
// pitch, each on its own pyramid level, added and limited to 0..65535.
#include "engine/engine.h"
#include "math/numeric.h"

namespace mk {

int32_t MeasureHarmonicSum(const Analysis& a, int32_t frame, int32_t cent) {
    const double f0 = CentToFreq(a.refFreq, cent);
    const int32_t centre = FrameCentre(*a.param, frame);
    double sum = 0.0;
    // No skipping above half the rate and no pi/2 scaling, unlike the spectrum.
    for (int32_t h = 1; h <= 8; ++h) sum = sum + ProbeAt(a, centre, h * f0);
    return TruncSaturate16(sum);
}

}  // namespace mk
