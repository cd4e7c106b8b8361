// The fast run against the plain run, bit for bit, through the entry point:
// a large table of random records and signals through both paths (every
// kernel set the CPU can run), and the shapes the benchmarks time.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "analysis_fixture.h"
#include "engine/fast/block_stages.h"
#include "fast_path_support.h"
#include "interface/analyze.h"
#include "interface/fold_to_mono.h"
#include "math/numeric.h"
#include "signals.h"

namespace {

using mktest::KernelSets;
using mktest::Pick;
using mktest::RandomSignal;
using mktest::Record;
using mktest::Uniform;

std::vector<uint8_t> Encode(const std::vector<int16_t>& left, const std::vector<int16_t>& right, int32_t bits,
                            int32_t channels) {
    if (bits == 16 && channels == 1) {
        std::vector<uint8_t> out(left.size() * 2);
        std::memcpy(out.data(), left.data(), out.size());
        return out;
    }
    if (bits == 16) return mktest::Stereo16(left, right);
    if (channels == 1) return mktest::To8Bit(left);
    const auto l = mktest::To8Bit(left), r = mktest::To8Bit(right);
    std::vector<uint8_t> out(l.size() * 2);
    for (size_t i = 0; i < l.size(); ++i) { out[2 * i] = l[i]; out[2 * i + 1] = r[i]; }
    return out;
}

struct Case {
    std::vector<uint8_t> wave;
    MK_WaveParamEx param;
    double refFreq;
    bool spectrum, pitch, level, harmonic;
};

Case RandomCase(std::mt19937& rng) {
    Case c;
    const int32_t bits = Pick(rng, {8, 16}), channels = Pick(rng, {1, 2});
    const int32_t rate = rng() % 8 == 0 ? Pick(rng, {Uniform(rng, 1, 200000), 3})
                                        : Pick(rng, {8000, 11025, 22050, 44100, 48000, 96000});
    const int32_t count = Pick(rng, {1, 2, 5, 300, 4096, 8192, Uniform(rng, 1, 24000)});
    const int32_t bins = Uniform(rng, 1, 20);
    int32_t notes = Pick(rng, {1, 12, 60, 72, 128, Uniform(rng, 1, 128)});
    if (notes * bins > 1200) notes = 1 + 1200 / bins;  // keeps the table quick; the large grid has its own test
    const int32_t maxFrames = std::max(1, 3000 / (notes * bins));
    const int32_t frames = Pick(rng, {1, Uniform(rng, 1, std::min(maxFrames, 24)), 0});
    const int32_t lowest = Pick(rng, {28, 36, 0, -40, 100, Uniform(rng, -60, 140), 21474836});
    const int32_t step = Pick(rng, {0, 1, 441, Uniform(rng, -count, count), count / std::max(frames, 1) + 1,
                                    INT32_MAX / 3, -7});
    const int32_t start = Pick(rng, {count / 2, 0, -1, -count, count - 1, count, count + 5000,
                                     Uniform(rng, -2 * count, 2 * count), INT32_MIN, INT32_MAX - 3});
    const int32_t levelWindow = Pick(rng, {0, 10, 100, -50, -100000, INT32_MIN, INT32_MAX, Uniform(rng, -5000, 5000)});
    const int32_t mode = Pick(rng, {0, 1, 2, 3, -9});
    c.param = Record(count, rate, bits, channels, lowest, notes, bins, start, step, frames, levelWindow, mode);
    c.refFreq = rng() % 5 == 0 ? Pick(rng, {1e-3, 1e-9, 1e5, 1e9, 4.9e-324})
                               : Pick(rng, {440.0, 415.3, std::uniform_real_distribution<double>(100.0, 3000.0)(rng)});
    const auto left = RandomSignal(rng, count, rate);
    const auto right = channels == 2 ? RandomSignal(rng, count, rate) : left;
    c.wave = Encode(left, right, bits, channels);
    // Mostly every output; sometimes a mix, which leaves out the per-frame
    // stages when none of their outputs is wanted.
    const uint32_t wanted = rng() % 16;
    c.spectrum = wanted & 1; c.pitch = wanted & 2; c.level = wanted & 4; c.harmonic = wanted & 8;
    if (rng() % 3 != 0) c.spectrum = c.pitch = c.level = c.harmonic = true;
    return c;
}

struct Result {
    int32_t code;
    MK_WaveParamEx record;
    mktest::Outputs out;
};

// One call on the entry point of the given path (kFast with the kernels the
// CPU offers), or, when kernels is given, the fast run on those kernels.
Result Analyse(const Case& c, mk::EnginePath path, const mk::KernelSet* kernels = nullptr) {
    Result r;
    r.record = c.param;
    const int32_t frames = c.param.frameCount == 0 ? 1 : std::max(c.param.frameCount, 0);
    const size_t spectrumSize = static_cast<size_t>(frames) * c.param.noteCount * c.param.binsPerNote;
    r.out.spectrum.assign(spectrumSize, 0xBEEF);
    r.out.pitch.assign(frames, -7);
    r.out.level.assign(frames, -7);
    r.out.harmonic.assign(frames, -7);
    uint16_t* s = c.spectrum ? r.out.spectrum.data() : nullptr;
    int32_t* p = c.pitch ? r.out.pitch.data() : nullptr;
    int32_t* l = c.level ? r.out.level.data() : nullptr;
    int32_t* h = c.harmonic ? r.out.harmonic.data() : nullptr;
    if (kernels == nullptr) {
        r.code = mk::AnalyzeWaveDataExOn(path, c.wave.data(), s, p, l, h, &r.record, c.refFreq);
        return r;
    }
    // The engine run itself, on the mono signal the entry point would pass.
    MK_WaveParamEx checked = c.param;
    if (checked.frameCount == 0) { checked.frameStart = checked.sampleCount / 2; checked.frameStep = 0; checked.frameCount = 1; }
    std::vector<int16_t> mono(static_cast<size_t>(checked.sampleCount));
    const int16_t* signal = reinterpret_cast<const int16_t*>(c.wave.data());
    if (!mk::UsableInPlace(c.wave.data(), checked)) {
        mk::FoldToMono(c.wave.data(), checked, mono.data());
        signal = mono.data();
    }
    r.record = checked;
    r.code = mk::RunAnalysisFast(signal, c.wave.data(), s, p, l, h, checked, c.refFreq, *kernels);
    return r;
}

std::string Describe(const Case& c) {
    const MK_WaveParamEx& p = c.param;
    char buf[300];
    std::snprintf(buf, sizeof buf,
                  "count %d rate %d bits %d ch %d lowest %d notes %d bins %d window %d mode %d start %d step %d "
                  "frames %d refFreq %.17g outputs %d%d%d%d",
                  p.sampleCount, p.sampleRate, p.bitsPerSample, p.channels, p.lowestNote, p.noteCount,
                  p.binsPerNote, p.levelWindow, p.channelMode, p.frameStart, p.frameStep, p.frameCount, c.refFreq,
                  c.spectrum, c.pitch, c.level, c.harmonic);
    return buf;
}

void ExpectSame(const Result& plain, const Result& fast, const std::string& what) {
    ASSERT_EQ(plain.code, fast.code) << what;
    EXPECT_EQ(std::memcmp(&plain.record, &fast.record, sizeof plain.record), 0) << what;
    EXPECT_EQ(plain.out.spectrum, fast.out.spectrum) << what;
    EXPECT_EQ(plain.out.pitch, fast.out.pitch) << what;
    EXPECT_EQ(plain.out.level, fast.out.level) << what;
    EXPECT_EQ(plain.out.harmonic, fast.out.harmonic) << what;
}

// The random table, in shards so that the runner spreads them over the cores.
class FastMatchesPlain : public ::testing::TestWithParam<int> {};

TEST_P(FastMatchesPlain, OnRandomRecordsAndSignals) {
    std::mt19937 rng(9001u + static_cast<uint32_t>(GetParam()));
    const auto sets = KernelSets();
    for (int i = 0; i < 40; ++i) {
        const Case c = RandomCase(rng);
        const std::string what = "case " + std::to_string(i) + ": " + Describe(c);
        const Result plain = Analyse(c, mk::EnginePath::kPlain);
        ExpectSame(plain, Analyse(c, mk::EnginePath::kFast), what + " [exported]");
        if (plain.code == MK_ERR_ARGUMENT) continue;
        for (const auto& set : sets) ExpectSame(plain, Analyse(c, mk::EnginePath::kFast, &set.second), what + " [" + set.first + "]");
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, FastMatchesPlain, ::testing::Range(0, 12));

// The shapes the benchmarks time, shortened: a melody on the song grid and the
// fine grid with frames from before the first sample to past the last, and
// the largest grid.
TEST(FastMatchesPlainOn, BenchmarkShapes) {
    const auto song = mktest::Melody(44100, 6000, {110.0, 146.8, 196.0, 261.6, 392.0, 0.0, 82.4, 523.3}, 9000.0);
    const int32_t count = static_cast<int32_t>(song.size());
    std::vector<uint8_t> bytes(song.size() * 2);
    std::memcpy(bytes.data(), song.data(), bytes.size());
    const MK_WaveParamEx shapes[] = {
        Record(count, 44100, 16, 1, 28, 72, 1, -2205, 441, count / 441 + 11),
        Record(count, 44100, 16, 1, 28, 72, 10, -2205, 1323, count / 1323 + 4),
        Record(count, 44100, 16, 1, 20, 128, 20, 100, 12000, 5),
    };
    for (const MK_WaveParamEx& p : shapes) {
        const Case c{bytes, p, 440.0, true, true, true, true};
        ExpectSame(Analyse(c, mk::EnginePath::kPlain), Analyse(c, mk::EnginePath::kFast), Describe(c));
    }
}

// Digital silence: windows that read only zeros give 0 without being summed
// (the spectrum per block and level, the pitch stages' cached windows, the
// waveform comparison), so every sample that can reach a window must be
// looked at. Silence with lone samples anywhere (every boundary of a block's
// span on some level and frame), lone +-1 samples that vanish from level 1
// up (silent above level 0 only), tones starting and ending inside frames,
// and nothing at all; song and fine grids, the whole pyramid and windows of
// it, every kernel set.
TEST(FastMatchesPlainOn, DigitalSilence) {
    std::mt19937 rng(4242u);
    constexpr int32_t kRate = 44100, kCount = 60000;
    auto lone = [&](int32_t maxValue, int32_t minGap, int32_t maxGap) {
        std::vector<int16_t> x(kCount, 0);
        for (int32_t i = Uniform(rng, 0, maxGap); i < kCount; i += Uniform(rng, minGap, maxGap)) {
            const int32_t v = Uniform(rng, 1, maxValue);
            x[static_cast<size_t>(i)] = static_cast<int16_t>(rng() % 2 ? v : -v);
        }
        return x;
    };
    std::vector<int16_t> bursts(kCount, 0);
    for (int32_t at = Uniform(rng, 0, 3000); at < kCount; at += Uniform(rng, 4000, 16000)) {
        const auto tone = mktest::HarmonicTone(kRate, Uniform(rng, 200, 6000), 80.0 * Uniform(rng, 1, 12),
                                               {9000.0, 3000.0, 1000.0});
        for (size_t k = 0; k < tone.size() && at + k < bursts.size(); ++k) bursts[at + k] = tone[k];
    }
    const std::vector<std::pair<std::string, std::vector<int16_t>>> signals = {
        {"lone samples", lone(32767, 500, 9000)},
        {"lone +-1 samples", lone(1, 300, 3000)},
        {"tone bursts", bursts},
        {"silence", std::vector<int16_t>(kCount, 0)},
    };
    const MK_WaveParamEx records[] = {
        Record(kCount, kRate, 16, 1, 28, 72, 1, -300, 441, kCount / 441 + 3),
        Record(kCount, kRate, 16, 1, 40, 40, 3, 77, 300, kCount / 300),
    };
    const auto sets = KernelSets();
    for (const auto& signal : signals) {
        for (const MK_WaveParamEx& p : records) {
            const std::string what = signal.first + ", " + std::to_string(p.binsPerNote) + " bins";
            mktest::Outputs plain;
            const int32_t frames = p.frameCount;
            const size_t spectrumSize = static_cast<size_t>(frames) * p.noteCount * p.binsPerNote;
            auto run = [&](mktest::Outputs& out, bool fast, const mk::KernelSet* kernels, int64_t windowSpan) {
                out.spectrum.assign(spectrumSize, 0xBEEF);
                out.pitch.assign(frames, -7);
                out.level.assign(frames, -7);
                out.harmonic.assign(frames, -7);
                const int16_t* x = signal.second.data();
                const int32_t code =
                    fast ? mk::RunAnalysisFast(x, x, out.spectrum.data(), out.pitch.data(), out.level.data(),
                                               out.harmonic.data(), p, 440.0, *kernels, windowSpan)
                         : mk::RunAnalysisPlain(x, x, out.spectrum.data(), out.pitch.data(), out.level.data(),
                                                out.harmonic.data(), p, 440.0);
                ASSERT_EQ(code, MK_OK) << what;
            };
            run(plain, false, nullptr, 0);
            for (const auto& set : sets) {
                for (const int64_t windowSpan : {mk::kPyramidWindowSpan, int64_t{1} << 12}) {
                    mktest::Outputs fast;
                    run(fast, true, &set.second, windowSpan);
                    const std::string where = what + " [" + set.first + ", window " + std::to_string(windowSpan) + "]";
                    EXPECT_EQ(plain.spectrum, fast.spectrum) << where;
                    EXPECT_EQ(plain.pitch, fast.pitch) << where;
                    EXPECT_EQ(plain.level, fast.level) << where;
                    EXPECT_EQ(plain.harmonic, fast.harmonic) << where;
                }
            }
        }
    }
}

// AllZero looks at every value: a lone non-zero value anywhere in pieces of
// 64 and the rest after them is seen.
TEST(AllZero, SeesALoneValueAnywhere) {
    for (const int64_t count : {0, 1, 63, 64, 65, 127, 128, 200}) {
        std::vector<int16_t> x(static_cast<size_t>(count) + 1, 0);
        x[static_cast<size_t>(count)] = 5;  // just past the end: never read
        EXPECT_TRUE(mk::AllZero(x.data(), count)) << count;
        for (int64_t at = 0; at < count; ++at) {
            for (const int16_t v : {int16_t{1}, int16_t{-1}, int16_t{INT16_MIN}}) {
                x[static_cast<size_t>(at)] = v;
                EXPECT_FALSE(mk::AllZero(x.data(), count)) << count << " " << at << " " << v;
                x[static_cast<size_t>(at)] = 0;
            }
        }
    }
}

}  // namespace
