// The frame reach (engine/frame_reach.h): a frame's outputs depend on no
// sample farther from its centre than FrameReach, on both engine paths;
// chunked analysis relies on it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/frame_reach.h"
#include "signals.h"

namespace {

using mktest::Record;

// Deterministic noise over a tone, as raw bytes of the record's format.
std::vector<uint8_t> Signal(const MK_WaveParamEx& p, double toneHz, uint32_t seed) {
    const int32_t bytesPerFrame = p.channels * p.bitsPerSample / 8;
    std::vector<uint8_t> raw(static_cast<size_t>(p.sampleCount) * bytesPerFrame);
    for (int32_t i = 0; i < p.sampleCount; ++i) {
        for (int32_t c = 0; c < p.channels; ++c) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = static_cast<double>(static_cast<int32_t>(seed >> 16) - 32768) * 0.1;
            const double v = 9000.0 * std::sin(mktest::kTwoPi * toneHz * (c + 1) * i / p.sampleRate) + noise;
            const int32_t s = static_cast<int32_t>(std::lround(v));
            const size_t at = (static_cast<size_t>(i) * p.channels + c) * (p.bitsPerSample / 8);
            if (p.bitsPerSample == 8) {
                raw[at] = static_cast<uint8_t>(128 + s / 256);
            } else {
                raw[at] = static_cast<uint8_t>(s & 0xff);
                raw[at + 1] = static_cast<uint8_t>((s >> 8) & 0xff);
            }
        }
    }
    return raw;
}

// The signal with every sample frame outside [lo, hi) replaced by other noise.
std::vector<uint8_t> ChangedOutside(const std::vector<uint8_t>& raw, const MK_WaveParamEx& p, int64_t lo,
                                    int64_t hi) {
    std::vector<uint8_t> other = Signal(p, 97.0, 4242u);
    std::vector<uint8_t> out = raw;
    const int64_t bytesPerFrame = p.channels * p.bitsPerSample / 8;
    for (int64_t i = 0; i < p.sampleCount; ++i) {
        if (i >= lo && i < hi) continue;
        for (int64_t b = 0; b < bytesPerFrame; ++b) out[i * bytesPerFrame + b] = other[i * bytesPerFrame + b];
    }
    return out;
}

bool SameOutputs(const mktest::Outputs& a, const mktest::Outputs& b) {
    return a.result == b.result && a.spectrum == b.spectrum && a.pitch == b.pitch && a.level == b.level &&
           a.harmonic == b.harmonic;
}

struct Case {
    const char* what;
    int32_t count, rate, bits, channels, lowest, notes, bins, levelWindow, centre;
    double refFreq, toneHz;
};

TEST(FrameReach, NoOutputDependsOnSamplesBeyondIt) {
    const Case cases[] = {
        {"middle of a song grid", 60000, 44100, 16, 1, 36, 60, 1, 100, 30000, 440.0, 220.0},
        {"near the start: windows shifted", 60000, 44100, 16, 1, 24, 48, 3, 100, 100, 440.0, 110.0},
        {"near the end: windows cut", 60000, 44100, 16, 1, 24, 48, 3, 100, 59900, 440.0, 110.0},
        {"long level window", 20000, 8000, 16, 1, 40, 40, 1, -3000, 10000, 440.0, 300.0},
        {"high notes, fine grid", 30000, 22050, 16, 1, 60, 30, 20, 0, 15000, 440.0, 1000.0},
        {"low notes at 48 kHz", 200000, 48000, 16, 1, 12, 24, 1, 100, 100000, 415.3, 41.2},
        {"8-bit stereo", 40000, 22050, 8, 2, 30, 50, 2, 50, 20000, 440.0, 150.0},
    };
    bool tighterBoundMatters = false;
    for (const Case& c : cases) {
        for (const int32_t frames : {1, 8}) {  // one frame: the plain run; eight on one centre: the fast path
            const MK_WaveParamEx p = Record(c.count, c.rate, c.bits, c.channels, c.lowest, c.notes, c.bins, c.centre,
                                            0, frames, c.levelWindow);
            const std::vector<uint8_t> raw = Signal(p, c.toneHz, 12345u);
            const mktest::Outputs whole = mktest::Analyze(raw.data(), p, c.refFreq);
            ASSERT_EQ(whole.result, MK_OK) << c.what;

            const double reach = mk::FrameReach(p, c.refFreq);
            ASSERT_TRUE(reach > 0.0 && reach < 1e9) << c.what;
            const int64_t r = static_cast<int64_t>(std::ceil(reach));
            const auto changed = ChangedOutside(raw, p, c.centre - r, c.centre + r + 1);
            EXPECT_TRUE(SameOutputs(whole, mktest::Analyze(changed.data(), p, c.refFreq)))
                << c.what << ", " << frames << " frames, reach " << r;

            // A quarter of the reach is not enough somewhere: the check sees reads.
            const int64_t q = r / 4;
            const auto closer = ChangedOutside(raw, p, c.centre - q, c.centre + q + 1);
            if (!SameOutputs(whole, mktest::Analyze(closer.data(), p, c.refFreq))) tighterBoundMatters = true;
        }
    }
    EXPECT_TRUE(tighterBoundMatters);
}

// 2^(n/12) without pow agrees with pow to the rounding of n / 12 (the
// table's entries are the doubles just below 2^(k/12)).
TEST(FrameReach, SemitoneRatioIsALowerBound) {
    for (int64_t n : {int64_t{0}, int64_t{1}, int64_t{11}, int64_t{12}, int64_t{-1}, int64_t{-13}, int64_t{-70},
                      int64_t{57}, int64_t{-2147483718}, int64_t{2147483577}, int64_t{500}, int64_t{-500}}) {
        const double exact = std::pow(2.0, static_cast<double>(n) / 12.0);
        const double ratio = mk::SemitoneRatioAtMost(n);
        if (std::isinf(exact) || exact == 0.0) {
            EXPECT_TRUE(ratio >= 1e300 || ratio == 0.0) << n;
            continue;
        }
        EXPECT_NEAR(ratio / exact, 1.0, 1e-14) << n;
    }
}

}  // namespace
