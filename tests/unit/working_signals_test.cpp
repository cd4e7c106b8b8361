// Working signals: the sine table, the pyramid's lengths and truncation, the
// level choice, frame centres and the integer helpers they rest on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/engine.h"
#include "math/math_fns.h"
#include "math/numeric.h"
#include "signals.h"

namespace {

// Pins the small building blocks under the analysis with hand-worked values, so a change in
// rounding, truncation or wraparound shows up here rather than as a slightly different spectrum.
// The tests share no state: each fills its own buffers or record and calls the engine directly,
// and one also runs a complete analysis on a single sample. Two tests hold a fast form to its
// reference, BuildSineTable to ComputeSineTable and HalveLevel to HalveLevelReference, so the two
// forms of each pair have to change together.
TEST(SineTable, QuarterMirrorAndNegation) {
    double table[mk::kSineTableSize];
    mk::BuildSineTable(table);
    EXPECT_EQ(table[0], 0.0);
    // EXPECT_EQ treats +0.0 and -0.0 as equal, so only signbit can tell the two zeros apart.
    EXPECT_FALSE(std::signbit(table[0]));
    EXPECT_EQ(table[512], 0.0);
    EXPECT_TRUE(std::signbit(table[512])) << "entry 512 is the negation of +0.0";
    // Entry 256 is the sine of 256 accumulated additions of the step, which
    // lands a hair away from pi/2, not the sine of pi/2 computed directly.
    double angle = 0.0;
    // The step has to be added 256 times. Multiplying it by 256 rounds differently, and the exact
    // comparison below could then fail.
    for (int k = 0; k < 256; ++k) angle += 0.006135923151542565;
    EXPECT_EQ(table[256], mk::Sine(angle)) << "the library's own sine, checked against MPFR in tests/math";
    EXPECT_EQ(table[768], -table[256]);
    // The mirror is exact because both halves hold the same values. The standard sine is only
    // near, since its angle is computed directly and not accumulated.
    for (int k = 0; k <= 256; ++k) {
        EXPECT_EQ(table[512 - k], table[k]) << k;
        EXPECT_NEAR(table[k], std::sin(6.283185307179586 * k / 1024), 1e-14) << k;
    }
    for (int k = 0; k < 512; ++k) EXPECT_EQ(table[512 + k], -table[k]) << k;
}

TEST(SineTable, GeneratedValuesAreTheComputedOnesBitForBit) {
    // Calls copy the generated table; the sines of the accumulated angles
    // define it. Compared as bits, so -0.0 against +0.0 would fail too.
    double copied[mk::kSineTableSize], computed[mk::kSineTableSize];
    mk::BuildSineTable(copied);
    mk::ComputeSineTable(computed);
    for (int k = 0; k < mk::kSineTableSize; ++k) {
        uint64_t a, b;
        std::memcpy(&a, &copied[k], sizeof a);
        std::memcpy(&b, &computed[k], sizeof b);
        EXPECT_EQ(a, b) << "entry " << k << ": regenerate src/engine/sine_table_values.h";
    }
}

TEST(SignalPyramid, HalvingTruncatesTowardZero) {
    struct Case { int16_t a, b, expected; const char* why; };
    const Case cases[] = {
        {-3, 0, -1, "-1.5 truncates to -1"},
        {3, 0, 1, "1.5 truncates to 1"},
        {-32768, -32768, -32768, "full negative scale"},
        {32767, 32767, 32767, "full positive scale"},
        {-32768, 32767, 0, "-0.5 truncates to 0"},
    };
    for (const auto& c : cases) {
        const int16_t src[2] = {c.a, c.b};
        // 99 is not an expected result in the table, so a call that writes nothing fails. The pair
        // -32768, -32768 sums to -65536, which needs more than 16 bits before halving. An
        // arithmetic shift would turn -3 into -2 instead of -1.
        int16_t dst = 99;
        mk::HalveLevel(src, 2, &dst);
        EXPECT_EQ(dst, c.expected) << c.why;
    }
}

TEST(SignalPyramid, VectorHalvingEqualsTheScalarReference) {
    uint32_t seed = 77;
    // The lengths lie on and next to 16 and 32, where code working in blocks passes to its
    // leftover samples. The seed runs on from one length to the next, so the data varies yet
    // repeats on each run.
    for (int32_t length : {0, 1, 2, 15, 16, 17, 31, 32, 33, 4097}) {
        std::vector<int16_t> src(length);
        for (auto& v : src) {
            seed = seed * 1664525u + 1013904223u;
            const uint32_t r = seed >> 16;
            v = r % 7 == 0 ? -32768 : r % 7 == 1 ? 32767 : r % 7 == 2 ? -1 : static_cast<int16_t>(r);
        }
        // The spare last element keeps its 5 when only length / 2 values are written: for length
        // 17, eight results and one 5. A vector store that runs past the end breaks the equality.
        std::vector<int16_t> vector(length / 2 + 1, 5), reference(length / 2 + 1, 5);
        mk::HalveLevel(src.data(), length, vector.data());
        mk::HalveLevelReference(src.data(), length, reference.data());
        EXPECT_EQ(vector, reference) << length;
    }
}

TEST(SignalPyramid, LevelLengthsAndRates) {
    const int16_t five[5] = {10, 20, 30, 40, 50};
    MK_WaveParamEx p = mktest::Record(5, 44100, 16, 1, 60, 1, 1, 0, 0, 1);
    mk::Analysis a{};
    // Only a bare pointer goes into BuildPyramid, so the length and rate must come from the
    // record, set beforehand.
    a.param = &p;
    ASSERT_TRUE(mk::BuildPyramid(a, five));
    const int32_t lengths[mk::kPyramidLevels] = {5, 2, 1, 0, 0, 0, 0, 0};
    for (int j = 0; j < mk::kPyramidLevels; ++j) {
        EXPECT_EQ(a.levels[j].length, lengths[j]) << "level " << j;
        // Dividing by a power of two is exact here, so the rates compare without a tolerance.
        // Empty levels still carry their rate.
        EXPECT_EQ(a.levels[j].rateHz, 44100.0 / (1 << j)) << "level " << j;
    }
    // The level keeps the caller's pointer, so the samples must outlive the analysis.
    EXPECT_EQ(a.levels[0].samples, five) << "level 0 is borrowed";
    // Level 1 is (10 + 20) / 2 = 15 and (30 + 40) / 2 = 35; the unpaired 50 is dropped. Level 2 is
    // (15 + 35) / 2 = 25.
    EXPECT_EQ(a.levels[1].samples[0], 15);
    EXPECT_EQ(a.levels[1].samples[1], 35);
    EXPECT_EQ(a.levels[2].samples[0], 25);

    // One sample: every halving is empty, and the call still succeeds.
    const int16_t one[1] = {1000};
    MK_WaveParamEx q = mktest::Record(1, 44100, 16, 1, 60, 12, 1, 0, 0, 3);
    auto o = mktest::Analyze(one, q);
    EXPECT_EQ(o.result, 0);
}

TEST(ChooseLevel, FirstLevelBelowTwentyTimesTheFrequency) {
    struct Case { int32_t rate; double freqHz; int32_t expected; const char* why; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {44100, 100.0, 5, "1378 < 2000 while 2756 >= 2000"},
        {44100, 3000.0, 0, "above rate / 20 is level 0"},
        {44100, 5.0, 7, "below the lowest level's bound is level 7"},
        {44100, 2205.0, 1, "44100 < 44100 fails, 22050 < 44100 holds"},
        {8000, 400.0, 1, "8000 is not below 8000"},
        {8000, 0.0, 7, "nothing is below 0"},
        {8000, nan, 7, "NaN compares false"},
        {1, 1.0, 0, "rate 1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mk::ChooseLevel(c.rate, c.freqHz), c.expected) << c.why;
    }
}

TEST(FrameCentre, SignedThirtyTwoBitWraparound) {
    MK_WaveParamEx p = mktest::Record(10, 8000, 16, 1, 60, 1, 1, 100, 50, 4);
    EXPECT_EQ(mk::FrameCentre(p, 0), 100);
    EXPECT_EQ(mk::FrameCentre(p, 3), 250);
    p.frameStart = INT32_MAX;
    p.frameStep = 1;
    EXPECT_EQ(mk::FrameCentre(p, 1), INT32_MIN) << "wraps as 32-bit hardware does";
    p.frameStart = 0;
    // Four steps of 2^30 make 2^32, whose low 32 bits are 0.
    p.frameStep = 1 << 30;
    EXPECT_EQ(mk::FrameCentre(p, 4), 0);
}

TEST(Numeric, TruncationIsDefinedEverywhere) {
    struct Case { double x; int32_t expected; };
    const double inf = std::numeric_limits<double>::infinity();
    // The range is judged after truncation, so 2147483647.9 still fits while 2147483648.0 does
    // not. Values out of range, infinities and NaN all give INT32_MIN.
    const Case cases[] = {
        {2.9, 2}, {-2.9, -2}, {-0.5, 0}, {2147483647.9, INT32_MAX}, {-2147483648.9, INT32_MIN},
        {2147483648.0, INT32_MIN}, {-2147483649.0, INT32_MIN}, {inf, INT32_MIN}, {-inf, INT32_MIN},
        {std::numeric_limits<double>::quiet_NaN(), INT32_MIN}, {1e-310, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mk::TruncToInt32(c.x), c.expected) << c.x;
        EXPECT_EQ(mk::TruncToInt32Unbranched(c.x), c.expected) << c.x << " (the loops' form)";
    }
    EXPECT_EQ(mk::TruncSaturate16(65535.9), 65535);
    EXPECT_EQ(mk::TruncSaturate16(65536.0), 65535);
    EXPECT_EQ(mk::TruncSaturate16(1e300), 65535) << "saturates instead of wrapping";
    EXPECT_EQ(mk::TruncSaturate16(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(mk::WrapAdd32(INT32_MAX, 1), INT32_MIN);
    EXPECT_EQ(mk::WrapMul32(65536, 65536), 0);
}

}  // namespace
