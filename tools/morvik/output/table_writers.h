// The pitch track formats: CSV, TSV or JSON (a header with the version and
// every analysis setting, then the frames). Each writer streams rows as
// chunks arrive. What every output says about its track is TrackInfo.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "run/chunked_analysis.h"

namespace morvik_cli {

enum class PitchFormat { Csv, Tsv, Json };
// What freq_hz holds on an unvoiced frame: the pitch's frequency as on every
// frame, 0 (as trackers that write 0 for no pitch), or nothing (an empty
// field; null in JSON).
enum class UnvoicedFreq { Keep, Zero, Empty };

struct TrackInfo {
    std::string file;
    int32_t sampleRate;
    int64_t frameStep;  // the hop, in sample frames
    double refFreq;
    int32_t lowestNote, noteCount, binsPerNote;
    int64_t frameCount;
    int64_t firstCentre;  // sample frame of frame 0
    int64_t endSample;    // every frame is centred before this sample frame
    int32_t fileChannels;
    std::string channel;  // how channels were folded: "mono", "mix", "side", "left", "right"
    int32_t levelWindow;  // the record's value: > 0 per second, <= 0 minus samples
    size_t inputIndex = 0;  // which of the command's inputs
    double voicingThreshold = 0.5;
    UnvoicedFreq unvoicedFreq = UnvoicedFreq::Keep;
};

// Appends printf-formatted text to out, however long.
void AppendFormatted(std::string& out, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// The centre of frame k in seconds.
double FrameTime(const TrackInfo& info, int64_t frame);

// The JSON members (without braces) that describe the track and its
// settings: "version", "library_version", "file", ..., "frame_count".
std::string JsonTrackMembers(const TrackInfo& info);

void WritePitchHeader(FILE* out, PitchFormat format, const TrackInfo& info);
// Appends the rows of chunk to out; reads only its arguments, so chunks can
// be formatted on several threads at once.
void FormatPitchRows(std::string& out, PitchFormat format, const TrackInfo& info, const ChunkResult& chunk);
void WritePitchFooter(FILE* out, PitchFormat format);

}  // namespace morvik_cli
