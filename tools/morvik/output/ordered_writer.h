// The bytes of a file's chunks formatted on the worker threads and written
// in frame order by the thread that owns the writer (the one that consumes
// the chunks), so that formatting scales with the workers and only the
// writes stay on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "run/chunked_analysis.h"
#include "run/thread_pool.h"

namespace morvik_cli {

class OrderedWriter {
public:
    // Appends the bytes of one chunk to out; runs on a worker, several at
    // once, so it may read only its arguments and what stays unchanged.
    using Format = std::function<void(const ChunkResult&, std::string& out)>;
    // Writes one chunk's bytes; false (with a message) stops the run.
    using Put = std::function<bool(const std::string& bytes, std::string& error)>;

    // At most maxChunks chunks, and about maxBytes of formatted bytes, wait
    // to be written at once.
    OrderedWriter(ThreadPool& pool, Format format, Put put, size_t maxChunks, size_t maxBytes);
    ~OrderedWriter();  // waits for the chunks still being formatted
    OrderedWriter(const OrderedWriter&) = delete;
    OrderedWriter& operator=(const OrderedWriter&) = delete;

    // Queues the chunk's formatting (on its contents, moved out of it),
    // then writes every chunk at the front whose bytes are ready, waiting
    // for the oldest while too many are queued.
    bool Add(ChunkResult&& chunk, std::string& error);
    // Writes every chunk still queued.
    bool Finish(std::string& error);

private:
    struct Pending {
        std::shared_ptr<std::string> bytes;
        std::future<void> done;
        size_t estimate;
    };
    bool WriteFront(std::string& error);

    ThreadPool& pool_;
    Format format_;
    Put put_;
    size_t maxChunks_, maxBytes_;
    size_t queuedBytes_ = 0;
    std::deque<Pending> pending_;
    // Written buffers kept for the next chunks (their capacity reused, so
    // that the run does not churn the heap with a block per chunk).
    std::vector<std::shared_ptr<std::string>> spare_;
    bool failed_ = false;
};

}  // namespace morvik_cli
