// The voicing of a file analysed chunk by chunk: each chunk is held back
// until the frames after it that the voicing rule reads have arrived, then
// handed on with its voiced and confidence values. The companion library
// decides; holding the frames before and after a chunk as its context makes
// every decision that of one pass over the whole file. Neighbouring chunks
// are decided together, about two thousand frames at a time, so that the
// context on either side (a few hundred frames) is read once for all of
// them. With workers, the decisions are made on a worker from a copy of
// their context, and the chunks are still handed on in frame order.
#pragma once

#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "run/chunked_analysis.h"
#include "run/thread_pool.h"

namespace morvik_cli {

class VoicingStream {
public:
    VoicingStream() = default;
    ~VoicingStream();  // waits for the decisions still being made
    VoicingStream(const VoicingStream&) = delete;
    VoicingStream& operator=(const VoicingStream&) = delete;

    // False with a message when the library refuses the settings. live:
    // the companion's live rule (MKT_ComputeLiveVoicing) instead of the file rule.
    // workers (may be null): where the decisions are made, as urgent tasks,
    // at most about one chunk per two workers (and two) waiting at once;
    // null: on the calling thread.
    // melody (may be null): the spectrum rows' grid; each chunk's pitch is
    // then the melody's (MKT_ComputeMelodyPitch, from chunks that carry
    // their spectrum rows; the core's in corePitch), which the voicing
    // reads, and its rows are dropped unless keepSpectrum.
    bool Start(int32_t sampleRate, int64_t frameStep, double threshold, ChunkConsumer downstream,
               std::string& error, bool live = false, ThreadPool* workers = nullptr,
               const MKT_NoteParam* melody = nullptr, bool keepSpectrum = true);
    // The frames to analyse for plan's frames (after Start): its run
    // widened by the rule's context on each side, within the whole file's
    // frames on the same grid of hops (the companion's excerpt plan,
    // MKT_PlanExcerpt with the voicing context). The stream then hands on only plan's
    // own frames, numbered from its first, so an excerpt's rows equal those
    // rows of the whole file's track.
    FilePlan WithContext(const FilePlan& plan);
    // Takes the chunks in frame order (a ChunkConsumer; their contents are
    // moved out); hands on every chunk whose context is complete.
    bool Add(ChunkResult& chunk, std::string& error);
    // The end of the frames: hands on the chunks still held.
    bool Finish(std::string& error);

private:
    // Chunks decided together: owned by the task that decides them.
    struct Decided {
        std::shared_ptr<void> task;
        std::vector<ChunkResult>* chunks;
        std::shared_ptr<int32_t> result;
        std::future<void> done;
    };
    bool Release(bool atEnd, std::string& error);
    // Hands on the decided chunks at the front (all: every one, waiting).
    bool HandOnDecided(bool all, std::string& error);
    bool HandOn(ChunkResult& chunk, std::string& error);
    // With the melody: the chunk's pitch becomes the melody's (the core's
    // moved to corePitch), from the frames of the rule's reach before it.
    bool PutMelodyPitch(ChunkResult& chunk, std::string& error);

    MKT_VoicingParam param_{};
    bool live_ = false;
    int64_t before_ = 0, after_ = 0;
    ChunkConsumer downstream_;
    std::deque<ChunkResult> held_;
    // The frames handed on: [keepFirst_, keepEnd_) of the analysed run.
    int64_t keepFirst_ = 0, keepEnd_ = INT64_MAX;
    // The per-frame outputs of frames [historyFirst_, historyFirst_ + size).
    int64_t historyFirst_ = 0;
    // pitch_: the track's pitch (the melody's, with the melody wanted).
    std::vector<int32_t> pitch_, level_, harmonic_;
    // With the melody: the core's pitch and the spectrum rows of frames
    // [melodyFirst_, melodyFirst_ + size), the rule's reach before the next
    // chunk (each frame's melody pitch is computed once, as its chunk comes).
    bool melody_ = false, keepSpectrum_ = true;
    MKT_NoteParam melodyParam_{};
    int64_t melodyBefore_ = 0, melodyFirst_ = 0;
    std::vector<int32_t> core_;
    std::vector<uint16_t> rows_;
    size_t rowSize_ = 0;
    ThreadPool* workers_ = nullptr;
    size_t maxDeciding_ = 0;
    std::deque<Decided> deciding_;  // in frame order, after held_'s chunks were taken out
    // Frames decided in one call of the rule (fewer at the end, and where
    // the chunks' spectrum rows are long).
    static constexpr int64_t kDecidedAtOnce = 2048;
};

}  // namespace morvik_cli
