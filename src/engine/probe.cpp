// The single-frequency amplitude probe: a Fourier sum at one frequency over
// 23.76 periods, under a trapezoid window (quarter rise, half flat, quarter
// fall), reading sine and cosine from the call's sine table. Owns nothing.
#include <cmath>

#include "engine/engine.h"
#include "math/numeric.h"

namespace mk {

double ProbeMagnitude(const double* sineTable, const ProbeSite& site, double freqHz) {
    const int16_t* x = site.samples;
    const double rate = site.rateHz;
    // 23.76 periods of f, rounded by +0.5 and truncation.
    int64_t windowLength = TruncToInt32(23.76 * rate / freqHz + 0.5);
    // Window start truncates toward zero; it is raised to 0 (the window is
    // shifted, not shortened) and its length clipped at the level's end. The
    // bound is 64-bit so that start + length cannot wrap.
    int64_t start = static_cast<int64_t>(site.centre) - windowLength / 2;
    if (start < 0) start = 0;
    if (start + windowLength > site.length) windowLength = site.length - start;
    // Fewer than four samples leave the weight step 1 / (L / 4) undefined.
    if (windowLength < 4) return 0.0;

    const int32_t L = static_cast<int32_t>(windowLength);
    const double phaseStep = freqHz / rate * 1024.0;
    const int64_t riseEnd = start + TruncToInt32(0.25 * L + 0.5);
    const int64_t flatEnd = start + TruncToInt32(3.0 * L * 0.25 + 0.5);
    const int64_t end = start + L;
    const double weightStep = 1.0 / static_cast<double>(L / 4);  // integer L / 4

    double weight = 0.0, phase = 0.0, cosSum = 0.0, sinSum = 0.0;
    // The table index wraps; the phase itself grows without wrapping.
    auto accumulate = [&](int64_t i, double w) {
        const uint32_t k = static_cast<uint32_t>(TruncToInt32(phase));
        const double xw = static_cast<double>(x[i]) * w;
        cosSum = cosSum + xw * sineTable[(k + 256u) & 1023u];
        sinSum = sinSum + xw * sineTable[k & 1023u];
        phase = phase + phaseStep;
    };
    for (int64_t i = start; i < riseEnd; ++i) {
        weight = weight + weightStep;  // the first sample already weighs one step
        accumulate(i, weight);
    }
    for (int64_t i = riseEnd; i < flatEnd; ++i) accumulate(i, 1.0);
    for (int64_t i = flatEnd; i < end; ++i) {
        weight = weight - weightStep;  // falls from where the rise ended
        accumulate(i, weight);
    }
    return 2.0 * std::sqrt(cosSum * cosSum + sinSum * sinSum) / L * 4.0 / 3.0;
}

double ProbeAt(const Analysis& a, int32_t centre, double freqHz) {
    const int32_t level = ChooseLevel(a.param->sampleRate, freqHz);
    return ProbeMagnitude(a.sineTable, SiteForLevel(a, level, centre), freqHz);
}

}  // namespace mk
