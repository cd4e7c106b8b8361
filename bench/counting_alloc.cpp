// The benchmark's allocator behind the library's allocation seam: zero-filled
// blocks like the shipped one, with a size header so that the bytes live at
// once, and their peak, can be read between calls.
#include "counting_alloc.h"

#include <cstdint>
#include <cstdlib>

#include "engine/alloc.h"

namespace {

constexpr size_t kHeader = 16;  // keeps the block aligned for any element type
size_t liveBytes = 0;
size_t peakBytes = 0;

}  // namespace

namespace mk {

void* ZeroAlloc(size_t count, size_t size) {
    if (count == 0) return nullptr;
    if (size != 0 && count > (SIZE_MAX - kHeader) / size) return nullptr;
    const size_t bytes = count * size;
    auto* block = static_cast<unsigned char*>(std::calloc(1, bytes + kHeader));
    if (block == nullptr) return nullptr;
    *reinterpret_cast<size_t*>(block) = bytes;
    liveBytes += bytes;
    if (liveBytes > peakBytes) peakBytes = liveBytes;
    return block + kHeader;
}

// Zero-filled too: the header's calloc; the bench counts bytes, not time.
void* UnfilledAlloc(size_t count, size_t size) { return ZeroAlloc(count, size); }

void ReleaseBlock(void* block) {
    if (block == nullptr) return;
    auto* start = static_cast<unsigned char*>(block) - kHeader;
    liveBytes -= *reinterpret_cast<size_t*>(start);
    std::free(start);
}

}  // namespace mk

namespace mkbench {

void ResetPeak() { peakBytes = liveBytes; }
size_t PeakBytes() { return peakBytes; }

}  // namespace mkbench
