// The single allocation point of the companion library: zero-filled heap
// blocks and their release. Test builds link a replacement of
// track_alloc.cpp that can fail on the n-th request; the shipped libraries
// link track_alloc.cpp.
#pragma once

#include <cstddef>
#include <memory>

namespace mkt {

// Zero-filled block of count elements of size bytes, or null on failure.
// count 0 yields null without asking the heap: an empty buffer is valid.
void* ZeroAlloc(size_t count, size_t size);
void ReleaseBlock(void* block);

struct BlockDeleter {
    void operator()(void* block) const { ReleaseBlock(block); }
};

template <typename T>
using Buffer = std::unique_ptr<T[], BlockDeleter>;

// True when the allocation of count elements succeeded (or count is 0).
template <typename T>
bool AllocBuffer(Buffer<T>& out, size_t count) {
    out.reset(static_cast<T*>(ZeroAlloc(count, sizeof(T))));
    return count == 0 || out != nullptr;
}

}  // namespace mkt
