// The tuner's grids by instrument: the lowest note of the grid sets how far
// the core reads around a frame (and so the tuner's delay), the note count
// how high it reaches. docs/cli.md ("Which grid for which instrument").
#pragma once

#include <string>

#include "run/analysis_settings.h"

namespace morvik_cli {

// Sets options.lowest and options.notes for the range name (bass, cello,
// guitar, voice, viola, violin, flute); false with a message naming the
// ranges when the name is none of them.
bool ApplyTuneRange(const std::string& name, AnalysisOptions& options, std::string& error);

// The names, for the help text: "bass, cello, ...".
std::string TuneRangeNames();

}  // namespace morvik_cli
