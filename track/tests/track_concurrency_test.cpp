// Many threads calling every function of the companion library at once on
// shared read-only input: each gets the results of a call made alone. Also
// built under ThreadSanitizer by scripts/test.d/41-robust-tsan.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "morvik_track.h"

namespace {

// One single-threaded pass over 3000 made-up frames gives the expected confidences and decisions.
// Eight threads then each run four rounds, asking for the defaults, the context and a 500-frame
// range of the same input. They compare their range bit for bit with that pass and count
// mismatches, which the main thread checks after joining them all.
TEST(TrackConcurrency, EveryFunctionFromManyThreads) {
    const int32_t frames = 3000;
    std::vector<int32_t> pitch(frames), level(frames), harmonic(frames);
    for (int32_t k = 0; k < frames; ++k) {
        const bool loud = (k / 70) % 3 != 0;
        pitch[k] = loud ? 5500 + 100 * ((k / 70) % 12) : (k * 7919) % 6000;
        level[k] = loud ? 8000 + (k * 37) % 20000 : (k * 13) % 90;
        harmonic[k] = loud ? level[k] / 2 : (k * 5) % 40;
    }
    const MKT_VoicingParam param = {44100, 441, 0.5};
    std::vector<double> expectConf(frames);
    std::vector<uint8_t> expectVoiced(frames);
    ASSERT_EQ(MKT_ComputeVoicing(level.data(), harmonic.data(), pitch.data(), frames, 0, frames, &param,
                                 expectConf.data(), expectVoiced.data()),
              MKT_OK);

    const int threads = 8;
    // One counter per thread, each a separate int, so the threads need no lock; the main thread
    // reads them only after the joins.
    std::vector<int> failures(threads, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round) {
                MKT_Defaults d;
                int32_t before = 0, after = 0;
                if (MKT_GetDefaults(&d) != MKT_OK || MKT_GetVoicingContext(&param, &before, &after) != MKT_OK) {
                    ++failures[t];
                }
                // Each thread its own range of the shared frames.
                const int32_t first = (t * 311 + round * 97) % (frames - 500);
                // Outputs belong to the round, so only the input is shared. The largest start is 7
                // * 311 + 3 * 97 = 2468, so each range ends within the 3000 frames.
                std::vector<double> conf(500);
                std::vector<uint8_t> voiced(500);
                if (MKT_ComputeVoicing(level.data(), harmonic.data(), pitch.data(), frames, first, 500, &param,
                                       conf.data(), voiced.data()) != MKT_OK) {
                    ++failures[t];
                    continue;
                }
                for (int32_t k = 0; k < 500; ++k) {
                    if (conf[k] != expectConf[first + k] || voiced[k] != expectVoiced[first + k]) ++failures[t];
                }
            }
        });
    }
    for (std::thread& th : pool) th.join();
    for (int t = 0; t < threads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
