// The fast path against the plain reference, bit for bit: a large table of
// random records and signals through both paths (every kernel set the CPU
// can run), the per-frame stages on centres near and beyond both edges and
// on absurd pitches, and the kernels themselves.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "analysis_fixture.h"
#include "engine/fast/block_stages.h"
#include "interface/analyze.h"
#include "interface/fold_to_mono.h"
#include "math/numeric.h"
#include "signals.h"

namespace {

using mktest::Record;

// Every kernel set this CPU can run, with a name for messages; the best last.
std::vector<std::pair<std::string, mk::KernelSet>> KernelSets() {
    std::vector<std::pair<std::string, mk::KernelSet>> sets = {{"portable", mk::PortableKernels()}};
#if defined(__x86_64__) || defined(_M_X64)
    sets.push_back({"sse2", mk::Sse2Kernels()});
    if (__builtin_cpu_supports("avx2")) sets.push_back({"avx2", mk::Avx2Kernels()});
#elif defined(__aarch64__)
    sets.push_back({"neon", mk::NeonKernels()});
#endif
    return sets;
}

template <typename T>
T Pick(std::mt19937& rng, std::initializer_list<T> values) {
    return values.begin()[rng() % values.size()];
}

int32_t Uniform(std::mt19937& rng, int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
}

// A mono signal of tones, noise, silence and full-scale stretches.
std::vector<int16_t> RandomSignal(std::mt19937& rng, int32_t count, int32_t rate) {
    std::vector<int16_t> x(static_cast<size_t>(count));
    const double f0 = std::exp(std::uniform_real_distribution<double>(std::log(30.0), std::log(5000.0))(rng));
    const double amp = Pick(rng, {0.0, 100.0, 8000.0, 8000.0, 30000.0, 60000.0});
    const double noise = Pick(rng, {0.0, 50.0, 3000.0});
    const int32_t silenceFrom = Uniform(rng, 0, count), silenceTo = Uniform(rng, silenceFrom, count);
    std::uniform_real_distribution<double> hiss(-1.0, 1.0);
    for (int32_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        double v = amp * (std::sin(mktest::kTwoPi * f0 * t) + 0.5 * std::sin(mktest::kTwoPi * 2.01 * f0 * t)) +
                   noise * hiss(rng);
        if (i >= silenceFrom && i < silenceTo) v = 0.0;
        x[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, v))));
    }
    return x;
}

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

// The per-frame stages, each against its plain counterpart, on centres near
// and beyond both edges and on pitches from absurd to ordinary.
struct StageCase {
    int32_t rate;
    double refFreq;
};

TEST(FastStages, MatchPlainAtEdgesAndAbsurdPitches) {
    std::mt19937 rng(77);
    const auto signal = RandomSignal(rng, 3000, 44100);
    const int32_t centres[] = {INT32_MIN, -100000, -5000, -1, 0, 7, 150, 1500, 2850, 2990, 2999, 3000, 3001, 3500,
                               100000, INT32_MAX};
    const int32_t cents[] = {INT32_MIN, INT32_MIN + 3, -1000000, -5000, 0, 100, 2800, 4500, 6900, 8321, 10000,
                             12000, 14000, 20000, 1000000, INT32_MAX - 2, INT32_MAX};
    for (const StageCase sc : {StageCase{44100, 440.0}, StageCase{8000, 440.0}, StageCase{44100, 1e-6},
                               StageCase{3, 1e9}}) {
        for (const int32_t centre : centres) {
            mktest::PreparedAnalysis pa(signal, Record(3000, sc.rate, 16, 1, 28, 72, 1, centre, 0, 1), sc.refFreq);
            ASSERT_TRUE(pa.prepared);
            // A plan for this one frame (no window cache) and one for a call
            // of many frames (windows cached), which must agree.
            MK_WaveParamEx manyFrames = pa.param;
            manyFrames.frameCount = 64;
            for (const auto& set : KernelSets()) {
              for (const MK_WaveParamEx* planned : {&pa.param, &manyFrames}) {
                mk::FastPlan plan{};
                ASSERT_TRUE(mk::BuildPlan(plan, *planned, sc.refFreq, set.second));
                ASSERT_EQ(plan.cache.slots != nullptr, planned == &manyFrames);
                // Blocks of 1 to 8 cent values, every one of them for frame 0.
                const int32_t count = sizeof cents / sizeof cents[0];
                const int32_t zeros[mk::kFrameLanes] = {};
                for (int32_t first = 0, size = 1; first < count; first += size, size = size % mk::kFrameLanes + 1) {
                    const int32_t n = std::min(size, count - first);
                    int32_t refined[mk::kFrameLanes], sums[mk::kFrameLanes];
                    mk::FrameBlock block;
                    mk::SetUpFrameBlock(pa.a, zeros, n, block);
                    mk::RefinePitchSpectralBlock(pa.a, plan, block, cents + first, refined);
                    mk::MeasureHarmonicSumBlock(pa.a, plan, block, cents + first, sums);
                    for (int32_t i = 0; i < n; ++i) {
                        const int32_t c = cents[first + i];
                        const std::string what = set.first + (planned == &manyFrames ? " cached" : "") + " rate " +
                                                 std::to_string(sc.rate) + " ref " + std::to_string(sc.refFreq) +
                                                 " centre " + std::to_string(centre) + " cent " + std::to_string(c);
                        EXPECT_EQ(mk::RefinePitchAmdfFast(pa.a, plan, 0, c), mk::RefinePitchAmdf(pa.a, 0, c)) << what;
                        EXPECT_EQ(refined[i], mk::RefinePitchSpectral(pa.a, 0, c)) << what;
                        EXPECT_EQ(sums[i], mk::MeasureHarmonicSum(pa.a, 0, c)) << what;
                    }
                }
              }
            }
        }
    }
}

// The window cache: frames of a block that start from the same pitch share
// its windows (hits), frames near the edges do not use it, and once full it
// is emptied and refilled; every result stays the plain one.
TEST(FastStages, CachedWindowsAreSharedAndRefilled) {
    const auto tone = mktest::Melody(44100, 20000, {220.0, 233.1}, 9000.0);
    // Frames every 100 samples from before the start to past the end.
    mktest::PreparedAnalysis pa(tone, Record(20000, 44100, 16, 1, 28, 72, 1, -300, 100, 206));
    ASSERT_TRUE(pa.prepared);
    for (const auto& set : KernelSets()) {
        mk::FastPlan plan{};
        ASSERT_TRUE(mk::BuildPlan(plan, pa.param, 440.0, set.second));
        ASSERT_NE(plan.cache.slots, nullptr);
        int64_t checked = 0;
        for (int32_t round = 0; plan.cache.flushes < 2; ++round) {
            ASSERT_LT(round, 200000) << "the cache never filled";
            const int32_t first = (round * 8) % 200;
            int32_t frames[mk::kFrameLanes], c0[mk::kFrameLanes], refined[mk::kFrameLanes], sums[mk::kFrameLanes];
            for (int32_t f = 0; f < mk::kFrameLanes; ++f) {
                frames[f] = first + f;
                // Shared starting pitches at first, then a new one for every frame.
                c0[f] = round < 30 ? 5700 + 100 * (f / 4) : 3000 + (round * 8 + f) % 9000;
            }
            mk::FrameBlock block;
            mk::SetUpFrameBlock(pa.a, frames, mk::kFrameLanes, block);
            mk::RefinePitchSpectralBlock(pa.a, plan, block, c0, refined);
            mk::MeasureHarmonicSumBlock(pa.a, plan, block, c0, sums);
            if (round < 30 || round % 101 == 0 || plan.cache.flushes > 0) {
                for (int32_t f = 0; f < mk::kFrameLanes && checked < 3000; ++f, ++checked) {
                    const std::string what = set.first + " round " + std::to_string(round) + " frame " +
                                             std::to_string(frames[f]) + " cent " + std::to_string(c0[f]);
                    ASSERT_EQ(refined[f], mk::RefinePitchSpectral(pa.a, frames[f], c0[f])) << what;
                    ASSERT_EQ(sums[f], mk::MeasureHarmonicSum(pa.a, frames[f], c0[f])) << what;
                }
            }
            if (round == 29) EXPECT_GT(plan.cache.hits, plan.cache.misses) << set.first;
        }
    }
}

// Probes of a block on cached windows, as doubles: a frequency all eight
// frames probe (one kernel run), pairs, and many met by one frame only (the
// side-by-side lanes, of mixed lengths), each bit for bit ProbeMagnitude's.
TEST(FastStages, CachedProbesEqualSingleProbes) {
    std::mt19937 rng(11);
    const auto x = RandomSignal(rng, 20000, 44100);
    mktest::PreparedAnalysis pa(x, Record(20000, 44100, 16, 1, 28, 72, 1, 3000, 400, 30));
    ASSERT_TRUE(pa.prepared);
    for (const auto& set : KernelSets()) {
        mk::FastPlan plan{};
        ASSERT_TRUE(mk::BuildPlan(plan, pa.param, 440.0, set.second));
        ASSERT_NE(plan.cache.slots, nullptr);
        for (int32_t round = 0; round < 20; ++round) {
            int32_t frames[mk::kFrameLanes];
            for (int32_t f = 0; f < mk::kFrameLanes; ++f) frames[f] = round + f;
            mk::FrameBlock block;
            mk::SetUpFrameBlock(pa.a, frames, mk::kFrameLanes, block);
            int32_t lanes[mk::kMaxProbeBatch], levels[mk::kMaxProbeBatch];
            double freqs[mk::kMaxProbeBatch], out[mk::kMaxProbeBatch];
            int32_t count = 0;
            for (int32_t i = 0; i < mk::kMaxProbeBatch; ++i, ++count) {
                const int32_t cent = i < 8 ? 5700 : i < 16 ? 6000 + 100 * (i / 2) : Uniform(rng, 2000, 9000);
                lanes[i] = i % mk::kFrameLanes;
                freqs[i] = mk::CentToFreq(440.0, cent);
                levels[i] = mk::ChooseLevel(44100, freqs[i]);
            }
            mk::ProbeFrameBlock(pa.a, plan, block, lanes, levels, freqs, count, out);
            for (int32_t i = 0; i < count; ++i) {
                const double expected = mk::ProbeMagnitude(
                    pa.a.sineTable, mk::SiteForLevel(pa.a, levels[i], block.centres[lanes[i]]), freqs[i]);
                ASSERT_EQ(std::memcmp(&out[i], &expected, sizeof expected), 0)
                    << set.first << " round " << round << " probe " << i << " f " << freqs[i];
            }
        }
        EXPECT_GT(plan.cache.hits + plan.cache.misses, 0) << set.first;
    }
}

// Probes with any mix of windows: shifted, cut, shorter than four samples,
// on empty levels; each result as ProbeMagnitude gives it.
TEST(FastStages, ProbeBatchMatchesSingleProbes) {
    std::mt19937 rng(5);
    const auto x = RandomSignal(rng, 2000, 8000);
    double table[mk::kSineTableSize];
    mk::BuildSineTable(table);
    std::vector<mk::ProbeSite> sites;
    std::vector<double> freqs;
    for (const int32_t centre : {-300, 0, 5, 216, 1000, 1995, 1999, 2000, 5000}) {
        for (const double f : {0.0, 1.0, 55.0, 440.0, 1234.5, 3999.0, 4000.0, 1e9}) {
            sites.push_back(mk::ProbeSite{x.data(), 2000, centre, 8000.0});
            freqs.push_back(f);
        }
    }
    sites.push_back(mk::ProbeSite{nullptr, 0, 0, 8000.0});
    freqs.push_back(440.0);
    for (const auto& set : KernelSets()) {
      for (int32_t count : {1, 3, 4, 5, 8, 9, 16, 64}) {
        for (size_t first = 0; first + count <= sites.size(); first += count) {
            std::vector<double> out(count);
            mk::ProbeBatch(set.second, table, &sites[first], &freqs[first], count, out.data());
            for (int32_t i = 0; i < count; ++i) {
                const double expected = mk::ProbeMagnitude(table, sites[first + i], freqs[first + i]);
                EXPECT_EQ(std::memcmp(&out[i], &expected, sizeof expected), 0)
                    << set.first << " centre " << sites[first + i].centre << " f " << freqs[first + i];
            }
        }
      }
    }
}

// The waveform sum over every placement of the two segments relative to the
// signal, against its definition term by term; the samples just outside the
// signal are loud, so a read past either end shows.
TEST(FastStages, WaveformSumReadsOutsideAsSilence) {
    std::mt19937 rng(3);
    const int64_t length = 40;
    std::vector<int16_t> padded(length + 32, 31000);  // 16 loud samples either side
    for (int64_t i = 0; i < length; ++i) padded[16 + i] = static_cast<int16_t>(Uniform(rng, -32768, 32767));
    const int16_t* x = padded.data() + 16;
    auto definition = [&](int64_t d, int64_t lag, int64_t g, int32_t t, int32_t u) {
        auto at = [&](int64_t i) { return (i >= 0 && i < length) ? int32_t{x[i]} : 0; };
        uint64_t sum = 0;
        for (int64_t k = 0; k < g; ++k) {
            const int32_t term = mk::WrapSub32(mk::WrapAdd32(mk::WrapMul32(t, at(d + lag + k + 1)), mk::WrapMul32(u, at(d + lag + k))),
                                               mk::WrapMul32(256, at(d + k)));
            sum += static_cast<uint64_t>(term < 0 ? -static_cast<int64_t>(term) : term);
        }
        return sum;
    };
    for (const auto& set : KernelSets()) {
        for (int64_t d = -60; d <= 60; d += 3) {
            for (const int64_t lag : {-70, -41, -40, -39, -20, -1, 0, 1, 5, 19, 38, 39, 40, 41, 80}) {
                for (const int64_t g : {1, 2, 9, 17, 40, 41, 100}) {
                    for (const int32_t t : {0, 77, 255, INT32_MIN}) {
                        const int32_t u = static_cast<int32_t>(256u - static_cast<uint32_t>(t));
                        ASSERT_EQ(mk::LagSum(set.second, x, length, d, lag, g, t, u), definition(d, lag, g, t, u))
                            << set.first << " d " << d << " lag " << lag << " g " << g << " t " << t;
                        // With a limit: the full sum below it, else a partial
                        // sum that reached it.
                        const uint64_t full = definition(d, lag, g, t, u);
                        for (const uint64_t limit : {uint64_t{0}, uint64_t{1}, full / 2, full, full + 1}) {
                            const uint64_t got = mk::LagSum(set.second, x, length, d, lag, g, t, u, limit);
                            if (full < limit) {
                                ASSERT_EQ(got, full) << set.first << " limit " << limit;
                            } else {
                                ASSERT_GE(got, limit) << set.first << " limit " << limit;
                                ASSERT_LE(got, full) << set.first << " limit " << limit;
                            }
                        }
                    }
                }
            }
        }
    }
    // Long runs, summed in several pieces, stopped at every kind of limit.
    std::vector<int16_t> loud(3000);
    for (auto& v : loud) v = static_cast<int16_t>(Uniform(rng, -32768, 32767));
    for (const auto& set : KernelSets()) {
        for (const int32_t t : {0, 77, 256, -9}) {
            const uint64_t full = mk::LagSum(set.second, loud.data(), 3000, 0, 517, 2400, t, 256 - t);
            for (const uint64_t limit : {uint64_t{1}, full / 3, full - 1, full, full + 1, UINT64_MAX}) {
                const uint64_t got = mk::LagSum(set.second, loud.data(), 3000, 0, 517, 2400, t, 256 - t, limit);
                if (full < limit) {
                    ASSERT_EQ(got, full) << set.first << " t " << t;
                } else {
                    ASSERT_GE(got, limit) << set.first << " t " << t;
                    ASSERT_LE(got, full) << set.first << " t " << t;
                }
            }
        }
    }
}

// The engine runs the best set the CPU offers (a selection that fell back to
// the portable kernels would leave the others untested by the entry points).
TEST(FastKernels, SelectionPicksTheBestSetTheCpuRuns) {
    const auto sets = KernelSets();
    const mk::KernelSet best = sets.back().second, chosen = mk::SelectKernels();
    EXPECT_EQ(chosen.frameProbe, best.frameProbe) << sets.back().first;
    EXPECT_EQ(chosen.lagSum, best.lagSum) << sets.back().first;
    EXPECT_EQ(chosen.probeLanes, best.probeLanes) << sets.back().first;
    EXPECT_EQ(chosen.indexedProbe, best.indexedProbe) << sets.back().first;
    EXPECT_EQ(chosen.lagSumSmall, best.lagSumSmall) << sets.back().first;
    EXPECT_EQ(chosen.interleave, best.interleave) << sets.back().first;
    EXPECT_EQ(chosen.cachedLanes, best.cachedLanes) << sets.back().first;
}

// The kernels of every set give the portable kernels' results exactly,
// wrapping interpolation weights included.
TEST(FastKernels, EverySetAgreesWithThePortableOne) {
    std::mt19937 rng(11);
    std::vector<int16_t> x(1000);
    for (auto& v : x) v = static_cast<int16_t>(Pick(rng, {-32768, 32767, 0, Uniform(rng, -32768, 32767)}));
    const mk::KernelSet portable = mk::PortableKernels();
    std::vector<double> samples(300 * mk::kFrameLanes), coef(3 * 300);
    for (auto& v : samples) v = Uniform(rng, -32768, 32767);
    for (auto& v : coef) v = std::uniform_real_distribution<double>(-1.0, 1.0)(rng);
    double table[mk::kSineTableSize];
    mk::BuildSineTable(table);
    for (const auto& set : KernelSets()) {
        for (const int32_t t : {0, 1, 17, 255, 256, -3, 1000000, INT32_MIN, INT32_MAX}) {
            for (const int64_t count : {int64_t{0}, int64_t{1}, int64_t{7}, int64_t{8}, int64_t{9}, int64_t{500}}) {
                const int32_t u = static_cast<int32_t>(256u - static_cast<uint32_t>(t));
                EXPECT_EQ(set.second.lagSum(x.data() + 100, x.data() + 3, count, t, u),
                          portable.lagSum(x.data() + 100, x.data() + 3, count, t, u))
                    << set.first << " t " << t << " count " << count;
            }
        }
        // The sum for ordinary weights, whose terms cannot wrap: over runs
        // long enough to pass the kernels' 32-bit gathering more than once,
        // on full-scale samples that make every term as large as it gets.
        std::vector<int16_t> loud(6000);
        for (auto& v : loud) v = static_cast<int16_t>(Pick(rng, {-32768, 32767, -32768, Uniform(rng, -32768, 32767)}));
        for (const int32_t t : {0, 1, 128, 255, 256}) {
            for (const int64_t count : {int64_t{0}, int64_t{15}, int64_t{16}, int64_t{33}, int64_t{1024},
                                        int64_t{1057}, int64_t{5990}}) {
                for (const auto* signal : {&x, &loud}) {
                    if (count + 9 > static_cast<int64_t>(signal->size())) continue;
                    const int16_t* lagged = signal->data() + 8;
                    EXPECT_EQ(set.second.lagSumSmall(lagged, signal->data(), count, t),
                              portable.lagSum(lagged, signal->data(), count, t, 256 - t))
                        << set.first << " small weights t " << t << " count " << count;
                }
            }
        }
        // Eight windows interleaved, every width around the kernels' steps.
        for (const int32_t width : {0, 1, 7, 8, 9, 63, 64, 100}) {
            const int16_t* rows[mk::kFrameLanes];
            for (int32_t f = 0; f < mk::kFrameLanes; ++f) rows[f] = x.data() + 111 * f + (f % 3);
            std::vector<double> want(static_cast<size_t>(width) * mk::kFrameLanes + 1, -1.0), got = want;
            portable.interleave(rows, width, want.data());
            set.second.interleave(rows, width, got.data());
            EXPECT_EQ(want, got) << set.first << " width " << width;
            if (width > 0) EXPECT_EQ(want[mk::kFrameLanes * (width - 1) + 5], rows[5][width - 1]);
        }
        for (const int32_t length : {4, 5, 17, 300}) {
            const int32_t rise = static_cast<int32_t>(0.25 * length + 0.5), flat = static_cast<int32_t>(0.75 * length + 0.5);
            double c1[mk::kFrameLanes], s1[mk::kFrameLanes], c2[mk::kFrameLanes], s2[mk::kFrameLanes];
            portable.frameProbe(samples.data(), coef.data(), length, rise, flat, c1, s1);
            set.second.frameProbe(samples.data(), coef.data(), length, rise, flat, c2, s2);
            EXPECT_EQ(std::memcmp(c1, c2, sizeof c1), 0) << set.first << " length " << length;
            EXPECT_EQ(std::memcmp(s1, s2, sizeof s1), 0) << set.first << " length " << length;
            // The compact form of the same window: weights, and table indices
            // whose cosine is read a quarter period on, wrapping.
            std::vector<double> weights(length);
            std::vector<uint16_t> index(length);
            for (int32_t n = 0; n < length; ++n) {
                weights[n] = n >= rise && n < flat ? 1.0 : coef[3 * n];
                index[n] = static_cast<uint16_t>(Pick(rng, {0, 767, 768, 1023, Uniform(rng, 0, 1023)}));
            }
            portable.indexedProbe(samples.data(), weights.data(), index.data(), table, length, rise, flat, c1, s1);
            set.second.indexedProbe(samples.data(), weights.data(), index.data(), table, length, rise, flat, c2, s2);
            EXPECT_EQ(std::memcmp(c1, c2, sizeof c1), 0) << set.first << " indexed, length " << length;
            EXPECT_EQ(std::memcmp(s1, s2, sizeof s1), 0) << set.first << " indexed, length " << length;
        }
    }
}

}  // namespace
