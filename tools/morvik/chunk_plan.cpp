// Chunk buffers and the margin they need. A chunk gives the same results as
// the whole sound when every read of every frame lands on the same samples
// and every clamp against the buffer's ends acts the same way.
#include "chunk_plan.h"

#include <cmath>

#include "engine/frame_reach.h"

namespace morvik_cli {

const int64_t kChunkAlignment = mk::kCoarsestLevelStep;

// The engine's reach of a frame (its derivation is in engine/frame_reach.h),
// 1 % more for the rounding of the real arithmetic, and the alignment that
// may move a chunk's start down. Where a chunk's buffer would then reach
// either end of the sound, PlanChunk extends it to that end, so that the
// clamps at the ends act on the same samples as for the whole sound.
int64_t ReadMargin(const ReadReach& reach) {
    MK_WaveParamEx record{};
    record.sampleRate = reach.sampleRate;
    record.lowestNote = reach.lowestNote;
    record.levelWindow = reach.levelWindow;
    const double margin = std::ceil(mk::FrameReach(record, reach.refFreq) * 1.01) + kChunkAlignment;
    // Beyond any sound the library takes: the chunk then is the whole sound.
    if (!(margin < 4e18)) return INT64_C(4000000000000000000);
    return static_cast<int64_t>(margin);
}

Chunk PlanChunk(const FrameRun& run, int64_t margin, int64_t firstFrame, int64_t frameCount) {
    const int64_t firstCentre = run.firstCentre + firstFrame * run.step;
    const int64_t lastCentre = firstCentre + (frameCount - 1) * run.step;
    const int64_t lowCentre = firstCentre < lastCentre ? firstCentre : lastCentre;
    const int64_t highCentre = firstCentre < lastCentre ? lastCentre : firstCentre;

    int64_t start = lowCentre - margin;
    if (start <= 0) {
        start = 0;
    } else {
        start -= start % kChunkAlignment;  // start > 0: rounds down
    }
    int64_t end = highCentre + margin + 1;
    if (end >= run.totalSamples || end < highCentre) end = run.totalSamples;
    return Chunk{firstFrame, frameCount, start, end, firstCentre - start};
}

}  // namespace morvik_cli
