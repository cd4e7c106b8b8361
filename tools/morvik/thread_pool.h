// A fixed set of worker threads taking tasks from one queue. Owns the
// threads; the destructor finishes the queued tasks and joins them.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace morvik_cli {

class ThreadPool {
public:
    explicit ThreadPool(unsigned workers);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    std::future<void> Submit(std::function<void()> task);
    unsigned Size() const { return static_cast<unsigned>(threads_.size()); }

private:
    void Work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::packaged_task<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// The number of threads --threads 0 means: every core the system reports.
unsigned AllCores();

}  // namespace morvik_cli
