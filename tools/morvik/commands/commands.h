// The commands behind the command line: each returns the process exit code.
#pragma once

#include <string>
#include <vector>

#include "commands/demo_melody.h"
#include "pictures/spectrum_plot.h"
#include "run/analysis_settings.h"
#include "run/exit_codes.h"

namespace morvik_cli {

struct OutputOptions {
    std::string output;  // -o: a file, a directory, "-" (standard output), or empty
    std::string format;  // --format, or empty for the default / the output's extension
    std::string unvoiced = "keep";  // pitch: freq_hz of unvoiced frames, "keep", "zero" or "empty"
};

int RunPitch(const std::vector<std::string>& files, const AnalysisOptions& analysis, const OutputOptions& out);
int RunSpectrum(const std::vector<std::string>& files, const AnalysisOptions& analysis, const OutputOptions& out);
int RunNotes(const std::vector<std::string>& files, const AnalysisOptions& analysis, const OutputOptions& out);
// The current note, its deviation in cents as a bar and the level, redrawn
// in place on a terminal (a line per frame otherwise); "-" a live WAV.
int RunTune(const std::string& file, const AnalysisOptions& analysis, const std::string& output);
int RunPlot(const std::string& file, const AnalysisOptions& analysis, const std::string& output,
            const PlotOptions& picture);
struct ViewOptions {
    std::string output;    // -o: the page, NAME.html
    bool noAudio = false;  // --no-audio: the page without the sound
    double dbRange = 60.0;  // --db-range: the colour scale's span at first
};

int RunView(const std::string& file, const AnalysisOptions& analysis, const ViewOptions& view);
int RunInfo(const std::vector<std::string>& files, const AnalysisOptions& analysis);
int RunDemo(const std::string& output, const DemoOptions& demo);

}  // namespace morvik_cli
