// The worker loop: urgent tasks first, each queue in the order it was filled.
#include "run/thread_pool.h"

namespace morvik_cli {

// Zero workers becomes one: with no thread at all, a submitted task would never run and its future
// would never be ready.
ThreadPool::ThreadPool(unsigned workers) {
    if (workers == 0) workers = 1;
    // Two slots per worker and two more: 4 workers give 10.
    slots_ = std::make_unique<ChunkSlots>(2 * static_cast<size_t>(workers) + 2);
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
}

bool ChunkSlots::TryTake() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_ == 0) return false;
    --free_;
    return true;
}

void ChunkSlots::Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The test is repeated under the lock after every wake-up, as TryTake may have taken the slot
    // first; free_ is unsigned and would wrap below zero.
    freed_.wait(lock, [this] { return free_ > 0; });
    --free_;
}

void ChunkSlots::Give() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++free_;
    }
    freed_.notify_one();
}

ThreadPool::~ThreadPool() {
    {
        // Set under the lock, so a worker between its test and its sleep cannot miss the
        // notification.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : threads_) t.join();
}

std::future<void> ThreadPool::Submit(std::function<void()> task, bool urgent) {
    std::packaged_task<void()> packaged(std::move(task));
    std::future<void> done = packaged.get_future();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        (urgent ? urgent_ : queue_).push_back(std::move(packaged));
    }
    ready_.notify_one();
    return done;
}

void ThreadPool::Work() {
    for (;;) {
        std::packaged_task<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !queue_.empty() || !urgent_.empty(); });
            // An empty urgent_ selects queue_, so from is empty only when both are.
            std::deque<std::packaged_task<void()>>& from = urgent_.empty() ? queue_ : urgent_;
            if (from.empty()) return;  // stopping, and nothing left
            task = std::move(from.front());
            from.pop_front();
        }
        // Run outside the lock, so other workers can take tasks meanwhile. An exception ends up in
        // the task's future, not in this loop.
        task();
    }
}

unsigned AllCores() {
    const unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}

}  // namespace morvik_cli
