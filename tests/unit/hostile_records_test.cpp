// Hostile records: extreme values in every unchecked field, frame centres
// that wrap around 32 bits, spectrum sizes beyond 32 bits, grids far above
// half the sampling rate, extreme rates, a one-sample buffer with many
// frames and extreme reference frequencies. Each row gives the result the
// call must return; buffers are sized exactly, so AddressSanitizer and
// valgrind see any read past them, and outputs of failed calls stay as filled.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "signals.h"

namespace {

using mktest::Record;

constexpr int32_t kMax = INT32_MAX;
constexpr int32_t kMin = INT32_MIN;
constexpr uint16_t kSpectrumFill = 0xBEEF;
constexpr int32_t kFill = -7;

// A test signal in every format the rows use, each exactly sampleCount frames.
struct Buffers {
    std::vector<int16_t> tone = mktest::HarmonicTone(8000, 2048, 330.0, {9000.0, 4000.0, 2000.0});
    std::vector<uint8_t> stereo8;
    std::vector<uint8_t> stereo16;
    Buffers() {
        const auto right = mktest::Sine(8000, 2048, 495.0, 12000.0);
        stereo16 = mktest::Stereo16(tone, right);
        const auto l8 = mktest::To8Bit(tone), r8 = mktest::To8Bit(right);
        for (size_t i = 0; i < tone.size(); ++i) {
            stereo8.push_back(l8[i]);
            stereo8.push_back(r8[i]);
        }
    }
    // The first sampleCount frames of the buffer of p's format, in a block of
    // exactly that size.
    std::vector<uint8_t> For(const MK_WaveParamEx& p) const {
        const size_t frameBytes = static_cast<size_t>(p.channels) * (p.bitsPerSample / 8);
        const size_t bytes = static_cast<size_t>(p.sampleCount) * frameBytes;
        const uint8_t* source = p.channels == 2 ? (p.bitsPerSample == 8 ? stereo8.data() : stereo16.data())
                                                : reinterpret_cast<const uint8_t*>(tone.data());
        if (p.channels == 1 && p.bitsPerSample == 8) source = stereo8.data();  // any bytes will do
        return std::vector<uint8_t>(source, source + bytes);
    }
};

struct Outcome {
    int32_t result = -1;
    std::vector<uint16_t> spectrum;
    std::vector<int32_t> pitch, level, harmonic;
};

// Calls with every output; the outputs are exactly as long as a successful
// call writes, or a single element when the call may write nothing.
Outcome Call(const Buffers& buffers, MK_WaveParamEx p, double refFreq, bool mayWrite) {
    const std::vector<uint8_t> wave = buffers.For(p);
    const size_t frames = mayWrite ? static_cast<size_t>(p.frameCount) : 1;
    Outcome o;
    o.spectrum.assign(mayWrite ? frames * p.noteCount * p.binsPerNote : 1, kSpectrumFill);
    o.pitch.assign(frames, kFill);
    o.level.assign(frames, kFill);
    o.harmonic.assign(frames, kFill);
    o.result = MK_AnalyzeWaveDataEx(wave.data(), o.spectrum.data(), o.pitch.data(), o.level.data(),
                                    o.harmonic.data(), &p, refFreq);
    return o;
}

MK_WaveParamEx Base() { return Record(2048, 8000, 16, 1, 48, 36, 2, 1024, 300, 3); }

template <typename Edit>
MK_WaveParamEx With(Edit edit) {
    MK_WaveParamEx p = Base();
    edit(p);
    return p;
}

void SetUnchecked(MK_WaveParamEx& p, int32_t v) {
    p.lowestNote = p.levelWindow = p.channelMode = p.frameStart = p.frameStep = v;
}

struct HostileCase {
    const char* why;
    MK_WaveParamEx p;
    double refFreq;
    int32_t result;
};

TEST(HostileRecords, EachGivesItsResult) {
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const HostileCase cases[] = {
        {"lowestNote INT32_MAX", With([](auto& p) { p.lowestNote = kMax; }), 440.0, 0},
        {"lowestNote INT32_MIN", With([](auto& p) { p.lowestNote = kMin; }), 440.0, 0},
        {"levelWindow INT32_MAX", With([](auto& p) { p.levelWindow = kMax; }), 440.0, 0},
        {"levelWindow INT32_MIN", With([](auto& p) { p.levelWindow = kMin; }), 440.0, 0},
        {"channelMode INT32_MAX, 8-bit stereo",
         With([](auto& p) { p.channelMode = kMax; p.bitsPerSample = 8; p.channels = 2; }), 440.0, 0},
        {"channelMode INT32_MIN, 16-bit stereo", With([](auto& p) { p.channelMode = kMin; p.channels = 2; }),
         440.0, 0},
        {"frameStart INT32_MAX", With([](auto& p) { p.frameStart = kMax; }), 440.0, 0},
        {"frameStart INT32_MIN", With([](auto& p) { p.frameStart = kMin; }), 440.0, 0},
        {"frameStep INT32_MAX", With([](auto& p) { p.frameStep = kMax; }), 440.0, 0},
        {"frameStep INT32_MIN", With([](auto& p) { p.frameStep = kMin; }), 440.0, 0},
        {"frameCount INT32_MAX", With([](auto& p) { p.frameCount = kMax; }), 440.0, 1},
        {"frameCount INT32_MIN", With([](auto& p) { p.frameCount = kMin; }), 440.0, 1},
        {"every unchecked field INT32_MAX", With([](auto& p) { SetUnchecked(p, kMax); }), 440.0, 0},
        {"every unchecked field INT32_MIN", With([](auto& p) { SetUnchecked(p, kMin); }), 440.0, 0},
        {"every unchecked field INT32_MAX, frameCount too",
         With([](auto& p) { SetUnchecked(p, kMax); p.frameCount = kMax; }), 440.0, 1},
        {"every unchecked field INT32_MIN, 8-bit stereo",
         With([](auto& p) { SetUnchecked(p, kMin); p.bitsPerSample = 8; p.channels = 2; }), 440.0, 0},
        {"centres wrap past INT32_MAX", With([](auto& p) { p.frameStart = kMax - 1; p.frameStep = 1; }), 440.0, 0},
        {"centres wrap several times",
         With([](auto& p) { p.frameStart = 1000; p.frameStep = 1 << 30; p.frameCount = 9; }), 440.0, 0},
        {"centres wrap downwards", With([](auto& p) { p.frameStart = kMin + 5; p.frameStep = -7; }), 440.0, 0},
        {"spectrum size exactly 2^31",
         With([](auto& p) { p.frameCount = 1 << 16; p.noteCount = 1 << 14; p.binsPerNote = 2; }), 440.0, 1},
        {"frames x notes beyond 32 bits", With([](auto& p) { p.frameCount = 3; p.noteCount = kMax; }), 440.0, 1},
        {"spectrum size beyond 32 bits only with the bins",
         With([](auto& p) { p.frameCount = 1 << 12; p.noteCount = 1 << 16; p.binsPerNote = 20; }), 440.0, 1},
        {"grid reaching far above half the rate",
         With([](auto& p) { p.lowestNote = 90; p.noteCount = 60; p.binsPerNote = 3; }), 440.0, 0},
        {"grid wholly above half the rate", With([](auto& p) { p.lowestNote = 1000; }), 440.0, 0},
        {"sampleRate 1", With([](auto& p) { p.sampleRate = 1; }), 440.0, 0},
        {"sampleRate INT32_MAX", With([](auto& p) { p.sampleRate = kMax; }), 440.0, 0},
        {"sampleRate INT32_MAX, levelWindow 1", With([](auto& p) { p.sampleRate = kMax; p.levelWindow = 1; }),
         440.0, 0},
        {"sampleCount 1, many frames",
         With([](auto& p) { p.sampleCount = 1; p.frameStart = -40; p.frameStep = 1; p.frameCount = 80; }), 440.0, 0},
        {"sampleCount 1, 8-bit stereo, many frames",
         With([](auto& p) { p.sampleCount = 1; p.bitsPerSample = 8; p.channels = 2; p.frameStart = kMin;
                            p.frameStep = kMax; p.frameCount = 40; }), 440.0, 0},
        {"refFreq 1e-300", Base(), 1e-300, 0},
        {"refFreq 1e300", Base(), 1e300, 0},
        {"refFreq smallest subnormal", Base(), tiny, 0},
        {"refFreq largest double", Base(), std::numeric_limits<double>::max(), 0},
        {"refFreq 1e-300 with extreme fields", With([](auto& p) { SetUnchecked(p, kMin); }), 1e-300, 0},
        {"refFreq 1e300 with extreme fields", With([](auto& p) { SetUnchecked(p, kMax); }), 1e300, 0},
        {"refFreq NaN", Base(), nan, 2},
        {"refFreq infinite", Base(), inf, 2},
        {"refFreq negative zero", Base(), -0.0, 2},
    };
    for (const HostileCase& c : cases) {
        const Buffers buffers;
        const Outcome o = Call(buffers, c.p, c.refFreq, c.result == MK_OK);
        ASSERT_EQ(o.result, c.result) << c.why;
        if (c.result != MK_OK) {
            EXPECT_EQ(o.spectrum, std::vector<uint16_t>(1, kSpectrumFill)) << c.why;
            EXPECT_EQ(o.pitch, std::vector<int32_t>(1, kFill)) << c.why;
            EXPECT_EQ(o.level, std::vector<int32_t>(1, kFill)) << c.why;
            EXPECT_EQ(o.harmonic, std::vector<int32_t>(1, kFill)) << c.why;
            continue;
        }
        for (size_t k = 0; k < o.level.size(); ++k) {
            EXPECT_TRUE(o.level[k] >= 0 && o.level[k] <= 65535) << c.why << ", frame " << k;
            EXPECT_TRUE(o.harmonic[k] >= 0 && o.harmonic[k] <= 65535) << c.why << ", frame " << k;
        }
        // Bins above half the sampling rate are never measured.
        const int32_t bins = c.p.binsPerNote, row = c.p.noteCount * bins;
        for (int32_t i = 0; i < row; ++i) {
            const double semitones = static_cast<double>(i - bins / 2) / bins + c.p.lowestNote - 69.0;
            if (c.refFreq * std::pow(2.0, semitones / 12.0) <= c.p.sampleRate * 0.5) continue;
            for (int32_t frame = 0; frame < c.p.frameCount; ++frame) {
                ASSERT_EQ(o.spectrum[static_cast<size_t>(frame) * row + i], 0) << c.why << ", bin " << i;
            }
        }
    }
}

// The nine-field call on the same extremes: the result each must give, and
// the outputs of the extended call on one frame at the middle.
TEST(HostileRecords, NineFieldCall) {
    struct NineFieldCase { const char* why; MK_WaveParamEx p; double refFreq; int32_t result; };
    const NineFieldCase cases[] = {
        {"every unchecked field INT32_MAX", With([](auto& p) { SetUnchecked(p, kMax); }), 440.0, 0},
        {"every unchecked field INT32_MIN, 8-bit stereo",
         With([](auto& p) { SetUnchecked(p, kMin); p.bitsPerSample = 8; p.channels = 2; }), 440.0, 0},
        {"sampleRate 1", With([](auto& p) { p.sampleRate = 1; }), 440.0, 0},
        {"sampleRate INT32_MAX", With([](auto& p) { p.sampleRate = kMax; }), 440.0, 0},
        {"sampleCount 1", With([](auto& p) { p.sampleCount = 1; }), 440.0, 0},
        {"grid far above half the rate", With([](auto& p) { p.lowestNote = 100; p.noteCount = 40; }), 440.0, 0},
        {"refFreq 1e-300", Base(), 1e-300, 0},
        {"refFreq 1e300, 8-bit mono", With([](auto& p) { p.bitsPerSample = 8; }), 1e300, 0},
        {"one frame of INT32_MAX notes x 2 bins", With([](auto& p) { p.noteCount = kMax; }), 440.0, 1},
        {"refFreq NaN", Base(), std::numeric_limits<double>::quiet_NaN(), 2},
    };
    const Buffers buffers;
    for (const NineFieldCase& c : cases) {
        MK_WaveParamEx ex = c.p;
        ex.frameStart = ex.sampleCount / 2;
        ex.frameStep = 0;
        ex.frameCount = 1;
        const bool writes = c.result == MK_OK;
        const Outcome viaEx = Call(buffers, ex, c.refFreq, writes);
        ASSERT_EQ(viaEx.result, c.result) << c.why;

        MK_WaveParam p;
        std::memcpy(&p, &c.p, sizeof p);
        const std::vector<uint8_t> wave = buffers.For(c.p);
        std::vector<uint16_t> spectrum(writes ? viaEx.spectrum.size() : 1, kSpectrumFill);
        int32_t pitch = kFill, level = kFill;
        EXPECT_EQ(MK_AnalyzeWaveData(wave.data(), spectrum.data(), &pitch, &level, &p, c.refFreq), c.result) << c.why;
        EXPECT_EQ(spectrum, writes ? viaEx.spectrum : std::vector<uint16_t>(1, kSpectrumFill)) << c.why;
        EXPECT_EQ(pitch, writes ? viaEx.pitch[0] : kFill) << c.why;
        EXPECT_EQ(level, writes ? viaEx.level[0] : kFill) << c.why;
    }
}

// Frame centres in signed 32-bit arithmetic: INT32_MAX - 999, then about
// INT32_MIN + 2e6 and INT32_MIN + 4e6. A centre far beyond the end measures
// nothing (an all-zero row, level 65535); one far before the start reads the
// window that starts at sample 0, the same spectrum as a frame centred on
// sample 0.
TEST(HostileRecords, CentresWrappingAroundThirtyTwoBits) {
    const Buffers buffers;
    const Outcome wrapped =
        Call(buffers, With([](auto& p) { p.frameStart = kMax - 999; p.frameStep = 2000000; }), 440.0, true);
    const Outcome atZero = Call(buffers, With([](auto& p) { p.frameStart = 0; p.frameCount = 1; }), 440.0, true);
    ASSERT_EQ(wrapped.result, MK_OK);
    ASSERT_EQ(atZero.result, MK_OK);
    const size_t row = 36 * 2;
    const std::vector<uint16_t> first(wrapped.spectrum.begin(), wrapped.spectrum.begin() + row);
    EXPECT_EQ(first, std::vector<uint16_t>(row, 0));
    EXPECT_EQ(wrapped.level[0], 65535);
    EXPECT_EQ(wrapped.harmonic[0], 0);
    for (size_t frame = 1; frame < 3; ++frame) {
        const std::vector<uint16_t> r(wrapped.spectrum.begin() + frame * row,
                                      wrapped.spectrum.begin() + (frame + 1) * row);
        EXPECT_EQ(r, atZero.spectrum) << "frame " << frame;
    }

    // INT32_MIN + k x INT32_MIN alternates between INT32_MIN and 0: the
    // frames at 0 equal a frame centred on sample 0 in every output.
    const Outcome alternating =
        Call(buffers, With([](auto& p) { p.frameStart = kMin; p.frameStep = kMin; p.frameCount = 4; }), 440.0, true);
    ASSERT_EQ(alternating.result, MK_OK);
    for (size_t frame : {1, 3}) {
        const std::vector<uint16_t> r(alternating.spectrum.begin() + frame * row,
                                      alternating.spectrum.begin() + (frame + 1) * row);
        EXPECT_EQ(r, atZero.spectrum) << "frame " << frame;
        EXPECT_EQ(alternating.pitch[frame], atZero.pitch[0]) << "frame " << frame;
        EXPECT_EQ(alternating.level[frame], atZero.level[0]) << "frame " << frame;
        EXPECT_EQ(alternating.harmonic[frame], atZero.harmonic[0]) << "frame " << frame;
    }
}

// A buffer of one sample: no probe window holds four samples, so every row
// is zero, and every level is that of the single sample or, for centres
// beyond it, 65535.
TEST(HostileRecords, OneSampleManyFrames) {
    const Buffers buffers;  // its first sample is 0
    const MK_WaveParamEx p =
        With([](auto& q) { q.sampleCount = 1; q.frameStart = -40; q.frameStep = 1; q.frameCount = 80; });
    const Outcome o = Call(buffers, p, 440.0, true);
    ASSERT_EQ(o.result, MK_OK);
    EXPECT_EQ(o.spectrum, std::vector<uint16_t>(o.spectrum.size(), 0));
    for (int32_t frame = 0; frame < 80; ++frame) {
        const int32_t centre = -40 + frame;
        EXPECT_EQ(o.level[frame], centre < 1 ? 0 : 65535) << "centre " << centre;
        EXPECT_EQ(o.harmonic[frame], 0) << "centre " << centre;
    }
}

}  // namespace
