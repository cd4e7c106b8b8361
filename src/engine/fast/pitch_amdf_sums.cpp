// The waveform refinement on the fast path: the same candidates, lengths and
// visited terms as RefinePitchAmdf, with each candidate's sum formed in exact
// 64-bit integers (the inner run of terms whose reads all lie inside the
// signal in a vector kernel) and converted to double once.
#include "engine/fast/block_stages.h"
#include "engine/formulas.h"

namespace mk {

namespace {

// Terms summed between two looks at LagSum's limit.
constexpr int64_t kLagSumPiece = 256;

inline uint64_t TermMagnitude(int32_t t, int32_t u, int32_t later, int32_t lagged, int32_t reference) {
    const int32_t term = LagTerm(t, u, later, lagged, reference);
    return term < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(term)) : static_cast<uint64_t>(term);
}

uint64_t EdgeSum(const int16_t* x, int64_t length, int64_t d, int64_t lag, int64_t kLo, int64_t kHi, int32_t t,
                 int32_t u) {
    uint64_t sum = 0;
    for (int64_t k = kLo; k < kHi; ++k) {
        sum += TermMagnitude(t, u, SampleOrSilence(x, length, d + lag + k + 1), SampleOrSilence(x, length, d + lag + k),
                             SampleOrSilence(x, length, d + k));
    }
    return sum;
}

}  // namespace

// The sum of the terms LagDifference visits, as an integer: the same k
// ranges in the same walk; terms outside them are |0| and add nothing.
uint64_t LagSum(const KernelSet& kernels, const int16_t* x, int64_t length, int64_t d, int64_t lag, int64_t g,
                int32_t t, int32_t u, uint64_t limit) {
    const LagRanges ranges = VisitedLagRanges(d, lag, length);
    // Where all three reads lie inside the signal: d + k >= 0, d + k < length,
    // d + lag + k >= 0 and d + lag + k + 1 < length.
    const int64_t insideLo = -d > -d - lag ? -d : -d - lag;
    const int64_t insideHi = length - d < length - d - lag - 1 ? length - d : length - d - lag - 1;

    uint64_t sum = 0;
    int64_t next = 0;
    for (int r = 0; r < ranges.count; ++r) {
        const int64_t kLo = ranges.lo[r] > next ? ranges.lo[r] : next;
        const int64_t kHi = ranges.hi[r] < g ? ranges.hi[r] : g;
        if (kLo < kHi) {
            const int64_t inLo = insideLo > kLo ? insideLo : kLo;
            const int64_t inHi = insideHi < kHi ? insideHi : kHi;
            if (inLo < inHi) {
                sum += EdgeSum(x, length, d, lag, kLo, inLo, t, u);
                const int16_t* lagged = x + d + lag + inLo;
                const int16_t* reference = x + d + inLo;
                const bool small = t >= 0 && t <= 256 && u == 256 - t;
                // In pieces, looking at the limit between them.
                for (int64_t done = 0, count = inHi - inLo; done < count;) {
                    if (sum >= limit) return sum;
                    const int64_t piece = count - done < kLagSumPiece ? count - done : kLagSumPiece;
                    sum += small ? kernels.lagSumSmall(lagged + done, reference + done, piece, t)
                                 : kernels.lagSum(lagged + done, reference + done, piece, t, u);
                    done += piece;
                }
                sum += EdgeSum(x, length, d, lag, inHi, kHi, t, u);
            } else {
                sum += EdgeSum(x, length, d, lag, kLo, kHi, t, u);
            }
        }
        if (kHi > next) next = kHi;
        if (sum >= limit) return sum;
    }
    return sum;
}

int32_t RefinePitchAmdfFast(const Analysis& a, FastPlan& plan, int32_t frame, int32_t c1) {
    const MK_WaveParamEx& p = *a.param;
    const int16_t* x = a.levels[0].samples;
    const int64_t length = p.sampleCount;
    constexpr int32_t kReach = kWaveformSearchCents;

    int64_t g = TruncToInt32(FivePeriods(p.sampleRate, PlanCentToFreq(plan, a.refFreq, c1)));
    const int64_t d = static_cast<int64_t>(FrameCentre(p, frame)) - g;

    CandidateLag lags[2 * kReach + 1];
    bool smallWeights = true;
    for (int32_t i = -kReach; i <= kReach; ++i) {
        const CandidateLag l = LagOf(FivePeriods(p.sampleRate, PlanCentToFreq(plan, a.refFreq, WrapAdd32(c1, i))));
        lags[i + kReach] = l;
        smallWeights = smallWeights && l.laterWeight >= 0 && l.laterWeight <= 256;
    }
    // The plain sums are doubles; they equal the integer sums as long as no
    // partial sum passes 2^53. A candidate visits at most g terms (g only
    // shrinks). With 0 <= t <= 256 and u = 256 - t, |t a + u b| <= 256 x 32768
    // = 2^23 and |256 c| <= 2^23, so a term is at most 2^24 and g <= 2^29
    // keeps every sum below 2^53; any wrapped term is at most 2^31, which
    // g <= 2^22 covers. Beyond that (absurd records only) take the plain sums.
    const int64_t gBound = smallWeights ? (int64_t{1} << 29) : (int64_t{1} << 22);
    if (g > gBound) return RefinePitchAmdf(a, frame, c1);

    // Every sum is an integer below 2^53 and so exact as a double: comparing
    // the integers compares the plain path's doubles. A candidate wins only
    // with a sum strictly below the best so far and its running sum only
    // grows, so once that reaches the best it is summed no further (its
    // partial sum loses as the full one would). The first candidate always
    // sets the best and is summed in full.
    // The usual frame: every candidate keeps g and reads only inside the
    // signal (the reference x[d .. d+g-1], each lagged pair up to
    // x[d+lag+g]), so each sum is one run of the kernel over k = 0 .. g-1, and
    // all of them run together, the reference read once for several
    // candidates. The winner is the first strictly smallest full sum, the
    // one the early stop below finds too.
    constexpr int32_t kCandidates = 2 * kReach + 1;
    bool together = smallWeights && g > 0 && d >= 0 && d + g <= length;
    for (int32_t c = 0; c < kCandidates && together; ++c) {
        const int64_t lagStart = d + lags[c].lag;
        together = KeepLaggedPairInside(g, d, lags[c].lag, length) == g && lagStart >= 0 && lagStart + g + 1 <= length;
    }
    if (together) {
        // Every sum reads within x[first .. last-1]; when those are all 0,
        // every term is 0, so every sum is, and the first candidate wins.
        int64_t first = d, last = d + g;
        for (int32_t c = 0; c < kCandidates; ++c) {
            const int64_t lagStart = d + lags[c].lag;
            first = lagStart < first ? lagStart : first;
            last = lagStart + g + 1 > last ? lagStart + g + 1 : last;
        }
        if (AllZero(x + first, last - first)) return WrapAdd32(c1, -kReach);
        const int16_t* lagged[kCandidates];
        int32_t weights[kCandidates];
        uint64_t sums[kCandidates];
        for (int32_t c = 0; c < kCandidates; ++c) {
            lagged[c] = x + d + lags[c].lag;
            weights[c] = lags[c].laterWeight;
        }
        plan.kernels.lagSumsSmall(x + d, lagged, weights, kCandidates, g, sums);
        int32_t best = 0;
        for (int32_t c = 1; c < kCandidates; ++c) {
            if (sums[c] < sums[best]) best = c;
        }
        return WrapAdd32(c1, best - kReach);
    }

    int32_t result = c1;
    uint64_t bestSum = 0;
    for (int32_t i = -kReach; i <= kReach; ++i) {
        const int32_t candidate = WrapAdd32(c1, i);
        const CandidateLag& l = lags[i + kReach];
        g = KeepLaggedPairInside(g, d, l.lag, length);
        const uint64_t limit = i == -kReach ? UINT64_MAX : bestSum;
        const uint64_t sum = g > 0 ? LagSum(plan.kernels, x, length, d, l.lag, g, l.laterWeight, l.laggedWeight, limit) : 0;
        if (i == -kReach || sum < bestSum) {
            bestSum = sum;
            result = candidate;
        }
    }
    return result;
}

}  // namespace mk
