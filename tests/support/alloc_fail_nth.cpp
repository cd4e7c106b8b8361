// An allocator behind the library's seam that fails exactly one chosen
// request and serves every other one, for the fast path's fallback test.
#include "alloc_fail_nth.h"

#include <cstdlib>

#include "alloc.h"

namespace {

long requests = 0;     // requests since the last arming
long failOn = 0;       // 0: fail none

}  // namespace

namespace mk {

void* ZeroAlloc(size_t count, size_t size) {
    if (count == 0) return nullptr;
    if (++requests == failOn) return nullptr;
    return std::calloc(count, size);
}

void ReleaseBlock(void* block) { std::free(block); }

}  // namespace mk

namespace mktest {

void FailNthAllocation(long n) {
    requests = 0;
    failOn = n;
}

long AllocationsSinceArming() { return requests; }

}  // namespace mktest
