// Spectrum rows of several frames at once: each planned bin runs one kernel
// over the windows of one or two blocks of frames side by side, sharing the
// bin's planned weights and table values; a frame whose window the signal's edges move or cut, and
// every unplanned bin, takes the plain probe. Writes the working spectrum.
#include "engine/fast/block_stages.h"
#include "engine/formulas.h"

namespace mk {

namespace {

// Bins first .. last-1 of the rows of one block, or of two (second not null)
// whose lanes share each bin's kernel run.
void ComputeSpectrumBins(Analysis& a, FastPlan& plan, FrameBlock& block, FrameBlock* second, int32_t first,
                         int32_t last) {
    constexpr int32_t kMaxLanes = 2 * kFrameLanes;
    FrameBlock* blocks[2] = {&block, second};
    const int32_t blockCount = second ? 2 : 1;
    int32_t laneCount = 0;  // lanes of both blocks, the second's from kFrameLanes on
    uint16_t* rows[kMaxLanes] = {};  // set for the used lanes, the only ones read
    int32_t centres[kMaxLanes];
    bool used[kMaxLanes] = {};
    for (int32_t k = 0; k < blockCount; ++k) {
        for (int32_t f = 0; f < blocks[k]->count; ++f) {
            const int32_t at = k * kFrameLanes + f;
            rows[at] = SpectrumRow(a, blocks[k]->frames[f]);
            centres[at] = blocks[k]->centres[f];
            used[at] = true;
        }
        laneCount = k * kFrameLanes + blocks[k]->count;
    }

    // Levels on which every frame's lanes hold the whole span of offsets
    // inside the level: there every planned bin's window is regular in
    // every lane, and the test per lane and bin is skipped.
    bool allInside[kPyramidLevels];
    for (int32_t j = 0; j < kPyramidLevels; ++j) {
        const LevelSpan& span = plan.spans[j];
        allInside[j] = span.used;
        for (int32_t k = 0; k < blockCount && allInside[j]; ++k) {
            for (int32_t f = 0; f < blocks[k]->count; ++f) {
                const int64_t centre = blocks[k]->levelCentres[j][f];
                allInside[j] = allInside[j] && centre + span.lo >= 0 && centre + span.hi <= a.levels[j].length;
            }
        }
    }

    double cosSums[kMaxLanes], sinSums[kMaxLanes], amplitudes[kMaxLanes];
    for (int32_t i = first; i < last; ++i) {
        const PlannedBin& b = plan.bins[i];
        if (!b.measured) {
            for (int32_t f = 0; f < laneCount; ++f) {
                if (used[f]) rows[f][i] = 0;
            }
            continue;
        }
        if (b.length == 0) {
            for (int32_t f = 0; f < laneCount; ++f) {
                if (used[f]) rows[f][i] = SpectrumValue(ProbeAt(a, centres[f], b.freqHz));
            }
            continue;
        }
        const int32_t L = b.length;
        const PyramidLevel& level = a.levels[b.level];
        // A lane is regular when its window needs neither the shift at the
        // start nor the cut at the end: then it reads offsets -L/2 .. L-L/2-1.
        bool regular[kMaxLanes] = {};
        bool anyRegular[2] = {false, false};
        const bool inside = allInside[b.level];
        for (int32_t k = 0; k < blockCount && inside; ++k) {
            for (int32_t f = 0; f < blocks[k]->count; ++f) regular[k * kFrameLanes + f] = true;
            anyRegular[k] = true;
        }
        for (int32_t k = 0; k < blockCount && !inside; ++k) {
            for (int32_t f = 0; f < blocks[k]->count; ++f) {
                const int64_t start = static_cast<int64_t>(blocks[k]->levelCentres[b.level][f]) + ProbeWindowOffset(L);
                regular[k * kFrameLanes + f] = start >= 0 && start + L <= level.length;
                anyRegular[k] = anyRegular[k] || regular[k * kFrameLanes + f];
            }
        }
        const LevelSpan& span = plan.spans[b.level];
        const int64_t offset = (ProbeWindowOffset(L) - span.lo) * kFrameLanes;
        const double* coef = plan.coef.get() + b.coefOffset;
        if (anyRegular[0] && anyRegular[1]) {
            plan.kernels.framePairProbe(LevelLanes(a, plan, block, b.level) + offset,
                                        LevelLanes(a, plan, *second, b.level) + offset, coef, L, b.riseEnd, b.flatEnd,
                                        cosSums, sinSums);
            plan.kernels.amplitudes(cosSums, sinSums, L, amplitudes);
            plan.kernels.amplitudes(cosSums + kFrameLanes, sinSums + kFrameLanes, L, amplitudes + kFrameLanes);
        } else {
            for (int32_t k = 0; k < blockCount; ++k) {
                if (!anyRegular[k]) continue;
                const int32_t at = k * kFrameLanes;
                plan.kernels.frameProbe(LevelLanes(a, plan, *blocks[k], b.level) + offset, coef, L, b.riseEnd,
                                        b.flatEnd, cosSums + at, sinSums + at);
                plan.kernels.amplitudes(cosSums + at, sinSums + at, L, amplitudes + at);
            }
        }
        for (int32_t f = 0; f < laneCount; ++f) {
            if (!used[f]) continue;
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
    ComputeSpectrumBins(a, plan, block, nullptr, 0, plan.binCount);
}

void ComputeSpectrumBlocks(Analysis& a, FastPlan& plan, FrameBlock* blocks, int32_t count) {
    // Blocks in pairs, whose lanes share each bin's kernel run; an odd last
    // block alone.
    auto pairs = [&](int32_t first, int32_t last) {
        for (int32_t b = 0; b < count; b += 2) {
            ComputeSpectrumBins(a, plan, blocks[b], b + 1 < count ? &blocks[b + 1] : nullptr, first, last);
        }
    };
    if (plan.coefBytes <= kGroupedCoefBytes) {
        pairs(0, plan.binCount);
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
        pairs(first, last);
        first = last;
    }
}

}  // namespace mk
