// Entry points: defaults written before the checks, the checks and their
// order, result codes, fold to mono per format and channel mode, and which
// outputs each entry point writes.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "interface/fold_to_mono.h"
#include "signals.h"

namespace {

using mktest::Record;

TEST(EntryPoints, VersionIsTheProjectVersion) { EXPECT_EQ(MK_GetDllVer(), MK_VERSION_NUMBER); }

// Each call here has a null wave, so it ends in result 2. The record is then the only place to see
// what was written before the checks ran.
TEST(EntryPoints, DefaultsAreWrittenBeforeTheChecks) {
    // frameCount 0 asks for the default placement. The 11 and 22 are markers that must be
    // overwritten: the start becomes 8193 / 2 = 4096, truncated, with step 0 and one frame.
    MK_WaveParamEx p = Record(8193, 44100, 16, 1, 36, 60, 1, 11, 22, 0);
    EXPECT_EQ(MK_AnalyzeWaveDataEx(nullptr, nullptr, nullptr, nullptr, nullptr, &p, 440.0), 2);
    EXPECT_EQ(p.frameStart, 4096);
    EXPECT_EQ(p.frameStep, 0);
    EXPECT_EQ(p.frameCount, 1);

    // A record that asks for frames keeps its own values, even on failure.
    MK_WaveParamEx q = Record(8192, 44100, 16, 1, 36, 60, 1, 11, 22, 3);
    // The failure is the same as above, but frameCount is 3, so the default placement must not
    // replace the 11 and 22.
    EXPECT_EQ(MK_AnalyzeWaveDataEx(nullptr, nullptr, nullptr, nullptr, nullptr, &q, 440.0), 2);
    EXPECT_EQ(q.frameStart, 11);
    EXPECT_EQ(q.frameStep, 22);
    EXPECT_EQ(q.frameCount, 3);

    // Negative sample counts truncate toward zero too: -5 / 2 is -2.
    MK_WaveParamEx r = Record(-5, 44100, 16, 1, 36, 60, 1, 0, 0, 0);
    EXPECT_EQ(MK_AnalyzeWaveDataEx(nullptr, nullptr, nullptr, nullptr, nullptr, &r, 440.0), 2);
    EXPECT_EQ(r.frameStart, -2);
}

// Each row changes the good record or the reference frequency, so an unexpected result code points
// at what that row changed. All outputs stay null because only the code matters here.
TEST(EntryPoints, ChecksRejectEachBadArgument) {
    const int16_t samples[16] = {};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { const char* why; MK_WaveParamEx p; double ref; int32_t expected; };
    // One frame at sample 8, the middle of the 16, on a grid of 12 notes with one bin each. It
    // must return 0, or the rows that expect 2 would prove nothing.
    const MK_WaveParamEx good = Record(16, 8000, 16, 1, 60, 12, 1, 8, 0, 1);
    // Edits a copy, so no row inherits another row's change. The edits capture nothing, which lets
    // the lambdas convert to plain function pointers.
    auto with = [&](void (*edit)(MK_WaveParamEx&)) { MK_WaveParamEx p = good; edit(p); return p; };
    const Case cases[] = {
        {"good record", good, 440.0, 0},
        {"refFreq 0 is an error here", good, 0.0, 2},
        {"negative refFreq", good, -440.0, 2},
        {"NaN refFreq", good, nan, 2},
        {"infinite refFreq", good, inf, 2},
        {"sampleCount 0", with([](MK_WaveParamEx& p) { p.sampleCount = 0; }), 440.0, 2},
        {"sampleRate 0", with([](MK_WaveParamEx& p) { p.sampleRate = 0; }), 440.0, 2},
        {"bitsPerSample 24", with([](MK_WaveParamEx& p) { p.bitsPerSample = 24; }), 440.0, 2},
        {"channels 3", with([](MK_WaveParamEx& p) { p.channels = 3; }), 440.0, 2},
        {"channels 0", with([](MK_WaveParamEx& p) { p.channels = 0; }), 440.0, 2},
        {"noteCount 0", with([](MK_WaveParamEx& p) { p.noteCount = 0; }), 440.0, 2},
        {"binsPerNote 0", with([](MK_WaveParamEx& p) { p.binsPerNote = 0; }), 440.0, 2},
        {"binsPerNote 21", with([](MK_WaveParamEx& p) { p.binsPerNote = 21; }), 440.0, 2},
        {"binsPerNote 20 is accepted", with([](MK_WaveParamEx& p) { p.binsPerNote = 20; }), 440.0, 0},
        {"negative frameCount passes the checks, cannot size the spectrum",
         with([](MK_WaveParamEx& p) { p.frameCount = -1; }), 440.0, 1},
        {"a negative frameCount loses to a failed check",
         with([](MK_WaveParamEx& p) { p.frameCount = -1; p.noteCount = 0; }), 440.0, 2},
        {"unchecked fields are not checked",
         with([](MK_WaveParamEx& p) { p.lowestNote = -1000; p.levelWindow = INT32_MIN; p.channelMode = 99;
                                      // These values are extreme but still have to give 0. Adding
                                      // a check on any of these fields would change the result for
                                      // callers and fail this row.
                                      p.frameStart = -50; p.frameStep = INT32_MAX; }), 440.0, 0},
    };
    for (const auto& c : cases) {
        // The entry point takes a pointer to a record it may write defaults into, so the call gets
        // a copy and the table stays constant.
        MK_WaveParamEx p = c.p;
        EXPECT_EQ(MK_AnalyzeWaveDataEx(samples, nullptr, nullptr, nullptr, nullptr, &p, c.ref), c.expected)
            << c.why;
    }
    // The null pointers are tried with an otherwise good record and frequency, so nothing else can
    // cause the 2.
    MK_WaveParamEx p = good;
    EXPECT_EQ(MK_AnalyzeWaveDataEx(nullptr, nullptr, nullptr, nullptr, nullptr, &p, 440.0), 2) << "null wave";
    EXPECT_EQ(MK_AnalyzeWaveDataEx(samples, nullptr, nullptr, nullptr, nullptr, nullptr, 440.0), 2)
        << "null record";
    EXPECT_EQ(MK_AnalyzeWaveData(samples, nullptr, nullptr, nullptr, nullptr, 440.0), 2) << "null record";
}

// Covers both kinds of failure: result 1 for a size that cannot be used and result 2 for a failed
// check. The outputs are filled with markers first, and the comparisons at the end cover both
// calls together.
TEST(EntryPoints, FailedCallsWriteNoOutput) {
    const int16_t samples[64] = {};
    // 64 entries are more than the 12 that one frame of 12 notes needs, so a stray write past the
    // first frame would show too.
    std::vector<uint16_t> spectrum(64, 0xBEEF);
    int32_t pitch = -7, level = -7, harmonic = -7;
    MK_WaveParamEx p = Record(64, 8000, 16, 1, 60, 12, 1, 32, 0, -3);
    EXPECT_EQ(MK_AnalyzeWaveDataEx(samples, spectrum.data(), &pitch, &level, &harmonic, &p, 440.0), 1);
    // With the frame count valid again, the negative reference frequency is the only reason left
    // for the second call to fail.
    p.frameCount = 1;
    EXPECT_EQ(MK_AnalyzeWaveDataEx(samples, spectrum.data(), &pitch, &level, &harmonic, &p, -1.0), 2);
    for (uint16_t v : spectrum) EXPECT_EQ(v, 0xBEEF);
    EXPECT_EQ(pitch, -7);
    EXPECT_EQ(level, -7);
    EXPECT_EQ(harmonic, -7);
}

// The size is frames x notes x bins and must fit a signed 32-bit integer. 2^16 x 2^15 = 2^31 is
// one more than INT32_MAX. In the third row frames x notes is 2^30 and still fits, and only the
// factor 20 takes it over. In the last row the first product is about 4.6e18, which fits 64 bits,
// but 20 times that does not, so the limit has to be tested before multiplying by bins.
TEST(EntryPoints, SpectrumSizeBeyond32BitsIsResultOne) {
    const int16_t samples[4] = {};
    struct Case { int32_t frames, notes, bins; const char* why; };
    const Case cases[] = {
        {INT32_MAX, 2, 1, "frames x notes overflows"},
        {1 << 16, 1 << 15, 1, "exactly 2^31"},
        {1 << 20, 1 << 10, 20, "the factor of bins overflows"},
        {INT32_MAX, INT32_MAX, 20, "the 64-bit product itself would overflow with bins"},
    };
    for (const auto& c : cases) {
        MK_WaveParamEx p = Record(4, 8000, 16, 1, 60, c.notes, c.bins, 0, 0, c.frames);
        int32_t pitch = -7;
        // The spectrum pointer is null, yet the result is still 1: the size counts even when no
        // spectrum is wanted, and the pitch must stay unwritten.
        EXPECT_EQ(MK_AnalyzeWaveDataEx(samples, nullptr, &pitch, nullptr, nullptr, &p, 440.0), 1) << c.why;
        EXPECT_EQ(pitch, -7) << c.why;
    }
}

TEST(EntryPoints, AnalyzeWaveDataLeavesRecordAndHarmonicAlone) {
    auto tone = mktest::Sine(44100, 8192, 440.0, 10000.0);
    MK_WaveParam p = {8192, 44100, 16, 1, 36, 60, 1, 0, 0};
    // A copy taken before the call, so that the byte comparison afterwards catches a write to any
    // field.
    const MK_WaveParam before = p;
    std::vector<uint16_t> spectrum(60);
    int32_t pitch = -7, level = -7;
    // ASSERT rather than EXPECT, because the comparisons below mean nothing if the call failed.
    ASSERT_EQ(MK_AnalyzeWaveData(tone.data(), spectrum.data(), &pitch, &level, &p, 440.0), 0);
    EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0);

    // The same as the extended call on one frame at the middle.
    MK_WaveParamEx ex = Record(8192, 44100, 16, 1, 36, 60, 1, 4096, 0, 1);
    auto o = mktest::Analyze(tone.data(), ex);
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(spectrum, o.spectrum);
    EXPECT_EQ(pitch, o.pitch[0]);
    EXPECT_EQ(level, o.level[0]);
}

TEST(EntryPoints, OnlySpectrumWhenPerFrameOutputsAreNull) {
    auto tone = mktest::Sine(8000, 4000, 440.0, 8000.0);
    // Three frames at samples 1000, 2000 and 3000, with 12 notes of 2 bins, which gives 24
    // spectrum values per frame.
    MK_WaveParamEx p = Record(4000, 8000, 16, 1, 60, 12, 2, 1000, 1000, 3);
    std::vector<uint16_t> spectrum(3 * 24, 0xBEEF);
    ASSERT_EQ(MK_AnalyzeWaveDataEx(tone.data(), spectrum.data(), nullptr, nullptr, nullptr, &p, 440.0), 0);
    auto all = mktest::Analyze(tone.data(), p);
    EXPECT_EQ(spectrum, all.spectrum) << "the spectrum does not depend on the other outputs";
    // With a null spectrum the per-frame outputs still come.
    std::vector<int32_t> pitch(3, -7);
    ASSERT_EQ(MK_AnalyzeWaveDataEx(tone.data(), nullptr, pitch.data(), nullptr, nullptr, &p, 440.0), 0);
    EXPECT_EQ(pitch, all.pitch);
}

// Fold to mono: one sample frame per row, the value the mono signal gets.
struct FoldCase { int32_t bits, channels, mode; int32_t left, right; int16_t expected; const char* why; };

TEST(FoldToMono, ValuePerFormatAndMode) {
    const FoldCase cases[] = {
        {16, 2, 0, -3, 0, -1, "average truncates toward zero"},
        {16, 2, 0, 32767, 32767, 32767, "average of full scale"},
        {16, 2, 1, 3, 0, 1, "half difference"},
        {16, 2, 1, -32768, 32767, -32767, "half difference of the extremes"},
        {16, 2, 2, 123, -456, 123, "left"},
        {16, 2, 3, 123, -456, -456, "mode 3 is right"},
        {16, 2, 7, 123, -456, -456, "mode 7 is right"},
        {16, 2, -1, 123, -456, -456, "negative modes are right"},
        {8, 1, 0, 128, 0, 0, "8-bit silence"},
        {8, 1, 2, 0, 0, -32768, "8-bit mono ignores the mode"},
        {8, 1, 0, 255, 0, 32512, "8-bit mono full scale"},
        {8, 2, 0, 0, 0, -32768, "8-bit average at the bottom"},
        {8, 2, 0, 255, 255, 32512, "8-bit average at the top"},
        {8, 2, 1, 255, 0, 32640, "8-bit half difference"},
        {8, 2, 1, 0, 255, -32640, "8-bit half difference, other way"},
        {8, 2, 2, 200, 10, (200 - 128) * 256, "8-bit left"},
        {8, 2, 3, 200, 10, (10 - 128) * 256, "8-bit right"},
    };
    for (const auto& c : cases) {
        // Four bytes hold the largest sample frame, 16-bit stereo. Smaller formats use only the
        // leading bytes.
        uint8_t bytes[4];
        if (c.bits == 16) {
            const uint16_t l = static_cast<uint16_t>(c.left), r = static_cast<uint16_t>(c.right);
            // Stores each sample low byte first whatever the host's byte order: -3 is 0xFFFD and
            // becomes FD FF.
            bytes[0] = l & 0xff; bytes[1] = l >> 8; bytes[2] = r & 0xff; bytes[3] = r >> 8;
        } else {
            // 8-bit samples are unsigned with 128 as zero, and a value v stands for (v - 128) *
            // 256. So 255 gives 32512, and half the difference of 255 and 0 is (32512 + 32768) / 2
            // = 32640.
            bytes[0] = static_cast<uint8_t>(c.left);
            bytes[1] = static_cast<uint8_t>(c.right);
        }
        MK_WaveParamEx p = Record(1, 8000, c.bits, c.channels, 60, 1, 1, 0, 0, 1, 0, c.mode);
        // No row expects 12345, so a fold that writes nothing fails every row.
        int16_t mono = 12345;
        mk::FoldToMono(bytes, p, &mono);
        EXPECT_EQ(mono, c.expected) << c.why;
    }
    // 16-bit mono through the fold (a misaligned buffer) reads little-endian pairs.
    const uint8_t pair[2] = {0x34, 0x92};
    int16_t mono = 0;
    mk::FoldToMono(pair, Record(1, 8000, 16, 1, 60, 1, 1, 0, 0, 1), &mono);
    // 0x9234 has its top bit set, so the expected sample is negative, -28108. Swapped bytes would
    // give 0x3492 instead.
    EXPECT_EQ(mono, static_cast<int16_t>(0x9234));
}

TEST(FoldToMono, VectorFormEqualsTheScalarReference) {
    // Random bytes with the extremes mixed in, every format and mode, and
    // lengths around the vector widths so both the bulk and the tail run.
    uint32_t seed = 2024;
    // A linear congruential generator whose unsigned arithmetic wraps modulo 2^32. It returns the
    // top eight bits, since the low bits of such a generator repeat after short periods. The fixed
    // seed makes every run use the same bytes.
    auto next = [&] { seed = seed * 1664525u + 1013904223u; return seed >> 24; };
    for (int32_t bits : {8, 16}) {
        for (int32_t channels : {1, 2}) {
            for (int32_t mode : {-1, 0, 1, 2, 3, 4}) {
                for (int32_t n : {1, 7, 8, 9, 15, 16, 17, 31, 33, 1000}) {
                    std::vector<uint8_t> bytes(static_cast<size_t>(n) * channels * bits / 8);
                    for (size_t i = 0; i < bytes.size(); ++i) {
                        const uint32_t r = next();
                        // Of the 256 possible draws, 16 go to each of the four special bytes, a
                        // quarter in total, and the rest are used as drawn. As the high byte of a
                        // 16-bit sample, 0x80 and 0x7F give values near the two ends of the range.
                        bytes[i] = r < 16 ? 0x00 : r < 32 ? 0xFF : r < 48 ? 0x80 : r < 64 ? 0x7F : static_cast<uint8_t>(r);
                    }
                    const MK_WaveParamEx p = Record(n, 8000, bits, channels, 60, 1, 1, 0, 0, 1, 0, mode);
                    // The two buffers start with different values, so an element that neither fold
                    // writes still compares unequal.
                    std::vector<int16_t> vector(n, 1), reference(n, 2);
                    mk::FoldToMono(bytes.data(), p, vector.data());
                    mk::FoldToMonoReference(bytes.data(), p, reference.data());
                    EXPECT_EQ(vector, reference) << bits << "-bit, " << channels << " channels, mode " << mode
                                                 << ", " << n << " frames";
                }
            }
        }
    }
}

TEST(FoldToMono, ChannelModeIsIgnoredForMono) {
    auto tone = mktest::Sine(8000, 2048, 440.0, 9000.0);
    auto base = mktest::Analyze(tone.data(), Record(2048, 8000, 16, 1, 60, 24, 1, 1024, 0, 1, 0, 0));
    for (int32_t mode : {1, 2, 3, 7}) {
        auto other = mktest::Analyze(tone.data(), Record(2048, 8000, 16, 1, 60, 24, 1, 1024, 0, 1, 0, mode));
        EXPECT_EQ(other.spectrum, base.spectrum) << "mode " << mode;
        EXPECT_EQ(other.pitch, base.pitch) << "mode " << mode;
    }
}

TEST(FoldToMono, MisalignedMonoBufferGivesTheSameResult) {
    auto tone = mktest::Sine(8000, 2048, 523.25, 9000.0);
    // The extra byte lets the samples start at offset 1, which puts them at an odd address.
    std::vector<uint8_t> storage(2 * 2048 + 1);
    // Copied as bytes, because storing through an int16_t pointer at an odd address is undefined
    // behaviour.
    std::memcpy(storage.data() + 1, tone.data(), 2 * 2048);
    const auto p = Record(2048, 8000, 16, 1, 60, 24, 1, 1024, 0, 1);
    auto aligned = mktest::Analyze(tone.data(), p);
    auto shifted = mktest::Analyze(storage.data() + 1, p);
    EXPECT_EQ(shifted.spectrum, aligned.spectrum);
    EXPECT_EQ(shifted.pitch, aligned.pitch);
    EXPECT_EQ(shifted.level, aligned.level);
    EXPECT_EQ(shifted.harmonic, aligned.harmonic);
}

TEST(FoldToMono, StereoAndEightBitAnalyseLikeTheirMonoFold) {
    // The channels differ in both pitch and loudness, so taking the wrong one, or swapping them,
    // changes the analysis.
    auto left = mktest::Sine(8000, 2048, 440.0, 9000.0);
    auto right = mktest::Sine(8000, 2048, 660.0, 5000.0);
    auto stereo = mktest::Stereo16(left, right);
    for (int32_t mode : {0, 1, 2, 3}) {
        std::vector<int16_t> folded(2048);
        for (size_t i = 0; i < folded.size(); ++i) {
            const int32_t l = left[i], r = right[i];
            // The fold written out independently of the library, in 32-bit arithmetic. Division
            // truncates toward zero, and any mode other than 0, 1 and 2 takes the right channel.
            folded[i] = static_cast<int16_t>(mode == 0 ? (l + r) / 2 : mode == 1 ? (l - r) / 2 : mode == 2 ? l : r);
        }
        auto viaStereo = mktest::Analyze(stereo.data(), Record(2048, 8000, 16, 2, 60, 24, 1, 1024, 0, 1, 0, mode));
        // The mode is passed along here too, but the record has one channel, so it has no effect
        // and the signal is not folded twice.
        auto viaMono = mktest::Analyze(folded.data(), Record(2048, 8000, 16, 1, 60, 24, 1, 1024, 0, 1, 0, mode));
        EXPECT_EQ(viaStereo.spectrum, viaMono.spectrum) << "mode " << mode;
        EXPECT_EQ(viaStereo.pitch, viaMono.pitch) << "mode " << mode;
        EXPECT_EQ(viaStereo.harmonic, viaMono.harmonic) << "mode " << mode;
    }
}

}  // namespace
