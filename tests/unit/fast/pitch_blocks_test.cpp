// The pitch stages of a block, each against its plain counterpart, on
// centres near and beyond both edges and on absurd pitches.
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

// The per-frame stages, each against its plain counterpart, on centres near
// and beyond both edges and on pitches from absurd to ordinary.
struct StageCase {
    int32_t rate;
    double refFreq;
};

TEST(FastStages, MatchPlainAtEdgesAndAbsurdPitches) {
    std::mt19937 rng(77);
    const auto signal = RandomSignal(rng, 3000, 44100);
    const int32_t centres[] = {INT32_MIN, -100000, -5000, -1, 0, 7, 150, 1500, 2850, 2990, 2999, 3000, 3001, 3500,
                               100000, INT32_MAX};
    const int32_t cents[] = {INT32_MIN, INT32_MIN + 3, -1000000, -5000, 0, 100, 2800, 4500, 6900, 8321, 10000,
                             12000, 14000, 20000, 1000000, INT32_MAX - 2, INT32_MAX};
    for (const StageCase sc : {StageCase{44100, 440.0}, StageCase{8000, 440.0}, StageCase{44100, 1e-6},
                               StageCase{3, 1e9}}) {
        for (const int32_t centre : centres) {
            mktest::PreparedAnalysis pa(signal, Record(3000, sc.rate, 16, 1, 28, 72, 1, centre, 0, 1), sc.refFreq);
            ASSERT_TRUE(pa.prepared);
            // A plan for this one frame (no window cache) and one for a call
            // of many frames (windows cached), which must agree.
            MK_WaveParamEx manyFrames = pa.param;
            manyFrames.frameCount = 64;
            for (const auto& set : KernelSets()) {
              for (const MK_WaveParamEx* planned : {&pa.param, &manyFrames}) {
                mk::FastPlan plan{};
                ASSERT_TRUE(mk::BuildPlan(plan, *planned, sc.refFreq, set.second));
                ASSERT_EQ(plan.cache.slots != nullptr, planned == &manyFrames);
                // Blocks of 1 to 8 cent values, every one of them for frame 0.
                const int32_t count = sizeof cents / sizeof cents[0];
                const int32_t zeros[mk::kFrameLanes] = {};
                for (int32_t first = 0, size = 1; first < count; first += size, size = size % mk::kFrameLanes + 1) {
                    const int32_t n = std::min(size, count - first);
                    int32_t refined[mk::kFrameLanes], sums[mk::kFrameLanes];
                    mk::FrameBlock block;
                    mk::SetUpFrameBlock(pa.a, zeros, n, block);
                    mk::RefinePitchSpectralBlock(pa.a, plan, block, cents + first, refined);
                    mk::MeasureHarmonicSumBlock(pa.a, plan, block, cents + first, sums);
                    for (int32_t i = 0; i < n; ++i) {
                        const int32_t c = cents[first + i];
                        const std::string what = set.first + (planned == &manyFrames ? " cached" : "") + " rate " +
                                                 std::to_string(sc.rate) + " ref " + std::to_string(sc.refFreq) +
                                                 " centre " + std::to_string(centre) + " cent " + std::to_string(c);
                        EXPECT_EQ(mk::RefinePitchAmdfFast(pa.a, plan, 0, c), mk::RefinePitchAmdf(pa.a, 0, c)) << what;
                        EXPECT_EQ(refined[i], mk::RefinePitchSpectral(pa.a, 0, c)) << what;
                        EXPECT_EQ(sums[i], mk::MeasureHarmonicSum(pa.a, 0, c)) << what;
                    }
                }
              }
            }
        }
    }
}

// Silence with one loud sample, moved across everything a frame's waveform
// comparison and a block's lanes can read: the comparison as the plain one
// (its all-zero shortcut sees every sample a candidate reads), and a level
// counted silent exactly when no lane's span around its centre holds the
// sample (every level, so the sample halved on the way up).
TEST(FastStages, SilenceIsSeenUpToEveryReadSample) {
    constexpr int32_t kLength = 4000, kCentre = 2000;
    const MK_WaveParamEx record = Record(kLength, 44100, 16, 1, 28, 72, 1, kCentre, 0, 64);
    for (const auto& set : KernelSets()) {
        mk::FastPlan plan{};
        ASSERT_TRUE(mk::BuildPlan(plan, record, 440.0, set.second));
        for (const int32_t cent : {6900, 8321}) {
            for (int32_t at = 0; at < kLength; ++at) {
                std::vector<int16_t> x(kLength, 0);
                x[static_cast<size_t>(at)] = -32768;
                mktest::PreparedAnalysis pa(x, record);
                ASSERT_TRUE(pa.prepared);
                ASSERT_EQ(mk::RefinePitchAmdfFast(pa.a, plan, 0, cent), mk::RefinePitchAmdf(pa.a, 0, cent))
                    << set.first << " cent " << cent << " sample " << at;
            }
        }
    }
    // Eight frames 441 samples apart (their spans on every level overlap),
    // the last few past the signal's end.
    constexpr int32_t kFrames = mk::kFrameLanes;
    const int32_t length = 6000;
    const MK_WaveParamEx blockRecord = Record(length, 44100, 16, 1, 28, 72, 1, 2600, 441, kFrames);
    mk::FastPlan plan{};
    ASSERT_TRUE(mk::BuildPlan(plan, blockRecord, 440.0, mk::PortableKernels()));
    for (int32_t at = 0; at < length; ++at) {
        std::vector<int16_t> x(static_cast<size_t>(length), 0);
        x[static_cast<size_t>(at)] = 32767;
        mktest::PreparedAnalysis pa(x, blockRecord);
        ASSERT_TRUE(pa.prepared);
        int32_t frames[kFrames];
        for (int32_t f = 0; f < kFrames; ++f) frames[f] = f;
        mk::FrameBlock block;
        mk::SetUpFrameBlock(pa.a, frames, kFrames, block);
        for (int32_t j = 0; j < mk::kPyramidLevels; ++j) {
            const mk::LevelSpan& span = plan.spans[j];
            if (!span.used) continue;
            const int64_t onLevel = at >> j;  // where the sample lands, halved, on level j
            bool read = false;
            for (int32_t f = 0; f < kFrames; ++f) {
                const int64_t c = block.levelCentres[j][f];
                read = read || (onLevel >= c + span.lo && onLevel < c + span.hi && onLevel < pa.a.levels[j].length);
            }
            ASSERT_EQ(mk::LevelSilent(pa.a, plan, block, j), !read) << "level " << j << " sample " << at;
        }
    }
}

}  // namespace
