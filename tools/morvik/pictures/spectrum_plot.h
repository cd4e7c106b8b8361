// The picture of one file: the semitone spectrum as a heat map over time,
// note names on the pitch axis, the pitch track over it and the level as a
// strip underneath. PNG or SVG from the same drawing code (Cairo).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/chunked_analysis.h"

namespace morvik_cli {

// The colour map of the spectrum, shared with the page of `morvik view`:
// evenly spaced stops from quiet to loud, over kHeatRangeDb below the
// loudest bin of the file.
struct HeatStop {
    double r, g, b;
};
constexpr int kHeatStopCount = 6;
extern const HeatStop kHeatStops[kHeatStopCount];
constexpr double kHeatRangeDb = 60.0;

// The picture's size and colour scale as asked for; 0 chooses.
struct PlotOptions {
    int32_t width = 0;     // pixels of the whole picture, 400..10000
    int32_t height = 0;    // pixels of the whole picture, 300..4000
    double dbRange = kHeatRangeDb;  // decibels from the loudest bin to the darkest colour, 10..200
    bool noteBoxes = false;  // draw the notes of morvik notes over the spectrum
};

// The widest plot area chosen on its own (a pixel column per frame up to
// this); --width goes further.
constexpr int32_t kAutoMaxPlotWidth = 4000;

// False with a message naming the option and its range.
bool CheckPlotOptions(const PlotOptions& options, std::string& error);

// Frames gathered into at most one picture column per pixel, so that memory
// stays bounded for long files: per column the strongest value of every
// bin, the highest level, and whether any of its frames is voiced, with the
// pitch and confidence of its most confident voiced frame.
struct PlotData {
    std::string title;
    PlotOptions options;
    double plotWidth = 0.0;  // pixels of the heat map's width
    double refFreq = 440.0;  // Hz of A4, for the frequency axis
    int32_t lowestNote = 0, noteCount = 0, binsPerNote = 1;
    double firstSeconds = 0.0;  // centre of the first frame
    double hopSeconds = 0.0;
    int64_t frameCount = 0;
    int32_t columns = 0;
    std::vector<uint16_t> spectrum;  // columns x (noteCount * binsPerNote)
    std::vector<int32_t> pitch, level;
    std::vector<double> confidence;
    std::vector<bool> filled, voiced;
    // Notes drawn as boxes over the spectrum (morvik plot --note-boxes).
    struct NoteBox {
        double onsetSeconds, offsetSeconds;
        int32_t note;
        std::string name;
    };
    std::vector<NoteBox> notes;
};

// Sizes the picture for frameCount frames; note (empty when there is none)
// says when frames share columns because the automatic width is at its
// maximum.
void StartPlot(PlotData& plot, const PlotOptions& options, int64_t frameCount, int32_t lowestNote,
               int32_t noteCount, int32_t binsPerNote, std::string& note);
// chunk carries its voicing (it came through a VoicingStream).
void AddToPlot(PlotData& plot, const ChunkResult& chunk);

enum class PlotFormat { Png, Svg };

// Draws plot into path (written under a temporary name, then renamed).
bool WritePlot(const PlotData& plot, PlotFormat format, const std::string& path, std::string& error);

}  // namespace morvik_cli
