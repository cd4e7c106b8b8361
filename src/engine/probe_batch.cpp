// Several independent probes run side by side (the five candidates of a
// spectral refinement pass, the eight harmonics of a pitch): each lane keeps
// the plain probe's window, weights, phase and sums in the plain order; only
// the interleaving differs. Also the fast path's per-frame stages built on it.
#include <cmath>

#include "fast_engine.h"
#include "numeric.h"

namespace mk {

namespace {

// The plain probe's set-up of its window; length 0 when it returns 0 unread.
ProbeLane SetUpLane(const ProbeSite& site, double freqHz) {
    const double rate = site.rateHz;
    int64_t windowLength = TruncToInt32(23.76 * rate / freqHz + 0.5);
    int64_t start = static_cast<int64_t>(site.centre) - windowLength / 2;
    if (start < 0) start = 0;
    if (start + windowLength > site.length) windowLength = site.length - start;
    ProbeLane lane{};
    if (windowLength < 4) return lane;
    const int32_t L = static_cast<int32_t>(windowLength);
    lane.x = site.samples + start;
    lane.length = L;
    lane.phaseStep = freqHz / rate * 1024.0;
    lane.riseEnd = TruncToInt32(0.25 * L + 0.5);
    lane.flatEnd = TruncToInt32(3.0 * L * 0.25 + 0.5);
    lane.weightStep = 1.0 / static_cast<double>(L / 4);
    return lane;
}

double Magnitude(const ProbeLane& lane) {
    const int32_t L = lane.length;
    return 2.0 * std::sqrt(lane.cosSum * lane.cosSum + lane.sinSum * lane.sinSum) / L * 4.0 / 3.0;
}

}  // namespace

void ProbeBatch(const KernelSet& kernels, const double* sineTable, const ProbeSite* sites, const double* freqs,
                int32_t count, double* out) {
    // Lanes of similar length go together, so that little is left for each
    // lane alone after the common part.
    constexpr int32_t kMaxBatch = 16;
    ProbeLane lanes[kMaxBatch];
    int32_t order[kMaxBatch];
    int32_t pending = 0;
    for (int32_t i = 0; i < count; ++i) {
        lanes[i] = SetUpLane(sites[i], freqs[i]);
        if (lanes[i].length == 0) {
            out[i] = 0.0;  // fewer than four samples: the probe's 0
            continue;
        }
        int32_t at = pending++;
        while (at > 0 && lanes[order[at - 1]].length > lanes[i].length) {
            order[at] = order[at - 1];
            --at;
        }
        order[at] = i;
    }
    for (int32_t first = 0; first < pending; first += kProbeLanes) {
        const int32_t used = pending - first < kProbeLanes ? pending - first : kProbeLanes;
        ProbeLane group[kProbeLanes];
        for (int32_t l = 0; l < kProbeLanes; ++l) group[l] = lanes[order[first + (l < used ? l : 0)]];
        const int32_t common = group[0].length;  // the shortest: the lanes are in ascending length
        kernels.probeLanes(sineTable, group, common);
        for (int32_t l = 0; l < used; ++l) {
            for (int32_t n = common; n < group[l].length; ++n) StepProbeLane(sineTable, group[l], n);
            out[order[first + l]] = Magnitude(group[l]);
        }
    }
}

int32_t RefinePitchSpectralFast(const Analysis& a, FastPlan& plan, int32_t frame, int32_t c0) {
    const int32_t level = ChooseLevel(a.param->sampleRate, PlanCentToFreq(plan, a.refFreq, c0));
    const ProbeSite site = SiteForLevel(a, level, FrameCentre(*a.param, frame));
    const ProbeSite sites[5] = {site, site, site, site, site};

    int32_t c = c0;
    for (int32_t step = 25; step > 0; step /= 5) {
        double freqs[5], amplitudes[5];
        for (int32_t index = 0; index < 5; ++index) {
            const int32_t candidate = WrapAdd32(WrapSub32(c, 2 * step), index * step);
            freqs[index] = PlanCentToFreq(plan, a.refFreq, candidate);
        }
        ProbeBatch(plan.kernels, a.sineTable, sites, freqs, 5, amplitudes);
        double best = 0.0;
        int32_t bestIndex = 2;  // no amplitude above 0 leaves c where it is
        for (int32_t index = 0; index < 5; ++index) {
            if (amplitudes[index] > best) {  // strictly: the lowest of equal candidates wins
                best = amplitudes[index];
                bestIndex = index;
            }
        }
        c = WrapAdd32(c, step * (bestIndex - 2));
    }
    return c;
}

int32_t MeasureHarmonicSumFast(const Analysis& a, FastPlan& plan, int32_t frame, int32_t cent) {
    const double f0 = PlanCentToFreq(plan, a.refFreq, cent);
    const int32_t centre = FrameCentre(*a.param, frame);
    ProbeSite sites[8];
    double freqs[8], amplitudes[8];
    for (int32_t h = 1; h <= 8; ++h) {
        freqs[h - 1] = h * f0;
        sites[h - 1] = SiteForLevel(a, ChooseLevel(a.param->sampleRate, freqs[h - 1]), centre);
    }
    ProbeBatch(plan.kernels, a.sineTable, sites, freqs, 8, amplitudes);
    double sum = 0.0;
    for (int32_t h = 0; h < 8; ++h) sum = sum + amplitudes[h];  // in the plain order
    return TruncSaturate16(sum);
}

}  // namespace mk
