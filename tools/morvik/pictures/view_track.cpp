// Notes for the page through NoteList, then copied into the page's model.
#include "pictures/view_track.h"

namespace morvik_cli {

// Start comes before any Add, and Finish last. The TrackInfo begins zeroed and takes its grid and
// timing from model here, so those fields must be set before this call.
bool ViewNotes::Start(ViewModel& model, std::string& error) {
    TrackInfo info{};
    info.file = model.file;
    info.sampleRate = model.sampleRate;
    info.frameStep = model.frameStep;
    info.refFreq = model.refFreq;
    info.lowestNote = model.lowestNote;
    info.noteCount = model.noteCount;
    info.binsPerNote = model.binsPerNote;
    info.frameCount = model.frameCount;
    info.firstCentre = model.firstCentre;
    info.voicingThreshold = model.voicingThreshold;
    // Finish appends to this vector, so a reused model would otherwise keep the notes of an
    // earlier run.
    model.track.notes.clear();
    model.track.source = "voicing and notes by morvik_track " + std::to_string(MKT_GetVersion()) +
                         ", as morvik pitch and morvik notes give them";
    return list_.Start(info, error);
}

bool ViewNotes::Add(const ChunkResult& chunk, std::string& error) { return list_.Add(chunk, error); }

bool ViewNotes::Finish(ViewModel& model, std::string& error) {
    // The list is finished before it is read. On failure nothing is copied and the notes stay
    // empty, as Start left them.
    if (!list_.Finish(error)) return false;
    for (const MKT_Note& n : list_.Notes()) {
        ViewNote note;
        note.onsetSeconds = n.onsetSeconds;
        note.offsetSeconds = n.offsetSeconds;
        note.cents = n.cent;
        note.velocity = n.velocity;
        model.track.notes.push_back(note);
    }
    return true;
}

}  // namespace morvik_cli
