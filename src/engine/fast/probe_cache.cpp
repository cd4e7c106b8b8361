// Probes of the pitch stages on cached windows: the frames of a block that
// probe the same frequency on the same level share one kernel run, one lane
// per frame, on the window's weights and phase table indices as the plain
// probe forms them. A lane's products and sums are those of the plain
// probe in its order, so each result is ProbeMagnitude's. Windows that the
// signal's edges move or cut, longer ones, and any the cache has no room for
// take ProbeBatch. Uses the plan's cache and lanes; allocates nothing.
#include "engine/fast/block_stages.h"
#include "engine/formulas.h"

namespace mk {

namespace {

int32_t SlotOf(const WindowCache& cache, uint64_t freqBits, int32_t level) {
    const uint64_t h = (freqBits ^ static_cast<uint64_t>(level)) * 0x9E3779B97F4A7C15ull;
    return static_cast<int32_t>(h >> (64 - cache.slotBits));
}

int32_t SlotCount(const WindowCache& cache) { return int32_t{1} << cache.slotBits; }

void Flush(WindowCache& cache) {
    for (int32_t i = 0; i < SlotCount(cache); ++i) cache.slots[i].level = -1;
    cache.filled = 0;
    cache.indexUsed = 0;
    ++cache.flushes;
}

// A table with room for count more entries: doubled (up to its largest
// size) until at most half of it would be filled, every entry kept, moved
// through the spare room and inserted again at its place in the larger table.
void Grow(WindowCache& cache, int32_t count) {
    int32_t bits = cache.slotBits;
    while (bits < cache.slotBitsMax && 2 * (static_cast<int64_t>(cache.filled) + count) > (int64_t{1} << bits)) ++bits;
    if (bits == cache.slotBits) return;
    int32_t kept = 0;  // at most half the old table, the spare room's size
    for (int32_t i = 0; i < SlotCount(cache); ++i) {
        if (cache.slots[i].level >= 0) cache.spare[kept++] = cache.slots[i];
    }
    cache.slotBits = bits;
    for (int32_t i = 0; i < SlotCount(cache); ++i) cache.slots[i].level = -1;
    for (int32_t k = 0; k < kept; ++k) {
        const CachedWindow& w = cache.spare[k];
        int32_t slot = SlotOf(cache, w.freqBits, w.level);
        while (cache.slots[slot].level >= 0) slot = (slot + 1) & (SlotCount(cache) - 1);
        cache.slots[slot] = w;
    }
    ++cache.growths;
}

// Where the weights of windows of length L are: the lengths below it first.
int64_t WeightOffset(int32_t L) { return static_cast<int64_t>(L) * (L - 1) / 2; }

// The weights ProbeMagnitude multiplies a window of length L by, filled once.
const double* WeightsOf(WindowCache& cache, int32_t L, int32_t riseEnd, int32_t flatEnd) {
    double* w = cache.weights.get() + WeightOffset(L);
    if (!cache.weightsKnown[L]) {
        WalkTrapezoid(L, riseEnd, flatEnd, [w](int32_t n, double weight) { w[n] = weight; });
        cache.weightsKnown[L] = 1;
    }
    return w;
}

// A window whose phase indices are to be walked.
struct PendingWalk {
    uint16_t* index;
    double phaseStep;
    int32_t length;
};

// The cached window of freqHz on level (length as the probe sets it up);
// on a miss a new entry, its phases not walked yet (indexOffset -1) and
// `created` set. The caller made room for it.
CachedWindow* Find(WindowCache& cache, double freqHz, int32_t level, int32_t length, bool& created) {
    const uint64_t bits = Bits(freqHz);
    int32_t slot = SlotOf(cache, bits, level);
    created = false;
    while (cache.slots[slot].level >= 0) {
        CachedWindow& w = cache.slots[slot];
        if (w.freqBits == bits && w.level == level) {
            ++cache.hits;
            return &w;
        }
        slot = (slot + 1) & (SlotCount(cache) - 1);
    }
    ++cache.misses;
    created = true;
    CachedWindow& w = cache.slots[slot];
    w.freqBits = bits;
    w.level = level;
    w.length = length;
    w.riseEnd = RiseEnd(length);
    w.flatEnd = FlatEnd(length);
    w.indexOffset = -1;
    w.batch = 0;
    ++cache.filled;
    return &w;
}

// The phase table indices of every pending window, as the probe forms them:
// each window's phase grows from 0.0 by repeated addition of its step,
// without wrapping (only the index wraps). One addition after another is a
// chain the adder's latency paces, so up to four windows' chains advance
// side by side in registers, each in its own order: the same values, several
// at a time. The windows go by length, four of similar length together.
constexpr int32_t kWalkLanes = 4;

uint16_t PhaseIndexOf(double phase) { return static_cast<uint16_t>(PhaseIndex(phase)); }

// One group of up to kWalkLanes windows, the shortest first; a short group
// walks its first window in the spare lanes too, writing the same values.
void WalkGroup(const PendingWalk* group, int32_t used) {
    const PendingWalk& w0 = group[0];
    const PendingWalk& w1 = group[used > 1 ? 1 : 0];
    const PendingWalk& w2 = group[used > 2 ? 2 : 0];
    const PendingWalk& w3 = group[used > 3 ? 3 : 0];
    uint16_t* i0 = w0.index;
    uint16_t* i1 = w1.index;
    uint16_t* i2 = w2.index;
    uint16_t* i3 = w3.index;
    const double s0 = w0.phaseStep, s1 = w1.phaseStep, s2 = w2.phaseStep, s3 = w3.phaseStep;
    double p0 = 0.0, p1 = 0.0, p2 = 0.0, p3 = 0.0;
    const int32_t common = w0.length;  // the shortest
    for (int32_t n = 0; n < common; ++n) {
        i0[n] = PhaseIndexOf(p0);
        i1[n] = PhaseIndexOf(p1);
        i2[n] = PhaseIndexOf(p2);
        i3[n] = PhaseIndexOf(p3);
        p0 = p0 + s0;
        p1 = p1 + s1;
        p2 = p2 + s2;
        p3 = p3 + s3;
    }
    // The rest of the longer ones, one after another.
    const double phases[kWalkLanes] = {p0, p1, p2, p3};
    for (int32_t l = 1; l < used; ++l) {
        const PendingWalk& w = group[l];
        double phase = phases[l];
        for (int32_t n = common; n < w.length; ++n) {
            w.index[n] = PhaseIndexOf(phase);
            phase = phase + w.phaseStep;
        }
    }
}

void WalkPending(PendingWalk* pending, int32_t count) {
    for (int32_t i = 1; i < count; ++i) {
        const PendingWalk walk = pending[i];
        int32_t at = i;
        while (at > 0 && pending[at - 1].length > walk.length) {
            pending[at] = pending[at - 1];
            --at;
        }
        pending[at] = walk;
    }
    for (int32_t first = 0; first < count; first += kWalkLanes) {
        const int32_t used = count - first < kWalkLanes ? count - first : kWalkLanes;
        WalkGroup(pending + first, used);
    }
}

}  // namespace

void ProbeFrameBlock(const Analysis& a, FastPlan& plan, FrameBlock& block, const int32_t* lanes,
                     const int32_t* levels, const double* freqs, int32_t count, double* out) {
    WindowCache& cache = plan.cache;
    const bool useCache = cache.slots != nullptr;
    // Room for every probe of this batch to be new: entries stay where they
    // are until the batch is done.
    if (useCache && 2 * (cache.filled + count) > SlotCount(cache)) Grow(cache, count);
    if (useCache && (2 * (cache.filled + count) > SlotCount(cache) ||
                     cache.indexUsed + static_cast<int64_t>(kMaxCachedWindow) * count > cache.indexCapacity)) {
        Flush(cache);
    }

    // Groups of probes on one cached window; the rest go to ProbeBatch.
    const int64_t batch = ++cache.batches;
    CachedWindow* groupWindow[kMaxProbeBatch];
    int32_t groupLevel[kMaxProbeBatch], groupHead[kMaxProbeBatch], groupSize[kMaxProbeBatch];
    int32_t groupStart[kMaxProbeBatch], nextInGroup[kMaxProbeBatch];
    bool groupNew[kMaxProbeBatch];
    int32_t groupCount = 0;
    ProbeSite sites[kMaxProbeBatch];
    double otherFreqs[kMaxProbeBatch], otherOut[kMaxProbeBatch];
    int32_t otherIndex[kMaxProbeBatch];
    int32_t otherCount = 0;
    PendingWalk pending[kMaxProbeBatch];
    int32_t pendingCount = 0;
    // Probe i as the plain probe does, in ProbeBatch.
    auto probeAlone = [&](int32_t i) {
        const PyramidLevel& l = a.levels[levels[i]];
        sites[otherCount] = ProbeSite{l.samples, l.length, block.levelCentres[levels[i]][lanes[i]], l.rateHz};
        otherFreqs[otherCount] = freqs[i];
        otherIndex[otherCount] = i;
        ++otherCount;
    };
    // The table is larger than the caches and each probe lands at a random
    // slot: every probe's first slot is asked of memory before any is read,
    // so that the reads overlap.
    if (useCache) {
        for (int32_t i = 0; i < count; ++i) PrefetchBytes(&cache.slots[SlotOf(cache, Bits(freqs[i]), levels[i])], 1);
    }
    for (int32_t i = 0; i < count; ++i) {
        const int32_t level = levels[i];
        const PyramidLevel& l = a.levels[level];
        const int32_t centre = block.levelCentres[level][lanes[i]];
        if (useCache) {
            // The probe's own window: unshifted and uncut, and inside the lanes.
            const int64_t length = ProbeWindowLength(l.rateHz, freqs[i]);
            const int64_t offset = ProbeWindowOffset(length);
            const int64_t start = static_cast<int64_t>(centre) + offset;
            const LevelSpan& span = plan.spans[level];
            if (length >= kMinProbeWindow && length <= kMaxCachedWindow && start >= 0 && start + length <= l.length &&
                span.used && offset >= span.lo && offset + length <= span.hi) {
                if (LevelSilent(a, plan, block, level)) {
                    out[i] = 0.0;  // the window reads only zeros
                    continue;
                }
                bool created = false;
                CachedWindow* w = Find(cache, freqs[i], level, static_cast<int32_t>(length), created);
                if (w->batch != batch) {
                    w->batch = batch;
                    w->group = groupCount;
                    groupWindow[groupCount] = w;
                    groupLevel[groupCount] = level;
                    groupHead[groupCount] = -1;
                    groupSize[groupCount] = 0;
                    groupStart[groupCount] = static_cast<int32_t>(start);
                    groupNew[groupCount] = created;
                    ++groupCount;
                }
                const int32_t g = w->group;
                nextInGroup[i] = groupHead[g];
                groupHead[g] = i;
                ++groupSize[g];
                continue;
            }
        }
        probeAlone(i);
    }

    // A window is walked when it is met a second time, or by several frames
    // at once: one met by a single frame and never again costs its walk more
    // than its probe. Until then such a probe goes to ProbeBatch.
    for (int32_t g = 0; g < groupCount; ++g) {
        CachedWindow& w = *groupWindow[g];
        if (w.indexOffset >= 0) continue;
        if (groupSize[g] == 1 && groupNew[g]) {
            probeAlone(groupHead[g]);
            groupSize[g] = 0;
            continue;
        }
        w.indexOffset = cache.indexUsed;
        cache.indexUsed += w.length;
        pending[pendingCount++] = PendingWalk{cache.phaseIndex.get() + w.indexOffset,
                                              PhaseStep(freqs[groupHead[g]], a.levels[groupLevel[g]].rateHz), w.length};
    }
    WalkPending(pending, pendingCount);

    // First every window's phase indices, and a lone frame's samples, are
    // asked of memory, so that their reads overlap rather than each waiting
    // in its kernel (the indices lie anywhere in megabytes; the weights,
    // shared by every window of a length, are mostly at hand).
    const double* groupWeights[kMaxProbeBatch];
    for (int32_t g = 0; g < groupCount; ++g) {
        if (groupSize[g] == 0) continue;
        const CachedWindow& w = *groupWindow[g];
        const size_t L = static_cast<size_t>(w.length);
        groupWeights[g] = WeightsOf(cache, w.length, w.riseEnd, w.flatEnd);
        PrefetchBytes(cache.phaseIndex.get() + w.indexOffset, L * sizeof(uint16_t));
        if (groupSize[g] == 1) PrefetchBytes(a.levels[groupLevel[g]].samples + groupStart[g], L * sizeof(int16_t));
    }
    // Windows met by several frames: one lane each in a kernel run. A window
    // only one frame needs: a scalar lane of its own beside seven others.
    CachedLane single[kMaxProbeBatch];
    int32_t singleCount = 0;
    double cosSums[kFrameLanes], sinSums[kFrameLanes];
    for (int32_t g = 0; g < groupCount; ++g) {
        if (groupSize[g] == 0) continue;  // probed in ProbeBatch
        const CachedWindow& w = *groupWindow[g];
        const int32_t L = w.length;
        const double* weights = groupWeights[g];
        const uint16_t* index = cache.phaseIndex.get() + w.indexOffset;
        if (groupSize[g] == 1) {
            single[singleCount++] =
                CachedLane{a.levels[groupLevel[g]].samples + groupStart[g], weights, index, L, groupHead[g], 0.0, 0.0};
            continue;
        }
        const LevelSpan& span = plan.spans[groupLevel[g]];
        const LaneSample* samples =
            LevelLanes(a, plan, block, groupLevel[g]) + (ProbeWindowOffset(L) - span.lo) * kFrameLanes;
        plan.kernels.indexedProbe(samples, weights, index, plan.cosSin, L, w.riseEnd, w.flatEnd, cosSums, sinSums);
        for (int32_t i = groupHead[g]; i >= 0; i = nextInGroup[i]) {
            const int32_t f = lanes[i];
            out[i] = ProbeAmplitude(cosSums[f], sinSums[f], L);
        }
    }
    plan.kernels.cachedLanes(plan.cosSin, single, singleCount);
    for (int32_t k = 0; k < singleCount; ++k) {
        const CachedLane& lane = single[k];
        out[lane.tag] = ProbeAmplitude(lane.cosSum, lane.sinSum, lane.length);
    }
    if (otherCount > 0) {
        ProbeBatch(plan.kernels, a.sineTable, sites, otherFreqs, otherCount, otherOut);
        for (int32_t k = 0; k < otherCount; ++k) out[otherIndex[k]] = otherOut[k];
    }
}

}  // namespace mk
