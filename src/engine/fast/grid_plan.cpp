// The fast path's per-call plan: for every bin of the grid its frequency,
// level and window, and for each window that fits the budget the weight,
// cosine and sine of every sample, all from the plain probe's expressions in
// its order. Owns the plan's buffers (released with the FastPlan).
#include <cstring>
#include <initializer_list>

#include "engine/fast/grid_plan.h"
#include "engine/formulas.h"

namespace mk {

namespace {

// More bins than this (a grid far beyond 128 notes x 20 bins) and the call
// takes the plain path: the plan would cost more than it saves.
constexpr int32_t kMaxPlannedBins = 1 << 16;
// Cent values remembered at most; a wider reach is computed every time.
constexpr int64_t kMaxCentCache = 1 << 18;
// Planning a window costs about one probe of it: below this many frames the
// bins are probed as usual.
constexpr int32_t kMinFramesToPlanWindows = 4;

}  // namespace

void PlanWindow(const double* sineTable, double phaseStep, int32_t length, int32_t riseEnd,
                int32_t flatEnd, double* coef) {
    double phase = 0.0;
    WalkTrapezoid(length, riseEnd, flatEnd, [&](int32_t n, double w) {
        const uint32_t k = PhaseIndex(phase);
        coef[3 * n] = w;
        coef[3 * n + 1] = sineTable[CosineIndex(k)];
        coef[3 * n + 2] = sineTable[k];
        phase = phase + phaseStep;
    });
}

namespace {

// Widens a level's span of offsets to hold [lo, lo + length).
void WidenSpan(LevelSpan& s, int32_t lo, int32_t length) {
    const int32_t hi = lo + length;
    if (!s.used || lo < s.lo) s.lo = lo;
    if (!s.used || hi > s.hi) s.hi = hi;
    s.used = true;
}

// Step 1: every bin's frequency, level and window, as ComputeSpectrumFrame
// and ProbeMagnitude compute them; the windows that fit the budget get their
// place among the coefficients and widen their level's span. Returns the
// coefficients planned.
int64_t PlanBins(FastPlan& plan, const MK_WaveParamEx& p, double refFreq) {
    int64_t coefCount = 0;
    for (int32_t j = 0; j < kPyramidLevels; ++j) plan.spans[j] = LevelSpan{0, 0, 0, false};
    for (int32_t i = 0; i < plan.binCount; ++i) {
        PlannedBin& b = plan.bins[i];
        b.freqHz = BinFrequency(p, refFreq, i);
        b.measured = BinMeasured(p, b.freqHz);
        b.level = ChooseLevel(p.sampleRate, b.freqHz);
        b.length = 0;
        if (!b.measured || p.frameCount < kMinFramesToPlanWindows) continue;
        const int64_t length = ProbeWindowLength(LevelRate(p.sampleRate, b.level), b.freqHz);
        if (length < kMinProbeWindow || length > kMaxPlannedWindow) continue;
        const int64_t need = 3 * length;
        if (static_cast<size_t>(coefCount + need) * sizeof(double) > kPlanCoefficientBudget) continue;
        const int32_t L = static_cast<int32_t>(length);
        b.length = L;
        b.riseEnd = RiseEnd(L);
        b.flatEnd = FlatEnd(L);
        b.coefOffset = coefCount;
        coefCount += need;
        WidenSpan(plan.spans[b.level], static_cast<int32_t>(ProbeWindowOffset(L)), L);
    }
    return coefCount;
}

// Step 2: with the window cache, every level's lanes also reach far enough
// for the pitch stages' windows of up to kMaxCachedWindow samples.
void WidenSpansForCache(FastPlan& plan) {
    for (LevelSpan& s : plan.spans) {
        WidenSpan(s, static_cast<int32_t>(ProbeWindowOffset(kMaxCachedWindow)), kMaxCachedWindow);
    }
}

// Step 3: each used level's place in a block's lanes; returns the lane
// values of one block.
int64_t PlaceLevelLanes(FastPlan& plan) {
    int64_t sampleCount = 0;
    for (LevelSpan& s : plan.spans) {
        if (!s.used) continue;
        s.bufOffset = sampleCount;
        sampleCount += static_cast<int64_t>(s.hi - s.lo) * kFrameLanes;
    }
    return sampleCount;
}

// Step 4: the blocks that share a pass over the coefficients: several when
// the coefficients exceed what a group holds, each with lanes of its own;
// one in a call of one block, which has no second to pair or group with.
void GroupBlocks(FastPlan& plan, const MK_WaveParamEx& p, int64_t coefCount, int64_t laneStride) {
    plan.coefBytes = static_cast<size_t>(coefCount) * sizeof(double);
    plan.blocksPerGroup = plan.coefBytes > kGroupedCoefBytes ? kMaxBlocksPerGroup : kPairedBlocks;
    if (p.frameCount <= kFrameLanes) plan.blocksPerGroup = 1;
    plan.laneStride = laneStride;
}

// The window cache's sizes.
struct CacheSizes {
    int32_t bits;         // the table's largest size, as a power of two
    int64_t slots;        // 2^bits
    int64_t capacity;     // phase indices it holds
    int64_t weightCount;  // weights of every window length up to the largest
};

// Step 5: the cache's sizes for the call; a frame probes at most 23 windows
// (15 candidates, 8 harmonics).
CacheSizes SizeWindowCache(const MK_WaveParamEx& p, bool cached) {
    CacheSizes c{10, 0, 0, 0};
    if (!cached) return c;
    const int64_t windows = static_cast<int64_t>(p.frameCount) * 23;
    while (c.bits < kMaxCacheSlotBits && (int64_t{1} << c.bits) < 2 * windows) ++c.bits;
    c.slots = int64_t{1} << c.bits;
    const int64_t budget = static_cast<int64_t>(kCacheIndexBudget / sizeof(uint16_t));
    c.capacity = windows * kMaxCachedWindow < budget ? windows * kMaxCachedWindow : budget;
    c.weightCount = static_cast<int64_t>(kMaxCachedWindow) * (kMaxCachedWindow + 1) / 2;
    return c;
}

// Step 6: the cents the pitch stages can meet: the notes of the grid, up to
// two octaves above for the harmonic class, the spectral search, the shift
// back and the waveform search; none remembered when the reach is too wide.
// 64-bit: lowestNote is not checked.
void PlanCentRange(FastPlan& plan, const MK_WaveParamEx& p) {
    const int64_t searchCents = kLargestOctaveShift + kSpectralSearchCents + kWaveformSearchCents;
    const int64_t centLo = static_cast<int64_t>(p.lowestNote) * 100 - searchCents;
    const int64_t centHi = (static_cast<int64_t>(p.lowestNote) + p.noteCount - 1) * 100 + searchCents;
    plan.centLo = 0;
    plan.centCount = 0;
    if (centLo >= INT32_MIN && centHi <= INT32_MAX && centHi - centLo + 1 <= kMaxCentCache) {
        plan.centLo = static_cast<int32_t>(centLo);
        plan.centCount = static_cast<int32_t>(centHi - centLo + 1);
    }
}

// What the plan's one block holds, in elements.
struct PlanSizes {
    int64_t coefCount;
    int64_t laneValues;
    size_t padded;  // the note profile with its margins (pitch stages only)
    size_t scores;  // a score per note (pitch stages only)
    int32_t centCount;
    CacheSizes cache;
};

// Byte offsets of each part in the block, each on a 64-byte boundary.
struct Layout {
    size_t coef, lanes, padded, scores, centFreq, centKnown, slots, spare, index, weights, weightsKnown, total;
};

// Step 7: the block's layout, with or without the window cache.
Layout LayOut(const PlanSizes& n, bool withCache) {
    Layout l{};
    size_t at = 0;
    auto part = [&at](size_t bytes) {
        const size_t start = at;
        at += (bytes + 63) / 64 * 64;
        return start;
    };
    l.coef = part(static_cast<size_t>(n.coefCount) * sizeof(double));
    l.lanes = part(static_cast<size_t>(n.laneValues) * sizeof(LaneSample));
    l.padded = part(n.padded * sizeof(int32_t));
    l.scores = part(n.scores * sizeof(int32_t));
    l.centFreq = part(static_cast<size_t>(n.centCount) * sizeof(double));
    l.centKnown = part(static_cast<size_t>(n.centCount));
    if (withCache) {
        l.slots = part(static_cast<size_t>(n.cache.slots) * sizeof(CachedWindow));
        l.spare = part(static_cast<size_t>(n.cache.slots / 2) * sizeof(CachedWindow));
        l.index = part(static_cast<size_t>(n.cache.capacity) * sizeof(uint16_t));
        l.weights = part(static_cast<size_t>(n.cache.weightCount) * sizeof(double));
        l.weightsKnown = part(kMaxCachedWindow + 1);
    }
    l.total = at;
    return l;
}

// Step 8: the plan's slices into the block, zero-filled where read before
// written (the lanes' padding, the profile's margins, the flags).
void AttachBuffers(FastPlan& plan, const PlanSizes& n, const Layout& layout, bool pitchStages) {
    uint8_t* base = plan.block.get();
    auto zeroed = [base](size_t offset, size_t bytes) {
        if (bytes > 0) std::memset(base + offset, 0, bytes);
        return base + offset;
    };
    plan.coef.reset(reinterpret_cast<double*>(base + layout.coef));
    plan.frameSamples.reset(reinterpret_cast<LaneSample*>(
        zeroed(layout.lanes, static_cast<size_t>(n.laneValues) * sizeof(LaneSample))));
    if (pitchStages) {
        plan.paddedProfile.reset(reinterpret_cast<int32_t*>(zeroed(layout.padded, n.padded * sizeof(int32_t))));
        plan.noteScores.reset(reinterpret_cast<int32_t*>(zeroed(layout.scores, n.scores * sizeof(int32_t))));
    }
    if (plan.centCount > 0) {
        plan.centFreq.reset(reinterpret_cast<double*>(base + layout.centFreq));  // read only once known
        plan.centKnown.reset(zeroed(layout.centKnown, static_cast<size_t>(plan.centCount)));
    }
}

// Step 9: the paired cosine and sine table, and every planned bin's
// 3 x length coefficients.
void FillWindows(FastPlan& plan, const MK_WaveParamEx& p) {
    double sineTable[kSineTableSize];
    BuildSineTable(sineTable);
    for (uint32_t k = 0; k < kSineTableSize; ++k) {
        plan.cosSin[2 * k] = sineTable[CosineIndex(k)];
        plan.cosSin[2 * k + 1] = sineTable[k];
    }
    for (int32_t i = 0; i < plan.binCount; ++i) {
        const PlannedBin& b = plan.bins[i];
        if (b.length == 0) continue;
        const double phaseStep = PhaseStep(b.freqHz, LevelRate(p.sampleRate, b.level));
        PlanWindow(sineTable, phaseStep, b.length, b.riseEnd, b.flatEnd, plan.coef.get() + b.coefOffset);
    }
}

// Step 10: the window cache, empty; with its memory, the first table's slots
// are marked free (level -1) and the rest is written when it is filled or
// the table grows.
void StartWindowCache(WindowCache& cache, uint8_t* base, const Layout& layout, const CacheSizes& sizes,
                      bool withCache) {
    cache.filled = 0;
    cache.indexCapacity = cache.indexUsed = 0;
    cache.batches = cache.hits = cache.misses = cache.flushes = cache.growths = 0;
    cache.slots.reset();
    if (!withCache) return;
    const int32_t firstBits = sizes.bits < kFirstCacheSlotBits ? sizes.bits : kFirstCacheSlotBits;
    cache.slots.reset(reinterpret_cast<CachedWindow*>(base + layout.slots));
    for (int64_t i = 0; i < (int64_t{1} << firstBits); ++i) cache.slots[i].level = -1;
    cache.spare.reset(reinterpret_cast<CachedWindow*>(base + layout.spare));
    cache.phaseIndex.reset(reinterpret_cast<uint16_t*>(base + layout.index));
    cache.weights.reset(reinterpret_cast<double*>(base + layout.weights));
    std::memset(base + layout.weightsKnown, 0, kMaxCachedWindow + 1);
    cache.weightsKnown.reset(base + layout.weightsKnown);
    cache.slotBits = firstBits;
    cache.slotBitsMax = sizes.bits;
    cache.indexCapacity = sizes.capacity;
}

}  // namespace

bool BuildPlan(FastPlan& plan, const MK_WaveParamEx& p, double refFreq, KernelSet kernels, bool pitchStages) {
    plan.kernels = kernels;
    plan.bytes = 0;
    const int64_t rowLength = static_cast<int64_t>(p.noteCount) * p.binsPerNote;
    if (rowLength > kMaxPlannedBins) return false;
    plan.binCount = static_cast<int32_t>(rowLength);
    if (!AllocBuffer(plan.bins, static_cast<size_t>(rowLength))) return false;
    plan.bytes += static_cast<size_t>(rowLength) * sizeof(PlannedBin);

    PlanSizes sizes{};
    sizes.coefCount = PlanBins(plan, p, refFreq);
    // Without the cache's memory the pitch stages probe as usual.
    const bool cached = pitchStages && p.frameCount >= kMinFramesToPlanWindows;
    if (cached) WidenSpansForCache(plan);
    const int64_t laneStride = PlaceLevelLanes(plan);
    GroupBlocks(plan, p, sizes.coefCount, laneStride);
    sizes.laneValues = laneStride * plan.blocksPerGroup;
    sizes.padded = pitchStages ? static_cast<size_t>(p.noteCount) + kTemplateBelow + kTemplateAbove : 0;
    sizes.scores = pitchStages ? static_cast<size_t>(p.noteCount) : 0;
    sizes.cache = SizeWindowCache(p, cached);
    PlanCentRange(plan, p);
    sizes.centCount = plan.centCount;

    // One block for every buffer; without room for the cache, a block without it.
    bool withCache = cached;
    Layout layout = LayOut(sizes, withCache);
    if (!AllocUnfilledBuffer(plan.block, layout.total) && withCache) {
        withCache = false;
        layout = LayOut(sizes, false);
        AllocUnfilledBuffer(plan.block, layout.total);
    }
    if (plan.block == nullptr && layout.total > 0) return false;
    plan.bytes += layout.total;
    AttachBuffers(plan, sizes, layout, pitchStages);
    FillWindows(plan, p);
    StartWindowCache(plan.cache, plan.block.get(), layout, sizes.cache, withCache);
    return true;
}

namespace {

// Longest window, on level, of any frequency at or above minHz as the probe
// sets it up (the length only falls as the frequency rises), plus a sample
// of slack; -1 when that is not a useful bound.
int64_t WindowBound(int32_t sampleRate, int32_t level, double minHz) {
    if (!(minHz > 0.0)) return -1;
    const double length = kProbePeriods * LevelRate(sampleRate, level) / minHz + 0.5;
    if (!(length < 1073741824.0)) return -1;
    // Through TruncToInt32 (the length fits): a direct conversion to 64 bits
    // is an x87 instruction on 32-bit x86.
    return static_cast<int64_t>(TruncToInt32(length)) + 1;
}

// The lowest frequency ChooseLevel sends to level j < 7, lowered a little:
// below it (rate >> j) < 20 f fails.
double LevelFloorHz(int32_t sampleRate, int32_t level) {
    return static_cast<double>(sampleRate >> level) / 20.0 * (1.0 - 1e-9);
}

}  // namespace

int64_t ProbeReach(const FastPlan& plan, const MK_WaveParamEx& p, double refFreq, bool pitchStages) {
    int64_t longest[kPyramidLevels] = {};  // window length bound per level
    auto note = [&](int32_t level, double minHz) {
        const int64_t bound = WindowBound(p.sampleRate, level, minHz);
        if (bound < 0) return false;
        if (bound > longest[level]) longest[level] = bound;
        return true;
    };
    for (int32_t i = 0; i < plan.binCount; ++i) {
        const PlannedBin& b = plan.bins[i];
        if (b.measured && !note(b.level, b.freqHz)) return -1;
    }
    if (pitchStages) {
        // Note n starts the search at c0 = (lowestNote + n) x 100 plus an
        // octave shift; the spectral candidates stay within
        // kSpectralSearchCents of c0 on c0's level; the refined pitch, shifted
        // back, and the waveform search keep c2 within
        // kSpectralSearchCents + kWaveformSearchCents of (lowestNote + n) x 100,
        // whose multiples h f(c2), h = 1..8, are probed on their own levels.
        const int32_t around = kSpectralSearchCents + kWaveformSearchCents;
        const int64_t lo = static_cast<int64_t>(p.lowestNote) * 100 - around;
        const int64_t hi = (static_cast<int64_t>(p.lowestNote) + p.noteCount - 1) * 100 + kLargestOctaveShift +
                           kSpectralSearchCents;
        if (lo < INT32_MIN || hi > INT32_MAX) return -1;
        for (int32_t n = 0; n < p.noteCount; ++n) {
            const int32_t base = (p.lowestNote + n) * 100;
            for (const int32_t harmonicClass : {1, 2, 4}) {
                const int32_t c0 = base + OctaveShift(harmonicClass);
                const int32_t level = ChooseLevel(p.sampleRate, CentToFreq(refFreq, c0));
                if (!note(level, CentToFreq(refFreq, c0 - kSpectralSearchCents))) return -1;
            }
            const double lowHz = CentToFreq(refFreq, base - around), highHz = CentToFreq(refFreq, base + around);
            for (int32_t h = 1; h <= 8; ++h) {
                const int32_t top = ChooseLevel(p.sampleRate, h * lowHz);
                if (!note(top, h * lowHz)) return -1;
                for (int32_t j = ChooseLevel(p.sampleRate, h * highHz); j < top; ++j) {
                    if (!note(j, LevelFloorHz(p.sampleRate, j))) return -1;
                }
            }
        }
    }
    int64_t reach = 0;
    for (int32_t j = 0; j < kPyramidLevels; ++j) {
        const int64_t r = (longest[j] + 2) << j;
        if (r > reach) reach = r;
    }
    return reach;
}

double PlanCentToFreq(FastPlan& plan, double refFreq, int32_t cent) {
    const int64_t index = static_cast<int64_t>(cent) - plan.centLo;
    if (index < 0 || index >= plan.centCount) return CentToFreq(refFreq, cent);
    if (!plan.centKnown[index]) {
        plan.centFreq[index] = CentToFreq(refFreq, cent);
        plan.centKnown[index] = 1;
    }
    return plan.centFreq[index];
}

}  // namespace mk
