// The notes of the page: the voiced chunks, as the voicing stream hands
// them on, go to the tool's NoteList (the companion library's note
// tracker), the very path of `morvik notes`, so the page shows its notes.
#pragma once

#include <string>

#include "output/note_list.h"
#include "pictures/view_model.h"
#include "run/chunked_analysis.h"

namespace morvik_cli {

class ViewNotes {
public:
    // For the frames, grid and timing of model (after StartViewModel with
    // sampleRate, firstCentre and frameStep set). False with a message.
    bool Start(ViewModel& model, std::string& error);
    // A chunk with its voicing, in frame order.
    bool Add(const ChunkResult& chunk, std::string& error);
    // Once every frame is in: model.track.notes complete.
    bool Finish(ViewModel& model, std::string& error);

private:
    NoteList list_;
};

}  // namespace morvik_cli
