// The notes of the page, from the voiced frames as the voicing stream hands
// them on (view and pitch share that stream, so they agree on every frame).
#pragma once

#include <string>

#include "chunked_analysis.h"
#include "view_model.h"

namespace morvik_cli {

// Until the tracking library segments notes, a note is a run of voiced
// frames that stay nearest to one semitone for at least 60 ms, at the
// run's median pitch.
class ViewNotes {
public:
    // For the frames, grid and timing of model (after StartViewModel with
    // sampleRate, firstCentre and hopSamples set). False with a message.
    bool Start(ViewModel& model, std::string& error);
    // After AddToViewModel(model, chunk): a chunk with its voicing, in order.
    bool Add(ViewModel& model, const ChunkResult& chunk, std::string& error);
    // Once every frame is in.
    bool Finish(ViewModel& model, std::string& error);
};

}  // namespace morvik_cli
