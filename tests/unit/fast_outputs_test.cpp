// The fast path against the plain reference, bit for bit, on what a call is
// asked for and how it holds its working data: every combination of null and
// given outputs, the spectrum written in place or (when its bytes meet the
// input or another output) copied at the end, and pyramid levels 1..7 held
// only around a moving window of frames (frames in increasing order) against
// the whole pyramid (decreasing and mixed orders), frames past both edges.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/fast/block_stages.h"
#include "interface/analyze.h"
#include "interface/fold_to_mono.h"
#include "signals.h"

namespace {

using mktest::Record;

std::vector<std::pair<std::string, mk::KernelSet>> KernelSets() {
    std::vector<std::pair<std::string, mk::KernelSet>> sets = {{"portable", mk::PortableKernels()}};
#if defined(__x86_64__) || defined(_M_X64)
    sets.push_back({"sse2", mk::Sse2Kernels()});
    if (__builtin_cpu_supports("avx2")) sets.push_back({"avx2", mk::Avx2Kernels()});
#endif
    return sets;
}

std::vector<uint8_t> Bytes(const std::vector<int16_t>& x) {
    std::vector<uint8_t> out(x.size() * 2);
    std::memcpy(out.data(), x.data(), out.size());
    return out;
}

// A melody with rests and a little noise, loud enough for every stage.
std::vector<int16_t> Song(int32_t rate, int32_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<double> notes;
    for (int i = 0; i < 12; ++i) notes.push_back(i % 5 == 4 ? 0.0 : 80.0 * std::pow(2.0, (rng() % 36) / 12.0));
    auto x = mktest::Melody(rate, count / 12 + 1, notes, 9000.0);
    x.resize(static_cast<size_t>(count));
    std::uniform_int_distribution<int> hiss(-200, 200);
    for (auto& v : x) v = static_cast<int16_t>(std::max(-32768, std::min(32767, v + hiss(rng))));
    return x;
}

struct Buffers {
    std::vector<uint16_t> spectrum;
    std::vector<int32_t> pitch, level, harmonic;
};

Buffers Filled(const MK_WaveParamEx& p) {
    Buffers b;
    const size_t frames = static_cast<size_t>(p.frameCount);
    b.spectrum.assign(frames * p.noteCount * p.binsPerNote, 0xBEEF);
    b.pitch.assign(frames, -7);
    b.level.assign(frames, -7);
    b.harmonic.assign(frames, -7);
    return b;
}

// Outputs wanted: bit 0 spectrum, 1 pitch, 2 level, 3 harmonic.
int32_t Analyse(const std::vector<uint8_t>& wave, const MK_WaveParamEx& p, unsigned wanted, Buffers& b,
            const mk::KernelSet* kernels, int64_t windowSpan = mk::kPyramidWindowSpan) {
    uint16_t* s = wanted & 1 ? b.spectrum.data() : nullptr;
    int32_t* pi = wanted & 2 ? b.pitch.data() : nullptr;
    int32_t* l = wanted & 4 ? b.level.data() : nullptr;
    int32_t* h = wanted & 8 ? b.harmonic.data() : nullptr;
    MK_WaveParamEx record = p;
    if (kernels == nullptr) return mk::AnalyzeWaveDataExOn(mk::EnginePath::kPlain, wave.data(), s, pi, l, h, &record, 440.0);
    std::vector<int16_t> mono(static_cast<size_t>(p.sampleCount));
    const int16_t* signal = reinterpret_cast<const int16_t*>(wave.data());
    if (!mk::UsableInPlace(wave.data(), p)) {
        mk::FoldToMono(wave.data(), p, mono.data());
        signal = mono.data();
    }
    return mk::RunAnalysisFast(signal, wave.data(), s, pi, l, h, p, 440.0, *kernels, windowSpan);
}

void ExpectSame(const Buffers& want, const Buffers& got, const std::string& what) {
    EXPECT_EQ(want.spectrum, got.spectrum) << what;
    EXPECT_EQ(want.pitch, got.pitch) << what;
    EXPECT_EQ(want.level, got.level) << what;
    EXPECT_EQ(want.harmonic, got.harmonic) << what;
}

// Every output given or null, on both paths: each wanted output is what the
// call with every output gives, the others stay untouched, and a call that
// wants nothing writes nothing. Spectrum-only calls run no per-frame stage
// (their plan has no window cache), which the outputs cannot show: the
// per-frame buffers stay filled.
TEST(FastOutputs, EveryCombinationOfNullOutputs) {
    const auto song = Song(22050, 30000, 1);
    const auto left = Song(22050, 30000, 2);
    const std::vector<uint8_t> mono16 = Bytes(song), stereo16 = mktest::Stereo16(left, song);
    struct Shape { const char* name; const std::vector<uint8_t>* wave; MK_WaveParamEx p; };
    const Shape shapes[] = {
        {"16-bit mono", &mono16, Record(30000, 22050, 16, 1, 28, 72, 1, -500, 613, 52)},
        {"16-bit stereo, 3 bins", &stereo16, Record(30000, 22050, 16, 2, 36, 48, 3, 200, 1500, 21, 0, 1)},
    };
    for (const Shape& sh : shapes) {
        Buffers all = Filled(sh.p);
        ASSERT_EQ(Analyse(*sh.wave, sh.p, 15, all, nullptr), MK_OK);
        for (unsigned wanted = 0; wanted < 16; ++wanted) {
            Buffers expected = Filled(sh.p);
            if (wanted & 1) expected.spectrum = all.spectrum;
            if (wanted & 2) expected.pitch = all.pitch;
            if (wanted & 4) expected.level = all.level;
            if (wanted & 8) expected.harmonic = all.harmonic;
            const std::string what = std::string(sh.name) + " outputs " + std::to_string(wanted);
            Buffers plain = Filled(sh.p);
            ASSERT_EQ(Analyse(*sh.wave, sh.p, wanted, plain, nullptr), MK_OK) << what;
            ExpectSame(expected, plain, what + " [plain]");
            for (const auto& set : KernelSets()) {
                Buffers fast = Filled(sh.p);
                ASSERT_EQ(Analyse(*sh.wave, sh.p, wanted, fast, &set.second), MK_OK) << what;
                ExpectSame(expected, fast, what + " [" + set.first + "]");
            }
            Buffers exported = Filled(sh.p);
            MK_WaveParamEx record = sh.p;
            ASSERT_EQ(MK_AnalyzeWaveDataEx(sh.wave->data(), wanted & 1 ? exported.spectrum.data() : nullptr,
                                           wanted & 2 ? exported.pitch.data() : nullptr,
                                           wanted & 4 ? exported.level.data() : nullptr,
                                           wanted & 8 ? exported.harmonic.data() : nullptr, &record, 440.0),
                      MK_OK);
            ExpectSame(expected, exported, what + " [exported]");
        }
    }
}

// A call that wants no output returns after the checks: the size check
// still gives 1, a failed check 2, and otherwise 0 at once, however many
// frames it names (it used to analyse them all: 65535 frames of the largest
// grid here).
TEST(FastOutputs, NoOutputWantedReturnsAfterTheChecks) {
    const std::vector<int16_t> x(2000, 1000);
    MK_WaveParamEx p = Record(2000, 44100, 16, 1, 20, 128, 20, 1000, 1, 65535);
    EXPECT_EQ(MK_AnalyzeWaveDataEx(x.data(), nullptr, nullptr, nullptr, nullptr, &p, 440.0), MK_OK);
    p.frameCount = 1 << 20;  // 2^20 x 2560 values: beyond 32 bits
    EXPECT_EQ(MK_AnalyzeWaveDataEx(x.data(), nullptr, nullptr, nullptr, nullptr, &p, 440.0), MK_ERR_MEMORY);
    p.frameCount = -3;
    EXPECT_EQ(MK_AnalyzeWaveDataEx(x.data(), nullptr, nullptr, nullptr, nullptr, &p, 440.0), MK_ERR_MEMORY);
    p.frameCount = 10;
    p.binsPerNote = 21;
    EXPECT_EQ(MK_AnalyzeWaveDataEx(x.data(), nullptr, nullptr, nullptr, nullptr, &p, 440.0), MK_ERR_ARGUMENT);
    for (const mk::EnginePath path : {mk::EnginePath::kPlain, mk::EnginePath::kFast}) {
        MK_WaveParamEx q = Record(2000, 44100, 16, 1, 20, 128, 20, 1000, 1, 65535);
        EXPECT_EQ(mk::RunAnalysis(x.data(), x.data(), nullptr, nullptr, nullptr, nullptr, q, 440.0, path), MK_OK);
    }
}

// The spectrum output sharing bytes with another output or with the input:
// the run keeps its own rows and copies them at the end, as it always did,
// so the shared bytes end as the spectrum, and what the other outputs write
// outside it stays; the input is read as it was before the call. Apart from
// everything, the spectrum is written in place; the result is the same.
TEST(FastOutputs, SpectrumInPlaceOrCopiedWhenItMeetsAnotherBuffer) {
    const auto song = Song(22050, 24000, 3);
    const MK_WaveParamEx p = Record(24000, 22050, 16, 1, 28, 60, 2, 300, 700, 33);
    const size_t values = static_cast<size_t>(p.frameCount) * p.noteCount * p.binsPerNote;
    const size_t spectrumBytes = values * 2, frames = static_cast<size_t>(p.frameCount);
    Buffers apart = Filled(p);
    ASSERT_EQ(Analyse(Bytes(song), p, 15, apart, nullptr), MK_OK);

    // Pitch starts 8 bytes before the spectrum's end; harmonic holds the
    // spectrum's first byte at its last frame's.
    for (const char* arrangement : {"pitch over the spectrum's end", "harmonic over its start", "over the input"}) {
        for (int path = -1; path < static_cast<int>(KernelSets().size()); ++path) {
            const std::string what = std::string(arrangement) + (path < 0 ? " [plain]" : " [" + KernelSets()[path].first + "]");
            std::vector<uint8_t> wave = Bytes(song);
            std::vector<uint8_t> shared(spectrumBytes + 8 * frames + 64, 0xAB);
            uint8_t* base = shared.data() + 4 * frames;  // room before, for the harmonic output
            uint16_t* spectrum = reinterpret_cast<uint16_t*>(base);
            std::vector<int32_t> level(frames, -7), ownPitch(frames, -7), ownHarmonic(frames, -7);
            int32_t* pitch = std::string(arrangement) == "pitch over the spectrum's end"
                                 ? reinterpret_cast<int32_t*>(base + spectrumBytes - 8)
                                 : ownPitch.data();
            int32_t* harmonic = std::string(arrangement) == "harmonic over its start"
                                    ? reinterpret_cast<int32_t*>(base - 4 * (frames - 1))
                                    : ownHarmonic.data();
            if (std::string(arrangement) == "over the input") {
                // The in-place 16-bit signal starts inside the spectrum's bytes.
                wave.resize(spectrumBytes / 2 + song.size() * 2 + 16);
                std::memmove(wave.data() + spectrumBytes / 2, Bytes(song).data(), song.size() * 2);
                spectrum = reinterpret_cast<uint16_t*>(wave.data());
            }
            const uint8_t* signalBytes = std::string(arrangement) == "over the input" ? wave.data() + spectrumBytes / 2
                                                                                       : wave.data();
            const int16_t* signal = reinterpret_cast<const int16_t*>(signalBytes);
            MK_WaveParamEx record = p;
            const int32_t result =
                path < 0 ? mk::RunAnalysisPlain(signal, signalBytes, spectrum, pitch, level.data(), harmonic, record, 440.0)
                         : mk::RunAnalysisFast(signal, signalBytes, spectrum, pitch, level.data(), harmonic, record, 440.0,
                                               KernelSets()[path].second);
            ASSERT_EQ(result, MK_OK) << what;
            std::vector<uint16_t> got(values);
            std::memcpy(got.data(), spectrum, spectrumBytes);
            EXPECT_EQ(got, apart.spectrum) << what;
            EXPECT_EQ(level, apart.level) << what;
            if (std::string(arrangement) == "pitch over the spectrum's end") {
                EXPECT_EQ(std::vector<int32_t>(pitch + 2, pitch + frames), std::vector<int32_t>(apart.pitch.begin() + 2, apart.pitch.end())) << what;
                EXPECT_EQ(std::vector<int32_t>(harmonic, harmonic + frames), apart.harmonic) << what;
            } else if (std::string(arrangement) == "harmonic over its start") {
                EXPECT_EQ(std::vector<int32_t>(harmonic, harmonic + frames - 1),
                          std::vector<int32_t>(apart.harmonic.begin(), apart.harmonic.end() - 1)) << what;
                EXPECT_EQ(ownPitch, apart.pitch) << what;
            } else {
                EXPECT_EQ(std::vector<int32_t>(pitch, pitch + frames), apart.pitch) << what;
                EXPECT_EQ(std::vector<int32_t>(harmonic, harmonic + frames), apart.harmonic) << what;
            }
        }
    }
}

// Per-frame outputs sharing bytes with each other or with the 16-bit input
// read in place: the plain run writes each frame's pitch, level and harmonic
// before it reads anything for the next frame, so the shared bytes end as
// the last write and later frames read what earlier ones wrote; the fast
// path gives the very same bytes (it used to compute a block of frames
// before writing, and differed in both cases). Top notes, whose windows lie
// on the signal itself, and a frame whose window covers where pitch is
// written.
TEST(FastOutputs, PerFrameOutputsSharingBytesGiveThePlainResult) {
    const auto song = Song(44100, 20000, 4);
    const MK_WaveParamEx p = Record(20000, 44100, 16, 1, 84, 16, 1, 220, 441, 40);
    const size_t frames = static_cast<size_t>(p.frameCount);
    struct Arrangement { const char* name; int32_t levelAt, harmonicAt, pitchInSignal; };
    const Arrangement arrangements[] = {
        {"harmonic one frame after pitch", -1, 1, -1},  // offsets in int32 from pitch, -1: own buffer
        {"level three frames after pitch, harmonic on level", 3, 3, -1},
        {"pitch inside the signal (sample 1984)", -1, -1, 1984},
    };
    for (const Arrangement& ar : arrangements) {
        std::vector<std::vector<uint8_t>> waves;
        std::vector<std::vector<int32_t>> results;
        for (int path = -1; path < static_cast<int>(KernelSets().size()); ++path) {
            std::vector<uint8_t> wave = Bytes(song);
            std::vector<int32_t> shared(3 * frames + 8, -7), level(frames, -7), harmonic(frames, -7);
            int32_t* pitch = ar.pitchInSignal >= 0 ? reinterpret_cast<int32_t*>(wave.data() + 2 * ar.pitchInSignal)
                                                   : shared.data();
            int32_t* levelOut = ar.levelAt >= 0 ? shared.data() + ar.levelAt : level.data();
            int32_t* harmonicOut = ar.harmonicAt >= 0 ? shared.data() + ar.harmonicAt : harmonic.data();
            const int16_t* signal = reinterpret_cast<const int16_t*>(wave.data());
            MK_WaveParamEx record = p;
            const int32_t result =
                path < 0 ? mk::RunAnalysisPlain(signal, wave.data(), nullptr, pitch, levelOut, harmonicOut, record, 440.0)
                         : mk::RunAnalysisFast(signal, wave.data(), nullptr, pitch, levelOut, harmonicOut, record, 440.0,
                                               KernelSets()[path].second);
            ASSERT_EQ(result, MK_OK) << ar.name;
            shared.insert(shared.end(), level.begin(), level.end());
            shared.insert(shared.end(), harmonic.begin(), harmonic.end());
            waves.push_back(wave);
            results.push_back(shared);
        }
        for (size_t k = 1; k < waves.size(); ++k) {
            const std::string what = std::string(ar.name) + " [" + KernelSets()[k - 1].first + "]";
            EXPECT_EQ(waves[k], waves[0]) << what;
            EXPECT_EQ(results[k], results[0]) << what;
        }
    }
}

// Levels 1..7 held around a moving window of frames (small windows here, so
// that short signals move it many times) against the plain run's whole
// pyramid: frames in increasing order from before the first sample to past
// the last, standing still (step 0), and in decreasing or wrapping order
// (whole pyramid); grids from a low note on a low rate to the largest.
TEST(FastOutputs, PyramidWindowMatchesTheWholePyramid) {
    struct Case { const char* name; int32_t rate, count, lowest, notes, bins, start, step, frames; bool window; };
    const Case cases[] = {
        {"increasing, past both edges", 8000, 40000, 28, 72, 1, -3000, 97, 480, true},
        {"increasing, 20 x 88 (groups of blocks)", 16000, 160000, 21, 88, 20, 0, 400, 200, true},
        {"increasing, largest grid", 16000, 400000, 20, 128, 20, 60000, 1000, 100, true},
        {"increasing, 44.1 kHz song grid", 44100, 200000, 28, 72, 1, 100, 441, 460, true},
        {"standing still", 8000, 40000, 28, 72, 1, 39990, 0, 40, true},
        {"one block per window", 8000, 100000, 50, 24, 1, 0, 3000, 30, true},
        {"decreasing", 8000, 40000, 28, 72, 1, 43000, -97, 480, false},
        {"wrapping", 8000, 40000, 28, 72, 1, 2000, INT32_MAX / 3, 40, false},
        {"last centre beyond 32 bits", 8000, 40000, 28, 72, 1, INT32_MAX - 5000, 1000, 40, false},
    };
    const auto sets = KernelSets();
    for (const Case& c : cases) {
        const auto song = Song(c.rate, c.count, 7);
        const std::vector<uint8_t> wave = Bytes(song);
        const MK_WaveParamEx p = Record(c.count, c.rate, 16, 1, c.lowest, c.notes, c.bins, c.start, c.step, c.frames);
        Buffers plain = Filled(p);
        ASSERT_EQ(Analyse(wave, p, 15, plain, nullptr), MK_OK) << c.name;
        for (const int64_t span : {int64_t{512}, int64_t{4096}}) {
            mk::FastPlan plan{};
            ASSERT_TRUE(mk::BuildPlan(plan, p, 440.0, sets[0].second));
            const mk::PyramidWindow w = mk::ChoosePyramidWindow(plan, p, 440.0, true, span);
            EXPECT_EQ(w.frames > 0, c.window) << c.name << " span " << span;
            // Grids whose coefficients overflow the cache run several blocks
            // per group of bins (each block its own lanes and rows).
            if (c.bins >= 10) EXPECT_GT(plan.blocksPerGroup, 1) << c.name;
            for (const auto& set : sets) {
                for (const unsigned wanted : {15u, 1u, 2u}) {
                    Buffers fast = Filled(p);
                    ASSERT_EQ(Analyse(wave, p, wanted, fast, &set.second, span), MK_OK);
                    Buffers expected = Filled(p);
                    if (wanted & 1) expected.spectrum = plain.spectrum;
                    if (wanted & 2) expected.pitch = plain.pitch;
                    if (wanted & 4) expected.level = plain.level;
                    if (wanted & 8) expected.harmonic = plain.harmonic;
                    ExpectSame(expected, fast, std::string(c.name) + " span " + std::to_string(span) + " [" +
                                                   set.first + "] outputs " + std::to_string(wanted));
                }
            }
        }
    }
}

// Random grids, rates and reference frequencies with frames in increasing
// order and small windows: whenever a window is taken (most cases), the
// reach bound must cover every probe, or some frame differs.
TEST(FastOutputs, PyramidWindowOnRandomGrids) {
    std::mt19937 rng(4242);
    const auto sets = KernelSets();
    int32_t windowed = 0;
    for (int i = 0; i < 16; ++i) {
        const int32_t rates[] = {3000, 8000, 11025, 22050, 44100, 96000};
        const int32_t rate = rates[rng() % 6];
        const int32_t count = 40000 + static_cast<int32_t>(rng() % 40000);
        const int32_t bins = 1 + static_cast<int32_t>(rng() % 20);
        const int32_t notes = 1 + static_cast<int32_t>(rng() % (1200 / bins < 128 ? 1200 / bins : 128));
        const int32_t lowest = -20 + static_cast<int32_t>(rng() % 120);
        const int32_t step = 1 + static_cast<int32_t>(rng() % 300);
        const int32_t start = -5000 + static_cast<int32_t>(rng() % 8000);
        const int32_t frames = std::min<int32_t>(300, (count + 10000 - start) / step);
        const double ref = std::vector<double>{440.0, 415.3, 1000.0, 97.0}[rng() % 4];
        const MK_WaveParamEx p = Record(count, rate, 16, 1, lowest, notes, bins, start, step, frames,
                                        static_cast<int32_t>(rng() % 200) - 100);
        const std::vector<uint8_t> wave = Bytes(Song(rate, count, 100 + i));
        Buffers plain = Filled(p);
        MK_WaveParamEx record = p;
        ASSERT_EQ(mk::AnalyzeWaveDataExOn(mk::EnginePath::kPlain, wave.data(), plain.spectrum.data(),
                                          plain.pitch.data(), plain.level.data(), plain.harmonic.data(), &record, ref),
                  MK_OK);
        const int64_t span = 1024;
        mk::FastPlan plan{};
        ASSERT_TRUE(mk::BuildPlan(plan, p, ref, sets[0].second));
        if (mk::ChoosePyramidWindow(plan, p, ref, true, span).frames > 0) ++windowed;
        const mk::KernelSet& kernels = sets.back().second;
        Buffers fast = Filled(p);
        const int16_t* signal = reinterpret_cast<const int16_t*>(wave.data());
        ASSERT_EQ(mk::RunAnalysisFast(signal, wave.data(), fast.spectrum.data(), fast.pitch.data(), fast.level.data(),
                                      fast.harmonic.data(), p, ref, kernels, span),
                  MK_OK);
        char what[200];
        std::snprintf(what, sizeof what, "case %d: rate %d count %d lowest %d notes %d bins %d start %d step %d ref %g",
                      i, rate, count, lowest, notes, bins, start, step, ref);
        ExpectSame(plain, fast, what);
    }
    EXPECT_GE(windowed, 5) << "most random cases should move a window";
}

}  // namespace
