// Several independent probes run side by side (the five candidates of a
// spectral refinement pass, the eight harmonics of a pitch): each lane keeps
// the plain probe's window, weights, phase and sums in the plain order; only
// the interleaving differs. Also the fast path's per-frame stages built on it.
#include <cmath>

#include "fast_engine.h"
#include "numeric.h"

namespace mk {

namespace {

// One lane: the plain probe's set-up of its window.
struct Lane {
    const int16_t* x;
    int64_t start;
    int32_t length;     // 0: the probe returns 0 without reading
    int32_t riseEnd;    // offsets from start
    int32_t flatEnd;
    double phaseStep;
    double weightStep;
};

Lane SetUpLane(const ProbeSite& site, double freqHz) {
    const double rate = site.rateHz;
    int64_t windowLength = TruncToInt32(23.76 * rate / freqHz + 0.5);
    int64_t start = static_cast<int64_t>(site.centre) - windowLength / 2;
    if (start < 0) start = 0;
    if (start + windowLength > site.length) windowLength = site.length - start;
    Lane lane{site.samples, start, 0, 0, 0, 0.0, 0.0};
    if (windowLength < 4) return lane;
    const int32_t L = static_cast<int32_t>(windowLength);
    lane.length = L;
    lane.phaseStep = freqHz / rate * 1024.0;
    lane.riseEnd = TruncToInt32(0.25 * L + 0.5);
    lane.flatEnd = TruncToInt32(3.0 * L * 0.25 + 0.5);
    lane.weightStep = 1.0 / static_cast<double>(L / 4);
    return lane;
}

constexpr int kBatchLanes = 4;

// Up to kBatchLanes lanes in lock step over the samples they all have, then
// each lane's remainder alone.
void RunLanes(const double* table, const Lane* lanes, int32_t count, double* out) {
    double weight[kBatchLanes] = {}, phase[kBatchLanes] = {}, c[kBatchLanes] = {}, s[kBatchLanes] = {};
    auto step = [&](int32_t l, int32_t n) {
        const Lane& ln = lanes[l];
        double w;
        if (n < ln.riseEnd) {
            weight[l] = weight[l] + ln.weightStep;
            w = weight[l];
        } else if (n < ln.flatEnd) {
            w = 1.0;
        } else {
            weight[l] = weight[l] - ln.weightStep;
            w = weight[l];
        }
        const uint32_t k = static_cast<uint32_t>(TruncToInt32(phase[l]));
        const double xw = static_cast<double>(ln.x[ln.start + n]) * w;
        c[l] = c[l] + xw * table[(k + 256u) & 1023u];
        s[l] = s[l] + xw * table[k & 1023u];
        phase[l] = phase[l] + ln.phaseStep;
    };
    int32_t common = INT32_MAX;
    for (int32_t l = 0; l < count; ++l) {
        if (lanes[l].length < common) common = lanes[l].length;
    }
    if (count == kBatchLanes) {
        for (int32_t n = 0; n < common; ++n) {
            step(0, n); step(1, n); step(2, n); step(3, n);
        }
    } else {
        for (int32_t n = 0; n < common; ++n) {
            for (int32_t l = 0; l < count; ++l) step(l, n);
        }
    }
    for (int32_t l = 0; l < count; ++l) {
        for (int32_t n = common; n < lanes[l].length; ++n) step(l, n);
        const int32_t L = lanes[l].length;
        out[l] = 2.0 * std::sqrt(c[l] * c[l] + s[l] * s[l]) / L * 4.0 / 3.0;
    }
}

}  // namespace

void ProbeBatch(const double* sineTable, const ProbeSite* sites, const double* freqs, int32_t count,
                double* out) {
    Lane lanes[kBatchLanes];
    int32_t index[kBatchLanes];
    double results[kBatchLanes];
    int32_t pending = 0;
    for (int32_t i = 0; i < count; ++i) {
        const Lane lane = SetUpLane(sites[i], freqs[i]);
        if (lane.length == 0) {  // fewer than four samples: the probe's 0
            out[i] = 0.0;
            continue;
        }
        lanes[pending] = lane;
        index[pending++] = i;
        if (pending == kBatchLanes || i == count - 1) {
            RunLanes(sineTable, lanes, pending, results);
            for (int32_t l = 0; l < pending; ++l) out[index[l]] = results[l];
            pending = 0;
        }
    }
    if (pending > 0) {
        RunLanes(sineTable, lanes, pending, results);
        for (int32_t l = 0; l < pending; ++l) out[index[l]] = results[l];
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
        ProbeBatch(a.sineTable, sites, freqs, 5, amplitudes);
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
    ProbeBatch(a.sineTable, sites, freqs, 8, amplitudes);
    double sum = 0.0;
    for (int32_t h = 0; h < 8; ++h) sum = sum + amplitudes[h];  // in the plain order
    return TruncSaturate16(sum);
}

}  // namespace mk
