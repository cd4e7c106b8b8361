// A replacement for the library's allocator (src/engine/alloc.cpp) for test
// builds: blocks from calloc (malloc for unfilled ones), with a per-thread request counter,
// a request that fails on demand, a count of blocks still alive and a hook run at each request.
#include "alloc_fault.h"

#include <cstdint>
#include <cstdlib>

#include "engine/alloc.h"

namespace {

thread_local int64_t requests = 0;
thread_local int64_t failAtRequest = 0;
thread_local bool failFromThenOn = false;
thread_local int64_t liveBlocks = 0;
thread_local void (*requestHook)(void*) = nullptr;
thread_local void* hookContext = nullptr;
thread_local bool inHook = false;

}  // namespace

namespace mktest {

void ResetAllocations(int64_t failAt, bool exhausted) {
    requests = 0;
    failAtRequest = failAt;
    failFromThenOn = exhausted;
}

int64_t AllocationRequests() { return requests; }
int64_t LiveBlocks() { return liveBlocks; }

void SetRequestHook(void (*hook)(void*), void* context) {
    requestHook = hook;
    hookContext = context;
}

}  // namespace mktest

namespace mk {

namespace {

// One request of either kind: counted, failed on demand.
void* Request(size_t count, size_t size, bool zeroFill) {
    if (count == 0) return nullptr;  // an empty buffer asks nothing of the heap
    if (requestHook != nullptr && !inHook) {
        inHook = true;
        requestHook(hookContext);
        inHook = false;
    }
    ++requests;
    if (failAtRequest > 0 && (requests == failAtRequest || (failFromThenOn && requests > failAtRequest))) {
        return nullptr;
    }
    if (!zeroFill && size != 0 && count > SIZE_MAX / size) return nullptr;
    void* block = zeroFill ? std::calloc(count, size) : std::malloc(count * size);
    if (block != nullptr) ++liveBlocks;
    return block;
}

}  // namespace

void* ZeroAlloc(size_t count, size_t size) { return Request(count, size, true); }
void* UnfilledAlloc(size_t count, size_t size) { return Request(count, size, false); }

void ReleaseBlock(void* block) {
    if (block == nullptr) return;
    --liveBlocks;
    std::free(block);
}

}  // namespace mk
