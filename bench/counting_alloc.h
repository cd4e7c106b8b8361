// Working-memory counters of the benchmark's allocator (counting_alloc.cpp).
#pragma once

#include <cstddef>

namespace mkbench {

// Starts a new peak from the bytes live now.
void ResetPeak();
// The most bytes live at once since the last ResetPeak.
size_t PeakBytes();

}  // namespace mkbench
