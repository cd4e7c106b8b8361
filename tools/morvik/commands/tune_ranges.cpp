// The table of tuner ranges: each grid starts two semitones below the
// instrument's lowest open string (or lowest usual note), so that a string
// tuned well flat still lies on the grid, and spans four octaves.
#include "commands/tune_ranges.h"

namespace morvik_cli {

namespace {

struct TuneRange {
    const char* name;
    const char* lowest;  // the grid's first note
    int notes;
};

// Lowest notes of the instruments: bass E1, cello C2, guitar E2, a bass
// voice about E2, viola C3, violin G3, flute C4.
const TuneRange kRanges[] = {
    {"bass", "D1", 48},   {"cello", "A#1", 48}, {"guitar", "D2", 48}, {"voice", "D2", 48},
    {"viola", "A#2", 48}, {"violin", "F3", 48}, {"flute", "A#3", 48},
};

}  // namespace

bool ApplyTuneRange(const std::string& name, AnalysisOptions& options, std::string& error) {
    for (const TuneRange& r : kRanges) {
        if (name == r.name) {
            options.lowest = r.lowest;
            options.notes = std::to_string(r.notes);
            return true;
        }
    }
    error = "--range " + name + ": must be one of " + TuneRangeNames();
    return false;
}

std::string TuneRangeNames() {
    std::string names;
    for (const TuneRange& r : kRanges) names += (names.empty() ? "" : ", ") + std::string(r.name);
    return names;
}

}  // namespace morvik_cli
