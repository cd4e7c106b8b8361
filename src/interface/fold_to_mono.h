// Conversion of the caller's sample buffer into the 16-bit mono signal the
// engine analyses.
#pragma once

#include <cstdint>

#include "morvik.h"

namespace mk {

// Fills mono[0 .. sampleCount-1] from the caller's buffer by format and
// channelMode. 16-bit samples are read as little-endian byte pairs.
// FoldToMono is the vector form (SSE2 where available) of the scalar
// FoldToMonoReference; both give the same values.
void FoldToMono(const void* wave, const MK_WaveParamEx& param, int16_t* mono);
void FoldToMonoReference(const void* wave, const MK_WaveParamEx& param, int16_t* mono);

// True when the caller's buffer can serve as the mono signal as it is:
// 16-bit mono, on a little-endian host, aligned for int16_t.
bool UsableInPlace(const void* wave, const MK_WaveParamEx& param);

}  // namespace mk
