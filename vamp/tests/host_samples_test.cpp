// The host's float samples as 16-bit samples: the rule at its edges, every
// 16-bit sample back as itself, and the SSE2 path equal to the one-sample
// form for one and two channels, any offset and any count.
#include "host_samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using morvik_vamp::Pcm16FromHostFloat;
using morvik_vamp::Pcm16FromHostFloats;

TEST(HostSamples, RuleAtItsEdges) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in;
        int16_t out;
    } cases[] = {
        {0.0f, 0},          {-0.0f, 0},           {1.0f, 32767},           {-1.0f, -32768},
        {2.5f, 32767},      {-7.0f, -32768},      {inf, 32767},            {-inf, -32768},
        {nan, -32768},      {0.5f / 32768, 1},    {-0.5f / 32768, 0},      {1.5f / 32768, 2},
        {-1.5f / 32768, -1}, {0.49f / 32768, 0},  {32766.5f / 32768, 32767}, {1e-30f, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Pcm16FromHostFloat(c.in), c.out) << c.in;
}

TEST(HostSamples, SixteenBitSamplesComeBackAsThemselves) {
    for (int32_t s = -32768; s <= 32767; ++s) {
        ASSERT_EQ(Pcm16FromHostFloat(static_cast<float>(s) / 32768.0f), s);
    }
}

TEST(HostSamples, BlocksEqualTheOneSampleForm) {
    // Every magnitude, both signs, halves, NaN and infinities, in a
    // pattern that does not repeat every eight samples.
    std::vector<float> left, right;
    uint32_t state = 12345;
    for (int i = 0; i < 4099; ++i) {
        state = state * 1664525u + 1013904223u;
        const float u = static_cast<float>(state >> 8) / 16777216.0f;  // 0..1
        float x = (u - 0.5f) * std::ldexp(1.0f, static_cast<int>(state % 24) - 20);
        if (i % 97 == 0) x = std::numeric_limits<float>::quiet_NaN();
        if (i % 89 == 0) x = (i % 2 ? 1 : -1) * std::numeric_limits<float>::infinity();
        if (i % 13 == 0) x = (static_cast<float>(i % 200) - 100.5f) / 32768.0f;
        left.push_back(x);
        right.push_back(-x * 0.75f);
    }
    const float* buffers[2] = {left.data(), right.data()};
    for (size_t channels : {size_t{1}, size_t{2}}) {
        for (int64_t offset : {0, 1, 7}) {
            for (int64_t count : {0, 5, 8, 17, 4091}) {
                std::vector<int16_t> fast(static_cast<size_t>(count) * channels, 1);
                std::vector<int16_t> plain(fast.size(), 2);
                Pcm16FromHostFloats(buffers, channels, offset, count, fast.data());
                Pcm16FromHostFloats(buffers, channels, offset, count, plain.data(), true);
                ASSERT_EQ(fast, plain) << channels << " channel(s), offset " << offset << ", count " << count;
            }
        }
    }
}

}  // namespace
