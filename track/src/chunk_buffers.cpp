// The chunk plan of a long sound: how far each chunk's buffer reaches
// around its frames, from the engine's own reach of a frame, so that the
// chunks' results equal one call over the whole sound. No state, no memory.
#include <algorithm>
#include <cmath>

#include "engine/frame_reach.h"
#include "chunk_margin.h"
#include "morvik_track.h"
#include "track_numeric.h"

namespace {

constexpr int64_t kAlignment = mk::kCoarsestLevelStep;
constexpr int64_t kCentreLimit = int64_t{1} << 61;

bool ParamIsValid(const MKT_ChunkParam* p) {
    if (p == nullptr) return false;
    if (p->firstCentre < 0 || p->firstCentre > kCentreLimit) return false;
    if (p->frameStep < 1 || p->frameStep > INT32_MAX) return false;
    // frameCount * frameStep <= 2^61, without forming the product.
    if (p->frameCount < 1 || p->frameCount > kCentreLimit / p->frameStep) return false;
    if (p->totalSamples < 1 || p->sampleRate < 1) return false;
    return std::isfinite(p->refFreq) && p->refFreq > 0.0;
}

int64_t Margin(const MKT_ChunkParam& p) {
    return mkt::ChunkMargin(p.sampleRate, p.lowestNote, p.levelWindow, p.refFreq);
}

}  // namespace

namespace mkt {

int64_t ChunkAlignment() { return kAlignment; }

int64_t ChunkMargin(int32_t sampleRate, int32_t lowestNote, int32_t levelWindow, double refFreq) {
    MK_WaveParamEx record{};
    record.sampleRate = sampleRate;
    record.lowestNote = lowestNote;
    record.levelWindow = levelWindow;
    return SamplesCovering(mk::FrameReach(record, refFreq) * 1.01) + kAlignment;
}

}  // namespace mkt

extern "C" {

MKT_API int32_t MKT_CALL MKT_GetChunkMargin(const MKT_ChunkParam* param, int64_t* margin) {
    if (!ParamIsValid(param) || margin == nullptr) return MKT_ERR_ARGUMENT;
    *margin = Margin(*param);
    return MKT_OK;
}

MKT_API int32_t MKT_CALL MKT_PlanChunk(const MKT_ChunkParam* param, int64_t firstFrame, int64_t frameCount,
                                       MKT_Chunk* chunk) {
    if (!ParamIsValid(param) || chunk == nullptr) return MKT_ERR_ARGUMENT;
    if (firstFrame < 0 || frameCount < 1 || frameCount > param->frameCount - firstFrame) return MKT_ERR_ARGUMENT;
    const int64_t margin = Margin(*param);
    // Centres stay within 2^62 and the margin below 2^62 + 128: no sum overflows.
    const int64_t firstCentre = param->firstCentre + firstFrame * param->frameStep;
    const int64_t lastCentre = firstCentre + (frameCount - 1) * param->frameStep;
    // A frame centred on or past the last sample has nothing of its own to
    // read: its buffer would end before it starts.
    if (lastCentre >= param->totalSamples) return MKT_ERR_ARGUMENT;
    int64_t start = firstCentre - margin;
    if (start <= 0) {
        start = 0;
    } else {
        start -= start % kAlignment;  // start > 0: rounds down
    }
    int64_t end = lastCentre + margin + 1;
    if (end >= param->totalSamples) end = param->totalSamples;
    chunk->bufferStart = start;
    chunk->bufferEnd = end;
    chunk->centreInBuffer = firstCentre - start;
    return MKT_OK;
}

MKT_API int32_t MKT_CALL MKT_ChooseChunkFrames(const MKT_ChunkParam* param, int32_t rowValues, int32_t workers,
                                               int64_t requested, int64_t* chunkFrames) {
    if (!ParamIsValid(param) || chunkFrames == nullptr || rowValues < 1 || workers < 1 || requested < 0) {
        return MKT_ERR_ARGUMENT;
    }
    const int64_t row = rowValues;
    const int64_t frames = param->frameCount;
    int64_t chunk = requested;
    if (chunk == 0) {
        // Each core call plans its grid and window cache again: longer
        // chunks spread that over more frames, and each running call holds
        // its rows, so the longer ones only while their rows stay small.
        const int64_t rate = param->sampleRate;
        const int64_t twoSeconds = std::max<int64_t>(1, 2 * rate / param->frameStep);
        const int64_t fiveSeconds = std::max<int64_t>(1, 5 * rate / param->frameStep);
        const int64_t longest = std::min(fiveSeconds, std::max<int64_t>(1, (int64_t{1} << 19) / row));
        chunk = std::max(twoSeconds, std::min(longest, frames / (8 * static_cast<int64_t>(workers))));
        chunk = std::min<int64_t>(chunk, std::max<int64_t>(1, (int64_t{1} << 22) / row));
    }
    chunk = std::min<int64_t>(chunk, INT32_MAX / row);
    *chunkFrames = std::max<int64_t>(1, std::min(chunk, frames));
    return MKT_OK;
}

}  // extern "C"
