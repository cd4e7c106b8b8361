// The ordered writer: chunks formatted on several workers at once, finishing
// in any order, are written in the order they were added; a failed write
// stops the run and no chunk is formatted after the writer is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "output/ordered_writer.h"
#include "run/thread_pool.h"

namespace morvik_cli {
namespace {

ChunkResult ChunkOf(int64_t first, int64_t count) {
    ChunkResult c;
    c.firstFrame = first;
    c.frameCount = count;
    return c;
}

// Formats "first-count;", the earlier chunks of each group of three slowest,
// so that later chunks finish first.
void SlowFormat(const ChunkResult& c, std::string& out) {
    std::this_thread::sleep_for(std::chrono::microseconds(c.firstFrame % 3 == 0 ? 300 : 0));
    out += std::to_string(c.firstFrame) + "-" + std::to_string(c.frameCount) + ";";
}

TEST(OrderedWriter, WritesInFrameOrderWhateverFinishesFirst) {
    for (unsigned workers : {1u, 4u, 15u}) {
        for (size_t maxChunks : {size_t{1}, size_t{3}, size_t{64}}) {
            for (size_t maxBytes : {size_t{1}, size_t{1} << 30}) {
                ThreadPool pool(workers);
                std::string written, expected;
                OrderedWriter writer(
                    pool, SlowFormat,
                    [&](const std::string& bytes, std::string&) {
                        written += bytes;
                        return true;
                    },
                    maxChunks, maxBytes);
                std::string error;
                for (int64_t k = 0; k < 200; ++k) {
                    ASSERT_TRUE(writer.Add(ChunkOf(k, k % 7 + 1), error));
                    expected += std::to_string(k) + "-" + std::to_string(k % 7 + 1) + ";";
                }
                ASSERT_TRUE(writer.Finish(error));
                EXPECT_EQ(written, expected) << workers << " workers, " << maxChunks << " chunks, " << maxBytes;
            }
        }
    }
}

TEST(OrderedWriter, AFailedWriteStopsTheRun) {
    ThreadPool pool(4);
    int puts = 0;
    OrderedWriter writer(
        pool, SlowFormat,
        [&](const std::string&, std::string& error) {
            if (++puts < 3) return true;
            error = "disk full";
            return false;
        },
        2, size_t{1} << 30);
    std::string error;
    bool ok = true;
    int64_t k = 0;
    for (; ok && k < 100; ++k) ok = writer.Add(ChunkOf(k, 1), error);
    if (ok) ok = writer.Finish(error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "disk full");
    EXPECT_EQ(puts, 3);
    EXPECT_LT(k, 100);  // stopped early: at most maxChunks past the failed write
    std::string again;
    EXPECT_FALSE(writer.Add(ChunkOf(k, 1), again));
    EXPECT_FALSE(writer.Finish(again));
}

TEST(OrderedWriter, WaitsForItsChunksWhenDestroyedEarly) {
    std::atomic<int> formatted{0};
    ThreadPool pool(3);
    {
        OrderedWriter writer(
            pool,
            [&](const ChunkResult& c, std::string& out) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                out = std::to_string(c.firstFrame);
                ++formatted;
            },
            [](const std::string&, std::string&) { return true; }, 100, size_t{1} << 30);
        std::string error;
        for (int64_t k = 0; k < 20; ++k) ASSERT_TRUE(writer.Add(ChunkOf(k, 1), error));
    }  // no Finish: the destructor waits for every queued format
    EXPECT_EQ(formatted.load(), 20);
}

}  // namespace
}  // namespace morvik_cli
