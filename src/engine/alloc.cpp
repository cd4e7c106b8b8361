// Heap allocation for the working buffers of a call.
#include "engine/alloc.h"

#include <cstdint>
#include <cstdlib>

namespace mk {

void* ZeroAlloc(size_t count, size_t size) {
    if (count == 0) return nullptr;
    return std::calloc(count, size);
}

void* UnfilledAlloc(size_t count, size_t size) {
    if (count == 0) return nullptr;
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    return std::malloc(count * size);
}

void ReleaseBlock(void* block) { std::free(block); }

}  // namespace mk
