// The single allocation point of a call: heap blocks (zero-filled, or left
// as the heap gives them for buffers written before they are read) and
// their release. Test builds link a replacement of alloc.cpp that can fail on the
// n-th request; the shipped library links alloc.cpp.
#pragma once

#include <cstddef>
#include <memory>

namespace mk {

// Zero-filled block of count elements of size bytes, or null on failure.
// count 0 yields null without asking the heap: an empty buffer is valid.
void* ZeroAlloc(size_t count, size_t size);
// The same without the zero fill, for buffers every element of which is
// written before it is read: a large one costs only the pages it touches.
void* UnfilledAlloc(size_t count, size_t size);
void ReleaseBlock(void* block);

struct BlockDeleter {
    void operator()(void* block) const { ReleaseBlock(block); }
};

template <typename T>
using Buffer = std::unique_ptr<T[], BlockDeleter>;

// Elements carved out of a block another Buffer owns (the fast path's plan
// takes its buffers in one block): used like a Buffer, released with the
// block, never by itself.
template <typename T>
class Slice {
public:
    Slice() = default;
    Slice(std::nullptr_t) {}
    T* get() const { return p_; }
    T& operator[](size_t i) const { return p_[i]; }
    void reset(T* p = nullptr) { p_ = p; }
    friend bool operator==(const Slice& s, std::nullptr_t) { return s.p_ == nullptr; }
    friend bool operator!=(const Slice& s, std::nullptr_t) { return s.p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// True when the allocation of count elements succeeded (or count is 0).
template <typename T>
bool AllocBuffer(Buffer<T>& out, size_t count) {
    out.reset(static_cast<T*>(ZeroAlloc(count, sizeof(T))));
    return count == 0 || out != nullptr;
}

// As AllocBuffer, without the zero fill (UnfilledAlloc).
template <typename T>
bool AllocUnfilledBuffer(Buffer<T>& out, size_t count) {
    out.reset(static_cast<T*>(UnfilledAlloc(count, sizeof(T))));
    return count == 0 || out != nullptr;
}

}  // namespace mk
