// The melody's pitch under a louder accompaniment: where the core's pitch
// has dropped from a held melody pitch to the octave, the twelfth or the
// double octave below (a bass whose second, third or fourth harmonic is the
// melody's fundamental) while the spectrum row still shows the melody at its
// own pitch, the frame's pitch is moved back up by that interval. The rule
// and its limits: docs/voicing.md ("The melody's pitch").
#pragma once

#include <cstdint>

#include "morvik_track.h"

namespace mkt {

struct MelodyReach {
    int32_t heldFrames;  // the melody's pitch is held by the core over this many frames ...
    int32_t runFrames;   // ... and followed for at most this many frames after
    int32_t entryFrames; // a held pitch taken up at an onset up to this many frames before its held span
};

// The reach for frames step sample frames apart at rate Hz (both > 0).
MelodyReach MelodyReachFor(int32_t rate, int32_t step);

// Frames before a range that make its results those of the whole run (the
// rule reads no frame after the one it decides).
int32_t MelodyContextFrames(const MelodyReach& reach);

// A held pitch and what the frames after it are compared with.
struct MelodyLine {
    int64_t start;  // the first frame after the held span
    int64_t pitch;  // the held pitch A (the span's last frame)
    int64_t bin;    // A's bin
    int64_t top;    // the largest value of that bin over the span
    int64_t takenUpFrom;  // the interval A was taken up by at an onset (TakenUpFrom), or 0
};

// The lines a computation keeps at most: its working buffer's length.
inline int32_t MelodyWorkLines(const MelodyReach& reach) { return reach.runFrames; }

// ComputeMelodyPitch with a working buffer of MelodyWorkLines(reach)
// lines for the param's rate and step (reach = MelodyReachFor(...)); never fails.
void ComputeMelodyPitchWith(const int32_t* pitch, const uint16_t* spectrum, int32_t first, int32_t n,
                            const MKT_NoteParam& param, MelodyLine* lines, int32_t* out);

// The rule frame by frame, for a caller that sees the frames in order (a
// stream): the lines open after the frames stepped through so far, in a
// buffer of MelodyWorkLines(reach) lines; open = 0 before the first frame.
// Stepping through every frame from 0 gives the results of
// ComputeMelodyPitchWith, which steps from runFrames - 1 frames before its
// range (the lines of earlier frames have all ended by then).
struct MelodyState {
    MelodyReach reach;  // MelodyReachFor the param's rate and step
    MelodyLine* lines;
    int64_t open;
};

// Frame t's melody pitch, the state stepped on past it. pitch holds frames
// from pitchFirst and spectrum rows from rowsFirst, both up to t and from
// t - heldFrames - entryFrames at least (or 0).
int32_t StepMelodyPitch(const int32_t* pitch, int64_t pitchFirst, const uint16_t* spectrum, int64_t rowsFirst,
                        int64_t t, const MKT_NoteParam& param, MelodyState& state);

// The melody pitch of frames [first, first + n) of pitch (and the frames
// before them the rule reads) and spectrum (their rows of noteCount x binsPerNote) into
// out (n entries). Returns MKT_OK, or MKT_ERR_MEMORY when its working
// buffer cannot be allocated. The arguments are checked by the caller.
int32_t ComputeMelodyPitch(const int32_t* pitch, const uint16_t* spectrum, int32_t first,
                           int32_t n, const MKT_NoteParam& param, int32_t* out);

}  // namespace mkt
