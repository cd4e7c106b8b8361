// One file's frames analysed chunk by chunk on a thread pool, handed back in
// frame order as chunks finish. At most a few chunks per worker are in
// memory at once, so memory stays bounded however long the file is.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "input/sound_file.h"
#include "morvik_track.h"
#include "run/analysis_settings.h"
#include "run/thread_pool.h"

namespace morvik_cli {

// The results of frames [firstFrame, firstFrame + frameCount).
struct ChunkResult {
    int64_t firstFrame = 0;
    int64_t frameCount = 0;
    std::vector<uint16_t> spectrum;  // frameCount rows, when asked for
    std::vector<int32_t> pitch, level, harmonic;
    std::vector<double> confidence;  // the voicing, when a VoicingStream passed the chunk on
    std::vector<int32_t> corePitch;  // the core's own pitch where a VoicingStream put the melody's
                                     // (MKT_ComputeMelodyPitch) in pitch
    std::vector<uint8_t> voiced;
    int32_t resultCode = 0;
};

// What to compute: the spectrum, the per-frame measures, or both.
struct Wanted {
    bool spectrum;
    bool perFrame;
    bool corePitch = false;  // with the voicing: pitch stays the core's, not the melody's (which reads the rows)
};

// Called in frame order from the calling thread; false (with a message)
// stops the run. The consumer may take the chunk's contents: the caller
// drops the chunk afterwards.
using ChunkConsumer = std::function<bool(ChunkResult&, std::string& error)>;

// Analyses every frame of plan. framesDone (may be null) counts finished
// frames for a progress display. False with a message on the first read,
// analysis or consumer failure.
bool AnalyseFile(ThreadPool& pool, SoundFile& sound, const FilePlan& plan, double refFreq, Wanted wanted,
                 const ChunkConsumer& consume, std::atomic<int64_t>* framesDone, std::string& error);

}  // namespace morvik_cli
