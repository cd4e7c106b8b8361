// A fixed set of worker threads taking tasks from one queue. Owns the
// threads; the destructor finishes the queued tasks and joins them.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace morvik_cli {

// A counting semaphore: the chunks of every file in flight at once (read,
// queued, analysed or waiting to be written) share one budget, so memory
// stays that of a few chunks per worker however many files run together.
class ChunkSlots {
public:
    explicit ChunkSlots(size_t count) : free_(count) {}
    bool TryTake();
    void Take();
    void Give();

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    size_t free_;
};

class ThreadPool {
public:
    explicit ThreadPool(unsigned workers);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Tasks run in the order they were queued, every urgent one (the
    // formatting of chunks the writer waits for) before any other.
    std::future<void> Submit(std::function<void()> task, bool urgent = false);
    unsigned Size() const { return static_cast<unsigned>(threads_.size()); }
    ChunkSlots& Slots() { return *slots_; }

private:
    void Work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::packaged_task<void()>> queue_, urgent_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
    std::unique_ptr<ChunkSlots> slots_;
};

// The number of threads --threads 0 means: every core the system reports.
unsigned AllCores();

}  // namespace morvik_cli
