// The largest (or smallest) value over a sliding window of frames, in one
// pass with a queue of candidate indices (each index enters and leaves once).
#pragma once

#include <algorithm>
#include <cstdint>

namespace mkt {

// For every k in [from, to): the largest (or smallest) of value(j) over
// j in [k - back, k + ahead] clipped to [valueLo, valueHi), written to
// out[k - from]. Each window must hold at least one index of that range.
// The queue (room for valueHi - valueLo indices) holds candidates, their
// values strictly ordered from head to tail.
template <bool kLargest, typename Value>
void RunningExtreme(const Value& value, int64_t valueLo, int64_t valueHi, int64_t back, int64_t ahead, int64_t from,
                    int64_t to, double* out, int64_t* queue) {
    int64_t head = 0, tail = 0, next = valueLo;
    for (int64_t k = from; k < to; ++k) {
        const int64_t windowEnd = std::min(valueHi, k + ahead + 1);
        for (; next < windowEnd; ++next) {
            const double v = value(next);
            while (tail > head && (kLargest ? value(queue[tail - 1]) <= v : value(queue[tail - 1]) >= v)) --tail;
            queue[tail++] = next;
        }
        while (queue[head] < k - back) ++head;
        out[k - from] = value(queue[head]);
    }
}

}  // namespace mkt
