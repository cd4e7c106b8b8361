// morvik notes: the notes of each file, written once the file is done.
#pragma once

#include <string>
#include <vector>

#include "commands/table_job.h"
#include "run/analysis_settings.h"

namespace morvik_cli {

int RunNotes(const std::vector<std::string>& files, const AnalysisOptions& analysis, const OutputOptions& out);

}  // namespace morvik_cli
