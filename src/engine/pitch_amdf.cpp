// Waveform pitch refinement: the full-rate signal compared with itself lagged
// by five periods of each candidate within +-5 cents; the smallest summed
// absolute difference wins. Reads level 0 only; owns nothing.
#include "engine/engine.h"
#include "engine/formulas.h"

namespace mk {

namespace {

// One candidate's sum of |t x[d+idx+k+1] + u x[d+idx+k] - 256 x[d+k]| over
// k = 0 .. g-1. Each term is 32-bit integer arithmetic (wrapping, so that
// absurd interpolation weights stay defined); the sum is a double.
double LagDifference(const int16_t* x, int64_t length, int64_t d, int64_t lag, int64_t g,
                     int32_t t, int32_t u) {
    // Terms whose three reads all lie outside the signal are |0| and add
    // nothing, so only k where the reference (d + k) or the lagged pair
    // (d + lag + k, d + lag + k + 1) meets the signal is visited, in
    // ascending order. The two ranges are walked separately when they do not
    // touch, which keeps absurd lags from costing more than 2 x length steps.
    const LagRanges ranges = VisitedLagRanges(d, lag, length);

    double sum = 0.0;
    int64_t next = 0;  // never revisit a k
    for (int r = 0; r < ranges.count; ++r) {
        int64_t kLo = ranges.lo[r] > next ? ranges.lo[r] : next;
        const int64_t kHi = ranges.hi[r] < g ? ranges.hi[r] : g;
        for (int64_t k = kLo; k < kHi; ++k) {
            const int32_t later = SampleOrSilence(x, length, d + lag + k + 1);
            const int32_t lagged = SampleOrSilence(x, length, d + lag + k);
            const int32_t reference = SampleOrSilence(x, length, d + k);
            const int32_t term = LagTerm(t, u, later, lagged, reference);
            // |term| as a double: exact (|INT32_MIN| = 2^31 included), and an
            // int32 conversion, which 32-bit x86 does in SSE2 (an int64 one
            // would go through the x87 unit).
            const double real = static_cast<double>(term);
            sum = sum + (term < 0 ? -real : real);
        }
        if (kHi > next) next = kHi;
    }
    return sum;
}

}  // namespace

LagRanges VisitedLagRanges(int64_t d, int64_t lag, int64_t length) {
    LagRanges r{{-d, -d - lag - 1}, {length - d, length - d - lag}, 2};
    if (r.lo[1] < r.lo[0]) {
        const int64_t lo = r.lo[0], hi = r.hi[0];
        r.lo[0] = r.lo[1]; r.hi[0] = r.hi[1];
        r.lo[1] = lo; r.hi[1] = hi;
    }
    if (r.lo[1] <= r.hi[0]) {  // overlapping or adjacent: one walk
        if (r.hi[1] > r.hi[0]) r.hi[0] = r.hi[1];
        r.count = 1;
    }
    return r;
}

int32_t RefinePitchAmdf(const Analysis& a, int32_t frame, int32_t c1) {
    const MK_WaveParamEx& p = *a.param;
    const int16_t* x = a.levels[0].samples;
    const int64_t length = p.sampleCount;

    // g: five periods of c1 in samples; the reference segment x[d .. d+g-1]
    // ends just before the frame centre.
    int64_t g = TruncToInt32(FivePeriods(p.sampleRate, CentToFreq(a.refFreq, c1)));
    const int64_t d = static_cast<int64_t>(FrameCentre(p, frame)) - g;

    int32_t result = c1;
    double bestSum = 0.0;
    for (int32_t i = -kWaveformSearchCents; i <= kWaveformSearchCents; ++i) {
        const int32_t candidate = WrapAdd32(c1, i);
        const CandidateLag l = LagOf(FivePeriods(p.sampleRate, CentToFreq(a.refFreq, candidate)));
        g = KeepLaggedPairInside(g, d, l.lag, length);
        const double sum = g > 0 ? LagDifference(x, length, d, l.lag, g, l.laterWeight, l.laggedWeight) : 0.0;
        if (i == -kWaveformSearchCents || sum < bestSum) {  // strictly: the lowest of equal sums wins
            bestSum = sum;
            result = candidate;
        }
    }
    return result;
}

}  // namespace mk
