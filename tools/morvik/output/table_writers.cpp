// Row formatting. Times are frame centres in seconds, frequencies come from
// the library's MK_Cent2Freq.
#include "output/table_writers.h"

#include <cinttypes>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "morvik.h"
#include "run/note_names.h"
#include "run/text_escape.h"
#include "run/tool_version.h"

namespace morvik_cli {

// Formats into a stack buffer first and turns to out's own storage only for longer text. A
// formatting error appends nothing. Arguments must not point into out, as growing it may move its
// characters.
void AppendFormatted(std::string& out, const char* format, ...) {
    char small[256];
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    // The first vsnprintf uses up args, so a second pass needs its own copy, made beforehand.
    va_copy(again, args);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length >= 0 && static_cast<size_t>(length) < sizeof small) {
        out.append(small, static_cast<size_t>(length));
    } else if (length >= 0) {
        const size_t at = out.size();
        // length leaves out the terminating zero, so 255 characters still fit the small buffer and
        // 256 do not. The extra byte gives vsnprintf room for that zero, and the second resize
        // cuts it off again.
        out.resize(at + static_cast<size_t>(length) + 1);
        std::vsnprintf(&out[at], static_cast<size_t>(length) + 1, format, again);
        out.resize(at + static_cast<size_t>(length));
    }
    va_end(again);
}

// The position is worked out in whole samples and divided once, so rounding does not build up over
// a long file. With firstCentre 0, frameStep 480 and a rate of 48000, frame 3 is at 1440 / 48000 =
// 0.03 s. The sample rate must not be zero.
double FrameTime(const TrackInfo& info, int64_t frame) {
    return static_cast<double>(info.firstCentre + frame * info.frameStep) / info.sampleRate;
}

// Returns members without the enclosing braces, so that a caller can add its own after them, as
// WritePitchHeader does with "frames". Doubles use %.17g, enough digits to read back the same
// value.
std::string JsonTrackMembers(const TrackInfo& info) {
    char levelWindow[96];
    // The sign selects the unit: 50 gives {"per_second": 50}, -4096 gives {"samples": 4096}, and 0
    // counts as samples. Widening before the negation keeps the lowest 32-bit value from
    // overflowing.
    if (info.levelWindow > 0) {
        std::snprintf(levelWindow, sizeof levelWindow, "{\"per_second\": %d}", info.levelWindow);
    } else {
        std::snprintf(levelWindow, sizeof levelWindow, "{\"samples\": %" PRId64 "}",
                      -static_cast<int64_t>(info.levelWindow));
    }
    std::string file = JsonString(info.file);
    // The file name is measured after escaping, which can lengthen it, and gets room of its own;
    // the remaining text shares the 1024 bytes. snprintf cuts off what does not fit.
    std::vector<char> text(file.size() + 1024);
    std::snprintf(text.data(), text.size(),
                  "\"version\": %s, \"library_version\": %d,\n \"file\": %s,\n \"sample_rate\": %d, \"channels\": %d, "
                  "\"channel\": %s,\n \"hop_samples\": %" PRId64 ", \"hop_s\": %.17g, \"start_s\": %.17g, "
                  "\"end_s\": %.17g,\n \"lowest_note\": %d, \"grid_notes\": %d, \"bins_per_note\": %d, "
                  "\"ref_hz\": %.17g,\n \"level_window\": %s, \"voicing_threshold\": %.17g,\n \"frame_count\": %" PRId64,
                  JsonString(kToolVersion).c_str(), MK_GetDllVer(), file.c_str(), info.sampleRate, info.fileChannels,
                  JsonString(info.channel).c_str(), info.frameStep,
                  static_cast<double>(info.frameStep) / info.sampleRate,
                  static_cast<double>(info.firstCentre) / info.sampleRate,
                  static_cast<double>(info.endSample) / info.sampleRate, info.lowestNote, info.noteCount,
                  info.binsPerNote, info.refFreq, levelWindow, info.voicingThreshold, info.frameCount);
    return text.data();
}

// For JSON this leaves an object and its "frames" array open; WritePitchFooter must follow the
// last row to close them. The column order here has to match the row format in FormatPitchRows.
void WritePitchHeader(FILE* out, PitchFormat format, const TrackInfo& info) {
    switch (format) {
        case PitchFormat::Csv: std::fputs("time_s,cent,freq_hz,note,level,harmonic,voiced,confidence\n", out); break;
        case PitchFormat::Tsv:
            std::fputs("time_s\tcent\tfreq_hz\tnote\tlevel\tharmonic\tvoiced\tconfidence\n", out);
            break;
        case PitchFormat::Json:
            std::fprintf(out, "{%s,\n \"frames\": [", JsonTrackMembers(info).c_str());
            break;
    }
}

// Appends to out and touches no stream, so a chunk's text can be built apart from writing it. The
// pieces must be written in frame order.
void FormatPitchRows(std::string& out, PitchFormat format, const TrackInfo& info, const ChunkResult& chunk) {
    for (int64_t k = 0; k < chunk.frameCount; ++k) {
        const int64_t frame = chunk.firstFrame + k;
        const int32_t cent = chunk.pitch[k];
        const std::string note = NoteWithCents(cent);
        const double t = FrameTime(info, frame);
        const bool voiced = chunk.voiced[k] != 0;
        // Three decimals of a confidence in 0..1.
        char confidence[16];
        std::snprintf(confidence, sizeof confidence, "%.3f", chunk.confidence[k]);
        // An unvoiced frame shows its computed frequency with Keep and 0 with Zero. Otherwise JSON
        // gets null, and CSV and TSV keep the empty string, which leaves an empty field between
        // two separators. The cent and note columns are filled in either way.
        std::string freq;
        if (voiced || info.unvoicedFreq == UnvoicedFreq::Keep) {
            AppendFormatted(freq, "%.4f", MK_Cent2Freq(cent, info.refFreq));
        } else if (info.unvoicedFreq == UnvoicedFreq::Zero) {
            freq = "0";
        } else if (format == PitchFormat::Json) {
            freq = "null";
        }
        switch (format) {
            case PitchFormat::Csv:
            case PitchFormat::Tsv: {
                const char sep = format == PitchFormat::Csv ? ',' : '\t';
                AppendFormatted(out, "%.6f%c%d%c%s%c%s%c%d%c%d%c%d%c%s\n", t, sep, cent, sep, freq.c_str(), sep,
                                note.c_str(), sep, chunk.level[k], sep, chunk.harmonic[k], sep, voiced ? 1 : 0, sep,
                                confidence);
                break;
            }
            case PitchFormat::Json:
                // The comma goes before a row and depends on the frame's number in the whole
                // track, not on k. A chunk starting at frame 100 therefore opens with a comma and
                // joins the one before it, and no comma trails the last row.
                AppendFormatted(out,
                                "%s\n  {\"time_s\": %.6f, \"cent\": %d, \"freq_hz\": %s, \"note\": \"%s\", "
                                "\"level\": %d, \"harmonic\": %d, \"voiced\": %d, \"confidence\": %s}",
                                frame == 0 ? "" : ",", t, cent, freq.c_str(), note.c_str(), chunk.level[k],
                                chunk.harmonic[k], voiced ? 1 : 0, confidence);
                break;
        }
    }
}

// Needed even when no row was written: the header and footer together then form an empty "frames"
// array. CSV and TSV end with their last row.
void WritePitchFooter(FILE* out, PitchFormat format) {
    if (format == PitchFormat::Json) std::fputs("\n ]}\n", out);
}

}  // namespace morvik_cli
