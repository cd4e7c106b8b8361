// When an allocation fails, the fast path is the plain path: whichever single
// request fails, the call either gives the plain outputs with result 0 (the
// plan's memory, or the engine's when the plan holds it, is given up and the
// plain run decides) or returns 1 with nothing written, and only for the
// entry point's own copy of the signal.
#include <gtest/gtest.h>

#include "alloc_fault.h"
#include "engine/engine.h"
#include "interface/analyze.h"
#include "signals.h"

namespace {

using mktest::Record;

mktest::Outputs Call(const std::vector<uint8_t>& wave, MK_WaveParamEx p, mk::EnginePath path) {
    mktest::Outputs o;
    const size_t frames = static_cast<size_t>(p.frameCount);
    o.spectrum.assign(frames * p.noteCount * p.binsPerNote, 0xBEEF);
    o.pitch.assign(frames, -7);
    o.level.assign(frames, -7);
    o.harmonic.assign(frames, -7);
    o.result = mk::AnalyzeWaveDataExOn(path, wave.data(), o.spectrum.data(), o.pitch.data(), o.level.data(),
                                       o.harmonic.data(), &p, 440.0);
    return o;
}

TEST(FastFallback, EverySingleFailedAllocationGivesThePlainOutcome) {
    const auto tone = mktest::Melody(44100, 3000, {220.0, 330.0, 0.0, 440.0}, 8000.0);
    const int32_t count = static_cast<int32_t>(tone.size());
    std::vector<uint8_t> mono(tone.size() * 2);
    std::memcpy(mono.data(), tone.data(), mono.size());
    const std::vector<uint8_t> stereo = mktest::Stereo16(tone, tone);
    struct Shape { const std::vector<uint8_t>* wave; MK_WaveParamEx param; bool ownsCopy; };
    const Shape shapes[] = {
        {&mono, Record(count, 44100, 16, 1, 28, 72, 1, 0, 441, count / 441), false},
        {&mono, Record(count, 44100, 16, 1, 20, 128, 20, 500, 2000, 5), false},
        {&stereo, Record(count, 44100, 16, 2, 36, 48, 3, 1000, 1500, 7), true},
    };
    for (const Shape& s : shapes) {
        mktest::ResetAllocations(0);
        const mktest::Outputs plain = Call(*s.wave, s.param, mk::EnginePath::kPlain);
        ASSERT_EQ(plain.result, MK_OK);
        mktest::ResetAllocations(0);
        Call(*s.wave, s.param, mk::EnginePath::kFast);
        const int64_t requests = mktest::AllocationRequests();
        // The plan's bins and its one block (again without the cache when
        // that fails), and the engine's buffers.
        ASSERT_GE(requests, 6) << "the fast path asks for its plan and the engine's buffers";
        for (int64_t n = 1; n <= requests; ++n) {
            mktest::ResetAllocations(n);
            const mktest::Outputs fast = Call(*s.wave, s.param, mk::EnginePath::kFast);
            mktest::ResetAllocations(0);
            if (s.ownsCopy && n == 1) {  // the entry point's copy of the signal: no run at all
                EXPECT_EQ(fast.result, MK_ERR_MEMORY);
                EXPECT_EQ(fast.spectrum, std::vector<uint16_t>(fast.spectrum.size(), 0xBEEF));
                EXPECT_EQ(fast.pitch, std::vector<int32_t>(fast.pitch.size(), -7));
                continue;
            }
            ASSERT_EQ(fast.result, MK_OK) << "request " << n << " of " << requests;
            EXPECT_EQ(fast.spectrum, plain.spectrum) << "request " << n;
            EXPECT_EQ(fast.pitch, plain.pitch) << "request " << n;
            EXPECT_EQ(fast.level, plain.level) << "request " << n;
            EXPECT_EQ(fast.harmonic, plain.harmonic) << "request " << n;
        }
    }
}

}  // namespace
