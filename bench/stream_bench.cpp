// The companion stream against one whole-buffer call, side by side in one
// run (bench/stream runs it):
//  - throughput on the 3-minute synthetic song (the grid of morvik_bench's
//    "song": 72 notes from note 28, step 441, with voicing; no spectrum),
//    for several block sizes and batch settings, with the file rule's
//    voicing and with the live rule's (MKT_STREAM_LIVE, against one
//    whole-buffer call with MKT_ComputeLiveVoicing), also flushed after
//    every block (what a paced live input costs), in alternating rounds
//    (medians of five; the ratio is the median of each round's stream over
//    the same round's whole call);
//  - the latency: for every frame, the samples read when it came back
//    minus its centre, against MKT_GetStreamLatency plus one block;
//  - memory: a 60-minute stream in 512-sample blocks, the process's
//    resident size every 5 minutes of sound.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "morvik.h"
#include "morvik_track.h"
#include "synthetic_song.h"

namespace {

// Measures what streaming costs compared with one whole-buffer call, and checks that both give
// identical pitch. WholeCall and Param set up the same analysis separately, so a grid, window or
// threshold changed in one must change in the other or the pitch comparison fails. RunStream
// carries a stream from creation through feeding and finishing to destruction, taking its samples
// from a callable so that the stored song and the looped hour share one path. main pairs timings
// by round index and turns the pitch comparison into the exit status.
constexpr int32_t kRate = 44100;
constexpr int32_t kStep = 441;

// The clock never steps back and its origin is arbitrary, so only differences between two readings
// mean anything.
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The second field of statm is the resident page count, so 2500 pages give 10000 KiB. A negative
// result means no reading was possible.
long ResidentKiB() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return -1;
    long pages = 0, resident = 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = -1;
    std::fclose(f);
    return resident * 4;  // 4 KiB pages
}

MKT_StreamParam Param(int32_t batch, bool live = false) {
    MKT_StreamParam p{};
    p.refFreq = 440.0;
    p.voicingThreshold = 0.5;
    p.sampleRate = kRate;
    p.bitsPerSample = 16;
    p.channels = 1;
    p.lowestNote = 28;
    p.noteCount = 72;
    p.binsPerNote = 1;
    p.levelWindow = 100;
    p.frameStep = kStep;
    p.flags = live ? MKT_STREAM_LIVE : MKT_STREAM_VOICING;
    p.batchFrames = batch;
    return p;
}

// One whole-buffer call and one voicing pass (the file rule, or the live
// rule); the seconds taken.
double WholeCall(const std::vector<int16_t>& song, std::vector<int32_t>& pitch, bool live = false) {
    const double t0 = Now();
    MK_WaveParamEx r{};
    r.sampleCount = static_cast<int32_t>(song.size());
    r.sampleRate = kRate;
    r.bitsPerSample = 16;
    r.channels = 1;
    r.lowestNote = 28;
    r.noteCount = 72;
    r.binsPerNote = 1;
    r.levelWindow = 100;
    r.frameStep = kStep;
    r.frameCount = static_cast<int32_t>((song.size() - 1) / kStep + 1);
    const size_t n = static_cast<size_t>(r.frameCount);
    pitch.assign(n, 0);
    std::vector<int32_t> level(n), harmonic(n);
    std::vector<double> conf(n);
    std::vector<uint8_t> voiced(n);
    if (MK_AnalyzeWaveDataEx(song.data(), nullptr, pitch.data(), level.data(), harmonic.data(), &r, 440.0) != 0) {
        std::abort();
    }
    const MKT_VoicingParam vp = {kRate, kStep, 0.5};
    (live ? MKT_ComputeLiveVoicing : MKT_ComputeVoicing)(level.data(), harmonic.data(), pitch.data(), r.frameCount,
                                                         0, r.frameCount, &vp, conf.data(), voiced.data());
    return Now() - t0;
}

struct StreamRun {
    double seconds = 0;
    int64_t worstLate = 0;  // samples read when a frame came back, minus its centre (the largest)
    // Stays empty unless keepPitch is set, so the hour-long run does not add its own results to
    // the memory being measured.
    std::vector<int32_t> pitch;
};

// Feeds samples [0, count) of `sample(i)` in blocks; records the lateness.
template <typename Source>
StreamRun RunStream(const MKT_StreamParam& p, int64_t count, int64_t block, const Source& source,
                    bool keepPitch, int64_t reportEvery = 0, bool flush = false) {
    StreamRun run;
    MKT_Stream* s = nullptr;
    if (MKT_CreateStream(&p, &s) != MKT_OK) std::abort();
    std::vector<int16_t> buffer(static_cast<size_t>(block));
    std::vector<int32_t> pitch, level, harmonic;
    std::vector<double> conf;
    std::vector<uint8_t> voiced;
    auto arrays = [&](int64_t capacity) {
        const size_t n = static_cast<size_t>(std::max<int64_t>(1, capacity));
        if (pitch.size() < n) {
            pitch.resize(n);
            level.resize(n);
            harmonic.resize(n);
            conf.resize(n);
            voiced.resize(n);
        }
        MKT_StreamFrames out{};
        out.pitch = pitch.data();
        out.level = level.data();
        out.harmonic = harmonic.data();
        out.confidence = conf.data();
        out.voiced = voiced.data();
        out.capacity = static_cast<int32_t>(capacity);
        return out;
    };
    auto take = [&](const MKT_StreamFrames& out, int64_t read, bool atEnd) {
        if (!atEnd) {
            for (int32_t k = 0; k < out.written; ++k) {
                const int64_t centre = (out.firstFrame + k) * p.frameStep;
                run.worstLate = std::max(run.worstLate, read - centre);
            }
        }
        if (keepPitch) run.pitch.insert(run.pitch.end(), pitch.begin(), pitch.begin() + out.written);
    };
    const double t0 = Now();
    int64_t nextReport = reportEvery;
    for (int64_t at = 0; at < count; at += block) {
        const int64_t n = std::min(block, count - at);
        source(at, n, buffer.data());
        int64_t capacity = 0;
        MKT_GetStreamCapacity(s, n, &capacity);
        MKT_StreamFrames out = arrays(capacity);
        if (MKT_FeedStream(s, buffer.data(), n, &out) != MKT_OK) std::abort();
        take(out, at + n, false);
        if (flush) {
            MKT_GetStreamCapacity(s, 0, &capacity);
            MKT_StreamFrames flushed = arrays(capacity);
            if (MKT_FlushStream(s, &flushed) != MKT_OK) std::abort();
            take(flushed, at + n, false);
        }
        if (reportEvery > 0 && at + n >= nextReport) {
            std::printf("  %3lld min of sound: resident %ld KiB\n", static_cast<long long>((at + n) / (60LL * kRate)),
                        ResidentKiB());
            nextReport += reportEvery;
        }
    }
    for (;;) {
        MKT_StreamFrames out = arrays(4096);
        if (MKT_FinishStream(s, &out) != MKT_OK) std::abort();
        take(out, count, true);
        if (out.written < out.capacity) break;
    }
    run.seconds = Now() - t0;
    MKT_DestroyStream(s);
    return run;
}

// Sorts its own copy, because main still needs the caller's values in round order. Five values
// give the third smallest; an empty vector is not allowed.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const bool skipLong = argc > 1 && std::strcmp(argv[1], "--no-long") == 0;
    const std::vector<int16_t> song = mkbench::SyntheticSong(kRate, 180.0);
    const int64_t count = static_cast<int64_t>(song.size());
    const auto fromSong = [&song](int64_t at, int64_t n, int16_t* out) {
        std::memcpy(out, song.data() + at, static_cast<size_t>(n) * sizeof(int16_t));
    };

    struct Setting {
        int64_t block;
        int32_t batch;
        bool live = false;
        bool flush = false;  // after every block
    };
    const std::vector<Setting> settings = {{512, 0},   {512, 8},    {512, 16},      {512, 32},       {512, 64},
                                           {512, 128}, {512, 256},  {512, 1024},    {4096, 0},       {4096, 16},
                                           {44100, 0}, {512, 0, true}, {512, 8, true}, {512, 16, true},
                                           {512, 32, true}, {512, 32, true, true}, {512, 64, true}, {44100, 0, true}};
    std::vector<double> whole, wholeLive;
    std::vector<std::vector<double>> streamed(settings.size());
    std::vector<int64_t> worst(settings.size(), 0);
    std::vector<int32_t> wholePitch;
    bool same = true;
    for (int round = 0; round < 5; ++round) {
        whole.push_back(WholeCall(song, wholePitch));
        wholeLive.push_back(WholeCall(song, wholePitch, true));
        for (size_t i = 0; i < settings.size(); ++i) {
            const StreamRun r =
                RunStream(Param(settings[i].batch, settings[i].live), count, settings[i].block, fromSong, round == 0, 0,
                          settings[i].flush);
            streamed[i].push_back(r.seconds);
            worst[i] = std::max(worst[i], r.worstLate);
            if (round == 0 && r.pitch != wholePitch) same = false;
        }
    }
    std::printf("the 3-minute song (44.1 kHz mono, 72 notes from 28, step 441, voicing, no spectrum), "
                "medians of 5 alternating rounds (ratios: of each round's own)\n");
    std::printf("  whole-buffer call + voicing: %.3f s (with the live rule's voicing: %.3f s)\n", Median(whole),
                Median(wholeLive));
    for (size_t i = 0; i < settings.size(); ++i) {
        MKT_StreamParam p = Param(settings[i].batch, settings[i].live);
        const std::vector<double>& base = settings[i].live ? wholeLive : whole;
        if (settings[i].flush) p.batchFrames = 0;  // a flush after every block: the latency of no batch
        int64_t latency = 0;
        MKT_GetStreamLatency(&p, &latency);
        const int64_t allowed = latency + settings[i].block;
        // The ratio of each round's stream to the same round's whole call,
        // the median of those: a busy moment of the machine slows both.
        std::vector<double> ratios;
        for (size_t r = 0; r < base.size(); ++r) ratios.push_back(streamed[i][r] / base[r]);
        std::printf("  stream%s%s, blocks of %5lld, batch %4d: %.3f s (%.2fx the whole call); latency %lld samples "
                    "(%.2f s) documented, worst %lld (documented + one block: %lld)\n",
                    settings[i].live ? " (live)" : "", settings[i].flush ? " flushed" : "", static_cast<long long>(settings[i].block), settings[i].batch,
                    Median(streamed[i]),
                    Median(ratios), static_cast<long long>(latency),
                    static_cast<double>(latency) / kRate, static_cast<long long>(worst[i]),
                    static_cast<long long>(allowed));
    }
    std::printf("  stream pitch equal to the whole call's: %s\n", same ? "yes" : "NO");

    if (!skipLong) {
        std::printf("60 minutes (the song 20 times) in blocks of 512, batch 16:\n");
        const int64_t hour = 60LL * 60 * kRate;
        const auto fromLoop = [&song, count](int64_t at, int64_t n, int16_t* out) {
            for (int64_t i = 0; i < n; ++i) out[i] = song[static_cast<size_t>((at + i) % count)];
        };
        std::printf("  before: resident %ld KiB\n", ResidentKiB());
        const StreamRun r = RunStream(Param(16), hour, 512, fromLoop, false, 5LL * 60 * kRate);
        std::printf("  %.1f s for the hour\n", r.seconds);
    }
    return same ? 0 : 1;
}
