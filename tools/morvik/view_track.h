// The one place where the page gets its voicing, confidence and notes from
// the frame measures, so that the page shows what the other outputs say.
#pragma once

#include <string>

#include "view_model.h"

namespace morvik_cli {

// Fills track for every frame of model (its pitch, level and harmonic are
// complete). False with a message when the tracking fails.
bool TrackForView(const ViewModel& model, ViewTrack& track, std::string& error);

}  // namespace morvik_cli
