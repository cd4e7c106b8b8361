// Pitch refinement: the spectral 25/5/1-cent search and the +-5-cent
// waveform comparison, on steady tones, silence and frames at the edges.
#include <gtest/gtest.h>

#include "analysis_fixture.h"

namespace {

using mktest::PreparedAnalysis;
using mktest::Record;

TEST(RefinePitch, SteadyTonesLandOnTheirNearestCent) {
    struct Case { double freqHz; int32_t start, expected; const char* why; };
    const Case cases[] = {
        {440.0, 6900, 6900, "on the reference"},
        {440.0, 6950, 6900, "half a semitone above"},
        {1000.0, 8300, 8321, "1000 Hz from note 83"},
        {1000.0, 8321, 8321, "already there"},
    };
    for (const auto& c : cases) {
        PreparedAnalysis pa(mktest::Sine(44100, 16384, c.freqHz, 10000.0),
                            Record(16384, 44100, 16, 1, 36, 60, 1, 8192, 0, 1));
        ASSERT_TRUE(pa.prepared);
        const int32_t spectral = mk::RefinePitchSpectral(pa.a, 0, c.start);
        EXPECT_EQ(spectral, c.expected) << c.why;
        EXPECT_EQ(mk::RefinePitchAmdf(pa.a, 0, spectral), c.expected) << c.why;
    }
    // The waveform stage alone, from one to five cents off.
    PreparedAnalysis pa(mktest::Sine(44100, 16384, 1000.0, 10000.0),
                        Record(16384, 44100, 16, 1, 36, 60, 1, 8192, 0, 1));
    for (int32_t off = -5; off <= 5; ++off) EXPECT_EQ(mk::RefinePitchAmdf(pa.a, 0, 8321 + off), 8321) << off;
}

TEST(RefinePitch, SilenceKeepsTheStartAndTheFirstCandidate) {
    PreparedAnalysis pa(std::vector<int16_t>(8192, 0), Record(8192, 44100, 16, 1, 36, 60, 1, 4096, 0, 1));
    ASSERT_TRUE(pa.prepared);
    EXPECT_EQ(mk::RefinePitchSpectral(pa.a, 0, 6000), 6000) << "no amplitude above 0: no move";
    EXPECT_EQ(mk::RefinePitchAmdf(pa.a, 0, 6000), 5995) << "equal sums: the lowest candidate";
}

TEST(RefinePitch, ComparisonNearTheEndStaysInsideAndStillFindsThePitch) {
    // Five periods of 440 Hz are about 501 samples; centres within that of
    // the end shorten the compared length.
    const int32_t count = 6000;
    for (int32_t centre : {count - 600, count - 200, count - 2, count - 1, count, count + 5000}) {
        PreparedAnalysis pa(mktest::Sine(44100, count, 440.0, 10000.0),
                            Record(count, 44100, 16, 1, 36, 60, 1, centre, 0, 1));
        const int32_t c = mk::RefinePitchAmdf(pa.a, 0, 6900);
        if (centre <= count - 200) EXPECT_EQ(c, 6900) << centre;
        EXPECT_GE(c, 6895);
        EXPECT_LE(c, 6905);
    }
}

TEST(RefinePitch, ReadsBeforeTheSignalAsSilence) {
    // A frame near the start compares against samples before the first one:
    // they read as zeros, so it equals the same frame on the signal with an
    // explicit run of zeros in front.
    auto tone = mktest::HarmonicTone(22050, 4000, 311.0, {9000, 3000});
    const int32_t pad = 2000;
    std::vector<int16_t> padded(pad, 0);
    padded.insert(padded.end(), tone.begin(), tone.end());
    for (int32_t centre : {0, 10, 100, 300, 600, -50}) {
        PreparedAnalysis bare(tone, Record(4000, 22050, 16, 1, 36, 60, 1, centre, 0, 1));
        PreparedAnalysis withZeros(padded, Record(4000 + pad, 22050, 16, 1, 36, 60, 1, centre + pad, 0, 1));
        for (int32_t c1 : {6300, 6321, 6340}) {
            EXPECT_EQ(mk::RefinePitchAmdf(bare.a, 0, c1), mk::RefinePitchAmdf(withZeros.a, 0, c1))
                << "centre " << centre << " c1 " << c1;
        }
    }
}

TEST(RefinePitch, PeriodsLongerThanTheSignalAreHarmless) {
    // refFreq 1e-6: five periods are astronomically long; every read is
    // outside the signal or shortened away, and the call returns at once.
    PreparedAnalysis pa(mktest::Sine(8000, 512, 440.0, 10000.0), Record(512, 8000, 16, 1, 36, 12, 1, 256, 0, 1),
                        1e-6);
    const int32_t c = mk::RefinePitchAmdf(pa.a, 0, 6900);
    EXPECT_GE(c, 6895);
    EXPECT_LE(c, 6905);
    auto o = mktest::Analyze(pa.signal.data(), pa.param, 1e-300);
    EXPECT_EQ(o.result, 0);
}

}  // namespace
