// morvik info: what each file is and how it would be analysed.
#pragma once

#include <string>
#include <vector>

#include "run/analysis_settings.h"

namespace morvik_cli {

int RunInfo(const std::vector<std::string>& files, const AnalysisOptions& analysis);

}  // namespace morvik_cli
