// The amplitude probe and the semitone spectrum: amplitude of a steady sine,
// the bin layout, bins above half the rate, window placement at the edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "engine/formulas.h"
#include "signals.h"

namespace {

using mktest::Record;

struct ProbeFixture : ::testing::Test {
    double table[mk::kSineTableSize];
    void SetUp() override { mk::BuildSineTable(table); }
    mk::ProbeSite Site(const std::vector<int16_t>& x, int32_t centre, double rate) {
        return mk::ProbeSite{x.data(), static_cast<int32_t>(x.size()), centre, rate};
    }
};

TEST_F(ProbeFixture, SteadySineReadsItsAmplitude) {
    for (double freq : {110.0, 441.0, 1234.5}) {
        auto x = mktest::Sine(8000, 4000, freq, 10000.0);
        const double m = mk::ProbeMagnitude(table, Site(x, 2000, 8000.0), freq);
        // Level 0 of an 8000 Hz signal: the phase reads the table entry below
        // it, a small error that grows with the frequency.
        EXPECT_NEAR(m, 10000.0, 200.0) << freq;
        // A semitone away the window rejects most of it.
        EXPECT_LT(mk::ProbeMagnitude(table, Site(x, 2000, 8000.0), freq * 1.0595 * 1.0595), 0.2 * m) << freq;
    }
}

TEST_F(ProbeFixture, TinyWindowsGiveZero) {
    auto x = mktest::Sine(8000, 3, 440.0, 10000.0);
    EXPECT_EQ(mk::ProbeMagnitude(table, Site(x, 1, 8000.0), 440.0), 0.0) << "clipped to 3 samples";
    auto y = mktest::Sine(8000, 4000, 440.0, 10000.0);
    EXPECT_EQ(mk::ProbeMagnitude(table, Site(y, 100000, 8000.0), 440.0), 0.0) << "centre beyond the end";
    EXPECT_EQ(mk::ProbeMagnitude(table, Site(y, 2000, 8000.0), 1e9), 0.0) << "window rounds to 0 samples";
    EXPECT_EQ(mk::ProbeMagnitude(table, Site(y, 2000, 8000.0), 0.0), 0.0) << "infinite window";
    const mk::ProbeSite empty{nullptr, 0, 0, 8000.0};
    EXPECT_EQ(mk::ProbeMagnitude(table, empty, 440.0), 0.0) << "an empty pyramid level";
}

TEST_F(ProbeFixture, WindowIsShiftedAtTheStartAndCutAtTheEnd) {
    // 440 Hz at 8000 Hz: the window is trunc(23.76 x 8000 / 440 + 0.5) = 432
    // samples. On a signal that varies, any centre up to 216 reads the same
    // 432 samples from sample 0; 217 reads one sample further.
    std::vector<int16_t> x(4000);
    uint32_t seed = 12345;
    for (auto& v : x) { seed = seed * 1664525u + 1013904223u; v = static_cast<int16_t>(seed >> 17); }
    const double atZero = mk::ProbeMagnitude(table, Site(x, 0, 8000.0), 440.0);
    EXPECT_EQ(mk::ProbeMagnitude(table, Site(x, 216, 8000.0), 440.0), atZero);
    EXPECT_EQ(mk::ProbeMagnitude(table, Site(x, -5000, 8000.0), 440.0), atZero) << "a negative centre too";
    EXPECT_NE(mk::ProbeMagnitude(table, Site(x, 217, 8000.0), 440.0), atZero);

    // At the last sample the window is cut to about half, normalised by the
    // shorter length, so a steady sine still reads close to its amplitude.
    auto sine = mktest::Sine(8000, 4000, 440.0, 10000.0);
    const double middle = mk::ProbeMagnitude(table, Site(sine, 2000, 8000.0), 440.0);
    const double last = mk::ProbeMagnitude(table, Site(sine, 3999, 8000.0), 440.0);
    EXPECT_NEAR(last, middle, 0.03 * middle);
    EXPECT_NE(last, middle);
}

// The window of the probe, as both paths place it: 23.76 periods rounded,
// centred, shifted at the start, cut at the end; the trapezoid's ends.
TEST_F(ProbeFixture, WindowPlacementTable) {
    struct Case {
        const char* what;
        double rate, freq;
        int32_t centre, signalLength;
        int64_t start;
        int32_t length, riseEnd, flatEnd;
    };
    const Case cases[] = {
        {"440 Hz at 8000 Hz", 8000.0, 440.0, 2000, 4000, 1784, 432, 108, 324},
        // 23.76 periods are 2376 samples; 23.75 would give 2375 and start one later.
        {"23.76, not 23.75, periods", 44100.0, 441.0, 3000, 6000, 1812, 2376, 594, 1782},
        {"shifted at the start", 8000.0, 440.0, 100, 4000, 0, 432, 108, 324},
        {"cut at the end", 8000.0, 440.0, 3999, 4000, 3783, 217, 54, 163},
        {"odd length", 8000.0, 8000.0 * 23.76 / 7.0, 50, 100, 47, 7, 2, 5},
        {"three samples left", 8000.0, 440.0, 4000 + 213, 4000, 0, 0, 0, 0},
        {"infinite window", 8000.0, 0.0, 2000, 4000, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<int16_t> x(static_cast<size_t>(c.signalLength));
        const mk::ProbeSite site{x.data(), c.signalLength, c.centre, c.rate};
        const mk::ProbeWindow w = mk::PlaceProbeWindow(site, c.freq);
        EXPECT_EQ(w.length, c.length) << c.what;
        if (c.length == 0) continue;
        EXPECT_EQ(w.start, c.start) << c.what;
        EXPECT_EQ(mk::RiseEnd(w.length), c.riseEnd) << c.what;
        EXPECT_EQ(mk::FlatEnd(w.length), c.flatEnd) << c.what;
        // The plain probe reads exactly from there: an impulse on the first
        // sample counts (weight one step), one just before it does not.
        x[static_cast<size_t>(c.start)] = 10000;
        EXPECT_GT(mk::ProbeMagnitude(table, site, c.freq), 0.0) << c.what;
        x[static_cast<size_t>(c.start)] = 0;
        if (c.start > 0) {
            x[static_cast<size_t>(c.start - 1)] = 10000;
            EXPECT_EQ(mk::ProbeMagnitude(table, site, c.freq), 0.0) << c.what;
        }
    }
}

TEST(Spectrum, SinePeakSitsOnItsNote) {
    auto x = mktest::Sine(44100, 8192, 440.0, 10000.0);
    MK_WaveParamEx p = Record(8192, 44100, 16, 1, 36, 60, 1, 4096, 0, 1);
    auto o = mktest::Analyze(x.data(), p);
    ASSERT_EQ(o.result, 0);
    ASSERT_EQ(o.spectrum.size(), 60u);
    const auto peak = std::max_element(o.spectrum.begin(), o.spectrum.end()) - o.spectrum.begin();
    EXPECT_EQ(peak, 33) << "note 69";
    EXPECT_NEAR(o.spectrum[33], 15708, 157) << "10000 x pi / 2 within 1 %";
    EXPECT_LT(o.spectrum[33], 15708) << "the window reads slightly below the amplitude";
}

TEST(Spectrum, BinsAboveHalfTheRateAreZeroInEveryFrame) {
    // 8000 Hz: note 119 (7902 Hz) lies above 4000 Hz; notes up to 107 do not.
    auto x = mktest::HarmonicTone(8000, 6000, 220.0, {8000, 4000, 2000, 1000, 500, 250, 125});
    MK_WaveParamEx p = Record(6000, 8000, 16, 1, 60, 70, 3, 1000, 1500, 3);
    auto o = mktest::Analyze(x.data(), p);
    ASSERT_EQ(o.result, 0);
    const int32_t n = 70 * 3;
    for (int32_t frame = 0; frame < 3; ++frame) {
        bool anyBelow = false;
        for (int32_t i = 0; i < n; ++i) {
            const double note = 60 + (i - 1) / 3.0;
            const double freq = 440.0 * std::pow(2.0, (note - 69) / 12);
            if (freq > 4000.0 * 1.0001) EXPECT_EQ(o.spectrum[frame * n + i], 0) << "frame " << frame << " bin " << i;
            if (freq < 3999.0 && o.spectrum[frame * n + i] > 0) anyBelow = true;
        }
        EXPECT_TRUE(anyBelow);
    }
}

TEST(Spectrum, BinLayoutAroundEachNote) {
    // A tone half a semitone below note 60: with two bins per note, bin 0
    // (note 59.5) is the strongest of note 60's pair; with one bin per note,
    // bin 0 is note 60 itself and bin 1 note 61.
    const double freq = 440.0 * std::pow(2.0, (59.5 - 69) / 12);
    auto x = mktest::Sine(22050, 16384, freq, 10000.0);
    auto two = mktest::Analyze(x.data(), Record(16384, 22050, 16, 1, 60, 4, 2, 8192, 0, 1));
    ASSERT_EQ(two.result, 0);
    EXPECT_GT(two.spectrum[0], two.spectrum[1]);
    EXPECT_GT(two.spectrum[0], two.spectrum[2]);
    EXPECT_NEAR(two.spectrum[0], 15708, 300);
    auto one = mktest::Analyze(x.data(), Record(16384, 22050, 16, 1, 60, 4, 1, 8192, 0, 1));
    EXPECT_EQ(one.spectrum[0], two.spectrum[1]) << "the on-note bin is the same probe";
    EXPECT_EQ(one.spectrum[1], two.spectrum[3]);
    // Three bins per note: -1/3, 0, +1/3; the middle one is the note.
    auto three = mktest::Analyze(x.data(), Record(16384, 22050, 16, 1, 60, 4, 3, 8192, 0, 1));
    EXPECT_EQ(three.spectrum[1], one.spectrum[0]);
    EXPECT_EQ(three.spectrum[4], one.spectrum[1]);
}

TEST(Spectrum, SilenceAndSameCentreFrames) {
    std::vector<int16_t> silence(8192, 0);
    auto o = mktest::Analyze(silence.data(), Record(8192, 44100, 16, 1, 36, 60, 4, 4096, 0, 1));
    ASSERT_EQ(o.result, 0);
    for (uint16_t v : o.spectrum) EXPECT_EQ(v, 0);

    auto x = mktest::HarmonicTone(16000, 8000, 330.0, {7000, 3000, 1000});
    auto same = mktest::Analyze(x.data(), Record(8000, 16000, 16, 1, 40, 50, 2, 4000, 0, 3));
    ASSERT_EQ(same.result, 0);
    const size_t n = 100;
    for (size_t frame = 1; frame < 3; ++frame) {
        EXPECT_TRUE(std::equal(same.spectrum.begin(), same.spectrum.begin() + n, same.spectrum.begin() + frame * n));
        EXPECT_EQ(same.pitch[frame], same.pitch[0]);
        EXPECT_EQ(same.level[frame], same.level[0]);
        EXPECT_EQ(same.harmonic[frame], same.harmonic[0]);
    }
}

}  // namespace
