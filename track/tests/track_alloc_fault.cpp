// The companion library's allocation seam for test builds: its requests go
// to the core's test allocator (tests/support/alloc_fault.cpp), so one
// counter sees both libraries and can fail any request on demand.
#include "engine/alloc.h"
#include "track_alloc.h"

namespace mkt {

void* ZeroAlloc(size_t count, size_t size) { return mk::ZeroAlloc(count, size); }
void ReleaseBlock(void* block) { mk::ReleaseBlock(block); }

}  // namespace mkt
