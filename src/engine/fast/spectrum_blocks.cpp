// Spectrum rows of several frames at once: each planned bin runs one kernel
// over the frames' windows side by side, sharing the bin's planned weights
// and table values; a frame whose window the signal's edges move or cut, and
// every unplanned bin, takes the plain probe. Writes the working spectrum.
#include "engine/fast/block_stages.h"
#include "engine/formulas.h"

namespace mk {

namespace {

// Bins first .. last-1 of the block's rows.
void ComputeSpectrumBins(Analysis& a, FastPlan& plan, FrameBlock& block, int32_t first, int32_t last) {
    const int32_t laneCount = block.count;
    const int32_t* centres = block.centres;
    uint16_t* rows[kFrameLanes];
    for (int32_t f = 0; f < laneCount; ++f) rows[f] = SpectrumRow(a, block.frames[f]);
    const auto& levelCentres = block.levelCentres;

    double cosSums[kFrameLanes], sinSums[kFrameLanes], amplitudes[kFrameLanes];
    for (int32_t i = first; i < last; ++i) {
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
            const LaneSample* samples =
                LevelLanes(a, plan, block, b.level) + (ProbeWindowOffset(L) - span.lo) * kFrameLanes;
            plan.kernels.frameProbe(samples, plan.coef.get() + b.coefOffset, L, b.riseEnd, b.flatEnd, cosSums,
                                    sinSums);
            plan.kernels.amplitudes(cosSums, sinSums, L, amplitudes);
        }
        for (int32_t f = 0; f < laneCount; ++f) {
            double m;
            if (regular[f]) {
                m = amplitudes[f];
            } else {
                m = ProbeMagnitude(a.sineTable, SiteForLevel(a, b.level, centres[f]), b.freqHz);
            }
            rows[f][i] = SpectrumValue(m);
        }
    }
}

}  // namespace

void ComputeSpectrumBlock(Analysis& a, FastPlan& plan, FrameBlock& block) {
    ComputeSpectrumBins(a, plan, block, 0, plan.binCount);
}

void ComputeSpectrumBlocks(Analysis& a, FastPlan& plan, FrameBlock* blocks, int32_t count) {
    if (count == 1) {
        ComputeSpectrumBlock(a, plan, blocks[0]);
        return;
    }
    // Bins in groups of about kBinGroupBytes of coefficients, each group over
    // every block; a bin's values do not depend on the order.
    for (int32_t first = 0; first < plan.binCount;) {
        int32_t last = first;
        size_t bytes = 0;
        do {
            bytes += static_cast<size_t>(3 * plan.bins[last].length) * sizeof(double);
            ++last;
        } while (last < plan.binCount && bytes < kBinGroupBytes);
        for (int32_t b = 0; b < count; ++b) ComputeSpectrumBins(a, plan, blocks[b], first, last);
        first = last;
    }
}

}  // namespace mk
