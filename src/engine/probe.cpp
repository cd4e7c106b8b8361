// The single-frequency amplitude probe: a Fourier sum at one frequency over
// 23.76 periods, under a trapezoid window (quarter rise, half flat, quarter
// fall), reading sine and cosine from the call's sine table. Owns nothing.
#include "engine/engine.h"
#include "engine/formulas.h"

namespace mk {

double ProbeMagnitude(const double* sineTable, const ProbeSite& site, double freqHz) {
    const ProbeWindow window = PlaceProbeWindow(site, freqHz);
    if (window.length == 0) return 0.0;
    const int32_t L = window.length;
    const int16_t* x = site.samples + window.start;
    const double phaseStep = PhaseStep(freqHz, site.rateHz);
    double phase = 0.0, cosSum = 0.0, sinSum = 0.0;
    WalkTrapezoid(L, RiseEnd(L), FlatEnd(L), [&](int32_t n, double w) {
        const uint32_t k = PhaseIndex(phase);
        const double xw = static_cast<double>(x[n]) * w;
        cosSum = cosSum + xw * sineTable[CosineIndex(k)];
        sinSum = sinSum + xw * sineTable[k];
        phase = phase + phaseStep;
    });
    return ProbeAmplitude(cosSum, sinSum, L);
}

double ProbeAt(const Analysis& a, int32_t centre, double freqHz) {
    const int32_t level = ChooseLevel(a.param->sampleRate, freqHz);
    return ProbeMagnitude(a.sineTable, SiteForLevel(a, level, centre), freqHz);
}

}  // namespace mk
