// The cache of the pitch stages' probe windows (probe_cache.cpp): windows of
// refinement candidates and harmonics met during the call, keyed by
// frequency bits and level, so that the frames of a block that probe the same
// frequency on the same level run in the lanes of one kernel run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/alloc.h"

namespace mk {

// One cached window: the table index of every sample's phase as
// ProbeMagnitude forms it (the weights of the window's length are shared by
// every window of that length).
struct CachedWindow {
    uint64_t freqBits;
    int32_t level;        // -1: the slot is free
    int32_t length, riseEnd, flatEnd;
    int64_t indexOffset;  // in WindowCache::phaseIndex
    int64_t batch;        // the ProbeFrameBlock call that last met it, and its group there
    int32_t group;
};

// The cache is sized for the call: about what its frames can meet, within
// 2^kMaxCacheSlotBits slots (at most half of them filled) and
// kCacheIndexBudget bytes of phase indices. Bounded: when it is full it is
// emptied and refilled. The table starts at 2^kFirstCacheSlotBits slots and
// doubles as it fills, entries kept, so that a call meeting a few thousand
// windows writes (and faults in) the slots it uses rather than all of them.
constexpr int32_t kMaxCacheSlotBits = 16;
constexpr int32_t kFirstCacheSlotBits = 11;
constexpr int32_t kMaxCachedWindow = 512;       // longer windows are probed as usual
constexpr size_t kCacheIndexBudget = size_t{16} << 20;

// Its buffers are parts of the plan's block (FastPlan::block).
struct WindowCache {
    Slice<CachedWindow> slots;  // 2^slotBits in use, room for 2^slotBitsMax; or null: no cache for this call
    int32_t slotBits, slotBitsMax;
    Slice<CachedWindow> spare;  // 2^(slotBitsMax - 1): the entries while the table grows
    int32_t filled;
    Slice<uint16_t> phaseIndex;
    int64_t indexCapacity, indexUsed;
    // Weights of window length L at weights[L (L - 1) / 2], 0 .. L-1; the
    // offsets are fixed, the values filled when the length is first met.
    Slice<double> weights;
    Slice<uint8_t> weightsKnown;  // kMaxCachedWindow + 1 flags
    int64_t batches;
    int64_t hits, misses, flushes, growths;  // for the benchmarks and tests
};

}  // namespace mk
