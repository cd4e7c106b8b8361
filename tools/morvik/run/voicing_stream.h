// The voicing of a file analysed chunk by chunk: each chunk is held back
// until the frames after it that the voicing rule reads have arrived, then
// handed on with its voiced and confidence values. The companion library
// decides; holding the frames before and after a chunk as its context makes
// every decision that of one pass over the whole file.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "run/chunked_analysis.h"

namespace morvik_cli {

class VoicingStream {
public:
    // False with a message when the library refuses the settings. live:
    // the companion's live rule (MKT_ComputeLiveVoicing) instead of the file rule.
    bool Start(int32_t sampleRate, int64_t frameStep, double threshold, ChunkConsumer downstream,
               std::string& error, bool live = false);
    // The frames to analyse for plan's frames (after Start): its run
    // widened by the rule's context on each side, within the whole file's
    // frames on the same grid of hops. The stream then hands on only plan's
    // own frames, numbered from its first, so an excerpt's rows equal those
    // rows of the whole file's track.
    FilePlan WithContext(const FilePlan& plan);
    // Takes the chunks in frame order (a ChunkConsumer); hands on every
    // chunk whose context is complete.
    bool Add(const ChunkResult& chunk, std::string& error);
    // The end of the frames: hands on the chunks still held.
    bool Finish(std::string& error);

private:
    bool Release(bool atEnd, std::string& error);
    bool HandOn(const ChunkResult& chunk, std::string& error);

    MKT_VoicingParam param_{};
    bool live_ = false;
    int64_t before_ = 0, after_ = 0;
    ChunkConsumer downstream_;
    std::deque<ChunkResult> held_;
    // The frames handed on: [keepFirst_, keepEnd_) of the analysed run.
    int64_t keepFirst_ = 0, keepEnd_ = INT64_MAX;
    // The per-frame outputs of frames [historyFirst_, historyFirst_ + size).
    int64_t historyFirst_ = 0;
    std::vector<int32_t> pitch_, level_, harmonic_;
};

}  // namespace morvik_cli
