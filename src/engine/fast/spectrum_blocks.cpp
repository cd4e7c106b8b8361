// Spectrum rows of several frames at once: each planned bin runs one kernel
// over the windows of one or two blocks of frames side by side, sharing the
// bin's planned weights and table values; a frame whose window the signal's edges move or cut, and
// every unplanned bin, takes the plain probe. Writes the working spectrum.
#include "engine/fast/block_stages.h"
#include "engine/formulas.h"

namespace mk {

namespace {

constexpr int32_t kMaxLanes = 2 * kFrameLanes;

// The frames of one block, or of two side by side (the second's from lane
// kFrameLanes on): each used lane's spectrum row and centre, and the levels
// on which every frame's lanes hold the whole span of offsets inside the
// level (there every planned bin's window is regular in every lane).
struct SpectrumLanes {
    FrameBlock* blocks[2];
    int32_t blockCount;
    int32_t laneCount;
    uint16_t* rows[kMaxLanes];  // set for the used lanes, the only ones read
    int32_t centres[kMaxLanes];
    bool used[kMaxLanes];
    bool allInside[kPyramidLevels];
};

void GatherLanes(const Analysis& a, const FastPlan& plan, FrameBlock& block, FrameBlock* second,
                 SpectrumLanes& lanes) {
    lanes.blocks[0] = &block;
    lanes.blocks[1] = second;
    lanes.blockCount = second ? 2 : 1;
    lanes.laneCount = 0;
    for (int32_t f = 0; f < kMaxLanes; ++f) {
        lanes.rows[f] = nullptr;
        lanes.used[f] = false;
    }
    for (int32_t k = 0; k < lanes.blockCount; ++k) {
        const FrameBlock& b = *lanes.blocks[k];
        for (int32_t f = 0; f < b.count; ++f) {
            const int32_t at = k * kFrameLanes + f;
            lanes.rows[at] = SpectrumRow(a, b.frames[f]);
            lanes.centres[at] = b.centres[f];
            lanes.used[at] = true;
        }
        lanes.laneCount = k * kFrameLanes + b.count;
    }
    for (int32_t j = 0; j < kPyramidLevels; ++j) {
        const LevelSpan& span = plan.spans[j];
        bool inside = span.used;
        for (int32_t k = 0; k < lanes.blockCount && inside; ++k) {
            const FrameBlock& b = *lanes.blocks[k];
            for (int32_t f = 0; f < b.count; ++f) {
                const int64_t centre = b.levelCentres[j][f];
                inside = inside && centre + span.lo >= 0 && centre + span.hi <= a.levels[j].length;
            }
        }
        lanes.allInside[j] = inside;
    }
}

// Which lanes read bin b's window regularly, needing neither the shift at
// the start nor the cut at the end (offsets -L/2 .. L-L/2-1), and whether
// each block has one.
void MarkRegularLanes(const Analysis& a, const SpectrumLanes& lanes, const PlannedBin& b, bool* regular,
                      bool* anyRegular) {
    for (int32_t f = 0; f < kMaxLanes; ++f) regular[f] = false;
    anyRegular[0] = anyRegular[1] = false;
    const bool inside = lanes.allInside[b.level];
    const int64_t length = a.levels[b.level].length;
    for (int32_t k = 0; k < lanes.blockCount; ++k) {
        const FrameBlock& block = *lanes.blocks[k];
        for (int32_t f = 0; f < block.count; ++f) {
            bool r = inside;
            if (!inside) {
                const int64_t start =
                    static_cast<int64_t>(block.levelCentres[b.level][f]) + ProbeWindowOffset(b.length);
                r = start >= 0 && start + b.length <= length;
            }
            regular[k * kFrameLanes + f] = r;
            anyRegular[k] = anyRegular[k] || r;
        }
    }
}

// The amplitudes of bin b in the blocks with a regular lane: one kernel run
// over both blocks' lanes when both have one, else one per block.
void ProbeRegularLanes(Analysis& a, FastPlan& plan, const SpectrumLanes& lanes, const PlannedBin& b,
                       const bool* anyRegular, double* amplitudes) {
    double cosSums[kMaxLanes], sinSums[kMaxLanes];
    const int32_t L = b.length;
    const int64_t offset = (ProbeWindowOffset(L) - plan.spans[b.level].lo) * kFrameLanes;
    const double* coef = plan.coef.get() + b.coefOffset;
    // A block whose regular windows read only zeros has amplitudes 0.0.
    bool run[2] = {false, false};
    for (int32_t k = 0; k < lanes.blockCount; ++k) {
        run[k] = anyRegular[k] && !LevelSilent(a, plan, *lanes.blocks[k], b.level);
        if (anyRegular[k] && !run[k]) {
            for (int32_t f = 0; f < kFrameLanes; ++f) amplitudes[k * kFrameLanes + f] = 0.0;
        }
    }
    if (run[0] && run[1]) {
        plan.kernels.framePairProbe(LevelLanes(a, plan, *lanes.blocks[0], b.level) + offset,
                                    LevelLanes(a, plan, *lanes.blocks[1], b.level) + offset, coef, L, b.riseEnd,
                                    b.flatEnd, cosSums, sinSums);
        plan.kernels.amplitudes(cosSums, sinSums, L, amplitudes);
        plan.kernels.amplitudes(cosSums + kFrameLanes, sinSums + kFrameLanes, L, amplitudes + kFrameLanes);
        return;
    }
    for (int32_t k = 0; k < lanes.blockCount; ++k) {
        if (!run[k]) continue;
        const int32_t at = k * kFrameLanes;
        plan.kernels.frameProbe(LevelLanes(a, plan, *lanes.blocks[k], b.level) + offset, coef, L, b.riseEnd,
                                b.flatEnd, cosSums + at, sinSums + at);
        plan.kernels.amplitudes(cosSums + at, sinSums + at, L, amplitudes + at);
    }
}

// Bins first .. last-1 of the rows of one block, or of two (second not null)
// whose lanes share each bin's kernel run.
void ComputeSpectrumBins(Analysis& a, FastPlan& plan, FrameBlock& block, FrameBlock* second, int32_t first,
                         int32_t last) {
    SpectrumLanes lanes;
    GatherLanes(a, plan, block, second, lanes);
    double amplitudes[kMaxLanes];
    bool regular[kMaxLanes];
    bool anyRegular[2];
    for (int32_t i = first; i < last; ++i) {
        const PlannedBin& b = plan.bins[i];
        if (!b.measured) {
            for (int32_t f = 0; f < lanes.laneCount; ++f) {
                if (lanes.used[f]) lanes.rows[f][i] = 0;
            }
            continue;
        }
        if (b.length == 0) {
            for (int32_t f = 0; f < lanes.laneCount; ++f) {
                if (lanes.used[f]) lanes.rows[f][i] = SpectrumValue(ProbeAt(a, lanes.centres[f], b.freqHz));
            }
            continue;
        }
        MarkRegularLanes(a, lanes, b, regular, anyRegular);
        ProbeRegularLanes(a, plan, lanes, b, anyRegular, amplitudes);
        for (int32_t f = 0; f < lanes.laneCount; ++f) {
            if (!lanes.used[f]) continue;
            const double m = regular[f] ? amplitudes[f]
                                        : ProbeMagnitude(a.sineTable, SiteForLevel(a, b.level, lanes.centres[f]),
                                                         b.freqHz);
            lanes.rows[f][i] = SpectrumValue(m);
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
