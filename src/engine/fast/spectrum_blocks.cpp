// Spectrum rows of several frames at once: each planned bin runs one kernel
// over the frames' windows side by side, sharing the bin's planned weights
// and table values; a frame whose window the signal's edges move or cut, and
// every unplanned bin, takes the plain probe. Writes the working spectrum;
// the lanes' samples live in the plan.
#include "engine/fast/fast_engine.h"
#include "engine/formulas.h"

namespace mk {

namespace {

// Samples lo .. hi-1 around each lane's centre on one level, interleaved
// lane by lane; reads outside the level (never used by a lane whose window
// lies inside) and lanes past the last frame are 0.
void FillLanes(const KernelSet& kernels, const PyramidLevel& level, const LevelSpan& span, const int32_t* centres,
               int32_t laneCount, double* out) {
    const int32_t width = span.hi - span.lo;
    // Every lane wholly inside the level: the kernel interleaves them.
    const int16_t* rows[kFrameLanes];
    bool inside = laneCount == kFrameLanes;
    for (int32_t f = 0; f < laneCount && inside; ++f) {
        const int64_t first = static_cast<int64_t>(centres[f]) + span.lo;
        inside = first >= 0 && first + width <= level.length;
        rows[f] = level.samples + (inside ? first : 0);
    }
    if (inside) {
        kernels.interleave(rows, width, out);
        return;
    }
    for (int32_t f = 0; f < kFrameLanes; ++f) {
        double* lane = out + f;
        if (f >= laneCount) {
            for (int32_t r = 0; r < width; ++r) lane[r * kFrameLanes] = 0.0;
            continue;
        }
        const int64_t first = static_cast<int64_t>(centres[f]) + span.lo;
        const int16_t* x = level.samples;
        const int64_t length = level.length;
        if (first >= 0 && first + width <= length) {
            for (int32_t r = 0; r < width; ++r) lane[r * kFrameLanes] = x[first + r];
        } else {
            for (int32_t r = 0; r < width; ++r) {
                const int64_t i = first + r;
                lane[r * kFrameLanes] = (i >= 0 && i < length) ? x[i] : 0.0;
            }
        }
    }
}

}  // namespace

void SetUpFrameBlock(const Analysis& a, const int32_t* frames, int32_t count, FrameBlock& block) {
    block.count = count;
    for (int32_t f = 0; f < kFrameLanes; ++f) {
        block.frames[f] = f < count ? frames[f] : 0;
        block.centres[f] = f < count ? FrameCentre(*a.param, frames[f]) : 0;
    }
    for (int32_t j = 0; j < kPyramidLevels; ++j) {
        for (int32_t f = 0; f < kFrameLanes; ++f) block.levelCentres[j][f] = block.centres[f] / (int32_t{1} << j);
        block.filled[j] = false;
    }
}

const double* LevelLanes(const Analysis& a, FastPlan& plan, FrameBlock& block, int32_t level) {
    const LevelSpan& span = plan.spans[level];
    double* lanes = plan.frameSamples.get() + span.bufOffset;
    if (!block.filled[level]) {
        FillLanes(plan.kernels, a.levels[level], span, block.levelCentres[level], block.count, lanes);
        block.filled[level] = true;
    }
    return lanes;
}

void ComputeSpectrumBlock(Analysis& a, FastPlan& plan, FrameBlock& block) {
    const int32_t laneCount = block.count;
    const int32_t* centres = block.centres;
    uint16_t* rows[kFrameLanes];
    for (int32_t f = 0; f < laneCount; ++f) rows[f] = a.spectrum.get() + static_cast<int64_t>(block.frames[f]) * a.rowLength;
    const auto& levelCentres = block.levelCentres;

    double cosSums[kFrameLanes], sinSums[kFrameLanes];
    for (int32_t i = 0; i < plan.binCount; ++i) {
        const PlannedBin& b = plan.bins[i];
        if (!b.measured) {
            for (int32_t f = 0; f < laneCount; ++f) rows[f][i] = 0;
            continue;
        }
        if (b.length == 0) {
            for (int32_t f = 0; f < laneCount; ++f) rows[f][i] = SpectrumValue(ProbeAt(a, centres[f], b.freqHz));
            continue;
        }
        const int32_t L = b.length;
        const PyramidLevel& level = a.levels[b.level];
        // A lane is regular when its window needs neither the shift at the
        // start nor the cut at the end: then it reads offsets -L/2 .. L-L/2-1.
        bool regular[kFrameLanes];
        bool anyRegular = false;
        for (int32_t f = 0; f < laneCount; ++f) {
            const int64_t start = static_cast<int64_t>(levelCentres[b.level][f]) + ProbeWindowOffset(L);
            regular[f] = start >= 0 && start + L <= level.length;
            anyRegular = anyRegular || regular[f];
        }
        if (anyRegular) {
            const LevelSpan& span = plan.spans[b.level];
            const double* samples =
                LevelLanes(a, plan, block, b.level) + (ProbeWindowOffset(L) - span.lo) * kFrameLanes;
            plan.kernels.frameProbe(samples, plan.coef.get() + b.coefOffset, L, b.riseEnd, b.flatEnd, cosSums,
                                    sinSums);
        }
        for (int32_t f = 0; f < laneCount; ++f) {
            double m;
            if (regular[f]) {
                m = ProbeAmplitude(cosSums[f], sinSums[f], L);
            } else {
                m = ProbeMagnitude(a.sineTable, SiteForLevel(a, b.level, centres[f]), b.freqHz);
            }
            rows[f][i] = SpectrumValue(m);
        }
    }
}

}  // namespace mk
