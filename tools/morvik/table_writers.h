// The row formats: pitch tracks as CSV, TSV or JSON, spectra as CSV or a
// NumPy .npy array. Each writer streams rows as chunks arrive.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "chunked_analysis.h"

namespace morvik_cli {

enum class PitchFormat { Csv, Tsv, Json };
// What freq_hz holds on an unvoiced frame: the pitch's frequency as on every
// frame, 0 (as trackers that write 0 for no pitch), or nothing (an empty
// field; null in JSON).
enum class UnvoicedFreq { Keep, Zero, Empty };
enum class SpectrumFormat { Csv, Npy };

struct TrackInfo {
    std::string file;
    int32_t sampleRate;
    int64_t hopSamples;
    double refFreq;
    int32_t lowestNote, noteCount, binsPerNote;
    int64_t frameCount;
    int64_t firstCentre;  // sample frame of frame 0
    size_t inputIndex = 0;  // which of the command's inputs
    double voicingThreshold = 0.5;
    UnvoicedFreq unvoicedFreq = UnvoicedFreq::Keep;
};

void WritePitchHeader(FILE* out, PitchFormat format, const TrackInfo& info);
void WritePitchRows(FILE* out, PitchFormat format, const TrackInfo& info, const ChunkResult& chunk);
void WritePitchFooter(FILE* out, PitchFormat format);

void WriteSpectrumHeader(FILE* out, SpectrumFormat format, const TrackInfo& info);
void WriteSpectrumRows(FILE* out, SpectrumFormat format, const TrackInfo& info, const ChunkResult& chunk);

// The note value of spectrum bin i: lowestNote + (i - bins/2) / bins.
double BinNote(int32_t lowestNote, int32_t binsPerNote, int32_t bin);

// JSON string literal of text (quotes included).
std::string JsonString(const std::string& text);

}  // namespace morvik_cli
