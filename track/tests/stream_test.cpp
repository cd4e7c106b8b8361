// Streams against one call over the whole sound: random block sizes from
// one sample to a second, 8 and 16 bits, mono and stereo in every channel
// mode, frames before the first sample and after the last, with and
// without voicing and spectrum rows, batches; the documented latency; the
// argument checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "morvik.h"
#include "morvik_track.h"

namespace {

// A test sound: harmonic tones, a glide, a rest and pink-ish noise, in
// interleaved sample frames of the given format. bass: a struck bass an
// octave below the tone, 0.5 s into each 1.3 s, whose attack takes the
// core's pitch (the melody rule's case).
std::vector<uint8_t> MakeSound(int32_t rate, int32_t bits, int32_t channels, double seconds, uint32_t seed,
                               bool bass = false) {
    // A sample frame is one sample per channel, and the cast drops a part of one: 4.5 s at 22050
    // Hz gives 99225 frames. The reserve below counts bytes, so 16-bit stereo takes 16 / 8 * 2 = 4
    // for each frame.
    const size_t n = static_cast<size_t>(seconds * rate);
    std::vector<uint8_t> bytes;
    bytes.reserve(n * static_cast<size_t>(bits / 8 * channels));
    uint32_t state = seed;
    double noise = 0.0;
    const double twoPi = 6.283185307179586;
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        // The unsigned arithmetic wraps modulo 2^32, so the sequence depends on the seed alone and
        // a test can build the same sound again. Dividing by 2^31 and subtracting 1 maps the state
        // to the range from -1 to just below 1, and the 0.9 / 0.1 smoothing keeps the noise inside
        // that range.
        state = state * 1664525u + 1013904223u;
        noise = 0.9 * noise + 0.1 * (static_cast<double>(state) / 2147483648.0 - 1.0);
        const double f0 = t < 1.0 ? 220.0 : (t < 2.0 ? 220.0 * std::pow(2.0, t - 1.0) : 330.0);
        double tone = 0.0;
        for (int h = 1; h <= 4; ++h) tone += std::sin(twoPi * f0 * h * t) / h;
        // Time since the bass was struck, negative during the first 0.5 s of each 1.3 s period,
        // which is why the branch below tests for zero or more.
        const double struck = std::fmod(t, 1.3) - 0.5;
        if (bass && struck >= 0.0) {
            // The bass decays by 80 dB per second from a gain of 0.7: after 0.25 s it is 20 dB
            // down, at 0.07. The period's rest cuts it off 0.55 s after the strike.
            const double g = 0.7 * std::pow(10.0, -80.0 * struck / 20.0);
            for (int h = 1; h <= 4; ++h) tone += g * std::sin(twoPi * f0 / 2 * h * t) / h;
        }
        // The last 0.25 s of each 1.3 s period. The tone and the bass both drop out there and the
        // noise rises from 0.01 to 0.02, so the voicing has quiet frames to judge.
        const bool rest = std::fmod(t, 1.3) > 1.05;
        for (int32_t c = 0; c < channels; ++c) {
            double v = rest ? 0.02 * noise : 0.35 * tone * (c == 0 ? 1.0 : 0.6) + 0.01 * noise;
            // Only the second channel carries this tone, and it sounds through the rests too. With
            // the different tone gains it makes the two channels unlike each other, so a stream
            // that read the wrong channel or mixed them wrongly would not match by luck.
            if (c == 1) v += 0.2 * std::sin(twoPi * 523.25 * t);
            // The clamp must come before the scaling. It holds 16-bit values within -32000 to
            // 32000 and 8-bit values within 8 to 248, so neither cast below can overflow.
            v = std::max(-1.0, std::min(1.0, v));
            if (bits == 16) {
                const int16_t s = static_cast<int16_t>(std::lround(v * 32000.0));
                // Low byte first. For s = -2 the two bytes are 0xfe and 0xff.
                bytes.push_back(static_cast<uint8_t>(s & 0xff));
                bytes.push_back(static_cast<uint8_t>((s >> 8) & 0xff));
            } else {
                // 8-bit samples are unsigned with silence at 128, unlike the signed 16-bit ones.
                bytes.push_back(static_cast<uint8_t>(128 + std::lround(v * 120.0)));
            }
        }
    }
    return bytes;
}

// One row per frame in each vector, except that spectrum holds RowSize values per frame. A vector
// the flags do not ask for stays empty on both sides of a comparison, in WholeCall as in
// Collector; otherwise equal results would differ in size.
struct Frames {
    std::vector<uint16_t> spectrum;
    std::vector<int32_t> corePitch;  // WholeCall with MKT_STREAM_MELODY: the core's, beside the melody's in pitch
    std::vector<int32_t> pitch, level, harmonic;
    std::vector<double> confidence;
    std::vector<uint8_t> voiced;
    // Exact equality, the doubles in confidence included: a stream must reproduce the whole call
    // bit for bit in effect, not within a tolerance. corePitch is left out because a stream never
    // hands it back.
    bool operator==(const Frames& o) const {
        return spectrum == o.spectrum && pitch == o.pitch && level == o.level && harmonic == o.harmonic &&
               confidence == o.confidence && voiced == o.voiced;
    }
};

// Returns an empty string for equal vectors, so that FirstDifference can join the results and show
// only the fields that differ. The size check comes first because the loop indexes b by the length
// of a.
template <typename T>
std::string Differs(const char* name, const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return std::string(name) + ": " + std::to_string(a.size()) + " against " +
                                     std::to_string(b.size()) + " values; ";
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return std::string(name) + " first differs at " + std::to_string(i) + "; ";
    }
    return "";
}

std::string FirstDifference(const Frames& a, const Frames& b) {
    return Differs("spectrum", a.spectrum, b.spectrum) + Differs("pitch", a.pitch, b.pitch) +
           Differs("level", a.level, b.level) + Differs("harmonic", a.harmonic, b.harmonic) +
           Differs("confidence", a.confidence, b.confidence) + Differs("voiced", a.voiced, b.voiced);
}

// Spectrum values in one frame's row: 48 notes of 3 bins make 144.
size_t RowSize(const MKT_StreamParam& p) { return static_cast<size_t>(p.noteCount) * p.binsPerNote; }

// The live flag brings voicing with it even when MKT_STREAM_VOICING is not set. WholeCall and
// Collector both ask here, so they agree on whether confidence and voiced are filled.
bool WantsVoicing(const MKT_StreamParam& p) { return (p.flags & (MKT_STREAM_VOICING | MKT_STREAM_LIVE)) != 0; }

// One core call over the whole sound and one voicing call over all frames.
Frames WholeCall(const MKT_StreamParam& p, const std::vector<uint8_t>& sound, int64_t frames) {
    const int32_t frameBytes = p.bitsPerSample / 8 * p.channels;
    MK_WaveParamEx record{};
    // Counted in sample frames, not bytes or single samples: 4 bytes of 16-bit stereo are one.
    record.sampleCount = static_cast<int32_t>(sound.size() / frameBytes);
    record.sampleRate = p.sampleRate;
    record.bitsPerSample = p.bitsPerSample;
    record.channels = p.channels;
    record.lowestNote = p.lowestNote;
    record.noteCount = p.noteCount;
    record.binsPerNote = p.binsPerNote;
    record.levelWindow = p.levelWindow;
    record.channelMode = p.channelMode;
    record.frameStart = static_cast<int32_t>(p.firstCentre);
    record.frameStep = p.frameStep;
    record.frameCount = static_cast<int32_t>(frames);
    Frames f;
    const size_t n = static_cast<size_t>(frames);
    f.pitch.resize(n);
    f.level.resize(n);
    f.harmonic.resize(n);
    // The melody rule reads the spectrum rows, so they are computed for it even if the stream was
    // not asked to return them. They are cleared again further down in that case, to match the
    // stream's empty spectrum.
    if (p.flags & (MKT_STREAM_SPECTRUM | MKT_STREAM_MELODY)) f.spectrum.resize(n * RowSize(p));
    EXPECT_EQ(MK_AnalyzeWaveDataEx(sound.data(), f.spectrum.empty() ? nullptr : f.spectrum.data(), f.pitch.data(),
                                   f.level.data(), f.harmonic.data(), &record, p.refFreq),
              MK_OK);
    if (p.flags & MKT_STREAM_MELODY) {
        // The stream hands back the melody's pitch, and its voicing reads it.
        f.corePitch = f.pitch;
        const MKT_NoteParam np = {p.sampleRate, p.frameStep, p.lowestNote, p.noteCount, p.binsPerNote, 0, 0.0};
        EXPECT_EQ(MKT_ComputeMelodyPitch(f.corePitch.data(), f.spectrum.data(), static_cast<int32_t>(n), 0,
                                         static_cast<int32_t>(n), &np, f.pitch.data()),
                  MKT_OK);
        if (!(p.flags & MKT_STREAM_SPECTRUM)) f.spectrum.clear();
    }
    // This has to follow the melody step, since the rule reads f.pitch and must see the melody's
    // pitch there rather than the core's.
    if (WantsVoicing(p)) {
        f.confidence.resize(n);
        f.voiced.resize(n);
        const MKT_VoicingParam vp = {p.sampleRate, p.frameStep, p.voicingThreshold};
        // Live wins when both flags are set, so MKT_STREAM_LIVE | MKT_STREAM_VOICING is compared
        // with the live rule.
        const auto rule = (p.flags & MKT_STREAM_LIVE) ? MKT_ComputeLiveVoicing : MKT_ComputeVoicing;
        EXPECT_EQ(rule(f.level.data(), f.harmonic.data(), f.pitch.data(), static_cast<int32_t>(n), 0,
                                     static_cast<int32_t>(n), &vp, f.confidence.data(), f.voiced.data()),
                  MKT_OK);
    }
    return f;
}

// Appends what a feed or finish handed back; checks the frames come in order.
struct Collector {
    // A reference, so the parameters must outlive the collector. Stream passes its own argument,
    // which does.
    const MKT_StreamParam& p;
    Frames got;
    std::vector<uint16_t> spectrum;
    std::vector<int32_t> pitch, level, harmonic;
    std::vector<double> confidence;
    std::vector<uint8_t> voiced;
    // Number of the frame expected next, which is also the count of frames taken so far.
    int64_t next = 0;

    // Points a fresh MKT_StreamFrames at the collector's own arrays. Call it before each feed,
    // flush or finish and call Take before calling it again: assign overwrites the last results
    // and may move the storage.
    MKT_StreamFrames Arrays(int64_t capacity) {
        // At least one element, so that data() is not null when the capacity is 0. The capacity
        // handed to the stream below remains the real one.
        const size_t n = static_cast<size_t>(std::max<int64_t>(capacity, 1));
        pitch.assign(n, 0);
        level.assign(n, 0);
        harmonic.assign(n, 0);
        confidence.assign(n, 0.0);
        voiced.assign(n, 0);
        // Sized by the rows asked for; without the spectrum flag it stays empty and the stream
        // gets a null pointer, which means no rows are wanted.
        spectrum.assign((p.flags & MKT_STREAM_SPECTRUM) ? n * RowSize(p) : 0, 0);
        MKT_StreamFrames out{};
        out.spectrum = spectrum.empty() ? nullptr : spectrum.data();
        out.pitch = pitch.data();
        out.level = level.data();
        out.harmonic = harmonic.data();
        if (WantsVoicing(p)) {
            out.confidence = confidence.data();
            out.voiced = voiced.data();
        }
        out.capacity = static_cast<int32_t>(capacity);
        return out;
    }
    void Take(const MKT_StreamFrames& out) {
        // With nothing written, firstFrame is not looked at.
        if (out.written == 0) return;
        // Checking each return against the running count catches a gap, a repeat and a wrong order
        // between feeds, flushes and finishes.
        EXPECT_EQ(out.firstFrame, next);
        next += out.written;
        const size_t w = static_cast<size_t>(out.written);
        got.pitch.insert(got.pitch.end(), pitch.begin(), pitch.begin() + w);
        got.level.insert(got.level.end(), level.begin(), level.begin() + w);
        got.harmonic.insert(got.harmonic.end(), harmonic.begin(), harmonic.begin() + w);
        if (p.flags & MKT_STREAM_SPECTRUM) {
            // Only the rows written are copied: w frames take w * RowSize values from the front of
            // the array, and the zeros after them are left behind.
            got.spectrum.insert(got.spectrum.end(), spectrum.begin(), spectrum.begin() + w * RowSize(p));
        }
        if (WantsVoicing(p)) {
            got.confidence.insert(got.confidence.end(), confidence.begin(), confidence.begin() + w);
            got.voiced.insert(got.voiced.end(), voiced.begin(), voiced.begin() + w);
        }
    }
};

enum class Flush { kNever, kAfterEveryFeed, kAtRandom };

// Every frame whose centre + latency - 1 has been read is out; a frame
// before the first sample counts from sample 0.
void ExpectDue(const MKT_StreamParam& p, int64_t latency, int64_t plainLatency, int64_t at, int64_t next) {
    // Counts the frames that must be out after `at` samples. With a first centre of 0, a step of
    // 160 and a latency of 1000, 1320 samples make frames 0, 1 and 2 due (1000, 1160, 1320) but
    // not frame 3 (1480). The floor of plainLatency matters for centres far before sample 0, whose
    // own sum could be reached before enough sound has been read.
    int64_t due = 0;
    while ((p.frameCount == 0 || due < p.frameCount) &&
           at >= std::max(p.firstCentre + due * p.frameStep + latency, plainLatency)) {
        ++due;
    }
    // At least, not exactly: a stream may hand frames back earlier than the latency promises, for
    // instance when a batch fills early or a flush empties it.
    EXPECT_GE(next, due) << "after " << at << " samples";
}

// Feeds the sound in blocks from `nextBlock` and finishes (with a small
// capacity, so the finish is called more than once). Checks on the way
// that every frame comes back by the feed that reads the sample at its
// centre + latency - 1. fixedBlock > 0: blocks of that size instead.
// With flushes (after every feed, or after one feed in four at random),
// every frame due with no batch is out after each flush.
Frames Stream(const MKT_StreamParam& p, const std::vector<uint8_t>& sound, std::mt19937& rng, int32_t maxBlock,
              int32_t fixedBlock = 0, Flush flush = Flush::kNever) {
    const int32_t frameBytes = p.bitsPerSample / 8 * p.channels;
    const int64_t total = static_cast<int64_t>(sound.size() / frameBytes);
    int64_t latency = 0;
    EXPECT_EQ(MKT_GetStreamLatency(&p, &latency), MKT_OK);
    // Latency without voicing or batches, used as the floor in ExpectDue.
    MKT_StreamParam plain = p;
    plain.flags = 0;
    plain.batchFrames = 0;
    int64_t plainLatency = 0;  // the chunk margin and one sample
    EXPECT_EQ(MKT_GetStreamLatency(&plain, &plainLatency), MKT_OK);
    // Keeps the flags and drops only the batch. That is the bound to hold after a flush, because a
    // flush does not wait for a batch to fill.
    MKT_StreamParam unbatched = p;
    unbatched.batchFrames = 0;
    int64_t flushedLatency = 0;
    EXPECT_EQ(MKT_GetStreamLatency(&unbatched, &flushedLatency), MKT_OK);
    MKT_Stream* stream = nullptr;
    EXPECT_EQ(MKT_CreateStream(&p, &stream), MKT_OK);
    // The checks in this helper do not stop it, so it has to leave by itself when there is no
    // stream to feed. The caller then fails on the frame count.
    if (stream == nullptr) return {};
    Collector c{p};
    // Sizes are drawn evenly on a log scale, so short blocks are as well covered as long ones:
    // with a maximum of 64, about half the draws fall below 8. A maximum of 1 gives the range 0 to
    // 0 and therefore blocks of one sample.
    std::uniform_real_distribution<double> logSize(0.0, std::log(static_cast<double>(maxBlock)));
    for (int64_t at = 0; at < total;) {
        // The exponent is never negative, so the size is at least 1 and the loop moves on. With a
        // fixed block the generator is not touched.
        const int64_t size = fixedBlock > 0 ? fixedBlock : static_cast<int64_t>(std::exp(logSize(rng)));
        const int64_t block = std::min<int64_t>(total - at, size);
        // Asked anew before each feed, as the answer depends on what the stream already holds. The
        // arrays get exactly this capacity, so an answer that is too small makes the feed fail.
        int64_t capacity = -1;
        EXPECT_EQ(MKT_GetStreamCapacity(stream, block, &capacity), MKT_OK);
        MKT_StreamFrames out = c.Arrays(capacity);
        EXPECT_EQ(MKT_FeedStream(stream, sound.data() + at * frameBytes, block, &out), MKT_OK);
        c.Take(out);
        at += block;
        ExpectDue(p, latency, plainLatency, at, c.next);  // the latency includes a batch's wait
        // The random draw happens only in the kAtRandom mode, so the other modes use the generator
        // for block sizes alone.
        if (flush == Flush::kAfterEveryFeed || (flush == Flush::kAtRandom && rng() % 4 == 0)) {
            // A block of 0 samples asks how many frames a flush could hand back now.
            EXPECT_EQ(MKT_GetStreamCapacity(stream, 0, &capacity), MKT_OK);
            MKT_StreamFrames flushed = c.Arrays(capacity);
            EXPECT_EQ(MKT_FlushStream(stream, &flushed), MKT_OK);
            c.Take(flushed);
            ExpectDue(p, flushedLatency, plainLatency, at, c.next);
        }
    }
    int64_t left = -1;
    EXPECT_EQ(MKT_GetStreamCapacity(stream, -1, &left), MKT_OK);
    // A full array may mean that more frames wait, so only a short return ends the loop: 300
    // frames left take 97 + 97 + 97 + 9, while 194 take 97 + 97 and a third call that writes none.
    // The guard keeps a finish that always fills the array from hanging the test.
    for (int guard = 0; guard < 100000; ++guard) {
        MKT_StreamFrames out = c.Arrays(97);
        EXPECT_EQ(MKT_FinishStream(stream, &out), MKT_OK);
        c.Take(out);
        if (out.written < out.capacity) break;
    }
    MKT_DestroyStream(stream);
    return c.got;
}

// The cases fill these fields by position and many are int32_t, so a field moved or put in the
// middle shifts values without a compile error. A new one belongs at the end with a default, as
// bass has.
struct Case {
    const char* name;
    int32_t rate, bits, channels, channelMode;
    int64_t firstCentre, frameCount;  // frameCount 0: every frame before the end
    int32_t step, flags, batch;
    int32_t lowestNote, noteCount, binsPerNote, levelWindow;
    double seconds;
    bool bass = false;  // MakeSound's struck bass
};

TEST(Stream, EqualsOneWholeCallForAnyBlocks) {
    const int32_t all = MKT_STREAM_SPECTRUM | MKT_STREAM_VOICING;
    const std::vector<Case> cases = {
        {"16-bit mono, defaults", 22050, 16, 1, 0, 0, 0, 220, all, 0, 36, 60, 1, 100, 4.5},
        {"8-bit mono, frames before the start", 16000, 8, 1, 0, -5000, 0, 160, all, 0, 40, 48, 2, 100, 3.0},
        {"stereo average, 44.1 kHz", 44100, 16, 2, 0, 0, 0, 441, MKT_STREAM_VOICING, 0, 36, 60, 1, 100, 3.0},
        {"stereo difference, batches of 8", 22050, 16, 2, 1, 100, 0, 220, all, 8, 45, 36, 1, 50, 3.0},
        {"stereo left, 8-bit", 16000, 8, 2, 2, 0, 0, 200, MKT_STREAM_SPECTRUM, 0, 48, 24, 3, -400, 2.5},
        {"stereo right, frames after the end", 16000, 16, 2, 3, 37, 340, 160, all, 0, 40, 48, 1, 100, 2.5},
        {"coarse hop longer than the margin", 16000, 16, 1, 0, 0, 0, 24000, all, 0, 60, 24, 1, 100, 6.0},
        {"fixed frames before and after", 16000, 16, 1, 0, -20000, 120, 700, MKT_STREAM_VOICING, 3, 50, 30, 1, 100,
         2.0},
        {"live rule, spectrum, 16-bit mono", 22050, 16, 1, 0, 0, 0, 220, MKT_STREAM_LIVE | MKT_STREAM_SPECTRUM, 0, 36,
         60, 1, 100, 4.5},
        {"live rule, stereo, batches of 8, frames before and after", 16000, 16, 2, 0, -3000, 300, 160,
         MKT_STREAM_LIVE | MKT_STREAM_VOICING, 8, 40, 48, 1, 100, 3.0},
        {"melody, voicing and spectrum, over a bass", 22050, 16, 1, 0, 0, 0, 220, all | MKT_STREAM_MELODY, 0, 36, 60,
         1, 100, 4.5, true},
        {"melody alone, 3 bins, batches of 8, over a bass", 16000, 16, 1, 0, -3000, 0, 160, MKT_STREAM_MELODY, 8, 36,
         48, 3, 100, 3.0, true},
        {"melody, live rule, over a bass", 22050, 16, 1, 0, 0, 0, 220, MKT_STREAM_LIVE | MKT_STREAM_MELODY, 0, 36, 60,
         1, 100, 3.0, true},
    };
    // One generator runs through all the cases, so the blocks a case gets depend on the cases
    // before it. Adding, removing or moving a case changes the cuts of those that follow.
    std::mt19937 rng(20261223);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        MKT_StreamParam p{};
        p.firstCentre = k.firstCentre;
        p.frameCount = k.frameCount;
        p.refFreq = 440.0;
        p.voicingThreshold = 0.5;
        p.sampleRate = k.rate;
        p.bitsPerSample = k.bits;
        p.channels = k.channels;
        p.channelMode = k.channelMode;
        p.lowestNote = k.lowestNote;
        p.noteCount = k.noteCount;
        p.binsPerNote = k.binsPerNote;
        p.levelWindow = k.levelWindow;
        p.frameStep = k.step;
        p.flags = k.flags;
        p.batchFrames = k.batch;
        const std::vector<uint8_t> sound = MakeSound(k.rate, k.bits, k.channels, k.seconds, 7, k.bass);
        const int64_t samples = static_cast<int64_t>(sound.size() / (k.bits / 8 * k.channels));
        int64_t frames = k.frameCount;
        if (frames == 0) {
            // Counts the centres before the end of the sound. For 48000 samples, a first centre of
            // -5000 and a step of 160 it is 52999 / 160 + 1 = 332, and the last centre is 47960.
            // The test for samples > firstCentre is needed because division rounds toward zero and
            // would otherwise give one frame for a centre just past the end.
            frames = samples > k.firstCentre ? (samples - 1 - k.firstCentre) / k.step + 1 : 0;
        }
        Frames whole = WholeCall(p, sound, frames);
        if (k.flags & MKT_STREAM_MELODY) {
            EXPECT_NE(whole.pitch, whole.corePitch) << "the bass no longer takes the core's pitch: the case shows nothing";
            whole.corePitch.clear();
        }
        for (int32_t maxBlock : {k.rate, 64, 1}) {
            SCOPED_TRACE("blocks up to " + std::to_string(maxBlock));
            // A 3 s sound already takes 48000 feeds at 16 kHz, each with its capacity query.
            if (maxBlock == 1 && k.seconds > 3.0) continue;  // one-sample feeds on the shorter sounds
            const Frames streamed = Stream(p, sound, rng, maxBlock);
            // An assertion here ends the whole test, the remaining cases too; a difference in
            // values below lets them run on.
            ASSERT_EQ(streamed.pitch.size(), static_cast<size_t>(frames));
            EXPECT_TRUE(streamed == whole) << FirstDifference(streamed, whole);
        }
    }
}

// A flush hands back the frames waiting for their batch with the values
// they would have had later: any mix of feeds and flushes, any batch.
TEST(Stream, FlushesKeepTheValuesOfOneWholeCall) {
    struct FlushCase {
        const char* name;
        int32_t flags, batch;
        Flush flush;
        int32_t maxBlock;
    };
    const int32_t file = MKT_STREAM_VOICING | MKT_STREAM_SPECTRUM;
    const std::vector<FlushCase> cases = {
        {"live, batch 32, flush after every feed", MKT_STREAM_LIVE, 32, Flush::kAfterEveryFeed, 512},
        {"live, batch 32, flushes at random", MKT_STREAM_LIVE, 32, Flush::kAtRandom, 4096},
        {"live, batch 8, flushes at random, short blocks", MKT_STREAM_LIVE | MKT_STREAM_SPECTRUM, 8, Flush::kAtRandom,
         64},
        {"live, batch 1, flush after every feed", MKT_STREAM_LIVE, 1, Flush::kAfterEveryFeed, 512},
        {"file rule, batch 32, flushes at random", file, 32, Flush::kAtRandom, 2048},
        {"file rule, batch 8, flush after every feed", file, 8, Flush::kAfterEveryFeed, 16000},
        {"no voicing, batch 32, flush after every feed", 0, 32, Flush::kAfterEveryFeed, 300},
    };
    std::mt19937 rng(20261231);
    for (const FlushCase& k : cases) {
        SCOPED_TRACE(k.name);
        MKT_StreamParam p{};
        // Seven frames have their centre before the first sample, from -1000 to -40, so the
        // flushes also meet frames that reach back before the sound.
        p.firstCentre = -1000;
        p.refFreq = 440.0;
        p.voicingThreshold = 0.5;
        p.sampleRate = 16000;
        p.bitsPerSample = 16;
        p.channels = 1;
        p.lowestNote = 40;
        p.noteCount = 48;
        p.binsPerNote = 1;
        p.levelWindow = 100;
        p.frameStep = 160;
        p.flags = k.flags;
        p.batchFrames = k.batch;
        const std::vector<uint8_t> sound = MakeSound(p.sampleRate, 16, 1, 4.5, 11);
        // 72000 samples give 72999 / 160 + 1 = 457 frames. frameCount stays 0, so the stream has
        // to find the same number by itself at the finish.
        const int64_t frames = (static_cast<int64_t>(sound.size() / 2) - 1 - p.firstCentre) / p.frameStep + 1;
        const Frames whole = WholeCall(p, sound, frames);
        const Frames streamed = Stream(p, sound, rng, k.maxBlock, 0, k.flush);
        ASSERT_EQ(streamed.pitch.size(), static_cast<size_t>(frames));
        EXPECT_TRUE(streamed == whole) << FirstDifference(streamed, whole);
    }
}

// A flush checks its arguments as a feed does: capacity for every frame
// already final, not after the finish, one call at a time (stream_busy_test).
TEST(Stream, FlushRefusesWhatAFeedRefuses) {
    MKT_StreamParam p{};
    p.refFreq = 440.0;
    p.voicingThreshold = 0.5;
    p.sampleRate = 16000;
    p.bitsPerSample = 16;
    p.channels = 1;
    p.lowestNote = 48;
    p.noteCount = 24;
    p.binsPerNote = 1;
    p.levelWindow = 100;
    p.frameStep = 160;
    p.flags = MKT_STREAM_LIVE;
    p.batchFrames = 32;
    const std::vector<uint8_t> sound = MakeSound(p.sampleRate, 16, 1, 2.0, 3);
    MKT_Stream* stream = nullptr;
    ASSERT_EQ(MKT_CreateStream(&p, &stream), MKT_OK);
    std::vector<int32_t> pitch(4096);
    // Only the pitch array is given. The others are null, confidence and voiced among them,
    // although the live rule is on.
    MKT_StreamFrames out{nullptr, pitch.data(), nullptr, nullptr, nullptr, nullptr, 0, 4096, 0};
    EXPECT_EQ(MKT_FlushStream(nullptr, &out), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_FlushStream(stream, nullptr), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_FlushStream(stream, &out), MKT_OK);  // nothing read: nothing to hand back
    EXPECT_EQ(out.written, 0);
    ASSERT_EQ(MKT_FeedStream(stream, sound.data(), 12000, &out), MKT_OK);
    // The frames already handed back, which makes it also the number of the first frame the flush
    // must return.
    const int64_t fed = out.written;
    int64_t capacity = 0;
    ASSERT_EQ(MKT_GetStreamCapacity(stream, 0, &capacity), MKT_OK);
    ASSERT_GT(capacity, 1);  // frames wait for their batch
    // One short of what is needed, so the flush must refuse as a whole instead of handing back
    // part. The 99 shows whether written was touched.
    out.capacity = static_cast<int32_t>(capacity - 1);
    out.written = 99;
    EXPECT_EQ(MKT_FlushStream(stream, &out), MKT_ERR_ARGUMENT);
    EXPECT_EQ(out.written, 99);  // refused: nothing written
    out.capacity = static_cast<int32_t>(capacity);
    EXPECT_EQ(MKT_FlushStream(stream, &out), MKT_OK);
    EXPECT_EQ(out.firstFrame, fed);
    EXPECT_EQ(out.written, capacity);
    EXPECT_EQ(MKT_FlushStream(stream, &out), MKT_OK);  // a second flush finds nothing new
    EXPECT_EQ(out.written, 0);
    // Room for everything left: 12000 samples at a step of 160 make 75 frames in all, so a single
    // finish ends the stream and the flush after it is refused for that reason.
    out.capacity = 4096;
    ASSERT_EQ(MKT_FinishStream(stream, &out), MKT_OK);
    EXPECT_EQ(MKT_FlushStream(stream, &out), MKT_ERR_ARGUMENT);
    MKT_DestroyStream(stream);
}

// The latency is the chunk margin plus one sample, plus the voicing context
// after the frame with voicing; per grid it grows with the lowest note's period.
TEST(Stream, LatencyIsTheMarginAndTheVoicingContext) {
    MKT_StreamParam p{};
    p.refFreq = 440.0;
    p.voicingThreshold = 0.5;
    p.sampleRate = 44100;
    p.bitsPerSample = 16;
    p.channels = 1;
    p.lowestNote = 36;
    p.noteCount = 60;
    p.binsPerNote = 1;
    p.levelWindow = 100;
    p.frameStep = 441;
    // Must describe the same grid as p (rate, step, lowest note, level window), or the margin
    // would not be the one inside the stream's latency.
    MKT_ChunkParam cp{};
    cp.frameStep = 441;
    cp.frameCount = 1;
    cp.totalSamples = 1;
    cp.refFreq = 440.0;
    cp.sampleRate = 44100;
    cp.lowestNote = 36;
    cp.levelWindow = 100;
    int64_t margin = 0, plain = 0, voiced = 0;
    ASSERT_EQ(MKT_GetChunkMargin(&cp, &margin), MKT_OK);
    ASSERT_EQ(MKT_GetStreamLatency(&p, &plain), MKT_OK);
    EXPECT_EQ(plain, margin + 1);
    p.flags = MKT_STREAM_VOICING;
    ASSERT_EQ(MKT_GetStreamLatency(&p, &voiced), MKT_OK);
    int32_t before = 0, after = 0;
    const MKT_VoicingParam vp = {44100, 441, 0.5};
    ASSERT_EQ(MKT_GetVoicingContext(&vp, &before, &after), MKT_OK);
    // The voicing context is counted in frames, so it is multiplied by the step to give samples.
    EXPECT_EQ(voiced, margin + 1 + int64_t{after} * 441);
    p.lowestNote = 48;  // an octave higher: about half the reach
    int64_t higher = 0;
    ASSERT_EQ(MKT_GetStreamLatency(&p, &higher), MKT_OK);
    EXPECT_LT(higher, voiced);
    // The live rule: its look-ahead instead of the voicing context, 70 ms
    // at a 10 ms hop (the grid's own reach stays).
    p.lowestNote = 36;
    // The lowest note is back at 36 because margin was computed for it, and the sum checked below
    // would not hold for 48.
    p.flags = MKT_STREAM_LIVE;
    int64_t live = 0;
    ASSERT_EQ(MKT_GetLiveVoicingContext(&vp, &before, &after), MKT_OK);
    EXPECT_EQ(after, 7);
    ASSERT_EQ(MKT_GetStreamLatency(&p, &live), MKT_OK);
    // 7 frames of 441 samples are 3087 samples, 70 ms at 44100 Hz.
    EXPECT_EQ(live, margin + 1 + 7 * 441);
    p.flags = MKT_STREAM_LIVE | MKT_STREAM_VOICING;  // the same: live implies voicing
    ASSERT_EQ(MKT_GetStreamLatency(&p, &higher), MKT_OK);
    EXPECT_EQ(higher, live);
}

// The live rule's rows are the same for blocks of 1, 64, 512 and 44100
// samples, and equal one pass of MKT_ComputeLiveVoicing over the whole call.
TEST(Stream, LiveRowsEqualForEveryBlockSize) {
    MKT_StreamParam p{};
    p.refFreq = 440.0;
    p.voicingThreshold = 0.5;
    p.sampleRate = 44100;
    p.bitsPerSample = 16;
    p.channels = 1;
    p.lowestNote = 36;
    p.noteCount = 60;
    p.binsPerNote = 1;
    p.levelWindow = 100;
    p.frameStep = 441;
    p.flags = MKT_STREAM_LIVE;
    const std::vector<uint8_t> sound = MakeSound(44100, 16, 1, 2.7, 3);
    // One frame for each step that begins inside the sound, 270 here, with the first centre at 0.
    const int64_t frames = static_cast<int64_t>(sound.size() / 2 - 1) / 441 + 1;
    const Frames whole = WholeCall(p, sound, frames);
    std::mt19937 rng(1);
    for (const int32_t block : {1, 64, 512, 44100}) {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        // The fixed block overrides the maximum of 1, and without flushes the generator is never
        // drawn from, so the runs differ in block size alone.
        const Frames streamed = Stream(p, sound, rng, 1, block);
        ASSERT_EQ(streamed.pitch.size(), static_cast<size_t>(frames));
        EXPECT_TRUE(streamed == whole) << FirstDifference(streamed, whole);
    }
}

TEST(Stream, RefusesBadArgumentsAndReadsNothing) {
    // Valid as it stands, with flags and batch at 0. Each entry below spoils a fresh copy of it,
    // so a refusal can come only from the fields that entry sets.
    MKT_StreamParam good{};
    good.refFreq = 440.0;
    good.sampleRate = 8000;
    good.bitsPerSample = 16;
    good.channels = 1;
    good.lowestNote = 48;
    good.noteCount = 24;
    good.binsPerNote = 1;
    good.levelWindow = 100;
    good.frameStep = 80;
    MKT_Stream* stream = nullptr;
    EXPECT_EQ(MKT_CreateStream(nullptr, &stream), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_CreateStream(&good, nullptr), MKT_ERR_ARGUMENT);
    const std::vector<void (*)(MKT_StreamParam&)> bad = {
        [](MKT_StreamParam& p) { p.bitsPerSample = 24; },
        [](MKT_StreamParam& p) { p.channels = 3; },
        [](MKT_StreamParam& p) { p.frameStep = 0; },
        [](MKT_StreamParam& p) { p.refFreq = 0.0; },
        [](MKT_StreamParam& p) { p.flags = 16; },
        [](MKT_StreamParam& p) { p.flags = MKT_STREAM_LIVE, p.voicingThreshold = INFINITY; },
        [](MKT_StreamParam& p) { p.flags = MKT_STREAM_VOICING, p.voicingThreshold = NAN; },
        [](MKT_StreamParam& p) { p.flags = MKT_STREAM_VOICING, p.voicingThreshold = 1.5; },
        [](MKT_StreamParam& p) { p.firstCentre = int64_t{INT32_MAX} + 1; },
        [](MKT_StreamParam& p) { p.frameCount = 3, p.firstCentre = INT32_MAX - 100; },  // centres pass INT32_MAX
        [](MKT_StreamParam& p) { p.batchFrames = 5000; },
        [](MKT_StreamParam& p) { p.binsPerNote = 21; },
        [](MKT_StreamParam& p) { p.reserved = 1; },
        [](MKT_StreamParam& p) { p.sampleRate = 1000001; },  // past 1 MHz: a buffer of gigabytes
        [](MKT_StreamParam& p) { p.sampleRate = INT32_MAX; },
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        MKT_StreamParam p = good;
        bad[i](p);
        // A marker that is compared and never used as a stream: a refused create must leave the
        // caller's pointer as it was. The -7 does the same for the latency. The next successful
        // create replaces the marker before anything uses it.
        stream = reinterpret_cast<MKT_Stream*>(&p);
        EXPECT_EQ(MKT_CreateStream(&p, &stream), MKT_ERR_ARGUMENT) << i;
        EXPECT_EQ(stream, reinterpret_cast<MKT_Stream*>(&p)) << i;
        int64_t latency = -7;
        EXPECT_EQ(MKT_GetStreamLatency(&p, &latency), MKT_ERR_ARGUMENT) << i;
        EXPECT_EQ(latency, -7) << i;
    }
    MKT_StreamParam fastest = good;
    fastest.sampleRate = 1000000;  // the highest rate taken
    fastest.frameStep = 10000;
    ASSERT_EQ(MKT_CreateStream(&fastest, &stream), MKT_OK);
    MKT_DestroyStream(stream);
    ASSERT_EQ(MKT_CreateStream(&good, &stream), MKT_OK);
    std::vector<int16_t> block(20000, 1000);
    std::vector<int32_t> pitch(10);
    MKT_StreamFrames out{};
    out.pitch = pitch.data();
    out.capacity = 10;
    EXPECT_EQ(MKT_FeedStream(stream, nullptr, 5, &out), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_FeedStream(stream, block.data(), -1, &out), MKT_ERR_ARGUMENT);
    // 20000 samples complete more than 10 frames: refused whole.
    EXPECT_EQ(MKT_FeedStream(stream, block.data(), 20000, &out), MKT_ERR_ARGUMENT);
    int64_t needed = 0;
    ASSERT_EQ(MKT_GetStreamCapacity(stream, 20000, &needed), MKT_OK);
    EXPECT_GT(needed, 10);
    // The refused feeds read nothing, so no frame is waiting. Had the 20000 samples been taken,
    // some would be.
    EXPECT_EQ(MKT_GetStreamCapacity(stream, 0, &needed), MKT_OK);
    EXPECT_EQ(needed, 0);
    // A finish with no capacity is refused even though this stream has no frames to return; the
    // last finish in this test succeeds in the same state with a capacity of 10.
    out.capacity = 0;
    EXPECT_EQ(MKT_FinishStream(stream, &out), MKT_ERR_ARGUMENT);
    MKT_DestroyStream(stream);
    MKT_DestroyStream(nullptr);

    // A sound of no samples with frames asked for: the core takes no empty
    // buffer. With every frame before the end: no frames, success.
    good.frameCount = 4;
    ASSERT_EQ(MKT_CreateStream(&good, &stream), MKT_OK);
    out.capacity = 10;
    EXPECT_EQ(MKT_FinishStream(stream, &out), MKT_ERR_ARGUMENT);
    MKT_DestroyStream(stream);
    good.frameCount = 0;
    ASSERT_EQ(MKT_CreateStream(&good, &stream), MKT_OK);
    EXPECT_EQ(MKT_FinishStream(stream, &out), MKT_OK);
    EXPECT_EQ(out.written, 0);
    // The block and the count are valid, so the refusal comes from the finish before it.
    EXPECT_EQ(MKT_FeedStream(stream, block.data(), 1, &out), MKT_ERR_ARGUMENT);  // finished
    MKT_DestroyStream(stream);
}

}  // namespace
