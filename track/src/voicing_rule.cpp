// The voicing rule over a run of frames: confidences from the core's
// per-frame outputs, then the decision against the threshold with short
// gaps filled and short voiced runs removed. Working buffers: the
// confidences and decisions of the range plus its smoothing margin, and an
// index queue for the running maximum of the level.
#include "voicing_rule.h"

#include <algorithm>
#include <cstdlib>

#include "track_alloc.h"
#include "track_numeric.h"

namespace mkt {

namespace {

// The parameters of the rule (docs/voicing.md), each with its physical meaning.
constexpr double kLoudnessReachSeconds = 3.0;  // local loudness: the loudest level within +-3 s
constexpr double kRelativeFloor = 0.01;        // 40 dB below that loudest level
constexpr double kAbsoluteFloor = 20.7;        // -70 dB of full scale (65535 x 10^(-70/20))
constexpr double kHarmonicFloor = 0.10;        // harmonic sum at 10 % of the peak level
constexpr double kSteadyCents = 50.0;          // pitch moving by at most 50 cents to a neighbour
constexpr double kGapSeconds = 0.030;          // unvoiced gaps under 30 ms are filled
constexpr double kMinRunSeconds = 0.050;       // voiced runs under 50 ms are removed
constexpr int64_t kNeighbourFrames = 1;        // the steadiness compares the adjacent frames

// A soft step in the ratio x of a measure to its floor: 0.5 at the floor,
// x^4 / (1 + x^4), about 0.06 at half the floor (-6 dB) and 0.94 at twice
// it (+6 dB). Only products and a quotient: exact IEEE arithmetic, the same
// on every platform.
double SoftStep(double x) {
    if (!(x > 0.0)) return 0.0;
    if (x > 1e6) return 1.0;  // x^4 would lose the 1 anyway; no overflow
    const double x2 = x * x;
    const double x4 = x2 * x2;
    return x4 / (1.0 + x4);
}

// Closeness of two pitches: 1 for equal ones, 0.5 at kSteadyCents apart.
double PitchCloseness(int32_t a, int32_t b) {
    const double apart = std::abs(static_cast<double>(a) - static_cast<double>(b));  // exact in double
    if (apart == 0.0) return 1.0;
    return SoftStep(kSteadyCents / apart);
}

}  // namespace

VoicingReach ReachFor(int32_t rate, int32_t step) {
    constexpr int64_t kLimit = INT32_MAX / 8;  // keeps every sum of reaches within int32
    VoicingReach reach;
    reach.loudnessFrames = FramesCovering(kLoudnessReachSeconds, rate, step, kLimit);
    reach.neighbourFrames = kNeighbourFrames;
    reach.gapFrames = FramesCovering(kGapSeconds, rate, step, kLimit);
    reach.minRunFrames = FramesCovering(kMinRunSeconds, rate, step, kLimit);
    return reach;
}

int64_t ContextFrames(const VoicingReach& reach) {
    return reach.loudnessFrames + reach.neighbourFrames + reach.gapFrames + reach.minRunFrames;
}

double FrameConfidence(double level, double harmonic, double localMaxLevel, double steadiness) {
    if (!(level > 0.0)) return 0.0;
    const double loudness = SoftStep(level / (localMaxLevel * kRelativeFloor));
    const double audible = SoftStep(level / kAbsoluteFloor);
    const double harmonicity = SoftStep(harmonic / (level * kHarmonicFloor));
    // The weakest cue decides: each is 0.5 at its own floor.
    return std::min(std::min(loudness, audible), std::min(harmonicity, steadiness));
}

int32_t ComputeVoicing(const int32_t* level, const int32_t* harmonic, const int32_t* pitch, int64_t frameCount,
                       int64_t firstFrame, int64_t outCount, const MKT_VoicingParam& param, double* confidence,
                       uint8_t* voiced) {
    if (outCount == 0 || (confidence == nullptr && voiced == nullptr)) return MKT_OK;
    const VoicingReach reach = ReachFor(param.sampleRate, param.frameStep);
    const int64_t smoothing = reach.gapFrames + reach.minRunFrames;
    // Decisions are needed on [lo, hi), confidences there too; the level
    // maximum reads [scanLo, scanHi).
    const int64_t lo = std::max<int64_t>(0, firstFrame - smoothing);
    const int64_t hi = std::min<int64_t>(frameCount, firstFrame + outCount + smoothing);
    const int64_t scanLo = std::max<int64_t>(0, lo - reach.loudnessFrames);
    const int64_t scanHi = std::min<int64_t>(frameCount, hi + reach.loudnessFrames);
    const size_t span = static_cast<size_t>(hi - lo);

    Buffer<double> conf;
    Buffer<uint8_t> raw, filled;
    Buffer<int64_t> queue;
    if (!AllocBuffer(conf, span) || !AllocBuffer(raw, span) || !AllocBuffer(filled, span) ||
        !AllocBuffer(queue, static_cast<size_t>(scanHi - scanLo))) {
        return MKT_ERR_MEMORY;
    }

    // Running maximum of the level over [k - R, k + R]: a queue of frame
    // indices whose levels decrease from head to tail.
    int64_t head = 0, tail = 0, next = scanLo;
    for (int64_t k = lo; k < hi; ++k) {
        const int64_t windowEnd = std::min<int64_t>(frameCount, k + reach.loudnessFrames + 1);
        for (; next < windowEnd; ++next) {
            const double value = AmplitudeOf(level[next]);
            while (tail > head && AmplitudeOf(level[queue[tail - 1]]) <= value) --tail;
            queue[tail++] = next;
        }
        while (queue[head] < k - reach.loudnessFrames) ++head;
        const double localMax = AmplitudeOf(level[queue[head]]);

        double steadiness = 0.0;
        for (int64_t j = k - reach.neighbourFrames; j <= k + reach.neighbourFrames; ++j) {
            if (j == k || j < 0 || j >= frameCount) continue;
            steadiness = std::max(steadiness, PitchCloseness(pitch[k], pitch[j]));
        }
        conf[k - lo] = FrameConfidence(AmplitudeOf(level[k]), AmplitudeOf(harmonic[k]), localMax, steadiness);
        raw[k - lo] = conf[k - lo] >= param.threshold ? 1 : 0;
    }

    // Fill unvoiced gaps shorter than gapFrames that have voiced frames on
    // both sides (a gap reaching the end of the frames is left alone).
    const int64_t n = hi - lo;
    for (int64_t i = 0; i < n;) {
        if (raw[i]) {
            filled[i] = 1;
            ++i;
            continue;
        }
        int64_t end = i;
        while (end < n && !raw[end]) ++end;
        const bool bounded = i > 0 && end < n;
        const uint8_t fill = bounded && end - i < reach.gapFrames ? 1 : 0;
        for (int64_t j = i; j < end; ++j) filled[j] = fill;
        i = end;
    }
    // Remove voiced runs shorter than minRunFrames.
    for (int64_t i = 0; i < n;) {
        if (!filled[i]) {
            ++i;
            continue;
        }
        int64_t end = i;
        while (end < n && filled[end]) ++end;
        if (end - i < reach.minRunFrames) {
            for (int64_t j = i; j < end; ++j) filled[j] = 0;
        }
        i = end;
    }

    for (int64_t k = 0; k < outCount; ++k) {
        const int64_t i = firstFrame + k - lo;
        if (confidence) confidence[k] = conf[i];
        if (voiced) voiced[k] = filled[i];
    }
    return MKT_OK;
}

}  // namespace mkt
