// The companion's conversions between durations, frame counts and doubles:
// rows of {input, expected, why}.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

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

// The branch-free form against the written rule: every half step of the
// 16-bit grid and its neighbouring doubles, across and beyond full scale,
// and a sweep of pseudo-random values.
TEST(TrackNumeric, Pcm16FromFullScaleFollowsTheWrittenRule) {
    for (int32_t k = -2 * 33000; k <= 2 * 33000; ++k) {
        const double half = (static_cast<double>(k) * 0.5 - 0.5) / 32767.0;
        for (double x : {std::nextafter(half, -10.0), half, std::nextafter(half, 10.0)})
            ASSERT_EQ(mkt::Pcm16FromFullScale(x), Pcm16Reference(x)) << x;
    }
    uint64_t state = 0x9e3779b97f4a7c15u;
    for (int i = 0; i < 200000; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const double x = (static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5) * 2.5;
        ASSERT_EQ(mkt::Pcm16FromFullScale(x), Pcm16Reference(x)) << x;
    }
}

}  // namespace
