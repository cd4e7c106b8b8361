// End to end through MK_AnalyzeWaveDataEx: harmonic tones across the grid,
// octave choice, a melody over many frames, silence, and the 8-bit and
// stereo variants of one signal.
#include <gtest/gtest.h>

#include <cmath>

#include "signals.h"

namespace {

using mktest::Record;

int32_t NearestCent(double freqHz) { return static_cast<int32_t>(std::lround(6900 + 1200 * std::log2(freqHz / 440.0))); }

TEST(EndToEnd, SilentBufferChain) {
    std::vector<int16_t> silence(8192, 0);
    MK_WaveParam p = {8192, 44100, 16, 1, 36, 60, 1, 0, 0};
    std::vector<uint16_t> spectrum(60, 0xBEEF);
    int32_t pitch = -7, level = -7;
    ASSERT_EQ(MK_AnalyzeWaveData(silence.data(), spectrum.data(), &pitch, &level, &p, 440.0), 0);
    EXPECT_EQ(pitch, 36 * 100 - 5) << "note 0 of class 4, no spectral move, first waveform candidate";
    EXPECT_EQ(level, 0);
    for (uint16_t v : spectrum) EXPECT_EQ(v, 0);
    auto o = mktest::Analyze(silence.data(), Record(8192, 44100, 16, 1, 36, 60, 1, 4096, 0, 1));
    EXPECT_EQ(o.harmonic[0], 0);
    EXPECT_EQ(o.pitch[0], 3595);
}

TEST(EndToEnd, HarmonicTonesAcrossTheGrid) {
    struct Case { double freqHz; std::vector<double> amps; const char* why; };
    const Case cases[] = {
        {82.41, {8000, 4000, 2000, 1000}, "low E with falling overtones"},
        {196.0, {6000, 6000, 3000, 3000, 1500}, "G3, strong second harmonic"},
        {440.0, {10000}, "pure A4"},
        {523.25, {3000, 9000, 2000}, "C5 whose octave is stronger than its fundamental"},
        {1046.5, {8000, 2000}, "C6"},
        {1975.5, {9000, 1000}, "B6"},
    };
    for (const auto& c : cases) {
        auto x = mktest::HarmonicTone(44100, 32768, c.freqHz, c.amps);
        auto o = mktest::Analyze(x.data(), Record(32768, 44100, 16, 1, 28, 80, 1, 16384, 0, 1));
        ASSERT_EQ(o.result, 0) << c.why;
        EXPECT_NEAR(o.pitch[0], NearestCent(c.freqHz), 1) << c.why;
        EXPECT_GT(o.level[0], 0) << c.why;
        EXPECT_GT(o.harmonic[0], 0) << c.why;
    }
}

TEST(EndToEnd, MelodyOverManyFrames) {
    const std::vector<double> notes = {261.63, 293.66, 329.63, 349.23, 392.0, 440.0, 493.88, 523.25};
    const int32_t each = 11025;  // a quarter second per tone at 44100 Hz
    auto x = mktest::Melody(44100, each, notes, 6000.0);
    const int32_t count = static_cast<int32_t>(x.size());
    // Four frames per tone, kept a window away from the tone boundaries.
    auto p = Record(count, 44100, 16, 1, 36, 60, 2, each / 2 - 2756, 2756, static_cast<int32_t>(notes.size()) * 4);
    auto o = mktest::Analyze(x.data(), p);
    ASSERT_EQ(o.result, 0);
    for (size_t k = 0; k < o.pitch.size(); ++k) {
        if (k % 4 == 0 || k % 4 == 3) continue;  // frames near a change mix two tones
        EXPECT_NEAR(o.pitch[k], NearestCent(notes[k / 4]), 1) << "frame " << k;
    }
}

TEST(EndToEnd, EightBitAndStereoVariantsAgree) {
    auto tone = mktest::HarmonicTone(22050, 16384, 392.0, {12000, 5000, 2000});
    auto eight = mktest::To8Bit(tone);
    auto p16 = Record(16384, 22050, 16, 1, 36, 60, 1, 2000, 3000, 4);
    auto p8 = Record(16384, 22050, 8, 1, 36, 60, 1, 2000, 3000, 4);
    auto o16 = mktest::Analyze(tone.data(), p16);
    auto o8 = mktest::Analyze(eight.data(), p8);
    ASSERT_EQ(o16.result, 0);
    ASSERT_EQ(o8.result, 0);
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(o8.pitch[k], o16.pitch[k], 2) << k;
        EXPECT_NEAR(o8.level[k], o16.level[k], 600) << k;
    }
    // The same tone in both channels of a stereo buffer, any mode but the
    // difference, gives the mono results exactly.
    auto stereo = mktest::Stereo16(tone, tone);
    for (int32_t mode : {0, 2, 3}) {
        auto ps = Record(16384, 22050, 16, 2, 36, 60, 1, 2000, 3000, 4, 0, mode);
        auto os = mktest::Analyze(stereo.data(), ps);
        EXPECT_EQ(os.spectrum, o16.spectrum) << mode;
        EXPECT_EQ(os.pitch, o16.pitch) << mode;
        EXPECT_EQ(os.level, o16.level) << mode;
        EXPECT_EQ(os.harmonic, o16.harmonic) << mode;
    }
}

}  // namespace
