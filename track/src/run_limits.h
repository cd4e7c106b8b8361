// The run limits (MKT_GetRunLimits), one home for each: the calls that
// check against them read them here.
#pragma once

#include <cstdint>

namespace mkt {

// About 31 years: past every recording, and at the highest rate still far
// inside a double's whole numbers (1e15 samples).
constexpr double kTimeMaxSeconds = 1e9;
// More threads than any machine's cores give nothing but memory.
constexpr int32_t kThreadsMax = 1024;
// A stream's batch: past a few thousand frames the core calls are as few
// as they get, and the latency grows with every frame.
constexpr int32_t kBatchFramesMax = 4096;
// Interleaved blocks a client folds to one channel: every layout in use.
constexpr int32_t kBlockChannelsMax = 64;

}  // namespace mkt
