// The pitch sequence of a block's frames: note estimate, spectral
// refinement, waveform refinement, level and harmonic sum, each stage run for
// all frames of the block before the next, so that their probes are batched
// (ProbeFrameBlock). Each frame's candidates, comparisons and sums are those
// of the plain stages, in their order.
#include "engine/fast/block_stages.h"
#include "engine/formulas.h"

namespace mk {

NoteEstimate EstimateNoteFast(const Analysis& a, FastPlan& plan, int32_t frame) {
    const int32_t noteCount = a.param->noteCount;
    const int32_t bins = a.param->binsPerNote;
    const uint16_t* row = SpectrumRow(a, frame);
    // The zeros around the profile stand for the notes beyond the grid.
    int32_t* profile = plan.paddedProfile.get() + kTemplateBelow;
    int32_t strongest = 0;
    for (int32_t n = 0; n < noteCount; ++n) {
        profile[n] = row[static_cast<int64_t>(n) * bins + bins / 2];
        if (profile[n] > strongest) strongest = profile[n];
    }
    // A row of zeros (silence) scores 0 for every note: the first note wins,
    // with the class of a flat profile.
    if (strongest == 0) return NoteEstimate{0, HarmonicClass(0, 0, 0)};
    const int32_t threshold = strongest / 100;
    // Written in every place (a select, not a branch), so that it vectorises.
    for (int32_t n = 0; n < noteCount; ++n) profile[n] = profile[n] < threshold ? 0 : profile[n];
    int32_t* scores = plan.noteScores.get();
    for (int32_t n = 0; n < noteCount; ++n) {
        const int32_t* p = profile + n;
        scores[n] = TemplateScore(p[0], p[12], p[24], p[19] + p[28] + p[34], p[-12] + p[-19] + p[-7] + p[7] + p[16]);
    }
    int32_t best = 0, bestScore = kNoScore;
    for (int32_t n = 0; n < noteCount; ++n) {
        if (scores[n] > bestScore) {  // strictly: ties keep the lower note
            bestScore = scores[n];
            best = n;
        }
    }
    if (bestScore == kNoScore) return NoteEstimate{0, 1};  // no score above the floor: the plain default
    return NoteEstimate{best, HarmonicClass(profile[best], profile[best + 12], profile[best + 24])};
}

void AnalyzeFramesFast(Analysis& a, FastPlan& plan, FrameBlock& block, int32_t* pitchOut, int32_t* levelOut,
                       int32_t* harmonicOut) {
    const int32_t count = block.count;
    const int32_t* frames = block.frames;
    int32_t shifts[kFrameLanes] = {}, c0[kFrameLanes] = {}, refined[kFrameLanes] = {}, c2[kFrameLanes] = {};
    for (int32_t f = 0; f < count; ++f) {
        const NoteEstimate note = EstimateNoteFast(a, plan, frames[f]);
        shifts[f] = OctaveShift(note.harmonicClass);
        c0[f] = StartingCent(note, a.param->lowestNote);
    }
    RefinePitchSpectralBlock(a, plan, block, c0, refined);
    for (int32_t f = 0; f < count; ++f) {
        const int32_t c1 = WrapSub32(refined[f], shifts[f]);
        c2[f] = RefinePitchAmdfFast(a, plan, frames[f], c1);
        if (pitchOut) pitchOut[frames[f]] = c2[f];
        if (levelOut) levelOut[frames[f]] = MeasurePeakLevel(a, frames[f], c2[f]);
    }
    if (harmonicOut) {
        int32_t sums[kFrameLanes];
        MeasureHarmonicSumBlock(a, plan, block, c2, sums);
        for (int32_t f = 0; f < count; ++f) harmonicOut[frames[f]] = sums[f];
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
