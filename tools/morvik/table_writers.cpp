// Row formatting. Times are frame centres in seconds, frequencies come from
// the library's MK_Cent2Freq.
#include "table_writers.h"

#include <cinttypes>
#include <cstring>
#include <vector>

#include "morvik.h"
#include "note_names.h"
#include "text_escape.h"
#include "tool_version.h"

namespace morvik_cli {

double FrameTime(const TrackInfo& info, int64_t frame) {
    return static_cast<double>(info.firstCentre + frame * info.hopSamples) / info.sampleRate;
}

std::string JsonTrackMembers(const TrackInfo& info) {
    char levelWindow[96];
    if (info.levelWindow > 0) {
        std::snprintf(levelWindow, sizeof levelWindow, "{\"per_second\": %d}", info.levelWindow);
    } else {
        std::snprintf(levelWindow, sizeof levelWindow, "{\"samples\": %" PRId64 "}",
                      -static_cast<int64_t>(info.levelWindow));
    }
    std::string file = JsonString(info.file);
    std::vector<char> text(file.size() + 1024);
    std::snprintf(text.data(), text.size(),
                  "\"version\": %s, \"library_version\": %d,\n \"file\": %s,\n \"sample_rate\": %d, \"channels\": %d, "
                  "\"channel\": %s,\n \"hop_samples\": %" PRId64 ", \"hop_s\": %.17g, \"start_s\": %.17g, "
                  "\"end_s\": %.17g,\n \"lowest_note\": %d, \"note_count\": %d, \"bins_per_note\": %d, "
                  "\"ref_hz\": %.17g,\n \"level_window\": %s,\n \"frame_count\": %" PRId64,
                  JsonString(kToolVersion).c_str(), MK_GetDllVer(), file.c_str(), info.sampleRate, info.fileChannels,
                  JsonString(info.channel).c_str(), info.hopSamples,
                  static_cast<double>(info.hopSamples) / info.sampleRate,
                  static_cast<double>(info.firstCentre) / info.sampleRate,
                  static_cast<double>(info.endSample) / info.sampleRate, info.lowestNote, info.noteCount,
                  info.binsPerNote, info.refFreq, levelWindow, info.frameCount);
    return text.data();
}

void WritePitchHeader(FILE* out, PitchFormat format, const TrackInfo& info) {
    switch (format) {
        case PitchFormat::Csv: std::fputs("time_s,cent,freq_hz,note,level,harmonic\n", out); break;
        case PitchFormat::Tsv: std::fputs("time_s\tcent\tfreq_hz\tnote\tlevel\tharmonic\n", out); break;
        case PitchFormat::Json:
            std::fprintf(out, "{%s,\n \"frames\": [", JsonTrackMembers(info).c_str());
            break;
    }
}

void WritePitchRows(FILE* out, PitchFormat format, const TrackInfo& info, const ChunkResult& chunk) {
    for (int64_t k = 0; k < chunk.frameCount; ++k) {
        const int64_t frame = chunk.firstFrame + k;
        const int32_t cent = chunk.pitch[k];
        const double freqHz = MK_Cent2Freq(cent, info.refFreq);
        const std::string note = NoteWithCents(cent);
        const double t = FrameTime(info, frame);
        switch (format) {
            case PitchFormat::Csv:
            case PitchFormat::Tsv: {
                const char sep = format == PitchFormat::Csv ? ',' : '\t';
                std::fprintf(out, "%.6f%c%d%c%.4f%c%s%c%d%c%d\n", t, sep, cent, sep, freqHz, sep, note.c_str(), sep,
                             chunk.level[k], sep, chunk.harmonic[k]);
                break;
            }
            case PitchFormat::Json:
                std::fprintf(out,
                             "%s\n  {\"time_s\": %.6f, \"cent\": %d, \"freq_hz\": %.4f, \"note\": \"%s\", "
                             "\"level\": %d, \"harmonic\": %d}",
                             frame == 0 ? "" : ",", t, cent, freqHz, note.c_str(), chunk.level[k], chunk.harmonic[k]);
                break;
        }
    }
}

void WritePitchFooter(FILE* out, PitchFormat format) {
    if (format == PitchFormat::Json) std::fputs("\n ]}\n", out);
}

}  // namespace morvik_cli
