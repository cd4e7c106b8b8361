// The float conversion at and beyond full scale, and the chunk plan's
// checks and extremes (chunked results against one call are compared by
// the tool's chunk identity test, which plans through this library).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "morvik_track.h"

namespace {

// Checks the library's stateless helpers by their edges: sample conversion, folding many channels
// to one, planning the samples a chunk of frames reads, and choosing the frames per chunk. The
// conversion and folding tests feed small tables and compare exact samples. The chunk tests build
// a valid run with RunOf and change one part of it at a time, so that a refusal has one cause.
// Outputs are often filled with a mark first, which shows both that a successful call wrote them
// and that a refused call did not.
struct FloatCase {
    double value;
    int16_t sample;
};

TEST(ConvertSamples, RoundsHalfUpAndClips) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The expected samples follow floor(value x 32767 + 0.5), then the clip to 16 bits. For -0.5
    // that is floor(-16383.5 + 0.5) = -16383, and for -1.0 it is -32767, so -32768 is reached only
    // by values below -1.0 and by NaN.
    const std::vector<FloatCase> cases = {
        {0.0, 0},          {1.0, 32767},     {-1.0, -32767},       {0.5, 16384},  // 16383.5 up
        {-0.5, -16383},    {2.0, 32767},     {-32767.5 / 32767, -32767},  // exactly half a step: up
        {-1.0000306, -32768}, {-7.5, -32768}, {inf, 32767},         {-inf, -32768},
        {nan, -32768},     {1e300, 32767},   {-1e300, -32768},     {-0.0, 0},
    };
    std::vector<double> in;
    for (const FloatCase& c : cases) in.push_back(c.value);
    std::vector<int16_t> out(in.size(), 99);
    ASSERT_EQ(MKT_ConvertDoubleSamples(in.data(), static_cast<int64_t>(in.size()), out.data()), MKT_OK);
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(out[i], cases[i].sample) << cases[i].value;

    // Floats go through double first: the same values where float holds them.
    std::vector<float> floats;
    for (double v : in) floats.push_back(static_cast<float>(v));
    std::vector<int16_t> fromFloats(in.size(), 99);
    ASSERT_EQ(MKT_ConvertFloatSamples(floats.data(), static_cast<int64_t>(floats.size()), fromFloats.data()), MKT_OK);
    for (size_t i = 0; i < cases.size(); ++i) {
        std::vector<int16_t> one(1);
        // The reference is the float widened back to double, not the table's sample, because float
        // does not hold values such as -1.0000306 exactly and the rounding could land on another
        // side of a half step.
        const double asDouble = static_cast<double>(floats[i]);
        MKT_ConvertDoubleSamples(&asDouble, 1, one.data());
        EXPECT_EQ(fromFloats[i], one[0]) << cases[i].value;
    }
}

// The counted forms: the same samples, and the number of NaN and infinite
// values among them (every kind of NaN, both infinities; the largest
// finite values, denormals and zeros are not counted), at every offset of
// the vector blocks.
TEST(ConvertSamples, CountedFormsCountNaNAndInfinity) {
    const double inf = std::numeric_limits<double>::infinity();
    const double dmax = std::numeric_limits<double>::max();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const float fmax = std::numeric_limits<float>::max();
    const std::vector<double> finite = {0.0, -0.0, 0.5, -1.0, 1e300, -dmax, dmax, tiny, -tiny, 7.0};
    const std::vector<double> nonFinite = {std::nan(""), -std::nan(""), std::nan("0x1"), inf, -inf};
    // Lengths 7, 8 and 9 lie just around a multiple of eight, and 37 is four eights with five left
    // over, so both full groups and remainders are covered.
    for (size_t length : {size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{37}}) {
        for (size_t stride : {size_t{1}, size_t{3}, size_t{5}}) {
            std::vector<double> in(length);
            int64_t expected = 0;
            for (size_t i = 0; i < length; ++i) {
                // The last place of each stride is non-finite. Stride 1 makes each value bad;
                // length 9 with stride 3 has bad values at 2, 5 and 8, so 3 are expected; length 1
                // with stride 3 has none.
                const bool bad = i % stride == stride - 1;
                in[i] = bad ? nonFinite[i % nonFinite.size()] : finite[i % finite.size()];
                expected += bad;
            }
            const int64_t n = static_cast<int64_t>(length);
            std::vector<int16_t> plain(length), counted(length, 99);
            ASSERT_EQ(MKT_ConvertDoubleSamples(in.data(), n, plain.data()), MKT_OK);
            // Starts at a number no count can be, so an expected 0 passes only if the call really
            // wrote it.
            int64_t found = -1;
            ASSERT_EQ(MKT_ConvertDoubleSamplesCounted(in.data(), n, counted.data(), &found), MKT_OK);
            EXPECT_EQ(found, expected) << length << " " << stride;
            EXPECT_EQ(counted, plain);

            std::vector<float> floats(length);
            for (size_t i = 0; i < length; ++i) {
                const double v = in[i];
                // Values such as 1e300 do not fit a float and would turn into infinity, which
                // would be counted although the double was finite. Clamping to the largest float
                // with the sign kept lets both forms share one expected count.
                floats[i] = std::isfinite(v) && std::fabs(v) > fmax ? std::copysign(fmax, v) : static_cast<float>(v);
            }
            ASSERT_EQ(MKT_ConvertFloatSamples(floats.data(), n, plain.data()), MKT_OK);
            found = -1;
            ASSERT_EQ(MKT_ConvertFloatSamplesCounted(floats.data(), n, counted.data(), &found), MKT_OK);
            EXPECT_EQ(found, expected) << length << " " << stride;
            EXPECT_EQ(counted, plain);
            ASSERT_EQ(MKT_ConvertFloatSamplesCounted(floats.data(), n, counted.data(), nullptr), MKT_OK);
        }
    }
    // A refused call must leave the count alone, so it stays 5 through both refusals. An empty
    // input is accepted even with null arrays and does write the count, as 0.
    int64_t untouched = 5;
    int16_t y = 0;
    const float x = 0.5f;
    EXPECT_EQ(MKT_ConvertFloatSamplesCounted(&x, -1, &y, &untouched), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_ConvertDoubleSamplesCounted(nullptr, 1, &y, &untouched), MKT_ERR_ARGUMENT);
    EXPECT_EQ(untouched, 5);
    EXPECT_EQ(MKT_ConvertDoubleSamplesCounted(nullptr, 0, nullptr, &untouched), MKT_OK);
    EXPECT_EQ(untouched, 0);
}

TEST(ConvertSamples, Checks) {
    double x = 0.5;
    int16_t y = 7;
    EXPECT_EQ(MKT_ConvertDoubleSamples(nullptr, 0, nullptr), MKT_OK);
    EXPECT_EQ(MKT_ConvertFloatSamples(nullptr, 0, nullptr), MKT_OK);
    EXPECT_EQ(MKT_ConvertDoubleSamples(&x, -1, &y), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_ConvertDoubleSamples(nullptr, 1, &y), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_ConvertDoubleSamples(&x, 1, nullptr), MKT_ERR_ARGUMENT);
    EXPECT_EQ(y, 7);
}

// A valid run to vary. The frame count comes first in the arguments and the step second, the
// reverse of the assignments below; fields not set here, such as firstCentre, stay 0.
MKT_ChunkParam RunOf(int64_t frames, int64_t step, int64_t total) {
    MKT_ChunkParam p{};
    p.frameStep = step;
    p.frameCount = frames;
    p.totalSamples = total;
    p.refFreq = 440.0;
    p.sampleRate = 44100;
    p.lowestNote = 36;
    p.levelWindow = 100;
    return p;
}

// More than two channels to one: the average truncates toward zero (not
// down), 8-bit samples are widened before it, picks keep their format.
TEST(FoldChannels, MixAndPicks) {
    struct Case {
        const char* what;
        std::vector<int16_t> in;  // one frame of channels
        int16_t mix, left, right;
    };
    // The rows separate truncation from rounding down: -7 / 3 is -2 where rounding down would give
    // -3, and 100 - 200 + 50 = -50 over 3 is -16. The 64 channels at 32767 sum to 2097088, so the
    // sum needs more than 16 bits.
    const Case kCases[] = {
        {"a negative sum truncates toward zero", {-1, -1, 0}, 0, -1, -1},
        {"a positive one too", {1, 1, 0}, 0, 1, 1},
        {"-7 over 3", {-3, -2, -2}, -2, -3, -2},
        {"full scale down", {-32768, -32768, -32768, -32768}, -32768, -32768, -32768},
        {"full scale up over many channels", std::vector<int16_t>(64, 32767), 32767, 32767, 32767},
        {"left and right differ", {100, -200, 50}, -16, 100, -200},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        const int32_t channels = static_cast<int32_t>(k.in.size());
        std::vector<uint8_t> bytes;  // little-endian, as the core reads them
        for (const int16_t v : k.in) {
            const uint16_t u = static_cast<uint16_t>(v);
            bytes.push_back(static_cast<uint8_t>(u & 0xff));
            bytes.push_back(static_cast<uint8_t>(u >> 8));
        }
        // Mode 0 is the mix, 2 takes the first channel and 3 the second. Mode 1 is missing because
        // this call refuses it, as the checks below show.
        for (const auto& [mode, want] : {std::pair{0, k.mix}, std::pair{2, k.left}, std::pair{3, k.right}}) {
            uint8_t out[2] = {0x5a, 0x5a};
            ASSERT_EQ(MKT_FoldChannels(bytes.data(), 16, 1, channels, mode, out), MKT_OK);
            EXPECT_EQ(static_cast<int16_t>(out[0] | (out[1] << 8)), want) << "mode " << mode;
        }
    }
    // 8-bit: the mix of (x - 128) x 256 is 16-bit, the picks stay 8-bit.
    const uint8_t eight[] = {0, 0, 0, 255, 255, 255, 128, 129, 0};
    // The nine bytes are three frames of three channels. The mix needs two bytes per frame, the
    // pick further down only one. The middle frame gives (255 - 128) x 256 = 32512 in each
    // channel, so its average is the same.
    uint8_t mixed[6];
    ASSERT_EQ(MKT_FoldChannels(eight, 8, 3, 3, 0, mixed), MKT_OK);
    EXPECT_EQ(static_cast<int16_t>(mixed[0] | (mixed[1] << 8)), -32768);
    EXPECT_EQ(static_cast<int16_t>(mixed[2] | (mixed[3] << 8)), 32512);
    EXPECT_EQ(static_cast<int16_t>(mixed[4] | (mixed[5] << 8)), (256 - 32768) / 3);  // toward zero: -10837
    uint8_t picked[3];
    ASSERT_EQ(MKT_FoldChannels(eight, 8, 3, 3, 3, picked), MKT_OK);
    EXPECT_EQ(std::vector<uint8_t>(picked, picked + 3), (std::vector<uint8_t>{0, 255, 129}));
}

TEST(FoldChannels, Checks) {
    const int16_t in[3] = {1, 2, 3};
    int16_t out[1];
    EXPECT_EQ(MKT_FoldChannels(in, 16, 1, 3, 1, out), MKT_ERR_ARGUMENT);  // side
    EXPECT_EQ(MKT_FoldChannels(in, 16, 1, 3, 4, out), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_FoldChannels(in, 16, 1, 3, -1, out), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_FoldChannels(in, 24, 1, 3, 0, out), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_FoldChannels(in, 16, 1, 2, 0, out), MKT_ERR_ARGUMENT);   // two channels are the core's
    EXPECT_EQ(MKT_FoldChannels(in, 16, -1, 3, 0, out), MKT_ERR_ARGUMENT);
    // The byte size, frames x 3 channels x 2 bytes, does not fit in 64 bits. The refusal has to
    // come from the arguments alone, since the input array holds just three samples.
    EXPECT_EQ(MKT_FoldChannels(in, 16, INT64_MAX / 2, 3, 0, out), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_FoldChannels(nullptr, 16, 1, 3, 0, out), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_FoldChannels(in, 16, 1, 3, 0, nullptr), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_FoldChannels(nullptr, 16, 0, 3, 0, nullptr), MKT_OK);
}

TEST(PlanChunk, BuffersAreAlignedAndReachTheMargin) {
    const MKT_ChunkParam p = RunOf(100000, 441, 441 * 100000);
    int64_t margin = 0;
    ASSERT_EQ(MKT_GetChunkMargin(&p, &margin), MKT_OK);
    // At least 23.76 periods of the semitone below C2, at most a few more.
    EXPECT_GT(margin, static_cast<int64_t>(23.76 * 44100 / 61.7));
    EXPECT_LT(margin, static_cast<int64_t>(30 * 44100 / 61.7));
    // Frames 0 and 3, centred on samples 0 and 1323, are closer to the start than the margin, so
    // their buffers begin at 0. Frame 5000 has room on both sides, and the ten frames from 99990
    // are the run's last, so their buffer stops at the end of the sound.
    for (int64_t first : {int64_t{0}, int64_t{3}, int64_t{200}, int64_t{5000}, int64_t{99990}}) {
        MKT_Chunk c{};
        ASSERT_EQ(MKT_PlanChunk(&p, first, 10, &c), MKT_OK);
        const int64_t firstCentre = first * 441, lastCentre = (first + 9) * 441;
        EXPECT_EQ(c.bufferStart % 128, 0);
        EXPECT_EQ(c.centreInBuffer, firstCentre - c.bufferStart);
        // Aligning moves the start down, never up, so it may lie up to 127 samples earlier than
        // the margin asks. Moving it up would cut into the samples the first frame needs.
        EXPECT_TRUE(c.bufferStart == 0 || (c.bufferStart <= firstCentre - margin &&
                                           c.bufferStart > firstCentre - margin - 128));
        // The end is exclusive, which is why one is added to the last sample the margin reaches.
        EXPECT_TRUE(c.bufferEnd == p.totalSamples || c.bufferEnd == lastCentre + margin + 1);
    }
}

TEST(PlanChunk, SettingsNoCallTakesGiveTheWholeSound) {
    MKT_ChunkParam p = RunOf(10, 100, 1000);
    p.lowestNote = INT32_MIN;  // a lowest frequency of 0 Hz: an unbounded reach
    int64_t margin = 0;
    ASSERT_EQ(MKT_GetChunkMargin(&p, &margin), MKT_OK);
    EXPECT_GE(margin, INT64_C(4000000000000000000));
    MKT_Chunk c{};
    ASSERT_EQ(MKT_PlanChunk(&p, 5, 5, &c), MKT_OK);
    EXPECT_EQ(c.bufferStart, 0);
    EXPECT_EQ(c.bufferEnd, 1000);
    // The largest run the checks let through: no sum overflows.
    p = RunOf(INT64_C(1) << 30, INT64_C(1) << 31 >> 1, INT64_C(1) << 62);
    // The step above is 2^30, so the last centre is close to 2^61 + 2^60, about 3.5e18. With a
    // margin of 4e18 the sum is about 7.5e18, still under the 64-bit limit of about 9.2e18.
    p.firstCentre = INT64_C(1) << 61;
    p.lowestNote = INT32_MIN;
    ASSERT_EQ(MKT_PlanChunk(&p, (INT64_C(1) << 30) - 1, 1, &c), MKT_OK);
    EXPECT_EQ(c.bufferEnd, p.totalSamples);
}

TEST(PlanChunk, Checks) {
    const MKT_ChunkParam good = RunOf(10, 100, 1000);
    MKT_Chunk c{7, 7, 7};
    int64_t margin = 0;
    // Holds the margin call to the same refusals as the plan: each bad run is checked against
    // both.
    auto bad = [&](MKT_ChunkParam p) {
        EXPECT_EQ(MKT_GetChunkMargin(&p, &margin), MKT_ERR_ARGUMENT);
        return MKT_PlanChunk(&p, 0, 1, &c);
    };
    MKT_ChunkParam p = good;
    p.frameStep = 0;
    EXPECT_EQ(bad(p), MKT_ERR_ARGUMENT);
    p = good;
    p.frameStep = INT64_C(1) << 31;
    EXPECT_EQ(bad(p), MKT_ERR_ARGUMENT);
    p = good;
    p.frameCount = 0;
    EXPECT_EQ(bad(p), MKT_ERR_ARGUMENT);
    p = good;
    // One frame more than fits: frames x the step of 100 would then exceed 2^61.
    p.frameCount = (INT64_C(1) << 61) / 100 + 1;
    EXPECT_EQ(bad(p), MKT_ERR_ARGUMENT);
    p = good;
    p.firstCentre = -1;
    EXPECT_EQ(bad(p), MKT_ERR_ARGUMENT);
    p = good;
    p.totalSamples = 0;
    EXPECT_EQ(bad(p), MKT_ERR_ARGUMENT);
    p = good;
    p.sampleRate = 0;
    EXPECT_EQ(bad(p), MKT_ERR_ARGUMENT);
    for (double ref : {0.0, -440.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        p = good;
        p.refFreq = ref;
        EXPECT_EQ(bad(p), MKT_ERR_ARGUMENT);
    }
    EXPECT_EQ(MKT_PlanChunk(nullptr, 0, 1, &c), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_PlanChunk(&good, 0, 1, nullptr), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_PlanChunk(&good, -1, 1, &c), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_PlanChunk(&good, 0, 0, &c), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_PlanChunk(&good, 5, 6, &c), MKT_ERR_ARGUMENT);
    // Adding the chunk's one frame to this first index would overflow, so a bounds check has to
    // avoid that sum.
    EXPECT_EQ(MKT_PlanChunk(&good, INT64_MAX, 1, &c), MKT_ERR_ARGUMENT);
    // Frames centred on or past the sound's last sample (the run allows
    // them): refused, rather than a buffer that ends before it starts.
    MKT_ChunkParam past = RunOf(30, 100, 1000);
    EXPECT_EQ(MKT_PlanChunk(&past, 25, 5, &c), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_PlanChunk(&past, 5, 6, &c), MKT_ERR_ARGUMENT);  // the last one on sample 1000
    // One more sample makes 1000 the last valid position, so frame 10 is now centred inside the
    // sound and the chunk refused just above is accepted.
    past.totalSamples = 1001;
    // A separate result, because c must keep its marks of 7 until the check that no refusal wrote
    // to it.
    MKT_Chunk inside{};
    ASSERT_EQ(MKT_PlanChunk(&past, 5, 6, &inside), MKT_OK);
    EXPECT_LE(inside.bufferStart, 500);
    EXPECT_EQ(inside.bufferEnd, 1001);
    EXPECT_EQ(MKT_GetChunkMargin(&good, nullptr), MKT_ERR_ARGUMENT);
    EXPECT_EQ(c.bufferStart, 7);  // nothing written on a failure
    EXPECT_EQ(MKT_PlanChunk(&good, 5, 5, &c), MKT_OK);
}

// The frames per chunk both clients use: two seconds, five on a long run
// while the rows stay small, bounded by the spectrum a core call holds and
// by the run; a caller's own count bounded the same way.
TEST(ChooseChunkFrames, TheSharedRule) {
    struct Row {
        int64_t frames;
        int32_t row, workers;
        int64_t requested, chunk;
        const char* why;
    };
    // Five seconds are 500 frames and two are 200. With 100 workers, eight chunks of 500 each
    // would need 400000 frames, more than the 100000 there are, so 200 is used. For rows of 2560
    // values, 2^19 / 2560 = 204.8 cuts the 500 to 204.
    const Row kRows[] = {
        {100000, 60, 1, 0, 500, "five seconds at 441 samples: the run gives one worker eight chunks"},
        {100000, 60, 100, 0, 200, "two seconds: a hundred workers would get fewer than eight"},
        {1500, 60, 1, 0, 200, "two seconds on a short run"},
        {150, 60, 1, 0, 150, "never more than the run"},
        {100000, 2560, 1, 0, 204, "five seconds of 2560-value rows pass 2^19 values: up to 204"},
        {100000, 2560, 100, 0, 200, "two seconds still (under 2^22 values)"},
        {100000, 60, 1, 7, 7, "the caller's count"},
        {100000, 2560, 1, INT64_C(1) << 40, 100000, "the caller's count, bounded by the run"},
    };
    for (const Row& r : kRows) {
        const MKT_ChunkParam p = RunOf(r.frames, 441, 441 * r.frames);
        int64_t chunk = -1;
        ASSERT_EQ(MKT_ChooseChunkFrames(&p, r.row, r.workers, r.requested, &chunk), MKT_OK) << r.why;
        EXPECT_EQ(chunk, r.chunk) << r.why;
    }
    // One core call's spectrum: at most INT32_MAX values.
    MKT_ChunkParam longRun = RunOf(INT64_C(1) << 30, 1, INT64_C(1) << 30);
    int64_t chunk = -1;
    // The caller's 2^40 and the run's 2^30 frames are both above the limit, so the limit decides:
    // 2147483647 / 2560 gives 838860 frames.
    ASSERT_EQ(MKT_ChooseChunkFrames(&longRun, 2560, 1, INT64_C(1) << 40, &chunk), MKT_OK);
    EXPECT_EQ(chunk, INT32_MAX / 2560);
    const MKT_ChunkParam good = RunOf(10, 100, 1000);
    MKT_ChunkParam bad = good;
    bad.frameStep = 0;
    // Reset after the successful call above, so that the last check covers all the refusals below
    // at once.
    chunk = -1;
    EXPECT_EQ(MKT_ChooseChunkFrames(&bad, 60, 1, 0, &chunk), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_ChooseChunkFrames(&good, 0, 1, 0, &chunk), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_ChooseChunkFrames(&good, 60, 0, 0, &chunk), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_ChooseChunkFrames(&good, 60, 1, -1, &chunk), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_ChooseChunkFrames(nullptr, 60, 1, 0, &chunk), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_ChooseChunkFrames(&good, 60, 1, 0, nullptr), MKT_ERR_ARGUMENT);
    EXPECT_EQ(chunk, -1);
}

}  // namespace
