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
//   static void Products(const int16_t* x, const double* w, const uint16_t* index, const double* cosSin,
//                        int32_t count, double* out);
//     out[2n], out[2n + 1] = xw x cosine, xw x sine of sample n < count, where
//     xw = x[n] x w[n] (the flat middle's weight 1.0 leaves x as it is) and
//     the cosine and sine are cosSin[2 index[n]], cosSin[2 index[n] + 1]
//     (out is 32-byte aligned, cosSin need not be);
//   static Value Start(const CachedLane&);
//   static void Add(Value&, const double* productPair);  // to the cosine sum, then the sine sum
//   static void Finish(const Value&, CachedLane&);
// The products are those of the plain probe, and each lane's sums add them
// in its order.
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
    // A piece of samples at a time: first each lane's products, a loop of
    // its own per lane (no sum depends on another, so they vectorise), then
    // the sums of all lanes side by side, which are all that depends on the
    // order; the lanes' products sit at fixed distances from each other.
    constexpr int32_t kPiece = 64;
    alignas(32) double products[kWidth][2 * kPiece];
    using Value = typename Sums::Value;
    for (int32_t first = 0; first < count; first += kWidth) {
        const int32_t used = count - first < kWidth ? count - first : kWidth;
        CachedLane* group = lanes + first;
        Value sums[kWidth];
        const double* source[kWidth];  // the spare places add the first lane's products
        for (int32_t l = 0; l < kWidth; ++l) {
            sums[l] = Sums::Start(group[l < used ? l : 0]);
            source[l] = products[l < used ? l : 0];
        }
        const int32_t common = group[0].length;  // the shortest
        const int32_t longest = group[used - 1].length;
        for (int32_t from = 0; from < longest; from += kPiece) {
            const int32_t to = longest - from < kPiece ? longest : from + kPiece;
            for (int32_t l = 0; l < used; ++l) {
                const CachedLane& lane = group[l];
                const int32_t end = lane.length < to ? lane.length : to;
                if (end > from) {
                    Sums::Products(lane.x + from, lane.weights + from, lane.phaseIndex + from, cosSin, end - from,
                                   products[l]);
                }
            }
            const int32_t shared = common < to ? (common > from ? common : from) : to;
            for (int32_t n = from; n < shared; ++n) {
                const int32_t i = 2 * (n - from);
                for (int32_t l = 0; l < kWidth; ++l) Sums::Add(sums[l], source[l] + i);
            }
            for (int32_t n = shared; n < to; ++n) {
                const int32_t i = 2 * (n - from);
                for (int32_t l = 0; l < used; ++l) {
                    if (n < group[l].length) Sums::Add(sums[l], products[l] + i);
                }
            }
        }
        for (int32_t l = 0; l < used; ++l) Sums::Finish(sums[l], group[l]);
    }
}

// The products as plain scalar code, for the sets without a vector form.
inline void ScalarCachedProducts(const int16_t* x, const double* w, const uint16_t* index, const double* cosSin,
                                 int32_t count, double* out) {
    for (int32_t n = 0; n < count; ++n) {
        const double xw = static_cast<double>(x[n]) * w[n];
        const double* pair = cosSin + 2 * static_cast<uint32_t>(index[n]);
        out[2 * n] = xw * pair[0];
        out[2 * n + 1] = xw * pair[1];
    }
}

}  // namespace
}  // namespace mk
