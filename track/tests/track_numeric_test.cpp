// The companion's conversions between durations, frame counts and doubles:
// rows of {input, expected, why}.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "morvik_track.h"
#include "sample_convert.h"
#include "track_numeric.h"

namespace {

TEST(TrackNumeric, FrameIndexToDoubleIsExact) {
    const int64_t two53 = int64_t{1} << 53;
    const int64_t kRows[] = {0, 1, 65535, 65536, 4294967295, 4294967296, two53 - 1, -1, -65537, -(two53 - 1),
                             (int64_t{1} << 40) + 12345};
    for (int64_t v : kRows) EXPECT_EQ(mkt::FrameIndexToDouble(v), static_cast<double>(v)) << v;
}

TEST(TrackNumeric, WholeToInt64IsExact) {
    const int64_t kRows[] = {0, 1, 65535, 65536, 4294967295, 4294967296, (int64_t{1} << 53) - 1,
                             (int64_t{1} << 53) + 2, 3999999999999999488, 123456789012345};
    for (int64_t v : kRows) EXPECT_EQ(mkt::WholeToInt64(static_cast<double>(v)), v) << v;
    EXPECT_EQ(mkt::SamplesCovering(2.5), 3);
    EXPECT_EQ(mkt::SamplesCovering(1e30), INT64_C(4000000000000000000));
}

// FloorOf is floor() without the C library: the halves and their
// neighbours, the ends of its range, and a sweep of random magnitudes.
TEST(TrackNumeric, FloorOfIsFloor) {
    const double two52 = 4503599627370496.0;
    std::vector<double> values = {0.0,  0.5,  -0.5, 1.0,   -1.0,  2.5,        -2.5,         3.5,   -3.5,
                                  1e-300, -1e-300, 0.49999999999999994, -0.49999999999999994, two52 - 0.5,
                                  -(two52 - 0.5), two52, -two52, two52 * 2 + 2, 1e300, -1e300, INFINITY, -INFINITY};
    for (double v = -20.0; v <= 20.0; v += 0.125) {
        values.push_back(v);
        values.push_back(std::nextafter(v, INFINITY));
        values.push_back(std::nextafter(v, -INFINITY));
    }
    uint64_t state = 12345;
    for (int k = 0; k < 20000; ++k) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double unit = static_cast<double>(state >> 11) / 9007199254740992.0;  // 0..1
        values.push_back((unit - 0.5) * std::pow(2.0, static_cast<double>(k % 60)));
    }
    for (double v : values) EXPECT_EQ(mkt::FloorOf(v), std::floor(v) == 0.0 ? 0.0 : std::floor(v)) << v;
    EXPECT_TRUE(std::isnan(mkt::FloorOf(NAN)));
    EXPECT_EQ(mkt::RoundHalfUp(2.5), 3.0);
    EXPECT_EQ(mkt::RoundHalfUp(-2.5), -2.0);
    int32_t out = 7;
    EXPECT_FALSE(mkt::WholeInt32Within(2.5, 0, 10, &out));
    EXPECT_FALSE(mkt::WholeInt32Within(NAN, 0, 10, &out));
    EXPECT_FALSE(mkt::WholeInt32Within(1e300, 0, INT32_MAX, &out));
    EXPECT_EQ(out, 7);
    EXPECT_TRUE(mkt::WholeInt32Within(-2147483648.0, INT32_MIN, 0, &out));
    EXPECT_EQ(out, INT32_MIN);
}

TEST(TrackNumeric, FramesCoveringRoundsUpAndStaysInRange) {
    struct Row {
        double seconds;
        int32_t rate, step, limit, frames;
        const char* why;
    };
    const Row kRows[] = {
        {3.0, 44100, 441, 1000, 300, "exactly 300 frames"},
        {0.030, 44100, 441, 1000, 3, "30 ms at a 10 ms hop"},
        {0.020, 44100, 440, 1000, 3, "2.0045 frames round up"},
        {0.0, 44100, 441, 1000, 0, "nothing"},
        {NAN, 44100, 441, 1000, 0, "NaN is nothing"},
        {3.0, INT32_MAX, 1, INT32_MAX / 8, INT32_MAX / 8, "beyond the limit: the limit"},
        {INFINITY, 1, 1, 77, 77, "infinity: the limit"},
        {3.0, 1, INT32_MAX, 1000, 1, "a sliver of a frame is one frame"},
    };
    for (const Row& r : kRows) EXPECT_EQ(mkt::FramesCovering(r.seconds, r.rate, r.step, r.limit), r.frames) << r.why;
}

TEST(TrackNumeric, AmplitudesAreClamped) {
    EXPECT_EQ(mkt::AmplitudeOf(INT32_MIN), 0.0);
    EXPECT_EQ(mkt::AmplitudeOf(-1), 0.0);
    EXPECT_EQ(mkt::AmplitudeOf(30000), 30000.0);
    EXPECT_EQ(mkt::AmplitudeOf(65536), 65535.0);
    EXPECT_EQ(mkt::AmplitudeOf(INT32_MAX), 65535.0);
}

}  // namespace

namespace {

// The written rule: floor(x * 32767 + 0.5), clipped to the 16-bit range,
// NaN as the lowest sample.
int16_t Pcm16Reference(double x) {
    const double v = std::floor(x * 32767.0 + 0.5);
    if (!(v >= -32768.0)) return -32768;
    if (v > 32767.0) return 32767;
    return static_cast<int16_t>(v);
}

// Values where the rule is easiest to get wrong: every half step of the
// 16-bit grid and its neighbouring doubles, across and beyond full scale,
// the ends and the values with no number, then a sweep of pseudo-random
// values.
std::vector<double> HardValues() {
    std::vector<double> values;
    for (int32_t k = -2 * 33000; k <= 2 * 33000; ++k) {
        const double half = (static_cast<double>(k) * 0.5 - 0.5) / 32767.0;
        for (double x : {std::nextafter(half, -10.0), half, std::nextafter(half, 10.0)}) values.push_back(x);
    }
    const double nan = std::nan("");
    for (double x : {0.0, -0.0, 1.0, -1.0, 1e300, -1e300, 5e-324, -5e-324, HUGE_VAL, -HUGE_VAL, nan, -nan})
        values.push_back(x);
    uint64_t state = 0x9e3779b97f4a7c15u;
    for (int i = 0; i < 200000; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        values.push_back((static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5) * 2.5);
    }
    return values;
}

// The branch-free one-sample form against the written rule.
TEST(TrackNumeric, Pcm16FromFullScaleFollowsTheWrittenRule) {
    for (double x : HardValues()) ASSERT_EQ(mkt::Pcm16FromFullScale(x), Pcm16Reference(x)) << x;
}

// The array conversions, along each path (AVX2, the baseline's SIMD, one by
// one: the exported functions take the best this CPU has), against the
// written rule on the same values, from every start within a block of
// eight and with every length of leftover, so each sample passes through
// each lane and the tail; float input as the doubles it holds (the float
// nearest each hard value, and its neighbouring floats).
TEST(TrackNumeric, ArrayConversionsFollowTheWrittenRule) {
    struct Path {
        const char* name;
        std::function<int32_t(const float*, int64_t, int16_t*)> floats;
        std::function<int32_t(const double*, int64_t, int16_t*)> doubles;
    };
    using mkt::ConvertPath;
    const auto floatsBy = [](ConvertPath path) {
        return [path](const float* in, int64_t n, int16_t* out) {
            return mkt::ConvertFloatSamplesBy(path, in, n, out);
        };
    };
    const auto doublesBy = [](ConvertPath path) {
        return [path](const double* in, int64_t n, int16_t* out) {
            return mkt::ConvertDoubleSamplesBy(path, in, n, out);
        };
    };
    const Path kPaths[] = {
        {"exported", MKT_ConvertFloatSamples, MKT_ConvertDoubleSamples},
        {"baseline", floatsBy(ConvertPath::kBaseline), doublesBy(ConvertPath::kBaseline)},
        {"one by one", floatsBy(ConvertPath::kOneByOne), doublesBy(ConvertPath::kOneByOne)},
    };
    const std::vector<double> doubles = HardValues();
    std::vector<float> floats;
    for (double x : doubles) {
        const float f = static_cast<float>(x);
        for (float y : {std::nextafter(f, -10.0f), f, std::nextafter(f, 10.0f)}) floats.push_back(y);
    }
    std::vector<int16_t> out(floats.size() + 16);
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.name);
        for (int64_t start = 0; start < 8; ++start) {
            const int64_t count = static_cast<int64_t>(doubles.size()) - start - (start * 3) % 8;
            std::fill(out.begin(), out.end(), int16_t{99});
            ASSERT_EQ(path.doubles(doubles.data() + start, count, out.data() + 1), MKT_OK);
            for (int64_t i = 0; i < count; ++i)
                ASSERT_EQ(out[1 + i], Pcm16Reference(doubles[start + i])) << "double " << doubles[start + i];
            ASSERT_EQ(out[1 + count], 99) << "nothing written past the end";

            const int64_t floatCount = static_cast<int64_t>(floats.size()) - start - (start * 5) % 8;
            std::fill(out.begin(), out.end(), int16_t{99});
            ASSERT_EQ(path.floats(floats.data() + start, floatCount, out.data() + 1), MKT_OK);
            for (int64_t i = 0; i < floatCount; ++i) {
                const double x = static_cast<double>(floats[start + i]);
                ASSERT_EQ(out[1 + i], Pcm16Reference(x)) << "float " << x;
            }
            ASSERT_EQ(out[1 + floatCount], 99) << "nothing written past the end";
        }
        for (int64_t count = 0; count < 20; ++count) {  // short arrays: the tail alone, or a block and a tail
            std::fill(out.begin(), out.end(), int16_t{99});
            ASSERT_EQ(path.doubles(doubles.data() + 1000, count, out.data()), MKT_OK);
            for (int64_t i = 0; i < count; ++i) ASSERT_EQ(out[i], Pcm16Reference(doubles[1000 + i]));
            ASSERT_EQ(out[count], 99);
        }
    }
}

}  // namespace
