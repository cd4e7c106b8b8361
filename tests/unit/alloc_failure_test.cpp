// Allocation failure. The plain run asks for each working buffer once, and
// any request failed gives result 1 with no output written, the record as it
// was (bar the defaults of frameCount 0) and no block left alive; empty
// pyramid levels ask nothing. A spectrum output apart from the other buffers
// is written in place (every request still comes before the first write); one
// that shares bytes with another output gets rows of the run's own, copied
// at the end. The exported call (fast path, which falls back
// to the plain run when its own plan cannot be had) gives the same under a
// heap exhausted from any of its requests on. Linked with the test allocator
// (support/alloc_fault.cpp).
#include <gtest/gtest.h>

#include <cstring>

#include "alloc_fault.h"
#include "engine/engine.h"
#include "interface/analyze.h"
#include "signals.h"

namespace {

using mktest::Record;

constexpr uint16_t kSpectrumFill = 0xBEEF;
constexpr int32_t kFill = -7;

struct Scenario {
    const char* name;
    std::vector<uint8_t> wave;
    MK_WaveParamEx param;
    int64_t requests;  // heap requests of one complete call
    bool spectrumOverPitch = false;  // the pitch output lies inside the spectrum output
};

// 8-bit stereo needs the mono copy; 16-bit mono is analysed in place.
std::vector<Scenario> Scenarios() {
    const auto left = mktest::HarmonicTone(44100, 8192, 220.0, {8000.0, 3000.0});
    const auto right = mktest::Sine(44100, 8192, 330.0, 6000.0);
    std::vector<uint8_t> stereo8(2 * left.size());
    const auto l8 = mktest::To8Bit(left), r8 = mktest::To8Bit(right);
    for (size_t i = 0; i < left.size(); ++i) {
        stereo8[2 * i] = l8[i];
        stereo8[2 * i + 1] = r8[i];
    }
    std::vector<uint8_t> mono16(left.size() * 2);
    std::memcpy(mono16.data(), left.data(), mono16.size());
    std::vector<uint8_t> short16 = {1, 0, 2, 0, 3, 0, 4, 0, 5, 0};

    return {
        // mono copy, seven pyramid levels, note profile (the spectrum in place)
        {"8-bit stereo, default frame", stereo8, Record(8192, 44100, 8, 2, 36, 60, 3, 0, 0, 0, 0, 1), 9},
        {"8-bit stereo, three frames", stereo8, Record(8192, 44100, 8, 2, 36, 60, 3, 1000, 2500, 3, -900, 0), 9},
        // mono copy, the run's spectrum, seven levels, note profile
        {"8-bit stereo, spectrum over pitch", stereo8, Record(8192, 44100, 8, 2, 36, 60, 3, 1000, 2500, 3, -900, 0),
         10, true},
        // seven levels, note profile
        {"16-bit mono, default frame", mono16, Record(8192, 44100, 16, 1, 40, 48, 2, 0, 0, 0), 8},
        {"16-bit mono, three frames", mono16, Record(8192, 44100, 16, 1, 40, 48, 2, 4096, -1000, 3, 50), 8},
        {"16-bit mono, spectrum over pitch", mono16, Record(8192, 44100, 16, 1, 40, 48, 2, 4096, -1000, 3, 50), 9,
         true},
        // five samples: levels 3..7 are empty and ask nothing of the heap
        {"16-bit mono, five samples", short16, Record(5, 8000, 16, 1, 60, 12, 1, 2, 0, 1), 3},
    };
}

struct Outputs {
    std::vector<uint16_t> spectrum;
    std::vector<int32_t> pitch, level, harmonic;
};

Outputs Filled(const MK_WaveParamEx& p) {
    const int32_t frames = p.frameCount == 0 ? 1 : p.frameCount;
    Outputs o;
    o.spectrum.assign(static_cast<size_t>(frames) * p.noteCount * p.binsPerNote, kSpectrumFill);
    o.pitch.assign(frames, kFill);
    o.level.assign(frames, kFill);
    o.harmonic.assign(frames, kFill);
    return o;
}

MK_WaveParamEx WithDefaults(MK_WaveParamEx p) {
    if (p.frameCount == 0) {
        p.frameStart = p.sampleCount / 2;
        p.frameStep = 0;
        p.frameCount = 1;
    }
    return p;
}

int32_t* PitchOut(const Scenario& s, Outputs& o) {
    return s.spectrumOverPitch ? reinterpret_cast<int32_t*>(o.spectrum.data()) : o.pitch.data();
}

int32_t Call(const Scenario& s, MK_WaveParamEx& p, Outputs& o, mk::EnginePath path = mk::EnginePath::kFast) {
    return mk::AnalyzeWaveDataExOn(path, s.wave.data(), o.spectrum.data(), PitchOut(s, o), o.level.data(),
                                   o.harmonic.data(), &p, 440.0);
}

void ExpectUntouched(const Scenario& s, const MK_WaveParamEx& p, const Outputs& o) {
    const MK_WaveParamEx after = WithDefaults(s.param);
    EXPECT_EQ(std::memcmp(&p, &after, sizeof p), 0);
    const Outputs filled = Filled(s.param);
    EXPECT_EQ(o.spectrum, filled.spectrum);
    EXPECT_EQ(o.pitch, filled.pitch);
    EXPECT_EQ(o.level, filled.level);
    EXPECT_EQ(o.harmonic, filled.harmonic);
    EXPECT_EQ(mktest::LiveBlocks(), 0);
}

TEST(AllocationFailure, EveryRequestOfThePlainRun) {
    for (const Scenario& s : Scenarios()) {
        SCOPED_TRACE(s.name);
        MK_WaveParamEx reference = s.param;
        Outputs expected = Filled(s.param);
        mktest::ResetAllocations();
        ASSERT_EQ(Call(s, reference, expected, mk::EnginePath::kPlain), MK_OK);
        const int64_t requests = mktest::AllocationRequests();
        EXPECT_EQ(requests, s.requests) << "the call's working buffers, each requested once";
        ASSERT_EQ(mktest::LiveBlocks(), 0);

        for (int64_t n = 1; n <= requests; ++n) {
            SCOPED_TRACE(n);
            MK_WaveParamEx p = s.param;
            Outputs o = Filled(s.param);
            mktest::ResetAllocations(n);
            EXPECT_EQ(Call(s, p, o, mk::EnginePath::kPlain), MK_ERR_MEMORY);
            EXPECT_EQ(mktest::AllocationRequests(), n) << "nothing is requested after the failure";
            ExpectUntouched(s, p, o);
        }

        // One request beyond the call's own: the call runs as without faults.
        MK_WaveParamEx p = s.param;
        Outputs o = Filled(s.param);
        mktest::ResetAllocations(requests + 1);
        ASSERT_EQ(Call(s, p, o, mk::EnginePath::kPlain), MK_OK);
        EXPECT_EQ(o.spectrum, expected.spectrum);
        EXPECT_EQ(o.pitch, expected.pitch);
        EXPECT_EQ(o.level, expected.level);
        EXPECT_EQ(o.harmonic, expected.harmonic);
        EXPECT_EQ(mktest::LiveBlocks(), 0);
    }
}

TEST(AllocationFailure, HeapExhaustedDuringTheExtendedCall) {
    for (const Scenario& s : Scenarios()) {
        SCOPED_TRACE(s.name);
        MK_WaveParamEx reference = s.param;
        Outputs expected = Filled(s.param);
        mktest::ResetAllocations();
        ASSERT_EQ(Call(s, reference, expected), MK_OK);
        const int64_t requests = mktest::AllocationRequests();
        ASSERT_EQ(mktest::LiveBlocks(), 0);
        for (int64_t n = 1; n <= requests; ++n) {
            SCOPED_TRACE(n);
            MK_WaveParamEx p = s.param;
            Outputs o = Filled(s.param);
            mktest::ResetAllocations(n, /*exhausted=*/true);
            EXPECT_EQ(MK_AnalyzeWaveDataEx(s.wave.data(), o.spectrum.data(), PitchOut(s, o), o.level.data(),
                                           o.harmonic.data(), &p, 440.0),
                      MK_ERR_MEMORY);
            ExpectUntouched(s, p, o);
        }
        MK_WaveParamEx p = s.param;
        Outputs o = Filled(s.param);
        mktest::ResetAllocations(requests + 1, /*exhausted=*/true);
        ASSERT_EQ(Call(s, p, o), MK_OK);
        EXPECT_EQ(o.spectrum, expected.spectrum);
        EXPECT_EQ(o.pitch, expected.pitch);
        EXPECT_EQ(o.harmonic, expected.harmonic);
    }
}

TEST(AllocationFailure, EveryRequestOfTheNineFieldCall) {
    for (const Scenario& s : Scenarios()) {
        SCOPED_TRACE(s.name);
        MK_WaveParam p;
        std::memcpy(&p, &s.param, sizeof p);
        const MK_WaveParam before = p;
        std::vector<uint16_t> counted(static_cast<size_t>(p.noteCount) * p.binsPerNote);
        int32_t countedPitch = 0;
        mktest::ResetAllocations();
        ASSERT_EQ(MK_AnalyzeWaveData(s.wave.data(), counted.data(), &countedPitch, nullptr, &p, 440.0), MK_OK);
        const int64_t requests = mktest::AllocationRequests();
        ASSERT_GT(requests, 0);
        for (int64_t n = 1; n <= requests; ++n) {
            SCOPED_TRACE(n);
            std::vector<uint16_t> spectrum(static_cast<size_t>(p.noteCount) * p.binsPerNote, kSpectrumFill);
            int32_t pitch = kFill, level = kFill;
            mktest::ResetAllocations(n, /*exhausted=*/true);
            EXPECT_EQ(MK_AnalyzeWaveData(s.wave.data(), spectrum.data(), &pitch, &level, &p, 440.0), MK_ERR_MEMORY);
            EXPECT_EQ(mktest::LiveBlocks(), 0);
            EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0);
            EXPECT_EQ(spectrum, std::vector<uint16_t>(spectrum.size(), kSpectrumFill));
            EXPECT_EQ(pitch, kFill);
            EXPECT_EQ(level, kFill);
        }
    }
}

// A failed check comes before any request; a spectrum too large to size is
// found before anything is asked of the heap, the mono copy of other formats
// included, whether or not any output is wanted. A call that wants no output
// at all is done after the checks: result 0, no request, so it cannot fail
// for want of memory it would never use (it used to fold the signal and run
// the whole analysis, and could return 1).
TEST(AllocationFailure, RejectedCallsLeaveNothingBehind) {
    const uint8_t samples[256] = {};
    struct Case { const char* why; MK_WaveParamEx p; int32_t result; int64_t requests; };
    const Case cases[] = {
        {"failed check", Record(64, 8000, 16, 1, 60, 12, 21, 32, 0, 1), MK_ERR_ARGUMENT, 0},
        {"spectrum beyond 32 bits, in place", Record(64, 8000, 16, 1, 60, 1 << 16, 20, 32, 0, 1 << 16),
         MK_ERR_MEMORY, 0},
        {"spectrum beyond 32 bits, before the mono copy", Record(64, 8000, 16, 2, 60, 1 << 16, 20, 32, 0, 1 << 16),
         MK_ERR_MEMORY, 0},
        {"negative frameCount", Record(128, 8000, 16, 1, 60, 12, 1, 32, 0, -1), MK_ERR_MEMORY, 0},
        {"no output wanted, stereo", Record(64, 8000, 16, 2, 60, 12, 1, 32, 0, 1000), MK_OK, 0},
        {"no output wanted, in place", Record(128, 8000, 16, 1, 60, 128, 20, 32, 0, 65535), MK_OK, 0},
    };
    for (const Case& c : cases) {
        MK_WaveParamEx p = c.p;
        mktest::ResetAllocations(1, /*exhausted=*/true);
        EXPECT_EQ(MK_AnalyzeWaveDataEx(samples, nullptr, nullptr, nullptr, nullptr, &p, 440.0), c.result) << c.why;
        EXPECT_EQ(mktest::AllocationRequests(), c.requests) << c.why;
        EXPECT_EQ(mktest::LiveBlocks(), 0) << c.why;
    }
}

}  // namespace
