// The window cache of the pitch stages and the probes of a block on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "analysis_fixture.h"
#include "engine/fast/block_stages.h"
#include "fast_path_support.h"
#include "math/numeric.h"
#include "signals.h"

namespace {

using mktest::KernelSets;
using mktest::RandomSignal;
using mktest::Record;
using mktest::Uniform;

// The window cache: frames of a block that start from the same pitch share
// its windows (hits), frames near the edges do not use it, its table grows
// (entries kept) until it has its largest size, and once full it is emptied
// and refilled; every result stays the plain one.
TEST(FastStages, CachedWindowsAreSharedAndRefilled) {
    const auto tone = mktest::Melody(44100, 20000, {220.0, 233.1}, 9000.0);
    // Frames every 100 samples from before the start to past the end.
    mktest::PreparedAnalysis pa(tone, Record(20000, 44100, 16, 1, 28, 72, 1, -300, 100, 206));
    ASSERT_TRUE(pa.prepared);
    for (const auto& set : KernelSets()) {
        mk::FastPlan plan{};
        ASSERT_TRUE(mk::BuildPlan(plan, pa.param, 440.0, set.second));
        ASSERT_NE(plan.cache.slots, nullptr);
        ASSERT_LT(plan.cache.slotBits, plan.cache.slotBitsMax);
        int64_t checked = 0;
        for (int32_t round = 0; plan.cache.flushes < 2; ++round) {
            if (plan.cache.flushes == 0) {
                ASSERT_GE(plan.cache.slotBits, mk::kFirstCacheSlotBits) << set.first;
            } else {
                ASSERT_EQ(plan.cache.slotBits, plan.cache.slotBitsMax) << set.first << ": emptied before it grew";
            }
            ASSERT_LT(round, 200000) << "the cache never filled";
            const int32_t first = (round * 8) % 200;
            int32_t frames[mk::kFrameLanes], c0[mk::kFrameLanes], refined[mk::kFrameLanes], sums[mk::kFrameLanes];
            for (int32_t f = 0; f < mk::kFrameLanes; ++f) {
                frames[f] = first + f;
                // Shared starting pitches at first, then a new one for every frame.
                c0[f] = round < 30 ? 5700 + 100 * (f / 4) : 3000 + (round * 8 + f) % 9000;
            }
            mk::FrameBlock block;
            mk::SetUpFrameBlock(pa.a, frames, mk::kFrameLanes, block);
            mk::RefinePitchSpectralBlock(pa.a, plan, block, c0, refined);
            mk::MeasureHarmonicSumBlock(pa.a, plan, block, c0, sums);
            if (round < 30 || round % 101 == 0 || plan.cache.flushes > 0) {
                for (int32_t f = 0; f < mk::kFrameLanes && checked < 3000; ++f, ++checked) {
                    const std::string what = set.first + " round " + std::to_string(round) + " frame " +
                                             std::to_string(frames[f]) + " cent " + std::to_string(c0[f]);
                    ASSERT_EQ(refined[f], mk::RefinePitchSpectral(pa.a, frames[f], c0[f])) << what;
                    ASSERT_EQ(sums[f], mk::MeasureHarmonicSum(pa.a, frames[f], c0[f])) << what;
                }
            }
            if (round == 29) EXPECT_GT(plan.cache.hits, plan.cache.misses) << set.first;
        }
        EXPECT_GT(plan.cache.growths, 0) << set.first;
    }
}

// Probes of a block on cached windows, as doubles: a frequency all eight
// frames probe (one kernel run), pairs, and many met by one frame only: the
// first time through ProbeBatch, unwalked, and when a later round draws the
// same cent again on its walked window in the side-by-side lanes, of mixed
// lengths. Each bit for bit ProbeMagnitude's.
TEST(FastStages, CachedProbesEqualSingleProbes) {
    std::mt19937 rng(11);
    const auto x = RandomSignal(rng, 20000, 44100);
    mktest::PreparedAnalysis pa(x, Record(20000, 44100, 16, 1, 28, 72, 1, 3000, 400, 30));
    ASSERT_TRUE(pa.prepared);
    for (const auto& set : KernelSets()) {
        mk::FastPlan plan{};
        ASSERT_TRUE(mk::BuildPlan(plan, pa.param, 440.0, set.second));
        ASSERT_NE(plan.cache.slots, nullptr);
        std::vector<bool> drawn(9001, false);
        int32_t drawnAgain = 0;
        for (int32_t round = 0; round < 20; ++round) {
            int32_t frames[mk::kFrameLanes];
            for (int32_t f = 0; f < mk::kFrameLanes; ++f) frames[f] = round + f;
            mk::FrameBlock block;
            mk::SetUpFrameBlock(pa.a, frames, mk::kFrameLanes, block);
            int32_t lanes[mk::kMaxProbeBatch], levels[mk::kMaxProbeBatch];
            double freqs[mk::kMaxProbeBatch], out[mk::kMaxProbeBatch];
            int32_t count = 0;
            for (int32_t i = 0; i < mk::kMaxProbeBatch; ++i, ++count) {
                const int32_t cent = i < 8 ? 5700 : i < 16 ? 6000 + 100 * (i / 2) : Uniform(rng, 2000, 9000);
                if (i >= 16) {
                    drawnAgain += drawn[cent] ? 1 : 0;
                    drawn[cent] = true;
                }
                lanes[i] = i % mk::kFrameLanes;
                freqs[i] = mk::CentToFreq(440.0, cent);
                levels[i] = mk::ChooseLevel(44100, freqs[i]);
            }
            mk::ProbeFrameBlock(pa.a, plan, block, lanes, levels, freqs, count, out);
            for (int32_t i = 0; i < count; ++i) {
                const double expected = mk::ProbeMagnitude(
                    pa.a.sineTable, mk::SiteForLevel(pa.a, levels[i], block.centres[lanes[i]]), freqs[i]);
                ASSERT_EQ(std::memcmp(&out[i], &expected, sizeof expected), 0)
                    << set.first << " round " << round << " probe " << i << " f " << freqs[i];
            }
        }
        EXPECT_GT(plan.cache.hits + plan.cache.misses, 0) << set.first;
        EXPECT_GT(drawnAgain, 20) << set.first << ": windows met by one frame a second time";
    }
}

}  // namespace
