// Zero-filled heap allocation for the working buffers of a call, and for
// the trackers and streams a caller creates.
#include "track_alloc.h"

#include <cstdlib>

namespace mkt {

void* ZeroAlloc(size_t count, size_t size) {
    if (count == 0) return nullptr;
    return std::calloc(count, size);
}

void ReleaseBlock(void* block) { std::free(block); }

}  // namespace mkt
