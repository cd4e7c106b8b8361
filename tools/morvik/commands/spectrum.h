// morvik spectrum: the spectrum of each file, a row per frame.
#pragma once

#include <string>
#include <vector>

#include "commands/command_line.h"
#include "commands/table_job.h"
#include "run/analysis_settings.h"

namespace morvik_cli {

int RunSpectrum(const std::vector<std::string>& files, const AnalysisOptions& analysis, const OutputOptions& out);

// The spectrum command: its options and help, and its run.
Command AddSpectrumCommand(CLI::App& app, AnalysisOptions& analysis);

}  // namespace morvik_cli
