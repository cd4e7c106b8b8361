// The walk of RunCachedLanes, shared by the kernel sets: lanes sorted by
// length, eight side by side, a short last group repeating its first lane in
// the spare places. How a lane keeps its two sums is the set's own (Sums).
// In an unnamed namespace on purpose, like kernel_coefs.h: each kernel file
// gets its own internal copy, built with its own instruction set.
#pragma once

#include <cstdint>

#include "engine/fast/kernels.h"

namespace mk {
namespace {

// Sums provides a Value type and
//   static Value Start(const CachedLane&);
//   static void Add(Value&, double xw, const double* cosSinPair);  // cosine, then sine
//   static void Finish(const Value&, CachedLane&);
// adding xw x cosine to the cosine sum and xw x sine to the sine sum, as the
// plain probe does.
template <typename Sums>
void RunCachedLanes(const double* cosSin, CachedLane* lanes, int32_t count) {
    // Lanes of similar length go together, so that little is left for each
    // lane after the common part; a short last group repeats its first lane
    // in the spare places and drops what they compute.
    constexpr int32_t kWidth = 8;
    for (int32_t i = 1; i < count; ++i) {
        const CachedLane lane = lanes[i];
        int32_t at = i;
        while (at > 0 && lanes[at - 1].length > lane.length) {
            lanes[at] = lanes[at - 1];
            --at;
        }
        lanes[at] = lane;
    }
    using Value = typename Sums::Value;
    auto step = [cosSin](const int16_t* x, const double* w, const uint16_t* index, int32_t n, Value& sums) {
        const double xw = static_cast<double>(x[n]) * w[n];  // the flat middle's weight 1.0 leaves x as it is
        Sums::Add(sums, xw, cosSin + 2 * static_cast<uint32_t>(index[n]));
    };
    for (int32_t first = 0; first < count; first += kWidth) {
        const int32_t used = count - first < kWidth ? count - first : kWidth;
        CachedLane* group = lanes + first;
        const int16_t* x[kWidth];
        const double* w[kWidth];
        const uint16_t* index[kWidth];
        int32_t length[kWidth];
        Value sums[kWidth];
        for (int32_t l = 0; l < kWidth; ++l) {
            const CachedLane& lane = group[l < used ? l : 0];
            x[l] = lane.x;
            w[l] = lane.weights;
            index[l] = lane.phaseIndex;
            length[l] = l < used ? lane.length : 0;
            sums[l] = Sums::Start(lane);
        }
        const int32_t common = group[0].length;  // the shortest
        for (int32_t n = 0; n < common; ++n) {
            for (int32_t l = 0; l < kWidth; ++l) step(x[l], w[l], index[l], n, sums[l]);
        }
        const int32_t longest = group[used - 1].length;
        for (int32_t n = common; n < longest; ++n) {
            for (int32_t l = 0; l < kWidth; ++l) {
                if (n < length[l]) step(x[l], w[l], index[l], n, sums[l]);
            }
        }
        for (int32_t l = 0; l < used; ++l) Sums::Finish(sums[l], group[l]);
    }
}

}  // namespace
}  // namespace mk
