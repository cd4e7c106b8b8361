// Several independent probes run side by side (the five candidates of a
// spectral refinement pass, the eight harmonics of a pitch): each lane keeps
// the plain probe's window, weights, phase and sums in the plain order; only
// the interleaving differs. Also the fast path's per-frame stages built on it.
#include <cmath>

#include "engine/fast/fast_engine.h"
#include "math/numeric.h"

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
            out[order[first + l]] = Magnitude(group[l]);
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
        for (int32_t index = 0; index < 5; ++index) {
            lanes[5 * f + index] = f;
            levels[5 * f + index] = level;
        }
        out[f] = c0[f];
    }
    // From the second pass on, the middle candidate is the previous pass's
    // winner, probed on the same level at the same centre: its amplitude is
    // already known.
    double winner[kFrameLanes] = {};
    for (int32_t step = 25; step > 0; step /= 5) {
        int32_t probeLanes[kMaxProbeBatch] = {}, probeLevels[kMaxProbeBatch] = {}, slot[kMaxProbeBatch] = {};
        double freqs[kMaxProbeBatch] = {}, probed[kMaxProbeBatch] = {}, amplitudes[kMaxProbeBatch] = {};
        int32_t probes = 0;
        for (int32_t f = 0; f < count; ++f) {
            for (int32_t index = 0; index < 5; ++index) {
                if (index == 2 && step != 25) {
                    amplitudes[5 * f + 2] = winner[f];
                    continue;
                }
                const int32_t candidate = WrapAdd32(WrapSub32(out[f], 2 * step), index * step);
                freqs[probes] = PlanCentToFreq(plan, a.refFreq, candidate);
                probeLanes[probes] = lanes[5 * f + index];
                probeLevels[probes] = levels[5 * f + index];
                slot[probes] = 5 * f + index;
                ++probes;
            }
        }
        ProbeFrameBlock(a, plan, block, probeLanes, probeLevels, freqs, probes, probed);
        for (int32_t i = 0; i < probes; ++i) amplitudes[slot[i]] = probed[i];
        for (int32_t f = 0; f < count; ++f) {
            double best = 0.0;
            int32_t bestIndex = 2;  // no amplitude above 0 leaves c where it is
            for (int32_t index = 0; index < 5; ++index) {
                if (amplitudes[5 * f + index] > best) {  // strictly: the lowest of equal candidates wins
                    best = amplitudes[5 * f + index];
                    bestIndex = index;
                }
            }
            out[f] = WrapAdd32(out[f], step * (bestIndex - 2));
            winner[f] = amplitudes[5 * f + bestIndex];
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
