// Control of the allocator that fails one chosen request (alloc_fail_nth.cpp).
#pragma once

namespace mktest {

// From now on, request n (1-based) fails and all others succeed; 0 fails none.
void FailNthAllocation(long n);
// Requests of non-empty blocks since the last FailNthAllocation.
long AllocationsSinceArming();

}  // namespace mktest
