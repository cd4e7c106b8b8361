// Every heap request of a voicing call failing in turn: the call returns 1,
// writes no output and leaves no block behind; past the last request it
// succeeds with the outputs of an ordinary call.
#include <gtest/gtest.h>

#include <vector>

#include "alloc_fault.h"
#include "morvik_track.h"

namespace {

// Runs each call once with no fault set to count its heap requests, then repeats it with the fault
// set at each position up to that count, under both values of the hook's second argument. The
// hook's state is shared by the tests, so each one resets it before counting and again at its end.
// It does not see the tests' own vectors: some are built between a reset and the checks without
// changing the counts. Each count is asserted to be above zero, because with zero the failure
// loops would have no request to fail.
TEST(TrackAllocation, EveryFailingRequestOfAVoicingCall) {
    const int32_t frames = 400;
    std::vector<int32_t> pitch(frames), level(frames), harmonic(frames);
    for (int32_t k = 0; k < frames; ++k) {
        pitch[k] = 5700 + (k / 50) * 100;
        // The level changes every 40 frames, starting quiet, so the 400 frames hold five stretches
        // at 30 and five at 20000, and the rules see both kinds of input with changes between
        // them.
        level[k] = (k / 40) % 2 ? 20000 : 30;
        harmonic[k] = level[k] / 2;
    }
    const MKT_VoicingParam vp = {44100, 441, 0.5};
    using Rule = int32_t (*)(const int32_t*, const int32_t*, const int32_t*, int32_t, int32_t, int32_t,
                             const MKT_VoicingParam*, double*, uint8_t*);
    const struct {
        const char* name;
        Rule rule;
    } kRules[] = {{"file rule", MKT_ComputeVoicing}, {"live rule", MKT_ComputeLiveVoicing}};
    for (const auto& r : kRules) {
        SCOPED_TRACE(r.name);
        std::vector<double> expectConf(frames);
        std::vector<uint8_t> expectVoiced(frames);
        mktest::ResetAllocations();
        ASSERT_EQ(r.rule(level.data(), harmonic.data(), pitch.data(), frames, 0, frames, &vp, expectConf.data(),
                         expectVoiced.data()),
                  MKT_OK);
        const int64_t requests = mktest::AllocationRequests();
        ASSERT_GT(requests, 0);
        // The extra turn sets a fault that no request reaches. With 3 requests, positions 1 to 3
        // must fail and 4 must succeed with the expected outputs, which also shows that the
        // earlier failures left nothing that changes a later result.
        for (int64_t failAt = 1; failAt <= requests + 1; ++failAt) {
            for (bool exhausted : {false, true}) {
                // Fresh marks for each run: a value written before the failure shows up as a
                // difference, and comparing whole vectors catches a partial write at any frame.
                std::vector<double> conf(frames, -1.0);
                std::vector<uint8_t> voiced(frames, 7);
                mktest::ResetAllocations(failAt, exhausted);
                const int32_t result = r.rule(level.data(), harmonic.data(), pitch.data(), frames, 0, frames, &vp,
                                              conf.data(), voiced.data());
                EXPECT_EQ(mktest::LiveBlocks(), 0) << "request " << failAt;
                if (failAt <= requests) {
                    EXPECT_EQ(result, MKT_ERR_MEMORY) << "request " << failAt;
                    EXPECT_EQ(conf, std::vector<double>(frames, -1.0)) << "request " << failAt;
                    EXPECT_EQ(voiced, std::vector<uint8_t>(frames, 7)) << "request " << failAt;
                } else {
                    EXPECT_EQ(result, MKT_OK);
                    EXPECT_EQ(conf, expectConf);
                    EXPECT_EQ(voiced, expectVoiced);
                }
            }
        }
    }
    mktest::ResetAllocations();
}

// The melody's pitch takes one working buffer: its failure gives 1 and
// writes nothing.
TEST(TrackAllocation, EveryFailingRequestOfAMelodyCall) {
    const int32_t frames = 60, row = 24;
    std::vector<int32_t> pitch(frames);
    std::vector<uint16_t> rows(static_cast<size_t>(frames) * row, 10);
    for (int32_t k = 0; k < frames; ++k) {
        // Each group of twelve frames has eight at 6900 and four at 5700, while each row peaks in
        // column 21, which is note 69 counted from 48. The four frames at 5700 disagree with their
        // rows, which gives the call something to change.
        pitch[k] = k % 12 < 8 ? 6900 : 5700;
        rows[static_cast<size_t>(k) * row + (69 - 48)] = 1000;
    }
    const MKT_NoteParam np = {8000, 80, 48, row, 1, 0, 0.0};
    std::vector<int32_t> expect(frames);
    mktest::ResetAllocations();
    ASSERT_EQ(MKT_ComputeMelodyPitch(pitch.data(), rows.data(), frames, 0, frames, &np, expect.data()), MKT_OK);
    // Guards the input: if the result equalled the pitch passed in, the run would not show that
    // the call had done any work.
    ASSERT_NE(expect, pitch);
    const int64_t requests = mktest::AllocationRequests();
    ASSERT_GT(requests, 0);
    for (int64_t failAt = 1; failAt <= requests; ++failAt) {
        for (bool exhausted : {false, true}) {
            mktest::ResetAllocations(failAt, exhausted);
            // Built after the fault is set, which works only because the hook leaves this vector
            // out. If it were counted, it could use up the failing position before the call
            // starts.
            std::vector<int32_t> out(frames, 7);
            EXPECT_EQ(MKT_ComputeMelodyPitch(pitch.data(), rows.data(), frames, 0, frames, &np, out.data()),
                      MKT_ERR_MEMORY);
            EXPECT_EQ(out, std::vector<int32_t>(frames, 7));
            EXPECT_EQ(mktest::LiveBlocks(), 0);
        }
    }
    mktest::ResetAllocations();
}

// The note tracker allocates everything when it is created: each failing
// request gives 1, a null tracker and no block left behind; pushing frames
// asks the heap for nothing.
TEST(TrackAllocation, EveryFailingRequestOfANoteTrackerCreation) {
    const MKT_NoteParam param = {44100, 441, 36, 60, 1, 0, 0.0};
    MKT_NoteTracker* tracker = nullptr;
    mktest::ResetAllocations();
    ASSERT_EQ(MKT_CreateNoteTracker(&param, &tracker), MKT_OK);
    const int64_t requests = mktest::AllocationRequests();
    ASSERT_GT(requests, 0);
    std::vector<uint8_t> voiced(300, 1);
    std::vector<int32_t> pitch(300, 6900), level(300, 20000);
    std::vector<MKT_Note> notes(302);
    int32_t written = 0;
    ASSERT_EQ(MKT_PushNoteFrames(tracker, voiced.data(), pitch.data(), level.data(), nullptr, 300, notes.data(), 302,
                                 &written),
              MKT_OK);
    // The 300 voiced frames share one pitch and one level, so they form a single unbroken note and
    // room for 2 is enough here.
    ASSERT_EQ(MKT_FinishNotes(tracker, notes.data(), 2, &written), MKT_OK);
    EXPECT_EQ(written, 1);
    // The count still equals the one taken right after creation, so neither pushing nor finishing
    // made a request.
    EXPECT_EQ(mktest::AllocationRequests(), requests);
    MKT_DestroyNoteTracker(tracker);
    EXPECT_EQ(mktest::LiveBlocks(), 0);
    for (int64_t failAt = 1; failAt <= requests; ++failAt) {
        for (bool exhausted : {false, true}) {
            mktest::ResetAllocations(failAt, exhausted);
            // A non-null address that is only compared, never dereferenced. The null expected
            // below must then come from the failing call and cannot be left over from before.
            tracker = reinterpret_cast<MKT_NoteTracker*>(&written);
            EXPECT_EQ(MKT_CreateNoteTracker(&param, &tracker), MKT_ERR_MEMORY) << "request " << failAt;
            EXPECT_EQ(tracker, nullptr);
            EXPECT_EQ(mktest::LiveBlocks(), 0) << "request " << failAt;
        }
    }
    mktest::ResetAllocations();
}

// A stream allocates everything when it is created: each failing request
// gives 1, a null stream and no block of the companion left behind; feeding
// asks the companion's heap for nothing more (the core calls take and
// release their own working buffers, each call in balance).
TEST(TrackAllocation, EveryFailingRequestOfAStreamCreation) {
    MKT_StreamParam param{};
    param.refFreq = 440.0;
    param.voicingThreshold = 0.5;
    param.sampleRate = 8000;
    param.bitsPerSample = 16;
    param.channels = 1;
    param.lowestNote = 48;
    param.noteCount = 24;
    param.binsPerNote = 1;
    param.levelWindow = 100;
    param.frameStep = 80;
    param.flags = MKT_STREAM_SPECTRUM | MKT_STREAM_VOICING | MKT_STREAM_MELODY;
    MKT_Stream* stream = nullptr;
    mktest::ResetAllocations();
    ASSERT_EQ(MKT_CreateStream(&param, &stream), MKT_OK);
    const int64_t requests = mktest::AllocationRequests();
    ASSERT_GT(requests, 0);
    std::vector<int16_t> block(4000);
    // A sawtooth of 40 samples from -16000 to 15200, which is 200 Hz at 8000 samples a second and
    // stays inside the 16-bit range.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<int16_t>((i % 40) * 800 - 16000);
    std::vector<int32_t> pitch(200);
    MKT_StreamFrames out{};
    out.pitch = pitch.data();
    out.capacity = 200;
    ASSERT_EQ(MKT_FeedStream(stream, block.data(), 4000, &out), MKT_OK);
    // This also requires creation to keep each block it asked for: a temporary buffer freed before
    // it returned would leave fewer live blocks than requests.
    EXPECT_EQ(mktest::LiveBlocks(), requests);  // only the stream's own blocks stay
    ASSERT_EQ(MKT_FinishStream(stream, &out), MKT_OK);
    EXPECT_EQ(out.written, 50 - 0);
    MKT_DestroyStream(stream);
    EXPECT_EQ(mktest::LiveBlocks(), 0);
    for (int64_t failAt = 1; failAt <= requests; ++failAt) {
        for (bool exhausted : {false, true}) {
            mktest::ResetAllocations(failAt, exhausted);
            stream = reinterpret_cast<MKT_Stream*>(&out);
            EXPECT_EQ(MKT_CreateStream(&param, &stream), MKT_ERR_MEMORY) << "request " << failAt;
            EXPECT_EQ(stream, nullptr);
            EXPECT_EQ(mktest::LiveBlocks(), 0) << "request " << failAt;
        }
    }
    mktest::ResetAllocations();
}

}  // namespace
