// Splitting a run of analysis frames into chunks that can be analysed
// separately, each with its own sub-buffer of the sound, with results equal
// to one analysis call over the whole sound.
#pragma once

#include <cstdint>

namespace morvik_cli {

// The settings that decide how far around a frame centre the analysis reads.
struct ReadReach {
    int32_t sampleRate;
    int32_t lowestNote;
    int32_t levelWindow;  // as in the library's record
    double refFreq;
};

// The frames of one sound: centre of frame k is firstCentre + k * frameStep
// (the hop), in sample frames of a sound of totalSamples sample frames.
struct FrameRun {
    int64_t firstCentre;
    int64_t frameStep;
    int64_t frameCount;
    int64_t totalSamples;
};

// One chunk: frames [firstFrame, firstFrame + frameCount) read from the
// sample frames [bufferStart, bufferEnd) of the sound. The library call
// gets sampleCount = bufferEnd - bufferStart and frameStart = centreInBuffer.
struct Chunk {
    int64_t firstFrame;
    int64_t frameCount;
    int64_t bufferStart;
    int64_t bufferEnd;
    int64_t centreInBuffer;
};

// Every pyramid level halves the rate by pairing samples; a buffer that
// starts at a multiple of this keeps the pairs of all levels (the engine's
// coarsest level step; the companion library aligns chunks to it).
constexpr int64_t kChunkAlignment = 128;

// Sample frames either side of a frame centre that the analysis can read,
// with room to spare: the companion library's chunk margin (MKT_GetChunkMargin).
int64_t ReadMargin(const ReadReach& reach);

// The chunk of frames [firstFrame, firstFrame + frameCount) of run, as the
// companion library plans it (MKT_PlanChunk): its buffer reaches
// ReadMargin(reach) samples beyond its outer frames, starts on a multiple
// of kChunkAlignment, and is extended to the sound's start or end whenever
// it would reach them.
Chunk PlanChunk(const FrameRun& run, const ReadReach& reach, int64_t firstFrame, int64_t frameCount);

// Frames per chunk of run with rows of rowValues values for up to workers
// calls at once: requested when > 0, else the companion library's choice
// (MKT_ChooseChunkFrames, as the Python module's).
int64_t ChunkFrames(const FrameRun& run, const ReadReach& reach, int32_t rowValues, int32_t workers,
                    int64_t requested);

}  // namespace morvik_cli
