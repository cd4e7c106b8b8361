// The reader (the calling thread) plans each chunk, reads its samples in
// order and queues its analysis; finished chunks are consumed oldest first.
#include "run/chunked_analysis.h"

#include <deque>
#include <future>
#include <memory>

namespace morvik_cli {

namespace {

struct PendingChunk {
    std::shared_ptr<ChunkResult> result;
    std::future<void> done;
    std::shared_ptr<std::string> readError;  // set by a worker that read the chunk's samples itself
};

void AnalyseChunk(const uint8_t* samples, const Chunk& chunk, const FilePlan& plan, double refFreq,
                  Wanted wanted, ChunkResult& out) {
    MK_WaveParamEx record = plan.base;
    record.sampleCount = static_cast<int32_t>(chunk.bufferEnd - chunk.bufferStart);
    record.frameStart = static_cast<int32_t>(chunk.centreInBuffer);
    record.frameStep = static_cast<int32_t>(plan.run.frameStep);  // at most 6e7 (PlanFile)
    record.frameCount = static_cast<int32_t>(chunk.frameCount);
    const size_t frames = static_cast<size_t>(chunk.frameCount);
    out.firstFrame = chunk.firstFrame;
    out.frameCount = chunk.frameCount;
    if (wanted.spectrum) {
        out.spectrum.resize(frames * static_cast<size_t>(record.noteCount) * static_cast<size_t>(record.binsPerNote));
    }
    if (wanted.perFrame) {
        out.pitch.resize(frames);
        out.level.resize(frames);
        out.harmonic.resize(frames);
    }
    out.resultCode = MK_AnalyzeWaveDataEx(samples, wanted.spectrum ? out.spectrum.data() : nullptr,
                                          wanted.perFrame ? out.pitch.data() : nullptr,
                                          wanted.perFrame ? out.level.data() : nullptr,
                                          wanted.perFrame ? out.harmonic.data() : nullptr, &record, refFreq);
    if (out.resultCode != MK_OK) {
        out.spectrum.clear();
        out.pitch.clear();
        out.level.clear();
        out.harmonic.clear();
    }
}

std::string DescribeResult(const ChunkResult& r, const FilePlan& plan, double refFreq) {
    if (r.resultCode == MK_ERR_MEMORY) return "analysis failed: not enough memory for the working buffers";
    MK_WaveParamEx record = plan.base;
    record.sampleCount = 1;
    record.frameStep = static_cast<int32_t>(plan.run.frameStep);
    return "analysis rejected: " + DescribeRejectedRecord(record, refFreq);
}

}  // namespace

bool AnalyseFile(ThreadPool& pool, SoundFile& sound, const FilePlan& plan, double refFreq, Wanted wanted,
                 const ChunkConsumer& consume, std::atomic<int64_t>* framesDone, std::string& error) {
    // As many queued as the shared budget gives: a chunk that takes longer
    // than the rest then holds up the writing, not the workers.
    const size_t maxPending = 2 * static_cast<size_t>(pool.Size()) + 2;
    std::deque<PendingChunk> pending;
    bool ok = true;

    ChunkSlots& slots = pool.Slots();
    auto consumeOldest = [&]() {
        PendingChunk front = std::move(pending.front());
        pending.pop_front();
        front.done.get();
        slots.Give();
        if (!ok) return;
        if (!front.readError->empty()) {
            error = *front.readError;
            ok = false;
            return;
        }
        if (front.result->resultCode != MK_OK) {
            error = DescribeResult(*front.result, plan, refFreq);
            ok = false;
            return;
        }
        if (!consume(*front.result, error)) ok = false;
    };

    for (int64_t first = 0; ok && first < plan.run.frameCount; first += plan.chunkFrames) {
        const int64_t count = std::min(plan.chunkFrames, plan.run.frameCount - first);
        const Chunk chunk = PlanChunk(plan.run, plan.reach, first, count);
        // A slot of the shared budget before reading: while none is free,
        // finish this file's own oldest chunk (which returns one), and wait
        // only when this file holds none.
        bool slot = false;
        while (ok && !slot) {
            slot = slots.TryTake();
            if (slot) break;
            if (!pending.empty()) {
                consumeOldest();
            } else {
                slots.Take();
                slot = true;
            }
        }
        if (!ok) {
            if (slot) slots.Give();
            break;
        }
        // A file whose bytes are the library's samples is read by the worker
        // that analyses the chunk (the reads and copies then run on every
        // core); others are decoded here, in order.
        const bool direct = sound.directAt >= 0;
        auto samples = std::make_shared<std::vector<uint8_t>>();
        if (!direct && !ReadFrames(sound, chunk.bufferStart, chunk.bufferEnd, *samples, error)) {
            slots.Give();
            ok = false;
            break;
        }
        auto result = std::make_shared<ChunkResult>();
        auto readError = std::make_shared<std::string>();
        const SoundFile* file = direct ? &sound : nullptr;
        std::future<void> done =
            pool.Submit([samples, chunk, &plan, refFreq, wanted, result, framesDone, file, readError] {
                if (file) {
                    // The read writes every byte: a buffer without the zero
                    // fill a vector would first write over the chunk's samples.
                    const size_t bytes = static_cast<size_t>(chunk.bufferEnd - chunk.bufferStart) *
                                         static_cast<size_t>(BytesPerFrame(file->layout));
                    const std::unique_ptr<uint8_t[]> read(new uint8_t[bytes]);
                    if (!ReadFramesAt(*file, chunk.bufferStart, chunk.bufferEnd, read.get(), *readError)) return;
                    AnalyseChunk(read.get(), chunk, plan, refFreq, wanted, *result);
                } else {
                    AnalyseChunk(samples->data(), chunk, plan, refFreq, wanted, *result);
                    // Freed here, not when the chunk is consumed (the task, and
                    // what it holds, lives as long as its future).
                    std::vector<uint8_t>().swap(*samples);
                }
                if (framesDone) framesDone->fetch_add(chunk.frameCount);
            });
        pending.push_back(PendingChunk{result, std::move(done), readError});
        while (ok && pending.size() >= maxPending) consumeOldest();
    }
    // Wait for every queued chunk even after a failure: they borrow plan.
    while (!pending.empty()) consumeOldest();
    return ok;
}

}  // namespace morvik_cli
