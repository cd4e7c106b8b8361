// Control of the test allocator (alloc_fault.cpp), which replaces the
// library's alloc.cpp in test executables: it counts the heap requests of the
// calling thread, can make the n-th of them fail, and tracks blocks not yet
// released. All counters are per thread, so concurrent tests do not interfere.
#pragma once

#include <cstdint>

namespace mktest {

// Starts counting afresh: request 1 is the next one. failAt > 0 makes that
// request return null; 0 makes none fail. With exhausted, every request from
// failAt on fails too, as when the heap has run out for good.
void ResetAllocations(int64_t failAt = 0, bool exhausted = false);
// Heap requests (ZeroAlloc calls for a non-empty block) since the reset,
// the failed one included.
int64_t AllocationRequests();
// Blocks handed out on this thread and not yet released.
int64_t LiveBlocks();
// Calls hook(context) at each of this thread's following requests, before
// the request is served, until it is set to null; a request made inside
// the hook does not call it again. Lets a test act in the middle of a call.
void SetRequestHook(void (*hook)(void*), void* context);

}  // namespace mktest
