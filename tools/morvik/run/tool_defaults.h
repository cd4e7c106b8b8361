// The analysis options as typed when the user gives none: the companion
// library's shared defaults, written the way the options are.
#pragma once

#include "run/analysis_settings.h"

namespace morvik_cli {

AnalysisOptions DefaultAnalysisOptions();

}  // namespace morvik_cli
