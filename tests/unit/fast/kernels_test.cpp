// The kernel sets against the portable one.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "analysis_fixture.h"
#include "engine/fast/block_stages.h"
#include "engine/formulas.h"
#include "fast_path_support.h"
#include "math/numeric.h"
#include "signals.h"

namespace {

using mktest::KernelSets;
using mktest::Pick;
using mktest::Uniform;

// The engine runs the best set the CPU offers (a selection that fell back to
// the portable kernels would leave the others untested by the entry points).
TEST(FastKernels, SelectionPicksTheBestSetTheCpuRuns) {
    const auto sets = KernelSets();
    const mk::KernelSet best = sets.back().second, chosen = mk::SelectKernels();
    EXPECT_EQ(chosen.frameProbe, best.frameProbe) << sets.back().first;
    EXPECT_EQ(chosen.lagSum, best.lagSum) << sets.back().first;
    EXPECT_EQ(chosen.probeLanes, best.probeLanes) << sets.back().first;
    EXPECT_EQ(chosen.indexedProbe, best.indexedProbe) << sets.back().first;
    EXPECT_EQ(chosen.lagSumSmall, best.lagSumSmall) << sets.back().first;
    EXPECT_EQ(chosen.interleave, best.interleave) << sets.back().first;
    EXPECT_EQ(chosen.cachedLanes, best.cachedLanes) << sets.back().first;
    EXPECT_EQ(chosen.amplitudes, best.amplitudes) << sets.back().first;
    EXPECT_EQ(chosen.framePairProbe, best.framePairProbe) << sets.back().first;
    EXPECT_EQ(chosen.lagSumsSmall, best.lagSumsSmall) << sets.back().first;
}

// The kernels of every set give the portable kernels' results exactly,
// wrapping interpolation weights included.
TEST(FastKernels, EverySetAgreesWithThePortableOne) {
    std::mt19937 rng(11);
    std::vector<int16_t> x(1000);
    for (auto& v : x) v = static_cast<int16_t>(Pick(rng, {-32768, 32767, 0, Uniform(rng, -32768, 32767)}));
    const mk::KernelSet portable = mk::PortableKernels();
    std::vector<mk::LaneSample> samples(300 * mk::kFrameLanes);
    std::vector<double> coef(3 * 300);
    for (auto& v : samples) v = Pick(rng, {-32768, 32767, 0, Uniform(rng, -32768, 32767)});
    for (auto& v : coef) v = std::uniform_real_distribution<double>(-1.0, 1.0)(rng);
    double table[mk::kSineTableSize], cosSin[2 * mk::kSineTableSize];
    mk::BuildSineTable(table);
    for (uint32_t k = 0; k < mk::kSineTableSize; ++k) {
        cosSin[2 * k] = table[mk::CosineIndex(k)];
        cosSin[2 * k + 1] = table[k];
    }
    for (const auto& set : KernelSets()) {
        for (const int32_t t : {0, 1, 17, 255, 256, -3, 1000000, INT32_MIN, INT32_MAX}) {
            for (const int64_t count : {int64_t{0}, int64_t{1}, int64_t{7}, int64_t{8}, int64_t{9}, int64_t{500}}) {
                const int32_t u = static_cast<int32_t>(256u - static_cast<uint32_t>(t));
                EXPECT_EQ(set.second.lagSum(x.data() + 100, x.data() + 3, count, t, u),
                          portable.lagSum(x.data() + 100, x.data() + 3, count, t, u))
                    << set.first << " t " << t << " count " << count;
            }
        }
        // The sum for ordinary weights, whose terms cannot wrap: over runs
        // long enough to pass the kernels' 32-bit gathering more than once,
        // on full-scale samples that make every term as large as it gets.
        std::vector<int16_t> loud(6000);
        for (auto& v : loud) v = static_cast<int16_t>(Pick(rng, {-32768, 32767, -32768, Uniform(rng, -32768, 32767)}));
        for (const int32_t t : {0, 1, 128, 255, 256}) {
            for (const int64_t count : {int64_t{0}, int64_t{15}, int64_t{16}, int64_t{33}, int64_t{1024},
                                        int64_t{1057}, int64_t{5990}}) {
                for (const auto* signal : {&x, &loud}) {
                    if (count + 9 > static_cast<int64_t>(signal->size())) continue;
                    const int16_t* lagged = signal->data() + 8;
                    EXPECT_EQ(set.second.lagSumSmall(lagged, signal->data(), count, t),
                              portable.lagSum(lagged, signal->data(), count, t, 256 - t))
                        << set.first << " small weights t " << t << " count " << count;
                }
            }
        }
        // Several candidates over one reference, as the waveform comparison
        // runs them: each sum the single candidate's, for one to eleven
        // candidates (taken four at a time) with lags apart, equal and
        // overlapping the reference, over runs around the kernels' steps and
        // their 64-step gathering, on full-scale samples too.
        for (const int32_t candidates : {1, 2, 3, 4, 5, 11}) {
            for (const int64_t count : {int64_t{0}, int64_t{7}, int64_t{8}, int64_t{15}, int64_t{16}, int64_t{17},
                                        int64_t{1023}, int64_t{1024}, int64_t{1040}, int64_t{2100}}) {
                for (const auto* signal : {&x, &loud}) {
                    const int16_t* lagged[11];
                    int32_t weights[11];
                    uint64_t sums[11];
                    bool fits = true;
                    for (int32_t c = 0; c < candidates; ++c) {
                        const int64_t lag = Pick(rng, {0, 1, 3 * c, 40 + 7 * c, 40 + 7 * c});
                        fits = fits && lag + count + 1 <= static_cast<int64_t>(signal->size());
                        lagged[c] = signal->data() + lag;
                        weights[c] = Pick(rng, {0, 1, 128, 255, 256, Uniform(rng, 0, 256)});
                    }
                    if (!fits || count > static_cast<int64_t>(signal->size())) continue;
                    set.second.lagSumsSmall(signal->data(), lagged, weights, candidates, count, sums);
                    for (int32_t c = 0; c < candidates; ++c) {
                        EXPECT_EQ(sums[c], portable.lagSum(lagged[c], signal->data(), count, weights[c], 256 - weights[c]))
                            << set.first << " candidates " << candidates << " count " << count << " c " << c;
                    }
                }
            }
        }
        // Eight windows interleaved, every width around the kernels' steps.
        for (const int32_t width : {0, 1, 7, 8, 9, 15, 16, 17, 24, 31, 33, 63, 64, 100}) {
            const int16_t* rows[mk::kFrameLanes];
            for (int32_t f = 0; f < mk::kFrameLanes; ++f) rows[f] = x.data() + 111 * f + (f % 3);
            std::vector<mk::LaneSample> want(static_cast<size_t>(width) * mk::kFrameLanes + 1, -1), got = want;
            portable.interleave(rows, width, want.data());
            set.second.interleave(rows, width, got.data());
            EXPECT_EQ(want, got) << set.first << " width " << width;
            if (width > 0) EXPECT_EQ(want[mk::kFrameLanes * (width - 1) + 5], rows[5][width - 1]);
        }
        for (const int32_t length : {4, 5, 17, 300}) {
            const int32_t rise = static_cast<int32_t>(0.25 * length + 0.5), flat = static_cast<int32_t>(0.75 * length + 0.5);
            double c1[mk::kFrameLanes], s1[mk::kFrameLanes], c2[mk::kFrameLanes], s2[mk::kFrameLanes];
            portable.frameProbe(samples.data(), coef.data(), length, rise, flat, c1, s1);
            set.second.frameProbe(samples.data(), coef.data(), length, rise, flat, c2, s2);
            EXPECT_EQ(std::memcmp(c1, c2, sizeof c1), 0) << set.first << " length " << length;
            EXPECT_EQ(std::memcmp(s1, s2, sizeof s1), 0) << set.first << " length " << length;
            // Two blocks in one run: each the portable probe of its own lanes.
            {
                const mk::LaneSample* others = samples.data() + mk::kFrameLanes * (300 - length);
                double c3[2 * mk::kFrameLanes], s3[2 * mk::kFrameLanes], c4[mk::kFrameLanes], s4[mk::kFrameLanes];
                set.second.framePairProbe(samples.data(), others, coef.data(), length, rise, flat, c3, s3);
                portable.frameProbe(others, coef.data(), length, rise, flat, c4, s4);
                EXPECT_EQ(std::memcmp(c1, c3, sizeof c1), 0) << set.first << " pair, first, length " << length;
                EXPECT_EQ(std::memcmp(s1, s3, sizeof s1), 0) << set.first << " pair, first, length " << length;
                EXPECT_EQ(std::memcmp(c4, c3 + mk::kFrameLanes, sizeof c4), 0) << set.first << " pair, second, length " << length;
                EXPECT_EQ(std::memcmp(s4, s3 + mk::kFrameLanes, sizeof s4), 0) << set.first << " pair, second, length " << length;
            }
            // The compact form of the same window: weights, and table indices
            // whose cosine is read a quarter period on, wrapping.
            std::vector<double> weights(length);
            std::vector<uint16_t> index(length);
            for (int32_t n = 0; n < length; ++n) {
                weights[n] = n >= rise && n < flat ? 1.0 : coef[3 * n];
                index[n] = static_cast<uint16_t>(Pick(rng, {0, 767, 768, 1023, Uniform(rng, 0, 1023)}));
            }
            portable.indexedProbe(samples.data(), weights.data(), index.data(), cosSin, length, rise, flat, c1, s1);
            set.second.indexedProbe(samples.data(), weights.data(), index.data(), cosSin, length, rise, flat, c2, s2);
            EXPECT_EQ(std::memcmp(c1, c2, sizeof c1), 0) << set.first << " indexed, length " << length;
            EXPECT_EQ(std::memcmp(s1, s2, sizeof s1), 0) << set.first << " indexed, length " << length;
            // Each lane the plain sums over its samples, the table read at
            // the quarter period on (wrapping) and at the index itself.
            for (int32_t f = 0; f < mk::kFrameLanes; ++f) {
                double c = 0.0, s = 0.0;
                for (int32_t n = 0; n < length; ++n) {
                    const double x = static_cast<double>(samples[n * mk::kFrameLanes + f]);
                    const double xw = n >= rise && n < flat ? x : x * weights[n];
                    c = c + xw * table[mk::CosineIndex(index[n])];
                    s = s + xw * table[index[n]];
                }
                EXPECT_EQ(std::memcmp(&c, &c2[f], sizeof c), 0) << set.first << " indexed, plain, lane " << f;
                EXPECT_EQ(std::memcmp(&s, &s2[f], sizeof s), 0) << set.first << " indexed, plain, lane " << f;
            }
        }
        // Amplitudes of eight lanes against the scalar expression: the sums
        // of real windows, zero, signs, sums whose squares underflow to
        // subnormals or overflow to infinity, and odd window lengths.
        for (const int32_t length : {4, 17, 300, 4096, INT32_MAX}) {
            double c[mk::kFrameLanes] = {0.0, -0.0, 1e-160, -3e200, 1.0, -1.0, 12345.678, 1e154};
            double s[mk::kFrameLanes] = {0.0, 2.5, 1e-170, 3e200, -1.0, 0.0, -98765.4321, 1e154};
            for (int round = 0; round < 3; ++round) {
                double want[mk::kFrameLanes], got[mk::kFrameLanes];
                for (int32_t f = 0; f < mk::kFrameLanes; ++f) want[f] = mk::ProbeAmplitude(c[f], s[f], length);
                set.second.amplitudes(c, s, length, got);
                EXPECT_EQ(std::memcmp(want, got, sizeof want), 0) << set.first << " amplitudes, length " << length;
                for (int32_t f = 0; f < mk::kFrameLanes; ++f) {
                    c[f] = std::uniform_real_distribution<double>(-1e7, 1e7)(rng);
                    s[f] = std::uniform_real_distribution<double>(-1e7, 1e7)(rng);
                }
            }
        }
    }
}

// Lanes on cached windows, every set: each lane's sums are the plain
// probe's, in its order, for groups of one to three times eight lanes (spare
// places in the last), lengths around the pieces the sums are formed in, and
// lanes that start from sums already there.
TEST(FastKernels, CachedLanesGiveThePlainSums) {
    std::mt19937 rng(13);
    std::vector<int16_t> x(5000);
    for (auto& v : x) v = static_cast<int16_t>(Pick(rng, {-32768, 32767, Uniform(rng, -32768, 32767)}));
    std::vector<double> weights(600);
    for (auto& v : weights) v = Pick(rng, {1.0, 0.0}) + std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    std::vector<uint16_t> index(600 * 24);
    for (auto& v : index) v = static_cast<uint16_t>(Pick(rng, {0, 1023, Uniform(rng, 0, 1023)}));
    double table[mk::kSineTableSize], cosSin[2 * mk::kSineTableSize];
    mk::BuildSineTable(table);
    for (uint32_t k = 0; k < mk::kSineTableSize; ++k) {
        cosSin[2 * k] = table[mk::CosineIndex(k)];
        cosSin[2 * k + 1] = table[k];
    }
    for (const auto& set : KernelSets()) {
        for (const int32_t count : {1, 5, 8, 9, 16, 23}) {
            std::vector<mk::CachedLane> lanes(count);
            for (int32_t l = 0; l < count; ++l) {
                const int32_t length = Pick(rng, {4, 63, 64, 65, 128, 129, 512, Uniform(rng, 4, 512)});
                const double start = Pick(rng, {0.0, 0.0, 1234.5});
                lanes[l] = mk::CachedLane{x.data() + Uniform(rng, 0, 4400), weights.data() + Uniform(rng, 0, 80),
                                          index.data() + 600 * l, length, l, start, -start};
            }
            std::vector<mk::CachedLane> want = lanes;
            for (mk::CachedLane& lane : want) {
                for (int32_t n = 0; n < lane.length; ++n) {
                    const double xw = static_cast<double>(lane.x[n]) * lane.weights[n];
                    lane.cosSum = lane.cosSum + xw * table[mk::CosineIndex(lane.phaseIndex[n])];
                    lane.sinSum = lane.sinSum + xw * table[lane.phaseIndex[n]];
                }
            }
            set.second.cachedLanes(cosSin, lanes.data(), count);
            std::vector<bool> seen(count, false);
            for (const mk::CachedLane& lane : lanes) {
                ASSERT_GE(lane.tag, 0);
                ASSERT_LT(lane.tag, count);
                seen[lane.tag] = true;
                const mk::CachedLane& w = want[lane.tag];
                EXPECT_EQ(std::memcmp(&lane.cosSum, &w.cosSum, sizeof(double)), 0) << set.first << " lane " << lane.tag;
                EXPECT_EQ(std::memcmp(&lane.sinSum, &w.sinSum, sizeof(double)), 0) << set.first << " lane " << lane.tag;
                EXPECT_EQ(lane.length, w.length);
            }
            EXPECT_EQ(std::count(seen.begin(), seen.end(), true), count) << set.first;
        }
    }
}

// Unrelated probe lanes of every set step each lane as the plain probe does,
// phases whose truncation leaves the 32-bit range (or is NaN) included: the
// table is then read at index 0, as INT32_MIN gives.
TEST(FastKernels, ProbeLanesFollowThePlainStepEverywhere) {
    std::mt19937 rng(12);
    std::vector<int16_t> x(4000);
    for (auto& v : x) v = static_cast<int16_t>(Uniform(rng, -32768, 32767));
    double table[mk::kSineTableSize];
    mk::BuildSineTable(table);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& set : KernelSets()) {
        for (int round = 0; round < 40; ++round) {
            mk::ProbeLane lanes[mk::kProbeLanes];
            int32_t steps = INT32_MAX;
            for (auto& lane : lanes) {
                lane.length = Uniform(rng, 4, 300);
                lane.x = x.data() + Uniform(rng, 0, 3000);
                lane.riseEnd = Uniform(rng, 0, lane.length);
                lane.flatEnd = Uniform(rng, lane.riseEnd, lane.length);
                lane.phaseStep = Pick(rng, {1.5, 1000.25, -77.125, 3e9, 1e300});
                lane.weightStep = std::uniform_real_distribution<double>(0.0, 0.1)(rng);
                lane.weight = std::uniform_real_distribution<double>(-1.0, 1.0)(rng);
                lane.phase = Pick(rng, {0.0, 12.75, -5.5, 2147483000.0, 2147483647.5, -2147483648.5, -2147483649.0,
                                        1e300, nan});
                lane.cosSum = lane.sinSum = 0.0;
                steps = std::min(steps, lane.length);
            }
            mk::ProbeLane want[mk::kProbeLanes];
            std::copy(lanes, lanes + mk::kProbeLanes, want);
            for (int32_t n = 0; n < steps; ++n) {
                for (auto& lane : want) mk::StepProbeLane(table, lane, n);
            }
            set.second.probeLanes(table, lanes, steps);
            for (int l = 0; l < mk::kProbeLanes; ++l) {
                for (const auto field : {&mk::ProbeLane::weight, &mk::ProbeLane::phase, &mk::ProbeLane::cosSum,
                                         &mk::ProbeLane::sinSum}) {
                    EXPECT_EQ(std::memcmp(&(lanes[l].*field), &(want[l].*field), sizeof(double)), 0)
                        << set.first << " round " << round << " lane " << l << " phase " << want[l].phase;
                }
            }
        }
    }
}

}  // namespace
