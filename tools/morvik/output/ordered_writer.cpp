// The queue holds each chunk's future bytes in frame order; formatting is
// queued as urgent work, ahead of analyses not yet started, so that the
// bytes the writer waits for come first.
#include "output/ordered_writer.h"

#include <chrono>
#include <utility>

namespace morvik_cli {

namespace {

// A guess of a chunk's formatted size: a row of text per frame and a few
// characters per spectrum value.
size_t EstimateBytes(const ChunkResult& chunk) {
    return static_cast<size_t>(chunk.frameCount) * 128 + chunk.spectrum.size() * 6;
}

// What a queued chunk holds: its copy and its bytes.
size_t HeldBytes(const ChunkResult& chunk) {
    return EstimateBytes(chunk) + chunk.spectrum.size() * sizeof(uint16_t) +
           static_cast<size_t>(chunk.frameCount) * 32;
}

}  // namespace

OrderedWriter::OrderedWriter(ThreadPool& pool, Format format, Put put, size_t maxChunks, size_t maxBytes)
    : pool_(pool), format_(std::move(format)), put_(std::move(put)), maxChunks_(maxChunks ? maxChunks : 1),
      maxBytes_(maxBytes) {}

OrderedWriter::~OrderedWriter() {
    // The tasks use format_: none may outlive the writer.
    for (Pending& p : pending_) p.done.wait();
}

bool OrderedWriter::WriteFront(std::string& error) {
    Pending front = std::move(pending_.front());
    pending_.pop_front();
    queuedBytes_ -= front.estimate;
    front.done.get();
    if (failed_) return false;
    if (!put_(*front.bytes, error)) failed_ = true;
    if (spare_.size() < maxChunks_ + 1) {
        front.bytes->clear();
        spare_.push_back(std::move(front.bytes));
    }
    return !failed_;
}

bool OrderedWriter::Add(ChunkResult&& chunk, std::string& error) {
    if (failed_) return false;
    const size_t expected = EstimateBytes(chunk);
    const size_t estimate = HeldBytes(chunk);
    auto copy = std::make_shared<ChunkResult>(std::move(chunk));
    std::shared_ptr<std::string> bytes;
    if (spare_.empty()) {
        bytes = std::make_shared<std::string>();
    } else {
        bytes = std::move(spare_.back());
        spare_.pop_back();
    }
    const Format* format = &format_;
    std::future<void> done = pool_.Submit(
        [copy, bytes, format, expected] {
            bytes->reserve(expected);  // one allocation, not a doubling one
            (*format)(*copy, *bytes);
        },
        true);
    pending_.push_back(Pending{bytes, std::move(done), estimate});
    queuedBytes_ += estimate;
    while (!pending_.empty()) {
        const bool over = pending_.size() > maxChunks_ || (queuedBytes_ > maxBytes_ && pending_.size() > 1);
        if (!over && pending_.front().done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) break;
        if (!WriteFront(error)) return false;
    }
    return true;
}

bool OrderedWriter::Finish(std::string& error) {
    while (!pending_.empty()) {
        if (!WriteFront(error)) return false;
    }
    return !failed_;
}

}  // namespace morvik_cli
