// How far a chunk's buffer reaches beyond its outer frame centres, and the
// alignment of its start: the companion's one reading of the engine's frame
// reach, shared by the chunk plan and the stream.
#pragma once

#include <cstdint>

namespace mkt {

// The start of a chunk's buffer is a multiple of this (the coarsest step of
// the signal pyramid), or the sound's first sample.
int64_t ChunkAlignment();

// The engine's reach of a frame for these record fields, 1 % more for the
// rounding of the real arithmetic, plus the alignment that may move a
// chunk's start down. For settings no call accepts, 4e18.
int64_t ChunkMargin(int32_t sampleRate, int32_t lowestNote, int32_t levelWindow, double refFreq);

}  // namespace mkt
