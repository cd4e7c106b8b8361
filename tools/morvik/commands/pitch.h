// morvik pitch: the pitch track of each file, a row per frame.
#pragma once

#include <string>
#include <vector>

#include "commands/table_job.h"
#include "run/analysis_settings.h"

namespace morvik_cli {

int RunPitch(const std::vector<std::string>& files, const AnalysisOptions& analysis, const OutputOptions& out);

}  // namespace morvik_cli
