// Spectrum rows of several frames at once: each planned bin runs one kernel
// over the frames' windows side by side, sharing the bin's planned weights
// and table values; a frame whose window the signal's edges move or cut, and
// every unplanned bin, takes the plain probe. Writes the working spectrum.
#include "engine/fast/block_stages.h"
#include "engine/formulas.h"

namespace mk {

void ComputeSpectrumBlock(Analysis& a, FastPlan& plan, FrameBlock& block) {
    const int32_t laneCount = block.count;
    const int32_t* centres = block.centres;
    uint16_t* rows[kFrameLanes];
    for (int32_t f = 0; f < laneCount; ++f) rows[f] = SpectrumRow(a, block.frames[f]);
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
