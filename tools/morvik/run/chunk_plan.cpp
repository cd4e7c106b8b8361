// Chunk buffers and the margin they need, from the companion library, so
// that the tool and the Python module cut sounds alike. A chunk gives the
// same results as the whole sound when every read of every frame lands on
// the same samples and every clamp against the buffer's ends acts the same way.
#include "run/chunk_plan.h"

#include "morvik_track.h"

namespace morvik_cli {

namespace {

MKT_ChunkParam ParamOf(const FrameRun& run, const ReadReach& reach) {
    MKT_ChunkParam p{};
    p.firstCentre = run.firstCentre;
    p.frameStep = run.frameStep;
    p.frameCount = run.frameCount;
    p.totalSamples = run.totalSamples;
    p.refFreq = reach.refFreq;
    p.sampleRate = reach.sampleRate;
    p.lowestNote = reach.lowestNote;
    p.levelWindow = reach.levelWindow;
    return p;
}

}  // namespace

int64_t ReadMargin(const ReadReach& reach) {
    // The margin depends on the reach alone: any valid run will do.
    const MKT_ChunkParam param = ParamOf(FrameRun{0, 1, 1, 1}, reach);
    int64_t margin = 0;
    if (MKT_GetChunkMargin(&param, &margin) != MKT_OK) {
        return INT64_C(4000000000000000000);  // settings no call accepts: the chunk is the whole sound
    }
    return margin;
}

Chunk PlanChunk(const FrameRun& run, const ReadReach& reach, int64_t firstFrame, int64_t frameCount) {
    const MKT_ChunkParam param = ParamOf(run, reach);
    MKT_Chunk chunk{};
    if (MKT_PlanChunk(&param, firstFrame, frameCount, &chunk) != MKT_OK) {
        // A run the plan does not take: the whole sound, which is always right.
        chunk = MKT_Chunk{0, run.totalSamples, run.firstCentre + firstFrame * run.frameStep};
    }
    return Chunk{firstFrame, frameCount, chunk.bufferStart, chunk.bufferEnd, chunk.centreInBuffer};
}

int64_t ChunkFrames(const FrameRun& run, const ReadReach& reach, int32_t rowValues, int32_t workers,
                    int64_t requested) {
    const MKT_ChunkParam param = ParamOf(run, reach);
    int64_t frames = 0;
    if (MKT_ChooseChunkFrames(&param, rowValues, workers, requested, &frames) != MKT_OK) {
        return run.frameCount;  // a run the plan does not take: one chunk, as PlanChunk's whole sound
    }
    return frames;
}

}  // namespace morvik_cli
