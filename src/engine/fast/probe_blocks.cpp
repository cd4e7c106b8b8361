// Several independent probes run side by side (the five candidates of a
// spectral refinement pass, the eight harmonics of a pitch): each lane keeps
// the plain probe's window, weights, phase and sums in the plain order; only
// the interleaving differs.
#include "engine/fast/block_stages.h"
#include "engine/formulas.h"

namespace mk {

namespace {

// The plain probe's set-up of its window; length 0 when it returns 0 unread.
ProbeLane SetUpLane(const ProbeSite& site, double freqHz) {
    const ProbeWindow window = PlaceProbeWindow(site, freqHz);
    ProbeLane lane{};
    if (window.length == 0) return lane;
    const int32_t L = window.length;
    lane.x = site.samples + window.start;
    lane.length = L;
    lane.phaseStep = PhaseStep(freqHz, site.rateHz);
    lane.riseEnd = RiseEnd(L);
    lane.flatEnd = FlatEnd(L);
    lane.weightStep = WeightStep(L);
    return lane;
}

}  // namespace

void ProbeBatch(const KernelSet& kernels, const double* sineTable, const ProbeSite* sites, const double* freqs,
                int32_t count, double* out) {
    // Lanes of similar length go together, so that little is left for each
    // lane alone after the common part.
    ProbeLane lanes[kMaxProbeBatch];
    int32_t order[kMaxProbeBatch];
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
            out[order[first + l]] = ProbeAmplitude(group[l].cosSum, group[l].sinSum, group[l].length);
        }
    }
}

}  // namespace mk
