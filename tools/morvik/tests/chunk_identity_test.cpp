// Chunked analysis against one call over the whole sound: every output of
// every frame must be equal, for grids whose windows differ widely, odd and
// even hops, 8-bit stereo and 16-bit mono, frames at both ends of the sound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "morvik.h"
#include "run/chunk_plan.h"

namespace morvik_cli {
namespace {

struct Outputs {
    std::vector<uint16_t> spectrum;
    std::vector<int32_t> pitch, level, harmonic;
};

struct Case {
    const char* name;
    int32_t sampleRate;
    int32_t bits;
    int32_t channels;
    int32_t channelMode;
    int32_t lowestNote, noteCount, binsPerNote, levelWindow;
    double refFreq;
    int64_t firstCentre, frameStep;  // frames run from firstCentre to the last sample
    int64_t chunkFrames;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A gliding harmonic tone with a loud click and silence, so that the level
// window and every probe see different samples in neighbouring chunks.
std::vector<uint8_t> MakeSound(const Case& c, int64_t frames) {
    const int64_t bytesPerSample = c.bits / 8;
    std::vector<uint8_t> bytes(static_cast<size_t>(frames * c.channels * bytesPerSample));
    double phase = 0.0;
    for (int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / c.sampleRate;
        const double freq = 110.0 * std::pow(2.0, 2.5 * t / (frames / static_cast<double>(c.sampleRate)));
        phase += 2.0 * 3.141592653589793 * freq / c.sampleRate;
        double v = 0.5 * std::sin(phase) + 0.25 * std::sin(2 * phase) + 0.12 * std::sin(3 * phase);
        if (i % 9000 > 7000) v *= 0.02;
        if (i % 5003 == 17) v = 0.99;
        for (int32_t ch = 0; ch < c.channels; ++ch) {
            const double s = ch == 0 ? v : 0.7 * v * std::cos(3.0 * t);
            const int64_t at = (i * c.channels + ch) * bytesPerSample;
            if (c.bits == 8) {
                bytes[at] = static_cast<uint8_t>(std::lround(s * 127.0) + 128);
            } else {
                const int16_t q = static_cast<int16_t>(std::lround(s * 32000.0));
                bytes[at] = static_cast<uint8_t>(q & 0xff);
                bytes[at + 1] = static_cast<uint8_t>((q >> 8) & 0xff);
            }
        }
    }
    return bytes;
}

MK_WaveParamEx Record(const Case& c, int64_t samples, int64_t frameStart, int64_t frameCount) {
    MK_WaveParamEx p{};
    p.sampleCount = static_cast<int32_t>(samples);
    p.sampleRate = c.sampleRate;
    p.bitsPerSample = c.bits;
    p.channels = c.channels;
    p.lowestNote = c.lowestNote;
    p.noteCount = c.noteCount;
    p.binsPerNote = c.binsPerNote;
    p.levelWindow = c.levelWindow;
    p.channelMode = c.channelMode;
    p.frameStart = static_cast<int32_t>(frameStart);
    p.frameStep = static_cast<int32_t>(c.frameStep);
    p.frameCount = static_cast<int32_t>(frameCount);
    return p;
}

void Analyse(const uint8_t* wave, MK_WaveParamEx p, double refFreq, Outputs& out, int64_t at) {
    const int64_t row = static_cast<int64_t>(p.noteCount) * p.binsPerNote;
    ASSERT_EQ(MK_AnalyzeWaveDataEx(wave, out.spectrum.data() + at * row, out.pitch.data() + at,
                                   out.level.data() + at, out.harmonic.data() + at, &p, refFreq),
              MK_OK);
}

class ChunkIdentity : public ::testing::TestWithParam<Case> {};

TEST_P(ChunkIdentity, ChunkedResultsEqualWholeSound) {
    const Case c = GetParam();
    const int64_t samples = 6 * static_cast<int64_t>(c.sampleRate) + 77;  // not a multiple of 128
    const std::vector<uint8_t> sound = MakeSound(c, samples);
    const int64_t frames = (samples - 1 - c.firstCentre) / c.frameStep + 1;  // the last one near the end
    const int64_t row = static_cast<int64_t>(c.noteCount) * c.binsPerNote;
    auto sized = [&] {
        Outputs o;
        o.spectrum.resize(static_cast<size_t>(frames * row));
        o.pitch.resize(frames);
        o.level.resize(frames);
        o.harmonic.resize(frames);
        return o;
    };
    Outputs whole = sized(), chunked = sized();
    Analyse(sound.data(), Record(c, samples, c.firstCentre, frames), c.refFreq, whole, 0);

    const FrameRun run{c.firstCentre, c.frameStep, frames, samples};
    const ReadReach reach{c.sampleRate, c.lowestNote, c.levelWindow, c.refFreq};
    const int64_t bytesPerFrame = c.bits / 8 * c.channels;
    int64_t chunkCount = 0, innerChunks = 0;
    for (int64_t first = 0; first < frames; first += c.chunkFrames) {
        const int64_t count = std::min(c.chunkFrames, frames - first);
        const Chunk k = PlanChunk(run, reach, first, count);
        ASSERT_EQ(k.bufferStart % kChunkAlignment, 0);
        ASSERT_LE(k.bufferEnd, samples);
        ++chunkCount;
        if (k.bufferStart > 0 && k.bufferEnd < samples) ++innerChunks;
        Analyse(sound.data() + k.bufferStart * bytesPerFrame,
                Record(c, k.bufferEnd - k.bufferStart, k.centreInBuffer, count), c.refFreq, chunked, first);
    }
    // The sound must really be cut: many chunks, most with both ends inside it.
    EXPECT_GE(chunkCount, 8);
    EXPECT_GE(innerChunks, chunkCount / 2);

    for (int64_t f = 0; f < frames; ++f) {
        ASSERT_EQ(whole.pitch[f], chunked.pitch[f]) << "frame " << f;
        ASSERT_EQ(whole.level[f], chunked.level[f]) << "frame " << f;
        ASSERT_EQ(whole.harmonic[f], chunked.harmonic[f]) << "frame " << f;
    }
    for (size_t i = 0; i < whole.spectrum.size(); ++i) {
        ASSERT_EQ(whole.spectrum[i], chunked.spectrum[i]) << "frame " << i / row << " bin " << i % row;
    }
}

// Low grids give long windows (several thousand samples) that clamp at both
// ends; a level window longer than the probe and one counted per second; a
// fine grid; odd hops that put centres on every residue of the pyramid.
INSTANTIATE_TEST_SUITE_P(
    Grids, ChunkIdentity,
    ::testing::Values(
        Case{"LowGridMono16", 8000, 16, 1, 0, 24, 40, 1, 100, 440.0, 0, 80, 5},
        Case{"OddHopStereo8Side", 8000, 8, 2, 1, 40, 30, 5, -3000, 440.0, 3, 37, 23},
        Case{"FineGridStereo16Left", 11025, 16, 2, 2, 57, 24, 20, 50, 442.0, 1, 441, 3},
        Case{"LongLevelWindow", 8000, 16, 1, 0, 48, 36, 3, -9001, 415.3, 0, 129, 4},
        Case{"HighGridEveryFewSamples", 16000, 16, 2, 3, 72, 24, 2, 400, 440.0, 5, 1201, 1}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(ReadMargin, GrowsWithLowerNotesAndLongerLevelWindows) {
    const int64_t c2 = ReadMargin(ReadReach{44100, 36, 100, 440.0});
    const int64_t c1 = ReadMargin(ReadReach{44100, 24, 100, 440.0});
    EXPECT_GT(c1, c2 * 19 / 10);
    // 23.76 periods of the semitone below C2 at 44.1 kHz, at least.
    EXPECT_GT(c2, static_cast<int64_t>(23.76 * 44100 / 61.7));
    EXPECT_GE(ReadMargin(ReadReach{44100, 36, -200000, 440.0}), 200000);
}

TEST(PlanChunk, ReachesTheEndsOfTheSoundWhenTheMarginDoes) {
    const FrameRun run{0, 100, 1000, 100000};
    const ReadReach reach{8000, 60, 100, 440.0};
    const int64_t margin = ReadMargin(reach);
    ASSERT_GT(margin, 128);
    ASSERT_LT(margin, 20000);
    const Chunk first = PlanChunk(run, reach, 0, 10);
    EXPECT_EQ(first.bufferStart, 0);
    EXPECT_EQ(first.centreInBuffer, 0);
    const Chunk inner = PlanChunk(run, reach, 500, 10);
    EXPECT_EQ(inner.bufferStart, (50000 - margin) / 128 * 128);
    EXPECT_EQ(inner.bufferEnd, 50900 + margin + 1);
    EXPECT_EQ(inner.centreInBuffer, 50000 - inner.bufferStart);
    const Chunk last = PlanChunk(run, reach, 990, 10);
    EXPECT_EQ(last.bufferEnd, 100000);
}

}  // namespace
}  // namespace morvik_cli
