// Several independent probes run side by side (the five candidates of a
// spectral refinement pass, the eight harmonics of a pitch): each lane keeps
// the plain probe's window, weights, phase and sums in the plain order; only
// the interleaving differs. Also the fast path's per-frame stages built on it.
#include "engine/fast/fast_engine.h"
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

void RefinePitchSpectralBlock(const Analysis& a, FastPlan& plan, FrameBlock& block, const int32_t* c0,
                              int32_t* out) {
    // Every frame's level is fixed by its starting pitch; the frames' passes
    // run together, each frame's candidates as in the plain loop.
    const int32_t count = block.count;
    int32_t lanes[kMaxProbeBatch] = {}, levels[kMaxProbeBatch] = {};
    for (int32_t f = 0; f < count; ++f) {
        const int32_t level = ChooseLevel(a.param->sampleRate, PlanCentToFreq(plan, a.refFreq, c0[f]));
        for (int32_t index = 0; index < kSearchCandidates; ++index) {
            lanes[kSearchCandidates * f + index] = f;
            levels[kSearchCandidates * f + index] = level;
        }
        out[f] = c0[f];
    }
    // From the second pass on, the middle candidate is the previous pass's
    // winner, probed on the same level at the same centre: its amplitude is
    // already known.
    double winner[kFrameLanes] = {};
    for (int32_t step = kSpectralSearchFirstStep; step > 0; step /= kSpectralSearchStepDivisor) {
        int32_t probeLanes[kMaxProbeBatch] = {}, probeLevels[kMaxProbeBatch] = {}, slot[kMaxProbeBatch] = {};
        double freqs[kMaxProbeBatch] = {}, probed[kMaxProbeBatch] = {}, amplitudes[kMaxProbeBatch] = {};
        int32_t probes = 0;
        for (int32_t f = 0; f < count; ++f) {
            for (int32_t index = 0; index < kSearchCandidates; ++index) {
                if (index == 2 && step != kSpectralSearchFirstStep) {
                    amplitudes[kSearchCandidates * f + 2] = winner[f];
                    continue;
                }
                const int32_t candidate = SearchCandidate(out[f], step, index);
                freqs[probes] = PlanCentToFreq(plan, a.refFreq, candidate);
                probeLanes[probes] = lanes[kSearchCandidates * f + index];
                probeLevels[probes] = levels[kSearchCandidates * f + index];
                slot[probes] = kSearchCandidates * f + index;
                ++probes;
            }
        }
        ProbeFrameBlock(a, plan, block, probeLanes, probeLevels, freqs, probes, probed);
        for (int32_t i = 0; i < probes; ++i) amplitudes[slot[i]] = probed[i];
        for (int32_t f = 0; f < count; ++f) {
            const int32_t bestIndex = StrongestCandidate(amplitudes + kSearchCandidates * f);
            out[f] = SearchCandidate(out[f], step, bestIndex);
            winner[f] = amplitudes[kSearchCandidates * f + bestIndex];
        }
    }
}

void MeasureHarmonicSumBlock(const Analysis& a, FastPlan& plan, FrameBlock& block, const int32_t* cents,
                             int32_t* out) {
    const int32_t count = block.count;
    int32_t lanes[kMaxProbeBatch] = {}, levels[kMaxProbeBatch] = {};
    double freqs[kMaxProbeBatch] = {}, amplitudes[kMaxProbeBatch] = {};
    for (int32_t f = 0; f < count; ++f) {
        const double f0 = PlanCentToFreq(plan, a.refFreq, cents[f]);
        for (int32_t h = 1; h <= 8; ++h) {
            const int32_t i = 8 * f + h - 1;
            freqs[i] = h * f0;
            lanes[i] = f;
            levels[i] = ChooseLevel(a.param->sampleRate, freqs[i]);
        }
    }
    ProbeFrameBlock(a, plan, block, lanes, levels, freqs, 8 * count, amplitudes);
    for (int32_t f = 0; f < count; ++f) {
        double sum = 0.0;
        for (int32_t h = 0; h < 8; ++h) sum = sum + amplitudes[8 * f + h];  // in the plain order
        out[f] = TruncSaturate16(sum);
    }
}

}  // namespace mk
