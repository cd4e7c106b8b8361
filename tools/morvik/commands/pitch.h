// morvik pitch: the pitch track of each file, a row per frame.
#pragma once

#include <string>
#include <vector>

#include "commands/command_line.h"
#include "commands/table_job.h"
#include "run/analysis_settings.h"

namespace morvik_cli {

int RunPitch(const std::vector<std::string>& files, const AnalysisOptions& analysis, const OutputOptions& out);

// The pitch command: its options and help, and its run.
Command AddPitchCommand(CLI::App& app, AnalysisOptions& analysis);

}  // namespace morvik_cli
