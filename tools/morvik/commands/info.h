// morvik info: what each file is and how it would be analysed.
#pragma once

#include <string>
#include <vector>

#include "commands/command_line.h"
#include "run/analysis_settings.h"

namespace morvik_cli {

int RunInfo(const std::vector<std::string>& files, const AnalysisOptions& analysis);

// The info command: its options and help, and its run.
Command AddInfoCommand(CLI::App& app, AnalysisOptions& analysis);

}  // namespace morvik_cli
