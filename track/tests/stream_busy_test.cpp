// One call at a time on a stream: a feed, flush, finish or capacity query made
// while a feed runs on the same stream returns MKT_ERR_BUSY and changes
// nothing. The second call is made from inside the first, deterministically:
// the test allocator's hook runs it at each heap request of the core calls
// the feed makes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "alloc_fault.h"
#include "morvik_track.h"

namespace {

MKT_StreamParam SmallStream() {
    MKT_StreamParam p{};
    p.refFreq = 440.0;
    p.voicingThreshold = 0.5;
    p.sampleRate = 8000;
    p.bitsPerSample = 16;
    p.channels = 1;
    p.lowestNote = 48;
    p.noteCount = 24;
    p.binsPerNote = 1;
    p.levelWindow = 100;
    p.frameStep = 80;
    p.flags = MKT_STREAM_SPECTRUM | MKT_STREAM_VOICING;
    return p;
}

struct Intruder {
    MKT_Stream* stream;
    const int16_t* samples;
    int calls;
    std::vector<int32_t> results;
    std::vector<int32_t> pitch;
    MKT_StreamFrames out;
};

// The calls a second thread could make while the feed runs.
void Intrude(void* context) {
    Intruder& in = *static_cast<Intruder*>(context);
    ++in.calls;
    in.out.written = -1;
    in.results.push_back(MKT_FeedStream(in.stream, in.samples, 100, &in.out));
    in.results.push_back(MKT_FlushStream(in.stream, &in.out));
    in.results.push_back(MKT_FinishStream(in.stream, &in.out));
    int64_t frames = -1;
    in.results.push_back(MKT_GetStreamCapacity(in.stream, 100, &frames));
    if (frames != -1 || in.out.written != -1) in.results.push_back(-1);  // something was written
}

std::vector<int32_t> FeedAndFinish(MKT_Stream* stream, const std::vector<int16_t>& sound, Intruder* intruder) {
    std::vector<int32_t> pitch(400, -1);
    MKT_StreamFrames out{};
    out.pitch = pitch.data();
    out.capacity = 400;
    if (intruder != nullptr) mktest::SetRequestHook(Intrude, intruder);
    const int32_t fed = MKT_FeedStream(stream, sound.data(), static_cast<int64_t>(sound.size()), &out);
    mktest::SetRequestHook(nullptr, nullptr);
    EXPECT_EQ(fed, MKT_OK);
    const int32_t firstWritten = out.written;
    MKT_StreamFrames rest = out;
    rest.pitch = pitch.data() + firstWritten;
    rest.capacity = 400 - firstWritten;
    EXPECT_EQ(MKT_FinishStream(stream, &rest), MKT_OK);  // the flag is free again after the feed
    pitch.resize(static_cast<size_t>(firstWritten + rest.written));
    return pitch;
}

TEST(StreamBusy, ACallDuringAFeedIsRefusedAndChangesNothing) {
    std::vector<int16_t> sound(24000);
    for (size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<int16_t>((i % 36) * 900 - 16000);
    const MKT_StreamParam param = SmallStream();

    MKT_Stream* alone = nullptr;
    ASSERT_EQ(MKT_CreateStream(&param, &alone), MKT_OK);
    const std::vector<int32_t> expected = FeedAndFinish(alone, sound, nullptr);
    MKT_DestroyStream(alone);
    ASSERT_EQ(expected.size(), 300u);

    MKT_Stream* stream = nullptr;
    ASSERT_EQ(MKT_CreateStream(&param, &stream), MKT_OK);
    Intruder intruder{stream, sound.data(), 0, {}, std::vector<int32_t>(400), MKT_StreamFrames{}};
    intruder.out.pitch = intruder.pitch.data();
    intruder.out.capacity = 400;
    const std::vector<int32_t> got = FeedAndFinish(stream, sound, &intruder);
    MKT_DestroyStream(stream);
    ASSERT_GT(intruder.calls, 0) << "the feed made no heap request: the hook never ran";
    EXPECT_EQ(intruder.results, std::vector<int32_t>(4 * static_cast<size_t>(intruder.calls), MKT_ERR_BUSY));
    EXPECT_EQ(got, expected);
}

}  // namespace
