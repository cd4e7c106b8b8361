// The note segmentation: frames in order (voiced, cents, level, a reduced
// spectrum row) in, notes out. The tracker owns a ring of recent frames and
// one cent histogram, all allocated when it is created; the rule and its
// parameters are described in docs/notes.md.
#pragma once

#include <cstdint>

#include "morvik_track.h"
#include "track_alloc.h"

namespace mkt {

// The rule's parameters in frames, from their durations at the tracker's
// frame step (each at least 1).
struct NoteFrames {
    int64_t gap;           // unvoiced gaps up to this long stay inside a note
    int64_t bridge;        // ... up to this long when the level holds through them
    int64_t heldBack;      // a note after a gap the level held through starts this far back
    int64_t change;        // a new pitch must last this long to start a note
    int64_t octaveChange;  // ... this long when it is an octave away
    int64_t glideChange;   // ... this long when the pitch glides into it (at most octaveChange)
    int64_t minSegment;    // shorter pitch segments join the next one
    int64_t grace;         // ... this many before a pitch change other than to the octave
    int64_t graceRun;      // a run of a new pitch this long is a grace note where the spectrum shows it as long
    int64_t minNote;       // notes with fewer steady voiced frames are dropped
    int64_t rise;          // the re-attack's level rise is measured over this span
    int64_t held;          // ... and must stay up this long
    int64_t settle;        // the swings of the level are watched from this long after a note's start
    int64_t dip;           // a re-attack's dip is the louder level over this span
    int64_t step;          // a level step compares the mean level of this span before and after it ...
    int64_t valley;        // a valley of the level is the lowest this far either side
    int64_t stepHistory;   // ... with the spread of the level over this span before those
    int64_t stepMinHistory;  // ... of which at least this much after the attack settled
    int64_t hold;          // no re-attack this soon after a note's start
    int64_t onsetBack;     // an onset after silence moves back at most this far
    int64_t legatoBack;    // an onset at a pitch change moves back at most this far
    int64_t offsetBack;    // an offset into silence moves back at most this far
    int64_t releaseWindow; // ... over frames falling fast below the frames this far before
    int64_t renewWait;     // a renewed note's attack is judged this long after it, once the note held
    int64_t renewHistory;  // ... against the spectrum's floor over this span before it ...
    int64_t renewRecent;   // ... that ends this long before it
    int64_t renewBack;     // ... and starts at the lowest level of this span up to it
};

NoteFrames NoteFramesFor(int32_t sampleRate, int32_t frameStep);

// The velocity 1..127 of a note whose loudest frame has this level (0..65535).
int32_t VelocityOfLevel(double level);

// The tracker behind MKT_NoteTracker.
struct NoteState;

// Null when a buffer cannot be allocated. param has passed its checks.
NoteState* CreateNoteState(const MKT_NoteParam& param);
void DestroyNoteState(NoteState* state);
// Values in one spectrum row: noteCount x binsPerNote.
int64_t SpectrumRowLength(const NoteState& state);
// Appends the notes that frame completes to out (room for 2 is enough).
void PushNoteFrame(NoteState& state, bool voiced, int32_t cent, int32_t level, const uint16_t* spectrumRow,
                   MKT_Note* out, int32_t& written);
// The open note as it would be handed out if it ended after the newest
// frame: false while there is none, or while it has no placed onset or too
// few frames near its pitch to count as a note.
bool PeekOpenNote(const NoteState& state, MKT_Note& note);
// Closes the open notes (at most 2 written) and starts over at frame 0.
void FinishNoteState(NoteState& state, MKT_Note* out, int32_t& written);

}  // namespace mkt
