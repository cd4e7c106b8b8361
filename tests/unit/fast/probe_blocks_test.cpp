// Unrelated probes side by side (ProbeBatch) against single probes.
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

// Probes with any mix of windows: shifted, cut, shorter than four samples,
// on empty levels; each result as ProbeMagnitude gives it.
TEST(FastStages, ProbeBatchMatchesSingleProbes) {
    std::mt19937 rng(5);
    const auto x = RandomSignal(rng, 2000, 8000);
    double table[mk::kSineTableSize];
    mk::BuildSineTable(table);
    std::vector<mk::ProbeSite> sites;
    std::vector<double> freqs;
    // Centres lie before the 2000 samples, at both ends (1999 is the last sample, 2000 one past
    // it) and far beyond.
    for (const int32_t centre : {-300, 0, 5, 216, 1000, 1995, 1999, 2000, 5000}) {
        // Frequencies run from zero through 4000, half the 8000 rate, to one far above it.
        for (const double f : {0.0, 1.0, 55.0, 440.0, 1234.5, 3999.0, 4000.0, 1e9}) {
            sites.push_back(mk::ProbeSite{x.data(), 2000, centre, 8000.0});
            // Both lists grow together, since a site and its frequency are matched by index alone.
            freqs.push_back(f);
        }
    }
    // An empty level has no samples to point at; it comes last, as entry 73 after the 9 x 8 grid.
    sites.push_back(mk::ProbeSite{nullptr, 0, 0, 8000.0});
    freqs.push_back(440.0);
    for (const auto& set : KernelSets()) {
      for (int32_t count : {1, 3, 4, 5, 8, 9, 16, 64}) {
        // Only whole batches run: a count of 16 makes four and leaves nine entries over, and just
        // the count of 1 reaches the empty level.
        for (size_t first = 0; first + count <= sites.size(); first += count) {
            std::vector<double> out(count);
            mk::ProbeBatch(set.second, table, &sites[first], &freqs[first], count, out.data());
            for (int32_t i = 0; i < count; ++i) {
                const double expected = mk::ProbeMagnitude(table, sites[first + i], freqs[first + i]);
                // Comparing bytes tells 0.0 from -0.0, which == would not.
                EXPECT_EQ(std::memcmp(&out[i], &expected, sizeof expected), 0)
                    << set.first << " centre " << sites[first + i].centre << " f " << freqs[first + i];
            }
        }
      }
    }
}

}  // namespace
