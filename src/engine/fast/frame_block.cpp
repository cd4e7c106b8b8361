// The frames of a block side by side: their centres on every level, and each
// level's window samples interleaved lane by lane into the plan's buffer, so
// that a kernel reads all lanes of one sample at once. The samples live in
// the plan; nothing is allocated here.
#include "engine/fast/block_stages.h"

namespace mk {

namespace {

// Samples lo .. hi-1 around each lane's centre on one level, interleaved
// lane by lane; reads outside the level (never used by a lane whose window
// lies inside) and lanes past the last frame are 0.
void FillLanes(const KernelSet& kernels, const PyramidLevel& level, const LevelSpan& span, const int32_t* centres,
               int32_t laneCount, LaneSample* out) {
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
        LaneSample* lane = out + f;
        if (f >= laneCount) {
            for (int32_t r = 0; r < width; ++r) lane[r * kFrameLanes] = 0;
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
                lane[r * kFrameLanes] = (i >= 0 && i < length) ? x[i] : 0;
            }
        }
    }
}

}  // namespace

void SetUpFrameBlock(const Analysis& a, const int32_t* frames, int32_t count, FrameBlock& block, int32_t slot) {
    block.count = count;
    block.slot = slot;
    for (int32_t f = 0; f < kFrameLanes; ++f) {
        block.frames[f] = f < count ? frames[f] : 0;
        block.centres[f] = f < count ? FrameCentre(*a.param, frames[f]) : 0;
    }
    for (int32_t j = 0; j < kPyramidLevels; ++j) {
        for (int32_t f = 0; f < kFrameLanes; ++f) block.levelCentres[j][f] = LevelCentre(a.levels[j], j, block.centres[f]);
        block.filled[j] = false;
        block.silent[j] = -1;
    }
}

bool AllZero(const int16_t* x, int64_t count) {
    // Pieces of 64 whose values are or-ed together (a loop that vectorises),
    // looked at between pieces.
    constexpr int64_t kPiece = 64;
    int64_t i = 0;
    for (; i + kPiece <= count; i += kPiece) {
        uint16_t any = 0;
        for (int64_t k = 0; k < kPiece; ++k) any = static_cast<uint16_t>(any | static_cast<uint16_t>(x[i + k]));
        if (any != 0) return false;
    }
    uint16_t any = 0;
    for (; i < count; ++i) any = static_cast<uint16_t>(any | static_cast<uint16_t>(x[i]));
    return any == 0;
}

void FindLevelSilence(const Analysis& a, const FastPlan& plan, FrameBlock& block, int32_t level) {
    const LevelSpan& span = plan.spans[level];
    const PyramidLevel& l = a.levels[level];
    // Every lane's span of offsets around its centre, clamped to the level:
    // the lowest to the highest centre.
    int64_t lo = block.levelCentres[level][0], hi = lo;
    for (int32_t f = 1; f < block.count; ++f) {
        const int64_t c = block.levelCentres[level][f];
        lo = c < lo ? c : lo;
        hi = c > hi ? c : hi;
    }
    lo += span.lo;
    hi += span.hi;
    if (lo < 0) lo = 0;
    if (hi > l.length) hi = l.length;
    block.silent[level] = span.used && (hi <= lo || AllZero(l.samples + lo, hi - lo)) ? 1 : 0;
}

const LaneSample* LevelLanes(const Analysis& a, FastPlan& plan, FrameBlock& block, int32_t level) {
    const LevelSpan& span = plan.spans[level];
    LaneSample* lanes = plan.frameSamples.get() + block.slot * plan.laneStride + span.bufOffset;
    if (!block.filled[level]) {
        FillLanes(plan.kernels, a.levels[level], span, block.levelCentres[level], block.count, lanes);
        block.filled[level] = true;
    }
    return lanes;
}

}  // namespace mk
