// The excerpt plan: the frames between a start and an end on the grid of
// the whole sound, the voicing context around them and the samples their
// analysis reads; every refusal by one rule and one field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "morvik_track.h"

namespace {

constexpr int32_t kRate = 8000;
constexpr int64_t kTotal = 80000;  // ten seconds
constexpr int32_t kStep = 80;      // 10 ms

MKT_ExcerptRequest Request(double start, int32_t startUnit = MKT_UNIT_SECONDS) {
    MKT_ExcerptRequest q{};
    q.start = start;
    q.startUnit = startUnit;
    q.endUnit = MKT_UNIT_SECONDS;
    q.refFreq = 440.0;
    q.totalSamples = kTotal;
    q.sampleRate = kRate;
    q.frameStep = kStep;
    q.lowestNote = 36;
    q.levelWindow = 100;
    return q;
}

MKT_ExcerptRequest Span(double start, double end, int32_t startUnit = MKT_UNIT_SECONDS,
                        int32_t endUnit = MKT_UNIT_SECONDS) {
    MKT_ExcerptRequest q = Request(start, startUnit);
    q.end = end;
    q.endUnit = endUnit;
    q.flags = MKT_EXCERPT_END;
    return q;
}

// Accepted excerpts: the first centre the first multiple of the hop at or
// after the start (rounded half up to a sample), every centre before the
// end, and the rows kept those of the whole sound.
TEST(Excerpt, FramesOnTheWholeSoundsGrid) {
    struct Case {
        const char* what;
        MKT_ExcerptRequest q;
        int64_t firstCentre, frameCount, endSample;
    };
    const Case kCases[] = {
        {"the whole sound", Request(0), 0, 1000, kTotal},
        {"from the start to a hop", Span(0, 0.01), 0, 1, 80},
        {"a start the hop does not divide", Span(1.005, 2.5), 8080, 149, 20000},
        {"a start one sample after a centre", Request(81, MKT_UNIT_SAMPLES), 160, 998, kTotal},
        {"a start half a sample in rounds up", Request(10.0625, MKT_UNIT_MILLISECONDS), 160, 998, kTotal},
        {"an end between centres", Span(0, 0.0101), 0, 2, 81},
        {"an end past the sound's", Span(9.5, 1e9), 76000, 50, kTotal},
        {"the last frame alone", Span(79920, 80000, MKT_UNIT_SAMPLES, MKT_UNIT_SAMPLES), 79920, 1, kTotal},
        {"start and end in different units", Span(500, 1500, MKT_UNIT_MILLISECONDS, MKT_UNIT_MILLISECONDS), 4000, 100,
         12000},
        {"samples against time at the rate", Span(8000, 1.5, MKT_UNIT_SAMPLES, MKT_UNIT_SECONDS), 8000, 50, 12000},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        MKT_Excerpt e;
        std::memset(&e, 0x5a, sizeof e);
        ASSERT_EQ(MKT_PlanExcerpt(&k.q, &e), MKT_OK);
        EXPECT_EQ(e.firstCentre, k.firstCentre);
        EXPECT_EQ(e.frameCount, k.frameCount);
        EXPECT_EQ(e.endSample, k.endSample);
        // Without the voicing the frames to analyse are the excerpt's.
        EXPECT_EQ(e.run.firstCentre, k.firstCentre);
        EXPECT_EQ(e.run.frameCount, k.frameCount);
        EXPECT_EQ(e.keepFirst, 0);
        EXPECT_EQ(e.run.frameStep, kStep);
        EXPECT_EQ(e.run.totalSamples, kTotal);
        EXPECT_EQ(e.field, 0);
        // The samples read are those of one chunk over every frame.
        MKT_Chunk all;
        ASSERT_EQ(MKT_PlanChunk(&e.run, 0, e.run.frameCount, &all), MKT_OK);
        EXPECT_EQ(e.readStart, all.bufferStart);
        EXPECT_EQ(e.readEnd, all.bufferEnd);
        EXPECT_LE(e.readStart, e.firstCentre);
        EXPECT_GT(e.readEnd, e.firstCentre + (e.frameCount - 1) * kStep);
    }
}

// The voicing context: as many frames as MKT_GetVoicingContext gives on
// each side, clipped to the whole sound's frames (the file rule and the
// live rule).
TEST(Excerpt, VoicingContextClippedToTheSound) {
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live ? "live" : "file");
        const MKT_VoicingParam v{kRate, kStep, 0.5};
        int32_t before = 0, after = 0;
        ASSERT_EQ((live ? MKT_GetLiveVoicingContext : MKT_GetVoicingContext)(&v, &before, &after), MKT_OK);
        struct Case {
            double start, end;
            int64_t roomBefore, roomAfter;  // frames of the sound before and after the excerpt
        };
        const Case kCases[] = {
            {0.0, 0.5, 0, 950},   // at the sound's start
            {5.0, 5.5, 500, 450}, // inside
            {9.5, 10.0, 950, 0},  // up to the sound's end
            {0.1, 9.95, 10, 5},   // a little room on both sides
            {0.0, 1e9, 0, 0},     // the whole sound
        };
        for (const Case& k : kCases) {
            SCOPED_TRACE(k.start);
            MKT_ExcerptRequest q = Span(k.start, k.end);
            q.flags |= MKT_EXCERPT_VOICING | (live ? MKT_EXCERPT_LIVE : 0);
            MKT_Excerpt e;
            ASSERT_EQ(MKT_PlanExcerpt(&q, &e), MKT_OK);
            const int64_t lead = std::min<int64_t>(k.roomBefore, before), trail = std::min<int64_t>(k.roomAfter, after);
            EXPECT_EQ(e.keepFirst, lead);
            EXPECT_EQ(e.run.firstCentre, e.firstCentre - lead * kStep);
            EXPECT_EQ(e.run.frameCount, e.frameCount + lead + trail);
            EXPECT_LT(e.run.firstCentre + (e.run.frameCount - 1) * kStep, kTotal);
        }
    }
}

// Each refusal names its field and the bounds a client shows.
TEST(Excerpt, Refusals) {
    struct Case {
        const char* what;
        MKT_ExcerptRequest q;
        int32_t code, field;
        double least, most;
    };
    MKT_ExcerptRequest withoutSound = Span(2, 1);
    withoutSound.flags |= MKT_EXCERPT_WITHOUT_SOUND;
    withoutSound.sampleRate = 0;
    withoutSound.totalSamples = 0;
    const Case kCases[] = {
        {"a start of NaN", Request(NAN), MKT_REFUSED_NOT_A_NUMBER, MKT_FIELD_START, 0, 1e9},
        {"a start below 0", Request(-0.5), MKT_REFUSED_TOO_SMALL, MKT_FIELD_START, 0, 1e9},
        {"a huge start", Request(1e300), MKT_REFUSED_TOO_LARGE, MKT_FIELD_START, 0, 1e9},
        {"an infinite start", Request(INFINITY), MKT_REFUSED_TOO_LARGE, MKT_FIELD_START, 0, 1e9},
        {"a start past 1e9 s in ms", Request(1e12 + 1, MKT_UNIT_MILLISECONDS), MKT_REFUSED_TOO_LARGE, MKT_FIELD_START,
         0, 1e12},
        {"a start past 1e9 s in samples", Request(8e12 + 1, MKT_UNIT_SAMPLES), MKT_REFUSED_TOO_LARGE,
         MKT_FIELD_START, 0, 8e12},
        {"a fraction of a sample", Request(1.5, MKT_UNIT_SAMPLES), MKT_REFUSED_NOT_WHOLE, MKT_FIELD_START, 0, 8e12},
        {"an end of -inf", Span(0, -INFINITY), MKT_REFUSED_TOO_SMALL, MKT_FIELD_END, 0, 1e9},
        {"start == end", Span(1, 1), MKT_REFUSED_NOT_AFTER_START, MKT_FIELD_END, 1, 1e9},
        {"an end before the start", Span(1500, 1, MKT_UNIT_MILLISECONDS), MKT_REFUSED_NOT_AFTER_START,
         MKT_FIELD_END, 1.5, 1e9},
        {"an end of 0", Span(0, 0), MKT_REFUSED_NOT_AFTER_START, MKT_FIELD_END, 0, 1e9},
        {"ends that meet at the rate", Span(8000, 1.0, MKT_UNIT_SAMPLES), MKT_REFUSED_NOT_AFTER_START,
         MKT_FIELD_END, 1, 1e9},
        {"an end that rounds onto the start", Span(1, 1.00001), MKT_REFUSED_NOT_AFTER_START, MKT_FIELD_END, 1,
         1e9},
        {"without the sound", withoutSound, MKT_REFUSED_NOT_AFTER_START, MKT_FIELD_END, 2, 1e9},
        {"a start at the sound's end", Request(10), MKT_REFUSED_NOT_BEFORE_END, MKT_FIELD_START, 0, 10},
        {"a start beyond it", Request(100000, MKT_UNIT_SAMPLES), MKT_REFUSED_NOT_BEFORE_END, MKT_FIELD_START, 0,
         80000},
        {"no centre before the end", Request(9.995), MKT_REFUSED_NO_FRAME, MKT_FIELD_END, 10, 10},
        {"no centre between start and end", Span(1.001, 1.005), MKT_REFUSED_NO_FRAME, MKT_FIELD_END, 1.01, 10},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        MKT_Excerpt e;
        std::memset(&e, 0x5a, sizeof e);
        EXPECT_EQ(MKT_PlanExcerpt(&k.q, &e), k.code);
        EXPECT_EQ(e.field, k.field);
        EXPECT_DOUBLE_EQ(e.least, k.least);
        EXPECT_DOUBLE_EQ(e.most, k.most);
        EXPECT_TRUE(e.frameCount == 0 && e.run.frameCount == 0 && e.firstCentre == 0) << "nothing planned";
    }
    // Without a rate, a start in samples and an end in time only compare
    // once the sound is known; an end of 0 is refused at once.
    MKT_ExcerptRequest q = Span(8000, 0.5, MKT_UNIT_SAMPLES);
    q.flags |= MKT_EXCERPT_WITHOUT_SOUND;
    MKT_Excerpt e;
    EXPECT_EQ(MKT_PlanExcerpt(&q, &e), MKT_OK);
    q.flags &= ~MKT_EXCERPT_WITHOUT_SOUND;
    EXPECT_EQ(MKT_PlanExcerpt(&q, &e), MKT_REFUSED_NOT_AFTER_START);
    q = Span(8000, 0, MKT_UNIT_SAMPLES);
    q.flags |= MKT_EXCERPT_WITHOUT_SOUND;
    EXPECT_EQ(MKT_PlanExcerpt(&q, &e), MKT_REFUSED_NOT_AFTER_START);
    // Without the sound a time in samples is bounded at the highest rate.
    q = Request(1e15 + 1, MKT_UNIT_SAMPLES);
    q.flags = MKT_EXCERPT_WITHOUT_SOUND;
    EXPECT_EQ(MKT_PlanExcerpt(&q, &e), MKT_REFUSED_TOO_LARGE);
    EXPECT_EQ(e.most, 1e15);
}

TEST(Excerpt, Misuse) {
    MKT_Excerpt e;
    const MKT_ExcerptRequest good = Request(0);
    EXPECT_EQ(MKT_PlanExcerpt(nullptr, &e), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_PlanExcerpt(&good, nullptr), MKT_ERR_ARGUMENT);
    auto refused = [&](void (*change)(MKT_ExcerptRequest&)) {
        MKT_ExcerptRequest q = good;
        change(q);
        std::memset(&e, 0x5a, sizeof e);
        const bool two = MKT_PlanExcerpt(&q, &e) == MKT_ERR_ARGUMENT;
        unsigned char untouched[sizeof e];
        std::memset(untouched, 0x5a, sizeof untouched);
        return two && std::memcmp(&e, untouched, sizeof e) == 0;
    };
    EXPECT_TRUE(refused([](MKT_ExcerptRequest& q) { q.startUnit = MKT_UNIT_HZ; }));
    EXPECT_TRUE(refused([](MKT_ExcerptRequest& q) { q.flags = MKT_EXCERPT_END, q.endUnit = 99; }));
    EXPECT_TRUE(refused([](MKT_ExcerptRequest& q) { q.flags = 16; }));
    EXPECT_TRUE(refused([](MKT_ExcerptRequest& q) { q.reserved = 1; }));
    EXPECT_TRUE(refused([](MKT_ExcerptRequest& q) { q.sampleRate = 0; }));
    EXPECT_TRUE(refused([](MKT_ExcerptRequest& q) { q.sampleRate = MKT_SAMPLE_RATE_MAX + 1; }));
    EXPECT_TRUE(refused([](MKT_ExcerptRequest& q) { q.frameStep = 0; }));
    EXPECT_TRUE(refused([](MKT_ExcerptRequest& q) { q.totalSamples = 0; }));
    EXPECT_TRUE(refused([](MKT_ExcerptRequest& q) { q.totalSamples = (int64_t{1} << 53) + 1; }));
    EXPECT_TRUE(refused([](MKT_ExcerptRequest& q) { q.refFreq = NAN; }));
    EXPECT_TRUE(refused([](MKT_ExcerptRequest& q) { q.refFreq = INFINITY; }));
    // The longest sound at the highest rate with the longest hop plans.
    MKT_ExcerptRequest q = Request(0);
    q.sampleRate = MKT_SAMPLE_RATE_MAX;
    q.totalSamples = int64_t{1} << 53;
    q.frameStep = INT32_MAX;
    q.flags = MKT_EXCERPT_VOICING;
    ASSERT_EQ(MKT_PlanExcerpt(&q, &e), MKT_OK);
    EXPECT_EQ(e.endSample, int64_t{1} << 53);
    EXPECT_EQ(e.frameCount, ((int64_t{1} << 53) + INT32_MAX - 1) / INT32_MAX);
    // The latest end there is, 1e9 s at 1 MHz.
    q.end = 1e9;
    q.flags |= MKT_EXCERPT_END;
    ASSERT_EQ(MKT_PlanExcerpt(&q, &e), MKT_OK);
    EXPECT_EQ(e.endSample, INT64_C(1000000000000000));

    MKT_RunLimits limits;
    EXPECT_EQ(MKT_GetRunLimits(nullptr), MKT_ERR_ARGUMENT);
    ASSERT_EQ(MKT_GetRunLimits(&limits), MKT_OK);
    EXPECT_EQ(limits.timeMaxSeconds, 1e9);
    EXPECT_EQ(limits.threadsMax, 1024);
    EXPECT_EQ(limits.reserved, 0);
    // The stream takes the largest batch, and not one more.
    EXPECT_EQ(limits.batchFramesMax, 4096);
    EXPECT_GE(limits.blockChannelsMax, 2);
    MKT_StreamParam stream{};
    stream.refFreq = 440.0;
    stream.voicingThreshold = 0.5;
    stream.sampleRate = kRate;
    stream.bitsPerSample = 16;
    stream.channels = 1;
    stream.lowestNote = 36;
    stream.noteCount = 60;
    stream.binsPerNote = 1;
    stream.levelWindow = 100;
    stream.frameStep = kStep;
    stream.batchFrames = limits.batchFramesMax;
    int64_t latency = 0;
    EXPECT_EQ(MKT_GetStreamLatency(&stream, &latency), MKT_OK);
    stream.batchFrames = limits.batchFramesMax + 1;
    EXPECT_EQ(MKT_GetStreamLatency(&stream, &latency), MKT_ERR_ARGUMENT);
    EXPECT_STREQ(MKT_SettingsFieldName(MKT_FIELD_START), "start");
    EXPECT_STREQ(MKT_SettingsFieldName(MKT_FIELD_END), "end");
}

}  // namespace
