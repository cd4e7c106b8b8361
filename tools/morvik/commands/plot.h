// morvik plot: a picture of one file's spectrum and pitch line (PNG or SVG).
#pragma once

#include <string>

#include "commands/command_line.h"
#include "pictures/spectrum_plot.h"
#include "run/analysis_settings.h"

namespace morvik_cli {

int RunPlot(const std::string& file, const AnalysisOptions& analysis, const std::string& output,
            const PlotOptions& picture);

// The plot command: its options and help, and its run.
Command AddPlotCommand(CLI::App& app, AnalysisOptions& analysis);

}  // namespace morvik_cli
