// Level and harmonic measures: peak levels of 16- and 8-bit, mono and stereo
// raw buffers, the window rules, empty windows, and the harmonic sum.
#include <gtest/gtest.h>

#include "analysis_fixture.h"

namespace {

using mktest::PreparedAnalysis;
using mktest::Record;

// The level of a buffer of 16-bit samples (mono) around a centre, at pitch 6900.
int32_t Level16(std::vector<int16_t> samples, int32_t centre, int32_t levelWindow = 0, int32_t cent = 6900,
                int32_t rate = 44100) {
    const int32_t n = static_cast<int32_t>(samples.size());
    PreparedAnalysis pa(std::move(samples), Record(n, rate, 16, 1, 36, 12, 1, centre, 0, 1, levelWindow));
    return mk::MeasurePeakLevel(pa.a, 0, cent);
}

int32_t Level8(std::vector<uint8_t> bytes, int32_t channels, int32_t centre, int32_t mode = 0) {
    const int32_t n = static_cast<int32_t>(bytes.size()) / channels;
    std::vector<int16_t> mono(n, 0);  // the level never reads it
    PreparedAnalysis pa(std::move(mono), Record(n, 44100, 8, channels, 36, 12, 1, centre, 0, 1, 0, mode), 440.0,
                        std::move(bytes));
    return mk::MeasurePeakLevel(pa.a, 0, 6900);
}

TEST(PeakLevel, SixteenBitValues) {
    EXPECT_NEAR(Level16(mktest::Sine(44100, 4000, 440.0, 10000.0), 2000), 20000, 10);
    std::vector<int16_t> x(1000, 0);
    x[500] = -32768;
    EXPECT_EQ(Level16(x, 500), 65535) << "2 x 32768 saturates";
    x[500] = 32767;
    x[501] = -32767;
    EXPECT_EQ(Level16(x, 500), 65534) << "full positive scale";
    // The scan sees every sample with both bounds: a descending run still
    // finds its lowest sample although each new sample also lowers lo first.
    std::vector<int16_t> falling = {-100, -200, -300, -9000};
    EXPECT_EQ(Level16(falling, 2, -4), 18000);
    std::vector<int16_t> rising = {100, 200, 300, 9000};
    EXPECT_EQ(Level16(rising, 2, -4), 18000);
}

TEST(PeakLevel, EightBitValues) {
    EXPECT_EQ(Level8(std::vector<uint8_t>(1000, 128), 1, 500), 0);
    std::vector<uint8_t> top(1000, 128);
    top[500] = 255;
    EXPECT_EQ(Level8(top, 1, 500), 65024);
    std::vector<uint8_t> bottom(1000, 128);
    bottom[500] = 0;
    EXPECT_EQ(Level8(bottom, 1, 500), 65535);
}

TEST(PeakLevel, StereoFollowsBothChannelsWhateverTheMode) {
    // Left silent, right loud: the raw scan reads both samples of every frame.
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 1000; ++i) {
        bytes.push_back(128);
        bytes.push_back(i == 500 ? 228 : 128);
    }
    for (int32_t mode : {0, 1, 2, 3}) EXPECT_EQ(Level8(bytes, 2, 500, mode), 51200) << "mode " << mode;

    auto right = mktest::Sine(44100, 2000, 440.0, 12000.0);
    auto stereo = mktest::Stereo16(std::vector<int16_t>(2000, 0), right);
    for (int32_t mode : {0, 2}) {
        auto p = Record(2000, 44100, 16, 2, 36, 60, 1, 1000, 0, 1, 0, mode);
        auto o = mktest::Analyze(stereo.data(), p);
        ASSERT_EQ(o.result, 0);
        EXPECT_NEAR(o.level[0], 24000, 20) << "mode " << mode;
    }
}

TEST(PeakLevel, WindowRules) {
    // Probe the window's reach with one spike at a distance from the centre.
    auto spikeAt = [](int32_t offset) {
        std::vector<int16_t> x(20000, 0);
        x[10000 + offset] = 10000;
        return x;
    };
    struct Case { int32_t levelWindow, cent, offset, expected; const char* why; };
    const Case cases[] = {
        {100, 6900, -220, 20000, "100 per second at 44100 Hz: 441 samples from centre - 220"},
        {100, 6900, 220, 20000, "... to centre + 220"},
        {100, 6900, 221, 0, "... and no further"},
        {100, 6900, -221, 0, "... either way"},
        {0, 6900, -100, 20000, "0: two periods of 440 Hz, 200 samples from centre - 100"},
        {0, 6900, 99, 20000, "... to centre + 99"},
        {0, 6900, 100, 0, "... and no further"},
        {-1000, 6900, -500, 20000, "-1000: 1000 samples from centre - 500"},
        {-1000, 6900, 499, 20000, "... to centre + 499"},
        {-1000, 6900, 500, 0, "... and no further"},
        {-1000, 2100, -1603, 20000, "raised to two periods of 27.5 Hz: 3207 samples from centre - 1603"},
        {-1000, 2100, 1603, 20000, "... to centre + 1603"},
        {-1000, 2100, 1604, 0, "... and no further"},
        {44101, 6900, 99, 20000, "more windows per second than samples: rounds up to 1, two periods win"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Level16(spikeAt(c.offset), 10000, c.levelWindow, c.cent), c.expected) << c.why;
    }
}

TEST(PeakLevel, WindowsAtAndBeyondTheEdges) {
    std::vector<int16_t> x(1000, 0);
    x[0] = 5000;
    x[999] = 7000;
    EXPECT_EQ(Level16(x, 0), 10000) << "the start is raised to 0";
    EXPECT_EQ(Level16(x, -1000000), 10000);
    EXPECT_EQ(Level16(x, 999), 14000) << "the window is cut at the end";
    EXPECT_EQ(Level16(x, 1100), 65535) << "an empty window leaves the start values";
    EXPECT_EQ(Level16(x, INT32_MAX), 65535);
    EXPECT_EQ(Level8(std::vector<uint8_t>(100, 128), 1, 5000), 65535) << "8-bit too";
    // Extreme windows neither overflow nor leave the buffer.
    EXPECT_EQ(Level16(x, 500, INT32_MIN), 14000) << "-INT32_MIN samples, cut to the buffer";
    EXPECT_EQ(Level16(x, 0, INT32_MAX), 10000) << "INT32_MAX windows per second";
    EXPECT_EQ(Level16(x, 999, 1, 6900, INT32_MAX), 14000) << "rate + window - 1 beyond 32 bits";
}

TEST(HarmonicSum, PureToneAndSilence) {
    PreparedAnalysis tone(mktest::Sine(44100, 16384, 440.0, 10000.0), Record(16384, 44100, 16, 1, 36, 60, 1, 8192, 0, 1));
    const int32_t sum = mk::MeasureHarmonicSum(tone.a, 0, 6900);
    EXPECT_GT(sum, 9800);
    EXPECT_LT(sum, 10300) << "the fundamental and seven nearly empty multiples";
    PreparedAnalysis silence(std::vector<int16_t>(16384, 0), Record(16384, 44100, 16, 1, 36, 60, 1, 8192, 0, 1));
    EXPECT_EQ(mk::MeasureHarmonicSum(silence.a, 0, 6900), 0);
    // Eight loud harmonics add past 16 bits and saturate.
    PreparedAnalysis loud(mktest::HarmonicTone(44100, 16384, 220.0, {4100, 4100, 4100, 4100, 4100, 4100, 4100, 4100}),
                          Record(16384, 44100, 16, 1, 36, 60, 1, 8192, 0, 1));
    EXPECT_GT(mk::MeasureHarmonicSum(loud.a, 0, 5700), 30000);
    // A full-scale signal whose eight harmonics all peak together has a
    // harmonic sum well beyond 16 bits: it saturates instead of wrapping.
    std::vector<int16_t> pulses(16384);
    for (int32_t i = 0; i < 16384; ++i) {
        double v = 0.0;
        for (int h = 1; h <= 8; ++h) v += std::cos(mktest::kTwoPi * 220.0 * h * i / 44100);
        pulses[i] = v >= 0 ? 32767 : -32767;
    }
    PreparedAnalysis clipped(pulses, Record(16384, 44100, 16, 1, 36, 60, 1, 8192, 0, 1));
    EXPECT_EQ(mk::MeasureHarmonicSum(clipped.a, 0, 5700), 65535);
}

}  // namespace
