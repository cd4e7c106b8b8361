// The voicing stream against one pass of the companion's rule over the
// whole run: chunks of any size, decided on the calling thread or on
// workers (finishing in any order), come out in frame order with the same
// decisions; an excerpt hands on only its own frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "morvik_track.h"
#include "run/analysis_settings.h"
#include "run/thread_pool.h"
#include "run/voicing_stream.h"

namespace morvik_cli {
namespace {

constexpr int32_t kRate = 8000;
constexpr int64_t kHop = 80;  // 10 ms

// Per-frame outputs with voiced stretches (steady pitch, strong harmonic),
// noise and silence, so that both decisions and the smoothing occur.
struct Track {
    std::vector<int32_t> pitch, level, harmonic;
};

// The track runs in stretches of 137 frames, in a cycle of four: voiced, loud noise, voiced, near
// silence. Numbers are taken straight from the generator with %, since mt19937 gives the same
// sequence on every platform while the standard distributions need not. The order of the draws is
// part of the data: an added or moved draw changes every later value for the same seed.
Track MakeTrack(int64_t frames, uint32_t seed) {
    std::mt19937 rnd(seed);
    Track t;
    int32_t cent = 5700;
    for (int64_t i = 0; i < frames; ++i) {
        const int64_t part = (i / 137) % 4;
        // A new base pitch is drawn at the start of each stretch, frame 0 included, so the initial
        // value of cent is never used. Voiced frames then stay within 8 cents above it.
        if (i % 137 == 0) cent = 4500 + static_cast<int32_t>(rnd() % 2400);
        const bool voiced = part == 0 || part == 2;
        t.pitch.push_back(voiced ? cent + static_cast<int32_t>(rnd() % 9) : static_cast<int32_t>(rnd() % 9000));
        const int32_t level = part == 3 ? static_cast<int32_t>(rnd() % 40) : 8000 + static_cast<int32_t>(rnd() % 16000);
        t.level.push_back(level);
        // The harmonic is about 60 percent of the level in voiced frames; dividing first rounds
        // down, so 8009 gives 4800. Elsewhere it is random and below 500.
        t.harmonic.push_back(voiced ? level / 10 * 6 : static_cast<int32_t>(rnd() % 500));
    }
    return t;
}

// Chunks of about chunkFrames, no two neighbours alike in size, so that
// boundaries fall anywhere.
int64_t NextCount(int64_t chunkFrames, int64_t index, int64_t remaining) {
    // The size goes down by 0, 1 and 2 in turn: 7 gives 7, 6, 5, 7 and so on, while 1 stays 1
    // because of the lower bound. remaining must be at least 1, or the caller's loop would not
    // advance.
    return std::min(remaining, std::max<int64_t>(1, chunkFrames - index % 3));
}

// Copies frames first to first + count - 1, which must lie inside the track. Spectrum rows are
// left empty; a test that needs them adds them itself.
ChunkResult ChunkOf(const Track& t, int64_t first, int64_t count) {
    ChunkResult c;
    c.firstFrame = first;
    c.frameCount = count;
    c.pitch.assign(t.pitch.begin() + first, t.pitch.begin() + first + count);
    c.level.assign(t.level.begin() + first, t.level.begin() + first + count);
    c.harmonic.assign(t.harmonic.begin() + first, t.harmonic.begin() + first + count);
    return c;
}

// The plan of frames [firstFrame, firstFrame + frames) of a sound of
// totalFrames hops, with the excerpt request the stream widens.
FilePlan PlanOf(int64_t firstFrame, int64_t frames, int64_t totalFrames) {
    FilePlan plan{};
    // The run and the excerpt request describe the same range, both in samples, and must agree.
    // Frame 1500 with 333 frames gives a first centre and start of 120000 and an end of 146640.
    plan.run = FrameRun{firstFrame * kHop, kHop, frames, totalFrames * kHop};
    MKT_ExcerptRequest& x = plan.excerpt;
    x.start = static_cast<double>(firstFrame * kHop);
    x.end = static_cast<double>((firstFrame + frames) * kHop);
    x.refFreq = 440.0;
    x.totalSamples = totalFrames * kHop;
    x.sampleRate = kRate;
    x.frameStep = static_cast<int32_t>(kHop);
    x.lowestNote = 36;
    x.startUnit = x.endUnit = MKT_UNIT_SAMPLES;
    x.flags = MKT_EXCERPT_END;
    return plan;
}

// The reference is one call of the rule over all frames, for the file rule and the live rule. The
// stream must give exactly the same numbers for every mix of worker count and chunk size, from one
// frame at a time to the whole run in one chunk.
TEST(VoicingStream, ChunksDecidedOnWorkersEqualOnePass) {
    const int64_t frames = 3000;
    const Track track = MakeTrack(frames, 7);
    for (const bool live : {false, true}) {
        const MKT_VoicingParam param{kRate, static_cast<int32_t>(kHop), 0.5};
        std::vector<double> confidence(frames);
        std::vector<uint8_t> voiced(frames);
        const auto rule = live ? MKT_ComputeLiveVoicing : MKT_ComputeVoicing;
        ASSERT_EQ(rule(track.level.data(), track.harmonic.data(), track.pitch.data(), static_cast<int32_t>(frames), 0,
                       static_cast<int32_t>(frames), &param, confidence.data(), voiced.data()),
                  MKT_OK);
        // Both decisions must occur in the reference; if all frames were alike, the comparison
        // below could pass without testing anything.
        ASSERT_NE(std::count(voiced.begin(), voiced.end(), 1), 0);
        ASSERT_NE(std::count(voiced.begin(), voiced.end(), 0), 0);
        for (const unsigned workers : {0u, 1u, 4u, 15u}) {
            for (const int64_t chunkFrames : {int64_t{1}, int64_t{7}, int64_t{300}, int64_t{5000}}) {
                // With 0 workers the stream gets a null pool and decides on the calling thread;
                // the pool is still built, with one thread, only so that the code has one shape.
                ThreadPool pool(workers ? workers : 1);
                std::vector<double> gotConfidence;
                std::vector<uint8_t> gotVoiced;
                int64_t next = 0;
                std::string error;
                // Declared after the pool and the vectors its consumer writes to, so that it is
                // destroyed before them.
                VoicingStream stream;
                ASSERT_TRUE(stream.Start(
                    kRate, kHop, 0.5,
                    [&](const ChunkResult& c, std::string&) {
                        // Each chunk must begin where the last one ended, which catches a gap, a
                        // repeat or a swap even where the decisions happen to be equal.
                        EXPECT_EQ(c.firstFrame, next);
                        next += c.frameCount;
                        gotConfidence.insert(gotConfidence.end(), c.confidence.begin(), c.confidence.end());
                        gotVoiced.insert(gotVoiced.end(), c.voiced.begin(), c.voiced.end());
                        return true;
                    },
                    error, live, workers ? &pool : nullptr));
                // The run already covers the whole sound, so there is no context to add and the
                // frame count must stay the same.
                const FilePlan wide = stream.WithContext(PlanOf(0, frames, frames));
                ASSERT_EQ(wide.run.frameCount, frames);
                for (int64_t first = 0, count = 0, index = 0; first < frames; first += count, ++index) {
                    count = NextCount(chunkFrames, index, frames - first);
                    ChunkResult c = ChunkOf(track, first, count);
                    ASSERT_TRUE(stream.Add(c, error));
                }
                // The totals hold only after Finish: frames that Add has not yet handed on come
                // out here.
                ASSERT_TRUE(stream.Finish(error));
                const std::string what = std::string(live ? "live" : "file") + " rule, " +
                                         std::to_string(workers) + " workers, chunks of " +
                                         std::to_string(chunkFrames);
                EXPECT_EQ(next, frames) << what;
                // Doubles are compared without a tolerance. EXPECT_TRUE on the comparison keeps a
                // failure from printing thousands of values.
                EXPECT_TRUE(gotConfidence == confidence) << what;
                EXPECT_TRUE(gotVoiced == voiced) << what;
            }
        }
    }
}

// The melody's pitch of chunks, beside the decisions: a pitch held 200 ms
// that drops an octave for 50 ms, again and again, over rows in which the
// held pitch's bin stays ten times the lower one's, so that the rule moves
// every drop back up. Long enough for several calls of the voicing rule
// (chunks of 2500 frames: one alone), with the rows handed on or dropped.
TEST(VoicingStream, MelodyPitchOfChunksEqualsOnePass) {
    const int64_t frames = 5000;
    const int32_t lowest = 36, notes = 60;
    // Level and harmonic come from the random track; only the pitch is replaced below.
    Track track = MakeTrack(frames, 11);
    std::vector<uint16_t> rows(static_cast<size_t>(frames * notes), 0);
    for (int64_t i = 0; i < frames; ++i) {
        track.pitch[i] = i % 25 < 20 ? 6900 + static_cast<int32_t>(i % 7) : 5700;
        // With one bin per note, a note's column is its distance from the lowest one: 69 is column
        // 33 and 57 is column 21. The small change in the weaker bin makes neighbouring rows
        // differ, so rows shifted by a frame would be noticed.
        rows[i * notes + (69 - lowest)] = 1000;
        rows[i * notes + (57 - lowest)] = static_cast<uint16_t>(100 + i % 3);
    }
    const MKT_NoteParam grid{kRate, static_cast<int32_t>(kHop), lowest, notes, 1, 0, 0.0};
    std::vector<int32_t> melody(frames);
    ASSERT_EQ(MKT_ComputeMelodyPitch(track.pitch.data(), rows.data(), static_cast<int32_t>(frames), 0,
                                     static_cast<int32_t>(frames), &grid, melody.data()),
              MKT_OK);
    // Makes sure the rule moved something; otherwise handing on the raw pitch would pass too.
    ASSERT_NE(melody, track.pitch);
    // The voicing reads the melody's pitch.
    const MKT_VoicingParam param{kRate, static_cast<int32_t>(kHop), 0.5};
    std::vector<double> confidence(frames);
    // Voicing is computed from the melody's pitch and not from the track's, so the stream has to
    // correct the pitch before it decides. Only the confidence is asked for here.
    ASSERT_EQ(MKT_ComputeVoicing(track.level.data(), track.harmonic.data(), melody.data(), static_cast<int32_t>(frames),
                                 0, static_cast<int32_t>(frames), &param, confidence.data(), nullptr),
              MKT_OK);
    for (const unsigned workers : {0u, 4u}) {
        // The largest size cuts the 5000 frames into 2500, 2499 and 1, so a last chunk of a single
        // frame is covered too.
        for (const int64_t chunkFrames : {int64_t{1}, int64_t{7}, int64_t{300}, int64_t{2500}}) {
            const bool keepRows = chunkFrames == 7;
            ThreadPool pool(workers ? workers : 1);
            std::vector<int32_t> got, core;
            std::vector<uint16_t> gotRows;
            std::vector<double> gotConfidence;
            std::string error;
            VoicingStream stream;
            // Passing the grid turns on the melody's pitch. The consumer then finds the corrected
            // pitch in pitch and the pitch that was added in corePitch.
            ASSERT_TRUE(stream.Start(
                kRate, kHop, 0.5,
                [&](const ChunkResult& c, std::string&) {
                    got.insert(got.end(), c.pitch.begin(), c.pitch.end());
                    core.insert(core.end(), c.corePitch.begin(), c.corePitch.end());
                    gotRows.insert(gotRows.end(), c.spectrum.begin(), c.spectrum.end());
                    gotConfidence.insert(gotConfidence.end(), c.confidence.begin(), c.confidence.end());
                    return true;
                },
                error, false, workers ? &pool : nullptr, &grid, keepRows));
            // The returned plan is dropped because the whole run cannot be widened. As in the
            // other tests, the call comes after Start and before the first Add.
            stream.WithContext(PlanOf(0, frames, frames));
            for (int64_t first = 0, count = 0, index = 0; first < frames; first += count, ++index) {
                count = NextCount(chunkFrames, index, frames - first);
                ChunkResult c = ChunkOf(track, first, count);
                // A row has one value per note, so frames turn into offsets by a factor of notes:
                // the chunk of 6 frames from frame 7 takes values 420 up to 780.
                c.spectrum.assign(rows.begin() + first * notes, rows.begin() + (first + count) * notes);
                ASSERT_TRUE(stream.Add(c, error));
            }
            ASSERT_TRUE(stream.Finish(error));
            const std::string what = std::to_string(workers) + " workers, chunks of " + std::to_string(chunkFrames);
            EXPECT_TRUE(got == melody) << what;
            EXPECT_TRUE(core == track.pitch) << what;
            EXPECT_TRUE(gotConfidence == confidence) << what;
            // The rows are handed on only where they were wanted.
            EXPECT_TRUE(keepRows ? gotRows == rows : gotRows.empty()) << what;
        }
    }
}

// An excerpt must get the decisions its frames have in the whole run, so the stream asks for extra
// frames around it, uses them and does not hand them on. The three positions are the start of the
// sound, the middle, and near the end, where only 100 frames remain.
TEST(VoicingStream, AnExcerptOnWorkersGetsTheWholeRunsDecisions) {
    const int64_t frames = 4000;
    const Track track = MakeTrack(frames, 11);
    const MKT_VoicingParam param{kRate, static_cast<int32_t>(kHop), 0.5};
    std::vector<double> confidence(frames);
    std::vector<uint8_t> voiced(frames);
    ASSERT_EQ(MKT_ComputeVoicing(track.level.data(), track.harmonic.data(), track.pitch.data(),
                                 static_cast<int32_t>(frames), 0, static_cast<int32_t>(frames), &param,
                                 confidence.data(), voiced.data()),
              MKT_OK);
    ThreadPool pool(8);
    for (const int64_t excerptFirst : {int64_t{0}, int64_t{1500}, int64_t{3900}}) {
        const int64_t excerptFrames = std::min<int64_t>(frames - excerptFirst, 333);
        std::vector<double> got;
        std::vector<uint8_t> gotVoiced;
        std::string error;
        VoicingStream stream;
        ASSERT_TRUE(stream.Start(
            kRate, kHop, 0.5,
            [&](const ChunkResult& c, std::string&) {
                // Frames handed on are counted from the start of the excerpt, not from the start
                // of the widened run.
                EXPECT_EQ(c.firstFrame, static_cast<int64_t>(got.size()));
                got.insert(got.end(), c.confidence.begin(), c.confidence.end());
                gotVoiced.insert(gotVoiced.end(), c.voiced.begin(), c.voiced.end());
                return true;
            },
            error, false, &pool));
        const FilePlan wide = stream.WithContext(PlanOf(excerptFirst, excerptFrames, frames));
        // The plan gives the first centre in samples; dividing by the hop turns it back into a
        // frame of the track.
        const int64_t wideFirst = wide.run.firstCentre / kHop;
        if (excerptFirst == 1500) ASSERT_GT(wide.run.frameCount, excerptFrames + 200);  // context on both sides
        for (int64_t first = 0, count = 0, index = 0; first < wide.run.frameCount; first += count, ++index) {
            count = NextCount(50, index, wide.run.frameCount - first);
            ChunkResult c = ChunkOf(track, wideFirst + first, count);
            // Data and numbering use different origins. If the widened run began at track frame
            // 1400, the chunk at first = 50 would take its data from frame 1450 but be numbered
            // 50, so the number set by ChunkOf is replaced.
            c.firstFrame = first;
            ASSERT_TRUE(stream.Add(c, error));
        }
        ASSERT_TRUE(stream.Finish(error));
        EXPECT_TRUE(got == std::vector<double>(confidence.begin() + excerptFirst,
                                               confidence.begin() + excerptFirst + excerptFrames))
            << excerptFirst;
        EXPECT_TRUE(gotVoiced == std::vector<uint8_t>(voiced.begin() + excerptFirst,
                                                      voiced.begin() + excerptFirst + excerptFrames))
            << excerptFirst;
    }
}

// The consumer accepts the first chunk and refuses the second. The stream must then report
// failure, pass on the consumer's error text and not call the consumer a third time.
TEST(VoicingStream, AFailingConsumerStopsTheStream) {
    const int64_t frames = 2000;
    const Track track = MakeTrack(frames, 3);
    ThreadPool pool(4);
    int handed = 0;
    std::string error;
    VoicingStream stream;
    ASSERT_TRUE(stream.Start(
        kRate, kHop, 0.5,
        [&](const ChunkResult&, std::string& e) {
            e = "disk full";
            return ++handed < 2;
        },
        error, false, &pool));
    stream.WithContext(PlanOf(0, frames, frames));
    bool ok = true;
    for (int64_t first = 0; ok && first < frames; first += 100) {
        ChunkResult c = ChunkOf(track, first, 100);
        ok = stream.Add(c, error);
    }
    // Decisions are made on workers, so the refusal may show in a later Add or not before Finish;
    // Finish is called only if every Add succeeded, and either way ok must end up false.
    if (ok) ok = stream.Finish(error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(handed, 2);
    EXPECT_EQ(error, "disk full");
}

}  // namespace
}  // namespace morvik_cli
