// The waveform comparison's exact integer sum against its definition.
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
using mktest::Uniform;

// The waveform sum over every placement of the two segments relative to the
// signal, against its definition term by term; the samples just outside the
// signal are loud, so a read past either end shows.
TEST(FastStages, WaveformSumReadsOutsideAsSilence) {
    std::mt19937 rng(3);
    const int64_t length = 40;
    std::vector<int16_t> padded(length + 32, 31000);  // 16 loud samples either side
    for (int64_t i = 0; i < length; ++i) padded[16 + i] = static_cast<int16_t>(Uniform(rng, -32768, 32767));
    const int16_t* x = padded.data() + 16;
    auto definition = [&](int64_t d, int64_t lag, int64_t g, int32_t t, int32_t u) {
        auto at = [&](int64_t i) { return (i >= 0 && i < length) ? int32_t{x[i]} : 0; };
        uint64_t sum = 0;
        for (int64_t k = 0; k < g; ++k) {
            const int32_t term = mk::WrapSub32(mk::WrapAdd32(mk::WrapMul32(t, at(d + lag + k + 1)), mk::WrapMul32(u, at(d + lag + k))),
                                               mk::WrapMul32(256, at(d + k)));
            sum += static_cast<uint64_t>(term < 0 ? -static_cast<int64_t>(term) : term);
        }
        return sum;
    };
    for (const auto& set : KernelSets()) {
        for (int64_t d = -60; d <= 60; d += 3) {
            for (const int64_t lag : {-70, -41, -40, -39, -20, -1, 0, 1, 5, 19, 38, 39, 40, 41, 80}) {
                for (const int64_t g : {1, 2, 9, 17, 40, 41, 100}) {
                    for (const int32_t t : {0, 77, 255, INT32_MIN}) {
                        const int32_t u = static_cast<int32_t>(256u - static_cast<uint32_t>(t));
                        ASSERT_EQ(mk::LagSum(set.second, x, length, d, lag, g, t, u), definition(d, lag, g, t, u))
                            << set.first << " d " << d << " lag " << lag << " g " << g << " t " << t;
                        // With a limit: the full sum below it, else a partial
                        // sum that reached it.
                        const uint64_t full = definition(d, lag, g, t, u);
                        for (const uint64_t limit : {uint64_t{0}, uint64_t{1}, full / 2, full, full + 1}) {
                            const uint64_t got = mk::LagSum(set.second, x, length, d, lag, g, t, u, limit);
                            if (full < limit) {
                                ASSERT_EQ(got, full) << set.first << " limit " << limit;
                            } else {
                                ASSERT_GE(got, limit) << set.first << " limit " << limit;
                                ASSERT_LE(got, full) << set.first << " limit " << limit;
                            }
                        }
                    }
                }
            }
        }
    }
    // Long runs, summed in several pieces, stopped at every kind of limit.
    std::vector<int16_t> loud(3000);
    for (auto& v : loud) v = static_cast<int16_t>(Uniform(rng, -32768, 32767));
    for (const auto& set : KernelSets()) {
        for (const int32_t t : {0, 77, 256, -9}) {
            const uint64_t full = mk::LagSum(set.second, loud.data(), 3000, 0, 517, 2400, t, 256 - t);
            for (const uint64_t limit : {uint64_t{1}, full / 3, full - 1, full, full + 1, UINT64_MAX}) {
                const uint64_t got = mk::LagSum(set.second, loud.data(), 3000, 0, 517, 2400, t, 256 - t, limit);
                if (full < limit) {
                    ASSERT_EQ(got, full) << set.first << " t " << t;
                } else {
                    ASSERT_GE(got, limit) << set.first << " t " << t;
                    ASSERT_LE(got, full) << set.first << " t " << t;
                }
            }
        }
    }
}

}  // namespace
