// Row formatting. Times are frame centres in seconds, frequencies come from
// the library's MK_Cent2Freq; the .npy header follows format version 1.0.
#include "table_writers.h"

#include <cinttypes>
#include <cstring>

#include "morvik.h"
#include "note_names.h"

namespace morvik_cli {

namespace {

double FrameTime(const TrackInfo& info, int64_t frame) {
    // The sample position is summed in integers and divided once, so no rounding error builds up
    // over a long file. With a first centre of 1024, a hop of 441 and a rate of 44100, frame 10 is
    // at 5434 / 44100 = 0.123220 s.
    return static_cast<double>(info.firstCentre + frame * info.hopSamples) / info.sampleRate;
}

// Shortest of %.3f without trailing zeros: 36, 35.6, 36.333.
std::string ShortNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    // The loop stops at the point at the latest, so 40.000 becomes "40." and then "40", never "4".
    if (s.back() == '.') s.pop_back();
    // A tiny negative value such as -0.0001 prints as -0.000 and is trimmed to "-0".
    if (s == "-0") s = "0";
    return s;
}

}  // namespace

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    // Unsigned, so that the bytes of UTF-8 text from 0x80 up do not count as below 0x20; they are
    // copied unchanged.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20) {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04x", c);
                    out += esc;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

double BinNote(int32_t lowestNote, int32_t binsPerNote, int32_t bin) {
    // The half is an integer division, so one bin falls exactly on the note. From note 36, 3 bins
    // give 35.667, 36 and 36.333; 4 bins give 35.5, 35.75, 36 and 36.25.
    return lowestNote + static_cast<double>(bin - binsPerNote / 2) / binsPerNote;
}

void WritePitchHeader(FILE* out, PitchFormat format, const TrackInfo& info) {
    switch (format) {
        case PitchFormat::Csv: std::fputs("time_s,cent,freq_hz,note,level,harmonic,voiced,confidence\n", out); break;
        case PitchFormat::Tsv:
            std::fputs("time_s\tcent\tfreq_hz\tnote\tlevel\tharmonic\tvoiced\tconfidence\n", out);
            break;
        case PitchFormat::Json:
            // The frames array is left open for WritePitchRows, and WritePitchFooter closes it.
            // Seventeen significant digits let a double be read back exactly.
            std::fprintf(out,
                         "{\"file\": %s, \"sample_rate\": %d, \"hop_samples\": %" PRId64
                         ", \"ref_hz\": %.17g, \"voicing_threshold\": %.17g, \"frame_count\": %" PRId64
                         ",\n \"frames\": [",
                         JsonString(info.file).c_str(), info.sampleRate, info.hopSamples, info.refFreq,
                         info.voicingThreshold, info.frameCount);
            break;
    }
}

void WritePitchRows(FILE* out, PitchFormat format, const TrackInfo& info, const ChunkResult& chunk) {
    for (int64_t k = 0; k < chunk.frameCount; ++k) {
        const int64_t frame = chunk.firstFrame + k;
        const int32_t cent = chunk.pitch[k];
        const std::string note = NoteWithCents(cent);
        const double t = FrameTime(info, frame);
        const bool voiced = chunk.voiced[k] != 0;
        // Three decimals of a confidence in 0..1.
        char confidence[16];
        std::snprintf(confidence, sizeof confidence, "%.3f", chunk.confidence[k]);
        char freq[32];
        // The frequency is made as text first, so that one row format can take a number, 0 or
        // nothing. The cent and note columns are written on unvoiced frames too.
        if (voiced || info.unvoicedFreq == UnvoicedFreq::Keep) {
            std::snprintf(freq, sizeof freq, "%.4f", MK_Cent2Freq(cent, info.refFreq));
        } else if (info.unvoicedFreq == UnvoicedFreq::Zero) {
            std::snprintf(freq, sizeof freq, "0");
        } else {
            // An empty CSV or TSV field keeps the column count, while JSON needs a value there.
            std::snprintf(freq, sizeof freq, "%s", format == PitchFormat::Json ? "null" : "");
        }
        switch (format) {
            case PitchFormat::Csv:
            case PitchFormat::Tsv: {
                const char sep = format == PitchFormat::Csv ? ',' : '\t';
                std::fprintf(out, "%.6f%c%d%c%s%c%s%c%d%c%d%c%d%c%s\n", t, sep, cent, sep, freq, sep, note.c_str(),
                             sep, chunk.level[k], sep, chunk.harmonic[k], sep, voiced ? 1 : 0, sep, confidence);
                break;
            }
            case PitchFormat::Json:
                // The comma goes before each frame but frame 0, so no row has to know whether it
                // is the last. This relies on the first row written being frame 0.
                std::fprintf(out,
                             "%s\n  {\"time_s\": %.6f, \"cent\": %d, \"freq_hz\": %s, \"note\": \"%s\", "
                             "\"level\": %d, \"harmonic\": %d, \"voiced\": %d, \"confidence\": %s}",
                             frame == 0 ? "" : ",", t, cent, freq, note.c_str(), chunk.level[k], chunk.harmonic[k],
                             voiced ? 1 : 0, confidence);
                break;
        }
    }
}

void WritePitchFooter(FILE* out, PitchFormat format) {
    if (format == PitchFormat::Json) std::fputs("\n ]}\n", out);
}

void WriteSpectrumHeader(FILE* out, SpectrumFormat format, const TrackInfo& info) {
    const int32_t row = info.noteCount * info.binsPerNote;
    if (format == SpectrumFormat::Csv) {
        std::fputs("time_s", out);
        for (int32_t i = 0; i < row; ++i) {
            std::fprintf(out, ",%s", ShortNumber(BinNote(info.lowestNote, info.binsPerNote, i)).c_str());
        }
        std::fputc('\n', out);
        return;
    }
    // Magic, version 1.0, little-endian header length, then a Python dict
    // padded with spaces and a newline to a multiple of 64 bytes in all.
    char dict[160];
    // The shape goes out before any row, so info.frameCount must already be the final number of
    // rows.
    std::snprintf(dict, sizeof dict, "{'descr': '<u2', 'fortran_order': False, 'shape': (%" PRId64 ", %d), }",
                  info.frameCount, row);
    std::string header = dict;
    // Six bytes of magic, two of version and two of length. For 1000 frames of 264 values the dict
    // has 64 characters: 10 + 64 + 1 = 75, so 53 spaces bring the total to 128.
    const size_t fixed = 10;
    while ((fixed + header.size() + 1) % 64 != 0) header += ' ';
    header += '\n';
    // The length counts the dict, its padding and the newline but not the ten bytes before them:
    // 118 in that example.
    const uint16_t length = static_cast<uint16_t>(header.size());
    const unsigned char prefix[10] = {0x93, 'N', 'U', 'M', 'P', 'Y', 1, 0,
                                      static_cast<unsigned char>(length & 0xff),
                                      static_cast<unsigned char>(length >> 8)};
    std::fwrite(prefix, 1, sizeof prefix, out);
    std::fwrite(header.data(), 1, header.size(), out);
}

void WriteSpectrumRows(FILE* out, SpectrumFormat format, const TrackInfo& info, const ChunkResult& chunk) {
    const int64_t row = static_cast<int64_t>(info.noteCount) * info.binsPerNote;
    if (format == SpectrumFormat::Csv) {
        for (int64_t k = 0; k < chunk.frameCount; ++k) {
            std::fprintf(out, "%.6f", FrameTime(info, chunk.firstFrame + k));
            // Rows lie one after another in the chunk: with 264 values per row, its third frame
            // starts at value 528.
            const uint16_t* values = chunk.spectrum.data() + k * row;
            for (int64_t i = 0; i < row; ++i) std::fprintf(out, ",%u", static_cast<unsigned>(values[i]));
            std::fputc('\n', out);
        }
        return;
    }
    // '<u2': little-endian whatever the host.
    std::string bytes(static_cast<size_t>(chunk.frameCount * row * 2), '\0');
    for (size_t i = 0; i < chunk.spectrum.size(); ++i) {
        // The low byte goes first: 0x1234 is written as 0x34, 0x12.
        bytes[2 * i] = static_cast<char>(chunk.spectrum[i] & 0xff);
        bytes[2 * i + 1] = static_cast<char>(chunk.spectrum[i] >> 8);
    }
    std::fwrite(bytes.data(), 1, bytes.size(), out);
}

}  // namespace morvik_cli
