// The live voicing rule: the file rule's cues and smoothing (voicing_rule.h)
// read over the past and a short, fixed look-ahead, so that a frame is
// decided soon after it has been analysed. docs/voicing.md ("Live").
#pragma once

#include <cstddef>
#include <cstdint>

#include "morvik_track.h"
#include "voicing_rule.h"

namespace mkt {

// Frames after a frame that its live decision reads: the next frame's pitch
// (the steadiness), and the smoothing's look at the frames to come (the
// shortest run and the shortest gap, a frame less each).
int64_t LiveAheadFrames(const VoicingReach& reach);

// Frames before a frame that its live decision reads.
int64_t LiveBeforeFrames(const VoicingReach& reach);

// The working arrays of a live call: the file rule's, and one window of
// decisions smoothed per frame (LiveWindowFrames entries).
struct LiveVoicingWork {
    VoicingWork rule;
    uint8_t* window;
};
size_t LiveWindowFrames(const VoicingReach& reach);

// The rule's arrays for at most outCount frames: the file rule's
// (VoicingWorkFor), with peaks over the longer reach before the frames
// that the quietest level reads.
VoicingWorkSize LiveVoicingWorkFor(const VoicingReach& reach, int64_t outCount);

// The live rule over frames [firstFrame, firstFrame + outCount) of the
// arrays, with the caller's working arrays (LiveVoicingWorkFor(reach,
// outCount) and LiveWindowFrames(reach), or more); never fails. Frames beyond the
// arrays count as absent.
void ComputeLiveVoicingWith(const int32_t* level, const int32_t* harmonic, const int32_t* pitch, int64_t frameCount,
                            int64_t firstFrame, int64_t outCount, const MKT_VoicingParam& param, double* confidence,
                            uint8_t* voiced, const LiveVoicingWork& work);

// MKT_ComputeLiveVoicing after its argument checks.
int32_t ComputeLiveVoicing(const int32_t* level, const int32_t* harmonic, const int32_t* pitch, int64_t frameCount,
                           int64_t firstFrame, int64_t outCount, const MKT_VoicingParam& param, double* confidence,
                           uint8_t* voiced);

}  // namespace mkt
