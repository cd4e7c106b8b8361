// morvik notes: the notes of each file, written once the file is done.
#pragma once

#include <string>
#include <vector>

#include "commands/command_line.h"
#include "commands/table_job.h"
#include "run/analysis_settings.h"

namespace morvik_cli {

int RunNotes(const std::vector<std::string>& files, const AnalysisOptions& analysis, const OutputOptions& out);

// The notes command: its options and help, and its run.
Command AddNotesCommand(CLI::App& app, AnalysisOptions& analysis);

}  // namespace morvik_cli
