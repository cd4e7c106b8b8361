// The live voicing rule: the file rule's cues and smoothing (voicing_rule.h)
// read over the past and a bounded look-ahead, so that a frame is decided
// a fixed, short time after it has been analysed. docs/voicing.md ("Live").
#pragma once

#include <cstdint>

#include "morvik_track.h"
#include "voicing_rule.h"

namespace mkt {

// Frames after a frame that its live decision reads: the quietest level's
// peak span, then the smoothing's gap and shortest run (20 + 30 + 50 ms,
// each rounded up to whole frames).
int64_t LiveAheadFrames(const VoicingReach& reach);

// Frames before a frame that its live decision reads.
int64_t LiveBeforeFrames(const VoicingReach& reach);

// The live rule over frames [firstFrame, firstFrame + outCount) of the
// arrays, with the caller's working arrays (of VoicingWorkFor(reach,
// outCount) or more); never fails. Frames beyond the arrays count as absent.
void ComputeLiveVoicingWith(const int32_t* level, const int32_t* harmonic, const int32_t* pitch, int64_t frameCount,
                            int64_t firstFrame, int64_t outCount, const MKT_VoicingParam& param, double* confidence,
                            uint8_t* voiced, const VoicingWork& work);

// MKT_ComputeLiveVoicing after its argument checks.
int32_t ComputeLiveVoicing(const int32_t* level, const int32_t* harmonic, const int32_t* pitch, int64_t frameCount,
                           int64_t firstFrame, int64_t outCount, const MKT_VoicingParam& param, double* confidence,
                           uint8_t* voiced);

}  // namespace mkt
