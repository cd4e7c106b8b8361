// Concurrent calls: many threads run both analysis functions and the four
// conversions at once on shared read-only input (buffers and records), each
// with its own outputs; every result must equal the serial one. Run under
// ThreadSanitizer by the test command as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "signals.h"

namespace {

using mktest::Record;

// Runs a fixed batch of library calls once serially, then repeatedly from many threads at once,
// and requires equal results. The test builds one SharedInput and passes it by const reference to
// RunAll, which writes only to a Results of its own. Each thread appends to its own slot of a
// vector, and the slots are read after all threads have been joined.
struct Results {
    int32_t codes[3] = {-1, -1, -1};
    std::vector<uint16_t> spectrum16, spectrum8, spectrumPlain;
    std::vector<int32_t> pitch16, level16, harmonic16, pitch8, level8, harmonic8;
    int32_t pitchPlain = 0, levelPlain = 0;
    std::vector<double> hz;
    std::vector<int32_t> units;

    // Equality is exact, the doubles in hz included: the same call on the same input has no
    // tolerance.
    bool operator==(const Results& o) const {
        return std::equal(codes, codes + 3, o.codes) && spectrum16 == o.spectrum16 && spectrum8 == o.spectrum8 &&
               spectrumPlain == o.spectrumPlain && pitch16 == o.pitch16 && level16 == o.level16 &&
               harmonic16 == o.harmonic16 && pitch8 == o.pitch8 && level8 == o.level8 &&
               harmonic8 == o.harmonic8 && pitchPlain == o.pitchPlain && levelPlain == o.levelPlain &&
               hz == o.hz && units == o.units;
    }
};

// Read-only input that every thread shares, records included: a record
// whose frameCount is not 0 is never written, so it may be shared.
struct SharedInput {
    // Three tones of 1500 samples make the 4500 that record16 and plain declare.
    std::vector<int16_t> mono16 = mktest::Melody(22050, 1500, {196.0, 440.0, 330.0}, 7000.0);
    std::vector<uint8_t> stereo8 =
        mktest::To8Bit(mktest::HarmonicTone(22050, 2 * 4500, 261.6, {6000.0, 2000.0}));  // read as L/R pairs
    // The frames start at 700, 2200 and 3700, inside the 4500 samples; record8 steps backwards
    // through 4000, 2200 and 400.
    MK_WaveParamEx record16 = Record(4500, 22050, 16, 1, 43, 40, 2, 700, 1500, 3, 0, 0);
    MK_WaveParamEx record8 = Record(4500, 22050, 8, 2, 43, 40, 1, 4000, -1800, 3, -300, 1);
    MK_WaveParam plain = {4500, 22050, 16, 1, 36, 48, 1, 50, 0};
};

Results RunAll(const SharedInput& in) {
    Results r;
    const int32_t frames = 3;
    // These sizes repeat the records' numbers and must change with them: 3 frames x 40 notes x 2
    // bins is 240 values here, and 120 for record8.
    r.spectrum16.assign(frames * 40 * 2, 0);
    r.spectrum8.assign(frames * 40, 0);
    r.spectrumPlain.assign(48, 0);
    r.pitch16.assign(frames, 0); r.level16.assign(frames, 0); r.harmonic16.assign(frames, 0);
    r.pitch8.assign(frames, 0); r.level8.assign(frames, 0); r.harmonic8.assign(frames, 0);
    // The test's input is a const object, so a write through this cast would be undefined
    // behaviour, not only a race. Keep frameCount nonzero in both records.
    r.codes[0] = MK_AnalyzeWaveDataEx(in.mono16.data(), r.spectrum16.data(), r.pitch16.data(), r.level16.data(),
                                      r.harmonic16.data(), const_cast<MK_WaveParamEx*>(&in.record16), 440.0);
    r.codes[1] = MK_AnalyzeWaveDataEx(in.stereo8.data(), r.spectrum8.data(), r.pitch8.data(), r.level8.data(),
                                      r.harmonic8.data(), const_cast<MK_WaveParamEx*>(&in.record8), 442.5);
    r.codes[2] = MK_AnalyzeWaveData(in.mono16.data(), r.spectrumPlain.data(), &r.pitchPlain, &r.levelPlain,
                                    &in.plain, 415.3);
    // The first two values, -3000 and -1267, make 27.5 + c negative, so the undefined-logarithm
    // result is compared across threads too.
    for (int32_t c = -3000; c <= 15000; c += 1733) {
        r.hz.push_back(MK_Cent2Freq(c, 0.0));
        r.hz.push_back(MK_Nnum2Freq(c / 100, 432.0));
        r.units.push_back(MK_Freq2Cent(27.5 + c, 0.0));
        r.units.push_back(MK_Freq2Nnum(27.5 + c, 443.0));
    }
    return r;
}

TEST(Concurrency, ThreadsAgreeWithTheSerialResults) {
    const SharedInput input;
    const Results serial = RunAll(input);
    // Without these checks, threads that all failed the same way would count as agreement.
    ASSERT_EQ(serial.codes[0], MK_OK);
    ASSERT_EQ(serial.codes[1], MK_OK);
    ASSERT_EQ(serial.codes[2], MK_OK);

    // hardware_concurrency may return 0 when the count is unknown; the maximum still gives eight
    // threads.
    const unsigned threadCount = std::max(8u, std::thread::hardware_concurrency());
    constexpr int kRounds = 6;
    // Sized before the first thread starts, so the outer vector never reallocates while threads
    // hold references into it.
    std::vector<std::vector<Results>> perThread(threadCount);
    std::atomic<unsigned> waiting{threadCount};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            // Each thread counts itself in, then spins until the last has arrived, so that the
            // first calls overlap.
            waiting.fetch_sub(1);
            while (waiting.load() != 0) std::this_thread::yield();  // start together
            for (int round = 0; round < kRounds; ++round) perThread[t].push_back(RunAll(input));
        });
    }
    // Joining comes before any read of perThread, which has no lock of its own.
    for (auto& th : threads) th.join();

    for (unsigned t = 0; t < threadCount; ++t) {
        ASSERT_EQ(perThread[t].size(), static_cast<size_t>(kRounds));
        for (const Results& r : perThread[t]) EXPECT_TRUE(r == serial) << "thread " << t;
    }
}

}  // namespace
