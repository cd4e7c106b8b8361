// morvik tune: the current note, its deviation in cents as a bar and the level, redrawn
// in place on a terminal (a line per frame otherwise); "-" a live WAV.
#pragma once

#include <string>

#include "commands/command_line.h"
#include "run/analysis_settings.h"

namespace morvik_cli {

int RunTune(const std::string& file, const AnalysisOptions& analysis, const std::string& output);

// The tune command: its options and help, and its run.
Command AddTuneCommand(CLI::App& app, AnalysisOptions& analysis);

}  // namespace morvik_cli
