// The analysis options every command shares, as typed, and what they come to
// for one sound file: the library's record fields, the frames and the chunks.
#pragma once

#include <cstdint>
#include <string>

#include "input/sound_file.h"
#include "morvik.h"
#include "morvik_track.h"
#include "run/chunk_plan.h"
#include "run/option_values.h"

namespace morvik_cli {

struct AnalysisOptions {
    std::string hop = "10ms";       // "10ms", "0.01s" or "441samples"; a bare number is refused
    std::string lowest = "C2";      // note name or number
    std::string notes = "60";
    std::string fmin, fmax;         // Hz ("65.4", "65.4Hz") or a note name; empty: not given
    bool lowestGiven = false, notesGiven = false;
    std::string bins = "1";
    std::string ref = "440";        // Hz, "440" or "440Hz"
    std::string channel = "mix";
    bool channelGiven = false;
    std::string levelWindow = "100";  // "N" or "N/s" per second, "Nms", "Ns" or "Nsamples"
    std::string start = "0";          // seconds when bare, or with a unit
    std::string end;                  // empty: the end of the file
    int32_t threads = 0;              // 0: every core
    int64_t chunkFrames = 0;          // 0: chosen from the rate and grid
    bool quiet = false;
    std::string voicingThreshold = "0.5";  // pitch and plot: --voicing-threshold
    bool corePitch = false;           // pitch: --core-pitch, the core's own pitch in place of the melody's
    bool live = false;                // pitch, notes: --live, the companion's live voicing (tune: always)
};

// Every range, default and rounding of the analysis settings is the
// companion library's (MKT_ResolveSettings), which the Python module uses
// as well; the tool reads the options' texts and words the refusals.

// Checked, file-independent settings.
struct GridSettings {
    int32_t lowestNote;
    int32_t noteCount;
    int32_t binsPerNote;
    double refFreq;
    double voicingThreshold;
    ChannelChoice channel;
    TimeValue hop, levelWindow, start, end;
    bool endGiven;
    bool forNotes = false;        // the note tracker reads the frames (CheckNoteHop)
    MKT_SettingsRequest request;  // as read from the options, resolved again at each file's rate
};

// The companion's word of a choice (MKT_ChannelName): "mix", "side", "left" or "right".
const char* ChannelWord(ChannelChoice choice);

// Checks what does not depend on a file; false with a message naming the
// option and its allowed range.
bool CheckOptions(const AnalysisOptions& options, GridSettings& grid, std::string& error);

// The note tracker's shortest hop (1 ms): false with the message when a hop
// given as a time is shorter; a hop in samples is checked at each file's
// rate (PlanFile).
bool CheckNoteHop(GridSettings& grid, std::string& error);

// What the options come to for one file.
struct FilePlan {
    // The core's record: every field but sampleCount and the frame fields
    // (frameStart, frameStep, frameCount), which each chunk's call sets.
    MK_WaveParamEx base;
    FrameRun run;          // frame centres in sample frames of the file; run.frameStep is the hop
    ReadReach reach;       // what decides how far a frame reads
    int64_t firstSample, endSample;  // the --start/--end range: the first centre, the end
    MKT_ExcerptRequest excerpt;      // the excerpt at this file (MKT_PlanExcerpt), for the voicing's context
    int64_t margin;
    int64_t chunkFrames;
};

// False with a message when the hop, level window or time range do not fit
// this file.
bool PlanFile(const AnalysisOptions& options, const GridSettings& grid, const SoundFile& sound,
              FilePlan& plan, std::string& error);

// The library's own argument checks in words, for a result of 2.
std::string DescribeRejectedRecord(const MK_WaveParamEx& record, double refFreq);

}  // namespace morvik_cli
